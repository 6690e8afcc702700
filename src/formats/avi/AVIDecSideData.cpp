// AVIDec: the walk of the chunks behind the RIFF chunk, and the user-data table.

#include <cstring>
#include <new>
#include <vector>

#include "formats/avi/AVIDec.h"
#include "formats/avi/AviBytes.h"
#include "formats/avi/AviContext.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

RMDataPtr AllocateData(uint64_t bytes)
{
    // At least one byte, so that an empty payload still gives a buffer.
    return RMDataPtr(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]());
}

}  // namespace

// Offsets are 64-bit, so recordings above 2 GiB are walked too. A chunk of size
// 0 ends the walk (stored files rely on it hiding what follows).
RMDataPtr AVIDec::FindChunk(uint32_t fourcc, uint32_t& size)
{
    if (!m_ctx) {
        return nullptr;
    }
    const int64_t length = m_stream.Position(FILEIO_LENGTH);
    AviChunkHead riff;
    if (length < 0 || !ReadAt(0, &riff, sizeof riff)) {
        return nullptr;
    }
    // The walk begins right behind the RIFF chunk: with a RIFF size of 992 the first head is read
    // at 1000.
    int64_t p = int64_t{kAviChunkHeadSize} + riff.size;
    while (p < length) {
        AviChunkHead head;
        if (!ReadAt(p, &head, sizeof head)) {
            return nullptr;
        }
        const int64_t data = p + kAviChunkHeadSize;
        // The place moves on before the tests, so that the continue below reaches the next chunk.
        // No pad byte is expected after an odd size.
        p = data + head.size;
        if (head.size == 0) {
            return nullptr;
        }
        if (head.fourcc != fourcc) {
            continue;
        }
        // Checked before the allocation, so a false size cannot ask for more memory than the file
        // has bytes.
        if (int64_t{head.size} > length - data) {
            KV_TRACE("AVIDec::FindChunk - %s of %u bytes overruns the file \n", FourCCText(fourcc).c_str(), head.size);
            return nullptr;
        }
        RMDataPtr payload = AllocateData(head.size);
        if (!payload || !ReadAt(data, payload.get(), head.size)) {
            return nullptr;
        }
        size = head.size;
        return payload;
    }
    return nullptr;
}

// Works in two passes: the first notes where each user record lies and adds up the lengths, the
// second reads them all into one block that the entries refer to by offset. The outputs are
// replaced only at the end, so a result of -1 leaves the caller's values alone.
int AVIDec::LoadUserDataTable(std::unique_ptr<UserDataEntry[]>& table, uint32_t& tableBytes, RMDataPtr& payload,
                              uint32_t& payloadBytes)
{
    if (!m_ctx) {
        return -1;
    }
    struct Noted {
        uint32_t audioChunk;
        int64_t at;
        uint32_t length;
    };
    std::vector<Noted> noted;
    uint64_t total = 0;
    uint32_t dropped = 0;
    uint32_t ordinal = 0;
    const int64_t listData = GetMovieDataStart();
    for (const AviIndexEntry& entry : m_ctx->index) {
        if (entry.fourcc != kAviAudioChunk) {
            continue;
        }
        // The record lies directly behind the audio payload, outside the chunk's own size. With
        // list data at 1000, offset 4 and size 100, it is looked for at 1108.
        const int64_t at = listData + entry.offset + 4 + entry.size;
        uint8_t head[kUserRecordHeadSize];
        if (!ReadAt(at, head, sizeof head)) {
            return -1;
        }
        const uint32_t length = head[4] | head[5] << 8;
        if (AviLoadLe32(head) == kChunkUsr1 && length >= kUserRecordMinLength && length <= kUserRecordMaxLength) {
            if (noted.size() < kMaxUserDataEntries) {
                noted.push_back({ordinal, at + kUserRecordHeadSize, length});
                total += length;
            } else {
                ++dropped;
            }
        }
        // Audio chunks without a record are counted too, so the number in an entry is the place of
        // its chunk among all audio chunks.
        ++ordinal;
    }
    if (dropped > 0) {
        KV_TRACE("AVIDec::LoadUserDataTable - kept %u user records, %u more left out \n", kMaxUserDataEntries, dropped);
    }
    // Having no records is a success with a null table. The two byte counts are not written on
    // this path.
    if (total == 0) {
        table.reset();
        payload.reset();
        return 0;
    }
    std::unique_ptr<UserDataEntry[]> entries(new (std::nothrow) UserDataEntry[noted.size()]());
    RMDataPtr data = AllocateData(total);
    if (!entries || !data) {
        return -1;
    }
    uint32_t offset = 0;
    for (size_t i = 0; i < noted.size(); ++i) {
        const Noted& record = noted[i];
        const bool read = ReadAt(record.at, data.get() + offset, record.length);
        entries[i] = UserDataEntry{record.audioChunk, offset, read ? record.length : 0};
        // A record that cannot be read keeps its entry with length 0, and the next one takes its
        // place in the block. For lengths 20, 30 and 10 with the second failing, the offsets are
        // 0, 20 and 20.
        offset += read ? record.length : 0;
    }
    table = std::move(entries);
    tableBytes = static_cast<uint32_t>(noted.size() * sizeof(UserDataEntry));
    payload = std::move(data);
    payloadBytes = static_cast<uint32_t>(total);
    return 0;
}

}  // namespace qlx
