#pragma once
// The QuickTime writer: libquicktime writes the movie ("ftyp" "qt  " first)
// through the writer's byte stream. H.264 access units in start-code form are
// stored with 4-byte NAL lengths and the track gets the "avcC" built from their
// parameter sets; the recorder's data go into "free"{"RMD1"} right after "ftyp".

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/core/FileIOInstance.h"
#include "formats/core/MediaEncoderInstance.h"
#include "formats/qt/Lqt.h"

namespace qlx {

#pragma pack(push, 1)
// The video codec descriptor of Open.
struct QTVideoCodecDesc {
    char compressor[5] = {};     // four-character code and a zero, such as "avc1" or "jpeg"
    uint32_t chromaConversion = 0;  // flip the sign bit of U and V (bytes 1 and 3 of every 4)
    uint32_t useColorModel = 0;     // encode rows of colorModel through the library's codec
    uint32_t colorModel = 0;        // BC_* of the library's colormodels.h (packed models only)
};
// The audio codec descriptor of Open.
struct QTAudioCodecDesc {
    char compressor[5] = {};  // such as "sowt", "twos" or "ima4"
    uint32_t encode = 0;      // 0: the frames hold the stored bytes; else 16-bit samples to encode
};
#pragma pack(pop)
static_assert(sizeof(QTVideoCodecDesc) == 17);
static_assert(sizeof(QTAudioCodecDesc) == 9);

class QTEnc : public MediaEncoderInstance {
public:
    // The stream must outlive the writer; the writer opens and closes it.
    explicit QTEnc(FileIOInstance& stream);
    ~QTEnc() override;
    QTEnc(const QTEnc&) = delete;
    QTEnc& operator=(const QTEnc&) = delete;

    // rate is frames per second x 1000 (the AVI writer takes whole frames per
    // second in the same place). videoCodec is a QTVideoCodecDesc, audioCodec a
    // QTAudioCodecDesc; either may be null for a movie without that track. Audio
    // format codes 1 to 6 give the track's channels and bits.
    int Open(const std::filesystem::path& path, uint32_t reserved, const MediaVideoFormat* video,
             const void* videoCodec, uint32_t rate, const MediaAudioFormat* audio, const void* audioCodec,
             const void* params) override;
    // Writes the frame as one sample (an "avc1" frame with 4-byte NAL lengths); a
    // key frame (every frame but H.264 ones without the key flag) enters the
    // key-frame table. An H.264 frame that carries an "avcC" (as the QuickTime reader
    // gives) lends it to the track when the writer has none.
    int WriteVideoFrame(const MediaVideoFrame* frame) override;
    // Samples of frame size / bytes per sample frame: written as they stand, or
    // encoded from native 16-bit interleaved samples when the descriptor says so.
    int WriteAudioFrame(const MediaAudioFrame* frame) override;
    int Flush() override;
    // Closes the movie, then adds the "avcC" to the track's sample entry and turns
    // the placeholder behind "ftyp" into "free"{"RMD1"}.
    int Close() override;
    bool IsOpen() const override;

    // Converts an access unit in start-code form and writes it as one sample; 1
    // when it holds no slice to write. configBuilt 0 builds the "avcC" from the
    // unit's parameter sets (the first unit of a stream).
    int WriteH264Frame(const MediaVideoFrame* frame, int configBuilt);
    // Start-code form (00 00 01 or 00 00 00 01) to 4-byte NAL lengths, keeping the
    // slices (non-IDR, and IDR with nal_ref_idc not 0) and SEI of the unit in
    // order. configBuilt 0 also builds the "avcC" from its sequence and picture
    // parameter sets. The converted bytes, empty when no slice is left.
    std::span<const uint8_t> ConvertAnnexB(std::span<const uint8_t> unit, int configBuilt);

    // The "avcC" payload built so far (empty before).
    std::span<const uint8_t> GetCodecConfig() const { return m_avcC; }
    // Records (each {32-bit size with its head, type, payload}) for the "RMD1" box
    // of the next Open (used up by its Close); empty for none.
    void SetRecorderData(std::vector<uint8_t> records) { m_recorderData = std::move(records); }

private:
    struct Context;

    bool OpenAudioTrack(const MediaAudioFormat& audio, const QTAudioCodecDesc& codec);
    bool OpenVideoTrack(const MediaVideoFormat& video, const QTVideoCodecDesc& codec, uint32_t rate);
    int WriteSample(const uint8_t* data, uint32_t size, bool key);
    int EncodeRows(const uint8_t* data, uint32_t size);
    bool FinishFile();
    void Abandon();

    std::unique_ptr<Context> m_context;  // null while closed
    FileIOInstance& m_stream;
    std::vector<uint8_t> m_avcC;
    std::vector<uint8_t> m_frame;        // the converted H.264 frame
    std::vector<uint8_t> m_recorderData;
    std::u16string m_path;
};

}  // namespace qlx
