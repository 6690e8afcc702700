#pragma once
// The AVI writer: a standard AVI 1.0 file with an OpenDML frame count, the
// legacy index "idx1" and, past the OpenDML threshold, further "AVIX" segments
// (which end the legacy index). With a cipher type it writes the enciphered form:
// the "RIFF" marker shifted, the first header bytes enciphered under the password
// and a "cryp" chunk with the check block and the hint as the file's last chunk.
// Everything else in the file (video, audio and trailing chunks) stays plain and
// readable without the password. One thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "formats/avi/AviFormat.h"
#include "formats/core/FileIOInstance.h"
#include "formats/core/MediaEncoderInstance.h"
#include "formats/core/MediaWaveFormat.h"

namespace qlx {

// The video compression record of Open: the stream handler, the bitmap
// compression code and the bytes per pixel of the image-size field.
struct AviVideoCompression {
    uint32_t handler = 0;
    uint32_t compression = 0;
    uint32_t bytesPerPixel = 0;
};

// The cipher type, the password and the hint of Open; cipherType 0 writes a
// plain file. The password is never traced.
struct AviEncodeParams {
    uint32_t cipherType = 0;
    std::string password;
    std::u16string hint;  // at most kAviHintUnits - 1 units are stored
};

inline constexpr uint32_t kAviDefaultSegmentThreshold = 0x7D000000;
// The "cryp" payload: 16-byte check block, u32 cipher type, 256-byte hint.
inline constexpr uint32_t kAviCrypSize = 276;
inline constexpr uint32_t kAviCheckBlockSize = 16;
inline constexpr uint32_t kAviHintUnits = 128;
// The marker shift of this writer: cipher type | 0x14 (320 enciphered bytes).
inline constexpr uint32_t kAviCipherShiftBits = 0x14;

struct AviWriteContext;

class AVIEnc : public MediaEncoderInstance {
public:
    // Values 0 to 127 for the check block; std::random_device by default.
    using RandomSource = std::function<uint32_t()>;

    // The stream is not owned and must outlive the writer.
    explicit AVIEnc(FileIOInstance& stream);
    ~AVIEnc() override;
    AVIEnc(const AVIEnc&) = delete;
    AVIEnc& operator=(const AVIEnc&) = delete;

    // videoCodec: AviVideoCompression; rate: whole frames per second (0 refused
    // when there is video); audioCodec: the source's MediaWaveFormat or null (tag
    // 0x11 writes IMA ADPCM, else PCM by the audio code); params: AviEncodeParams
    // or null. 0 on success, 1 on failure.
    int Open(const std::filesystem::path& path, uint32_t reserved, const MediaVideoFormat* video,
             const void* videoCodec, uint32_t rate, const MediaAudioFormat* audio, const void* audioCodec,
             const void* params) override;
    int WriteVideoFrame(const MediaVideoFrame* frame) override;
    // A user record (userData, userSize) must be in its file form: "USR1",
    // 16-bit length L, L bytes, userSize = 6 + L with L at most 498.
    int WriteAudioFrame(const MediaAudioFrame* frame) override;
    int Flush() override;
    // The header pass, then the stream is closed. -1 when the header pass failed;
    // an encipherment that failed leaves the file plain (no "cryp") and gives -1.
    int Close() override;
    bool IsOpen() const override;

    // Repeats the latest video index entry as one more frame; -1 before any video.
    int WriteDummyVideo();
    // Fills the video frames up to a whole second with empty chunks, then writes
    // one empty audio chunk; the number of empty video chunks, or -1.
    int PadToSecond();

    void SetRandomSource(RandomSource source);
    // Segment data above this many bytes starts an "AVIX" segment.
    void SetSegmentThreshold(uint64_t bytes);

protected:
    FileIOInstance& WriterStream() { return m_stream; }

private:
    int OpenWrite(const std::filesystem::path& path, const MediaVideoFormat* video,
                  const AviVideoCompression* compression, uint32_t rate, const MediaAudioFormat* audio,
                  const MediaWaveFormat* wave);
    void SetUpVideo(const AviVideoCompression& compression, uint32_t rate);
    void SetUpAudio(const MediaWaveFormat* wave);
    bool WriteHeaderPass();
    bool WriteHeaderBlocks();
    bool EncipherHeader();
    bool WriteCrypChunk();
    bool WriteChunk(uint32_t fourcc, uint32_t size, const uint8_t* data, uint32_t dataBytes,
                    const uint8_t* tail, uint32_t tailBytes, uint32_t padBytes);
    void CountChunk(uint32_t fourcc, uint32_t flags, uint32_t size, uint64_t chunkBytes);
    bool StartSegment();
    bool FinishSegment();
    bool WriteIndex();
    bool InFirstRiff() const;

    FileIOInstance& m_stream;
    std::unique_ptr<AviWriteContext> m_ctx;
    uint32_t m_cipherType = 0;
    std::string m_password;
    std::u16string m_hint;
    RandomSource m_random;
    uint64_t m_segmentThreshold = kAviDefaultSegmentThreshold;
};

}  // namespace qlx
