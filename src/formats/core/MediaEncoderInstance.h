#pragma once
// The writer of one recording file: the AVI writer, the card-clip writer and the
// QuickTime writer implement it; the clip export writes through it. One object
// is used by one thread at a time. No operation throws.

#include <cstdint>
#include <filesystem>

#include "formats/core/MediaFormat.h"
#include "formats/core/MediaFrame.h"

namespace qlx {

class MediaEncoderInstance {
public:
    virtual ~MediaEncoderInstance() = default;

    // Closes an open file first. The descriptor arguments are the implementation's
    // own records (null where it needs none):
    //   videoCodec  AVI: AviVideoCompression; QuickTime: its video codec descriptor
    //   rate        AVI: frames per second; QuickTime: frames per second x 1000
    //   audioCodec  AVI: the source's MediaWaveFormat (chooses IMA ADPCM or PCM);
    //               QuickTime: its audio codec descriptor
    //   params      AVI: AviEncodeParams (cipher, password, hint); QuickTime: unused
    // 0 on success, 1 on failure (the writer is then closed).
    virtual int Open(const std::filesystem::path& path, uint32_t reserved, const MediaVideoFormat* video,
                     const void* videoCodec, uint32_t rate, const MediaAudioFormat* audio,
                     const void* audioCodec, const void* params) = 0;
    // 0, or -1 when the frame was not written.
    virtual int WriteVideoFrame(const MediaVideoFrame* frame) = 0;
    virtual int WriteAudioFrame(const MediaAudioFrame* frame) = 0;
    // Writes what ends the media data (the AVI index); 0 or -1.
    virtual int Flush() = 0;
    // Completes and closes the file; 0, or -1 when it could not be completed.
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;

protected:
    MediaEncoderInstance() = default;
    MediaEncoderInstance(const MediaEncoderInstance&) = default;
    MediaEncoderInstance& operator=(const MediaEncoderInstance&) = default;
};

}  // namespace qlx
