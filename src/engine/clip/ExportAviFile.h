#pragma once
// One output file of the clip export: the AVI writer and the recorder's
// trailing chunks behind the RIFF chunk ("gps1", "gsrh"/"gsr1", "iqdh"/"iqd1",
// "rmh1"). MakeRecorderAviFile gives the container object's own writer
// (RMAVICodec); tests hand the export a file that fails on purpose.
//
// Order of use: Open, video and audio frames, Flush (the index), the trailing
// chunks, Close. Results as the AVI writer gives them: 0 success; Open 1 and
// the others -1 on failure.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "formats/avi/AVIEnc.h"
#include "formats/core/MediaFormat.h"
#include "formats/core/MediaFrame.h"
#include "formats/core/RMAviHeader.h"
#include "formats/core/RecorderData.h"

namespace qlx {

class ExportAviFile {
public:
    virtual ~ExportAviFile() = default;

    // audio: 16-bit PCM (MEDIA_AUDIO_S16LE_*); params: the password, or null.
    virtual int Open(const std::filesystem::path& path, const MediaVideoFormat& video,
                     const AviVideoCompression& compression, uint32_t framesPerSecond, const MediaAudioFormat& audio,
                     const AviEncodeParams* params) = 0;
    virtual int WriteVideoFrame(const MediaVideoFrame& frame) = 0;
    // Repeats the last video frame's index entry.
    virtual int WriteDummyVideo() = 0;
    virtual int WriteAudioFrame(const MediaAudioFrame& frame) = 0;
    virtual int Flush() = 0;
    virtual int WriteGpsData(const uint8_t* data, uint32_t size) = 0;
    virtual int WriteGSensorData(const uint8_t* data, uint32_t size, const GSensorHeader& header) = 0;
    virtual int WriteIqData(const uint8_t* data, uint32_t size, const IqHeader& header) = 0;
    virtual int WriteRecorderHeader(const RMAviHeader& header) = 0;
    virtual int Close() = 0;

protected:
    ExportAviFile() = default;
    ExportAviFile(const ExportAviFile&) = default;
    ExportAviFile& operator=(const ExportAviFile&) = default;
};

using ExportAviFileFactory = std::function<std::unique_ptr<ExportAviFile>()>;

// The recorder AVI container object's writer; null when memory is short.
std::unique_ptr<ExportAviFile> MakeRecorderAviFile();

}  // namespace qlx
