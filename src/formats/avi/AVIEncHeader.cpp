// AVIEnc: the header pass (sizes and counts, the enciphered form).

#include <cstring>
#include <vector>

#include "formats/avi/AVIEnc.h"
#include "formats/avi/AviBytes.h"
#include "formats/avi/AviWriteContext.h"
#include "formats/core/CryptoI.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr uint32_t kCheckValues = 8;
constexpr uint32_t kCheckValueRange = 128;
constexpr uint8_t kRiffText[4] = {'R', 'I', 'F', 'F'};

}  // namespace

// Builds the whole header in memory and writes it in one go at offset 0. Chunk data follows
// directly, so a later pass must yield the same length as the first.
bool AVIEnc::WriteHeaderBlocks()
{
    AviWriteContext& ctx = *m_ctx;
    // Sizes and counts as they stand.
    const uint64_t riffSize = uint64_t{ctx.headerBytes} + ctx.dataBytes + (InFirstRiff() ? ctx.indexBytes : 0);
    // This count and the video stream length take framesFirst, while "dmlh" below carries
    // framesAll.
    ctx.mainHeader.totalFrames = ctx.framesFirst;
    ctx.mainHeader.streams = (ctx.hasVideo ? 1 : 0) + (ctx.hasAudio ? 1 : 0);
    ctx.videoHeader.length = ctx.framesFirst;
    // The length is counted in blocks; a zero blockAlign gives 0 instead of a division by zero.
    ctx.audioHeader.length = ctx.wave.blockAlign == 0 ? 0 : AviClamp32(ctx.audioBytes / ctx.wave.blockAlign);

    AviByteWriter out;
    out.Code(kAviRiff);
    out.U32(AviClamp32(riffSize));
    out.Code(kAviFormAvi);
    // The 20 bytes taken off are the RIFF code, size and form type (12) and this list's own code
    // and size (8).
    out.List(kAviList, ctx.headerBytes - 20, kAviListHdrl);
    out.Chunk(kAviAvih, &ctx.mainHeader, sizeof ctx.mainHeader);
    if (ctx.hasVideo) {
        out.List(kAviList, kAviVideoStrlSize, kAviListStrl);
        out.Chunk(kAviStrh, &ctx.videoHeader, sizeof ctx.videoHeader);
        out.Chunk(kAviStrf, &ctx.bitmap, sizeof ctx.bitmap);
    }
    if (ctx.hasAudio) {
        // PCM: type 4 + "strh" 8 + 48 + "strf" 8 + 16 = 84. The IMA record is 4 bytes longer,
        // hence 88.
        out.List(kAviList, ctx.imaForm ? kAviAudioStrlSizeIma : kAviAudioStrlSizePcm, kAviListStrl);
        out.Chunk(kAviStrh, &ctx.audioHeader, sizeof ctx.audioHeader);
        out.Chunk(kAviStrf, &ctx.wave, ctx.imaForm ? sizeof ctx.wave : kAviPcmWaveSize);
    }
    if (ctx.hasVideo) {
        out.List(kAviList, kAviOdmlSize, kAviListOdml);
        out.Chunk(kAviDmlh, &ctx.framesAll, kAviDmlhSize);
    }
    out.List(kAviList, AviClamp32(ctx.dataBytes), kAviListMovi);
    const uint32_t bytes = out.Size();
    return m_stream.Seek(0, FILEIO_SEEK_SET) == 0 && m_stream.Write(out.Data().data(), bytes) == static_cast<int32_t>(bytes);
}

// Run at the end of Open and by Close. A file without any chunk is never
// enciphered. When the encipherment fails the header is written again plain and
// no "cryp" is appended, so the file stays readable, and the pass reports it.
bool AVIEnc::WriteHeaderPass()
{
    AviWriteContext& ctx = *m_ctx;
    if (ctx.segments > 0 && !FinishSegment()) {
        return false;
    }
    const int64_t position = m_stream.Tell();
    // With any other cipher type the header just stays plain, and that does not count as a
    // failure.
    const bool encipher = !ctx.index.empty() && m_cipherType == CRYPTO_TYPE_RC5;
    bool done = WriteHeaderBlocks();
    if (done && encipher) {
        const uint32_t shift = m_cipherType | kAviCipherShiftBits;
        uint8_t marker[4];
        for (int i = 0; i < 4; ++i) {
            marker[i] = static_cast<uint8_t>(kRiffText[i] + shift);
        }
        // The marker covers bytes 0 to 3 and the enciphered range starts at 8, so the RIFF size
        // between them stays plain.
        done = m_stream.Seek(0, FILEIO_SEEK_SET) == 0 && m_stream.Write(marker, sizeof marker) == sizeof marker;
        if (done && EncipherHeader()) {
            done = WriteCrypChunk();
        } else {
            KV_TRACE("AVIEnc::Close - enciphering the header failed, the file stays plain \n");
            done = false;
            WriteHeaderBlocks();
        }
    }
    // The passes above move the file position, so it is put back whether they succeeded or not.
    m_stream.Seek(position, FILEIO_SEEK_SET);
    return done;
}

bool AVIEnc::EncipherHeader()
{
    const uint32_t shift = m_cipherType | kAviCipherShiftBits;
    // 0x14 >> 2 is 5, so 5 * 64 = 320 bytes, offsets 8 to 327, are enciphered. A cipher type with
    // bit 3 set would change that length.
    const uint32_t length = kAviEncipheredUnit * ((shift >> 2) & 7);
    // SetCrypto must come first: EncryptRange needs the cipher, and WriteCrypChunk later fetches
    // it from the stream. A short count is a failure too.
    return m_stream.SetCrypto(static_cast<int>(m_cipherType), m_password.c_str()) &&
           m_stream.EncryptRange(kAviTestBlockOffset, length) == length;
}

bool AVIEnc::WriteCrypChunk()
{
    CryptoI* cipher = m_stream.GetCrypto();
    if (cipher == nullptr || !cipher->ReKey()) {
        return false;
    }
    uint8_t check[kAviCheckBlockSize];
    // The second half repeats the first with its index added, a relation that can be tested after
    // deciphering. For example, check[3] = 127 gives check[11] = 130; the largest sum is 127 + 7 =
    // 134, so no byte wraps.
    for (uint32_t i = 0; i < kCheckValues; ++i) {
        check[i] = static_cast<uint8_t>(m_random() % kCheckValueRange);
        check[kCheckValues + i] = static_cast<uint8_t>(check[i] + i);
    }
    uint8_t payload[kAviCrypSize] = {};
    if (cipher->Encrypt(check, sizeof check, payload) != sizeof check) {
        return false;
    }
    const uint32_t type = m_cipherType;
    std::memcpy(payload + kAviCheckBlockSize, &type, sizeof type);
    // The payload starts zeroed and at most 127 units are copied, so bytes 274 and 275 stay zero
    // and end the hint.
    const size_t units = std::min<size_t>(m_hint.size(), kAviHintUnits - 1);
    for (size_t i = 0; i < units; ++i) {
        payload[20 + 2 * i] = static_cast<uint8_t>(m_hint[i] & 0xFF);
        payload[20 + 2 * i + 1] = static_cast<uint8_t>(m_hint[i] >> 8);
    }
    AviByteWriter out;
    out.Chunk(FourCC("cryp"), payload, sizeof payload);
    const uint32_t bytes = out.Size();
    // The chunk goes behind everything else, and the RIFF size already written is not raised for
    // it.
    return m_stream.Seek(0, FILEIO_SEEK_END) >= 0 && m_stream.Write(out.Data().data(), bytes) == static_cast<int32_t>(bytes);
}

}  // namespace qlx
