#pragma once
// The state of one AVI file being written (AVIEnc's context).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/avi/AVIEnc.h"
#include "formats/avi/AviFormat.h"
#include "formats/core/MediaFormat.h"

namespace qlx {

struct AviWriteContext {
    std::u16string path;
    MediaVideoFormat video;
    MediaAudioFormat audio;
    AviVideoCompression compression;
    uint32_t framesPerSecond = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    bool imaForm = false;  // IMA ADPCM "strf" of 20 bytes instead of PCM's 16

    AviMainHeader mainHeader;
    AviStreamHeader videoHeader;
    AviBitmapHeader bitmap;
    AviStreamHeader audioHeader;
    AviImaWaveFormat wave;

    uint32_t headerBytes = 0;    // the bytes before the first movie list
    uint64_t dataBytes = 4;      // size of the first movie list (its "movi" type included)
    uint64_t audioBytes = 0;     // audio payload bytes of the first RIFF
    uint32_t framesFirst = 0;    // video frames of the first RIFF
    uint32_t framesAll = 0;
    uint32_t segments = 0;       // "AVIX" segments begun
    uint32_t segmentFrames = 0;
    uint64_t segmentData = 0;    // chunk bytes of the current "AVIX" segment
    uint64_t segmentStart = 0;
    std::vector<AviIndexEntry> index;
    std::optional<AviIndexEntry> lastVideo;
    uint64_t nextOffset = 0;     // file offset of the next chunk
    uint64_t indexBytes = 0;     // of the written "idx1", its head included
    bool indexWritten = false;
    std::vector<uint8_t> scratch;  // one chunk as it is written

    uint64_t MovieTypeOffset() const { return uint64_t{headerBytes} + 8; }
};

}  // namespace qlx
