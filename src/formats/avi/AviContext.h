#pragma once
// The reading state of one open AVI file (AVIDec's context).

#include <cstdint>
#include <climits>
#include <optional>
#include <vector>

#include "formats/avi/AviFormat.h"
#include "formats/core/MediaFormat.h"
#include "formats/core/MediaWaveFormat.h"

namespace qlx {

struct AviMovieList {
    int64_t dataStart = 0;  // just behind the list's "movi" type
    int64_t size = 0;       // list size - 4
};

// frames x microseconds per frame, in nanoseconds; saturated instead of
// overflowing for the sizes a damaged header can claim.
inline int64_t AviFrameTimeNs(int64_t frames, uint32_t microSecPerFrame)
{
    int64_t ns = 0;
    if (__builtin_mul_overflow(frames, int64_t{microSecPerFrame} * 1000, &ns)) {
        return frames < 0 ? INT64_MIN : INT64_MAX;
    }
    return ns;
}

struct AviContext {
    int openResult = 0;
    int64_t fileLength = 0;
    uint32_t containerTag = 0;  // "RIFF" or "QIFF"
    uint32_t formType = 0;      // of the last RIFF/QIFF walked
    uint32_t lastStreamType = 0;
    AviMainHeader mainHeader;
    AviStreamHeader videoHeader;
    AviStreamHeader audioHeader;
    AviBitmapHeader bitmap;
    MediaWaveFormat wave;
    uint32_t odmlFrames = 0;
    std::vector<AviMovieList> movieLists;
    int64_t waveDataStart = 0;
    int64_t waveDataSize = 0;
    MediaVideoFormat videoFormat;
    MediaAudioFormat audioFormat;

    int64_t audioPos = 0;
    int64_t videoPos = 0;
    int64_t anyPos = 0;
    int32_t frameBase = 0;
    int32_t frameCounter = 0;
    int32_t audioChunkCounter = 0;
    int64_t audioBytes = 0;

    std::vector<AviIndexEntry> index;
    int64_t indexOffset = 0;  // file offset of the entries
    uint32_t audioCursor = 0;
    uint32_t videoCursor = 0;
    uint32_t anyCursor = 0;
    // The index entry (outside the first movie list) on which a video or chunk
    // read gave its zero-size result; a further read on it gives null.
    std::optional<uint32_t> heldVideoEntry;
    std::optional<uint32_t> heldAnyEntry;

    std::optional<std::vector<uint8_t>> strd;  // a "strd" of exactly 136 bytes

    bool HasIndex() const { return !index.empty(); }
    const AviMovieList& FirstList() const { return movieLists.front(); }
};

}  // namespace qlx
