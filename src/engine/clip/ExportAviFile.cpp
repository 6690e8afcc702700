/*
 * Adapts one RMAVICodec object to the export's file interface by forwarding the calls and handing
 * back the codec's result codes unchanged. The interface's references become the pointers the
 * codec takes. No state is kept beside the codec, so the order of calls rests with the caller.
 */
#include "engine/clip/ExportAviFile.h"

#include <new>

#include "formats/avi/RMAVICodec.h"

namespace qlx {
namespace {

class RecorderAviFile final : public ExportAviFile {
public:
    int Open(const std::filesystem::path& path, const MediaVideoFormat& video, const AviVideoCompression& compression,
             uint32_t framesPerSecond, const MediaAudioFormat& audio, const AviEncodeParams* params) override {
        MediaEncoderInstance& writer = m_codec;
        return writer.Open(path, 0, &video, &compression, framesPerSecond, &audio, nullptr, params);
    }
    // Naming AVIEnc in the call switches virtual dispatch off: AVIEnc's own function runs even if
    // a derived class overrides it. Flush and Close below are called the same way.
    int WriteVideoFrame(const MediaVideoFrame& frame) override { return m_codec.AVIEnc::WriteVideoFrame(&frame); }
    int WriteDummyVideo() override { return m_codec.WriteDummyVideo(); }
    int WriteAudioFrame(const MediaAudioFrame& frame) override { return m_codec.AVIEnc::WriteAudioFrame(&frame); }
    int Flush() override { return m_codec.AVIEnc::Flush(); }
    int WriteGpsData(const uint8_t* data, uint32_t size) override { return m_codec.WriteGpsData(data, size); }
    int WriteGSensorData(const uint8_t* data, uint32_t size, const GSensorHeader& header) override {
        return m_codec.WriteGSensorData(data, size, &header);
    }
    int WriteIqData(const uint8_t* data, uint32_t size, const IqHeader& header) override {
        return m_codec.WriteIqData(data, size, &header);
    }
    int WriteRecorderHeader(const RMAviHeader& header) override { return m_codec.WriteRecorderHeader(header, 0); }
    int Close() override { return m_codec.AVIEnc::Close(); }

private:
    RMAVICodec m_codec;
};

}  // namespace

std::unique_ptr<ExportAviFile> MakeRecorderAviFile() {
    // The nothrow form gives null instead of std::bad_alloc when the object itself cannot be
    // allocated.
    return std::unique_ptr<ExportAviFile>(new (std::nothrow) RecorderAviFile());
}

}  // namespace qlx
