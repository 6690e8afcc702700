/*
 * Reads a clip's recorder fields and its IQ, G-sensor and GPS blocks through the same stream that
 * AVIDec is given. ReadAt takes an exact count or fails, while ReadAvailable shortens a read at
 * the clip's end; both move the stream's position. ReadRecorderHeader collects the fixed fields
 * and lets FillHeaderSize work out the size from the AVI index. For a block, BlockAddress finds
 * the place and ReadRecorderBlock checks it and appends its records to a new buffer. Results go
 * out in buffers the caller owns, and output sizes are set only on success.
 */
#include "formats/card/RMCardAVICodec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "formats/avi/AviFormat.h"
#include "formats/card/CardLayout.h"
#include "formats/card/QDiskFileIO.h"
#include "platform/DebugLog.h"

namespace qlx {

namespace {

constexpr uint32_t kIqHeadBytes = 12;
constexpr uint32_t kBlockHeadBytes = 8;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kIndexSizeSlack = 0x10200;
constexpr uint16_t kMaxClipMiB = 128;

// Adds modulo 65536, so a negative base lowers the index: bytes 01 00 with base -1 become 00 FF,
// and with base 2 they become 01 02.
void AddBe16(uint8_t* field, int16_t base) {
    const uint16_t value = static_cast<uint16_t>((field[0] << 8) | field[1]);
    const uint16_t raised = static_cast<uint16_t>(value + static_cast<uint16_t>(base));
    field[0] = static_cast<uint8_t>(raised >> 8);
    field[1] = static_cast<uint8_t>(raised);
}

// Raises the big-endian time index that leads each record.
void Rebase(uint8_t* data, uint32_t size, uint16_t kind, int16_t base) {
    const uint32_t record = kind == CARD_BLOCK_GPS ? kGpsSampleSize
                            : kind == CARD_BLOCK_GSENSOR ? kGSensorSampleSize
                                                         : kIqSampleSize;
    // Rounds down, so bytes after the last whole record stay as they were read.
    const uint32_t count = size / record;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* field = data + i * record;
        // The recorder leaves unused IQ records zero: the list ends at the first
        // later record whose index is 0.
        if (kind == CARD_BLOCK_IQ && i > 0 && field[0] == 0 && field[1] == 0) {
            // Record 0 is exempt because a list may start at index 0. The test sees the stored
            // index, before any raise.
            break;
        }
        AddBe16(field, base);
    }
}

}  // namespace

RMCardAVICodec::RMCardAVICodec()
    : RMCardAVICodec(std::make_unique<QDiskFileIO>(), std::make_unique<QDiskFileIO>()) {}

// The bases must use m_readStream and m_writeStream: the parameters have been moved from by the
// time AVIDec and AVIEnc are built.
RMCardAVICodec::RMCardAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer)
    : RMCardStreams{std::move(reader), std::move(writer)}, AVIDec(*m_readStream), AVIEnc(*m_writeStream) {}

// Both bases have a Close, so the calls are qualified; they run while the streams still exist.
RMCardAVICodec::~RMCardAVICodec() {
    AVIDec::Close();
    AVIEnc::Close();
}

bool RMCardAVICodec::ReadAt(int64_t offset, void* buffer, uint32_t count) {
    return m_readStream->IsOpen() && m_readStream->Seek(offset, FILEIO_SEEK_SET) == offset &&
           m_readStream->Read(buffer, count) == count;
}

// With a clip of 1000 bytes, offset 900 and count 512 this reads 100 bytes. 0 stands for a closed
// stream, a failed seek or read, and an offset at or past the end.
uint32_t RMCardAVICodec::ReadAvailable(int64_t offset, void* buffer, uint32_t count) {
    if (!m_readStream->IsOpen() || m_readStream->Seek(offset, FILEIO_SEEK_SET) != offset) {
        return 0;
    }
    const int64_t length = m_readStream->Position(FILEIO_LENGTH);
    if (length <= offset) {
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, length - offset));
    return m_readStream->Read(buffer, n) == n ? n : 0;
}

// Returns false only when a needed read fails. A missing index still succeeds but sets frameCount
// to 0, which the caller must look at afterwards.
bool RMCardAVICodec::FillHeaderSize(RMAviHeader& header) {
    // The index's place comes from the movie list's size; a size that points
    // outside the clip, or no "idx1" there, makes a recording without frames.
    uint32_t movie_size = 0;
    if (!ReadAt(CARD_CLIP_MOVIE_LIST + 4, &movie_size, sizeof movie_size)) {
        return false;
    }
    uint8_t head[SECTOR_SIZE] = {};
    // This is 8 bytes before the index tag. A movie_size of 1000 gives 1500: the tag is at 1508,
    // its size at 1512 and the first entry at 1516.
    const int64_t index_at = int64_t{movie_size} + CARD_CLIP_MOVIE_LIST;
    const uint32_t got = ReadAvailable(index_at, head, sizeof head);
    if (got < 16 || std::memcmp(head + 8, "idx1", 4) != 0) {
        header.frameCount = 0;
        return true;
    }
    const uint32_t entries = LoadLe32(head + 12) / kIndexEntryBytes;
    // An implausible entry count leaves sizeMiB at the caller's 0. With 30 frames, 89 entries are
    // accepted and 90 are not.
    if (entries == 0 || uint64_t{entries} >= uint64_t{3} * header.frameCount) {
        return true;
    }
    // Only the last entry counts; an index that runs past the clip is unreadable.
    uint8_t last[kIndexEntryBytes];
    const int64_t last_at = index_at + 16 + int64_t{entries - 1} * kIndexEntryBytes;
    if (!ReadAt(last_at, last, sizeof last)) {
        return false;
    }
    // Bytes 8 and 12 of an index entry hold the chunk's offset and length. The sum is 64-bit so it
    // cannot wrap; offset 0x1000000 and length 0x10000 give 0x1020200, which shifts down to 16
    // MiB.
    const uint64_t end = uint64_t{LoadLe32(last + 8)} + LoadLe32(last + 12) + kIndexSizeSlack;
    header.sizeMiB = static_cast<uint16_t>(std::min<uint64_t>(end >> 20, kMaxClipMiB));
    return true;
}

RMDataPtr RMCardAVICodec::ReadRecorderHeader(uint32_t& size) {
    if (!AVIDec::IsOpen()) {
        return nullptr;
    }
    RMAviHeader header{};
    std::memcpy(header.version, kRMAviHeaderVersion, 4);
    uint8_t rate = 0;
    uint8_t group = 0;
    uint32_t frames = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t value = 0;
    // One failed read drops the whole header, so a caller gets either all fields or null.
    if (!ReadAt(CARD_CLIP_START_TIME, &header.startTime, sizeof header.startTime) ||
        !ReadAt(CARD_CLIP_FRAME_RATE, &rate, 1) || !ReadAt(CARD_CLIP_TOTAL_FRAMES, &frames, 4) ||
        !ReadAt(CARD_CLIP_WIDTH, &width, 4) || !ReadAt(CARD_CLIP_HEIGHT, &height, 4) ||
        !ReadAt(CARD_CLIP_GROUP, &group, 1) || !ReadAt(CARD_CLIP_RECORDER_VALUE, &value, 2)) {
        return nullptr;
    }
    header.frameRate = rate;
    header.frameCount = frames;
    header.group = group;
    header.recorderValue = value;
    header.flags = GetContainerTag() == kAviQiff ? RMAVIHEADER_FLAG_QIFF : 0;
    // A clip with no frames skips the index and keeps sizeMiB at 0.
    if (header.frameCount != 0 && !FillHeaderSize(header)) {
        return nullptr;
    }
    header.resolution = RMResolutionCode(static_cast<int>(width), static_cast<int>(height));
    // Must follow FillHeaderSize, which may have cleared frameCount.
    header.noFrames = header.frameCount == 0 ? 1 : 0;
    RMDataPtr buffer(new (std::nothrow) uint8_t[sizeof header]);
    if (!buffer) {
        return nullptr;
    }
    std::memcpy(buffer.get(), &header, sizeof header);
    size = sizeof header;
    return buffer;
}

// Reads the table anew on each call. It gives -1 for an unreadable table or an unknown kind;
// whether the address lies inside the clip is left to ReadRecorderBlock.
int64_t RMCardAVICodec::BlockAddress(uint16_t kind) {
    uint8_t table[32];
    if (!ReadAt(CARD_CLIP_BLOCK_TABLE, table, sizeof table)) {
        return -1;
    }
    switch (kind) {
    case CARD_BLOCK_IQ: {
        const uint32_t address = LoadLe32(table);
        return address != 0 ? address : CARD_IQ_BLOCK;
    }
    case CARD_BLOCK_GSENSOR: {
        const uint32_t address = LoadLe32(table + 4);
        return address != 0 ? address : CARD_GSENSOR_BLOCK;
    }
    case CARD_BLOCK_GPS: {
        const uint32_t address = LoadLe32(table + 8);
        return address != 0 ? address : CARD_GPS_BLOCK;
    }
    default: return -1;
    }
}

// A caller can join several clips by passing each returned length into the next call. The old
// buffer is replaced only after everything has succeeded, so a failure costs none of the data
// gathered before.
uint32_t RMCardAVICodec::ReadRecorderBlock(RMDataPtr& buffer, uint32_t length, uint16_t kind, int16_t base) {
    if (length > 0 && !buffer) {
        return length;
    }
    const int64_t address = BlockAddress(kind);
    if (address < 0) {
        return length;
    }
    uint8_t first[SECTOR_SIZE] = {};
    const uint32_t head = kind == CARD_BLOCK_IQ ? kIqHeadBytes : kBlockHeadBytes;
    // BlockAddress has already refused unknown kinds, so the last choice can only be IQ.
    const char* magic = kind == CARD_BLOCK_GPS ? "RMGI" : kind == CARD_BLOCK_GSENSOR ? "RMGS" : "RMIQ";
    if (ReadAvailable(address, first, sizeof first) < head || std::memcmp(first, magic, 4) != 0) {
        return length;
    }
    // The data must fit the block's 32 KiB slot and the clip.
    const uint32_t s = LoadLe32(first + 4);
    const int64_t clip = m_readStream->Position(FILEIO_LENGTH);
    // A GPS block has 8 head bytes, so s may reach 0x7FF8; at 0x7FF8000 it then ends exactly at
    // 0x8000000. Limiting s first also keeps head + s small, and the last test keeps length + s
    // within 32 bits.
    if (s == 0 || s > CARD_BLOCK_SLOT_BYTES - head || address + head + int64_t{s} > clip ||
        length > UINT32_MAX - s) {
        return length;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[head + s]);
    RMDataPtr grown(new (std::nothrow) uint8_t[length + s]);
    if (!block || !grown || !ReadAt(address, block.get(), head + s)) {
        return length;
    }
    // Raises only the new block's records, before they are joined, so records from earlier calls
    // are not raised twice.
    if (base != 0) {
        Rebase(block.get() + head, s, kind, base);
    }
    if (length > 0) {
        std::memcpy(grown.get(), buffer.get(), length);
    }
    std::memcpy(grown.get() + length, block.get() + head, s);
    buffer = std::move(grown);
    return length + s;
}

RMDataPtr RMCardAVICodec::ReadBlockData(uint16_t kind, uint32_t& size) {
    RMDataPtr buffer;
    const uint32_t length = ReadRecorderBlock(buffer, 0, kind, 0);
    // 0 can only mean failure here, since ReadRecorderBlock refuses an empty block.
    if (length == 0) {
        return nullptr;
    }
    size = length;
    return buffer;
}

RMDataPtr RMCardAVICodec::ReadGpsData(uint32_t& size) {
    return ReadBlockData(CARD_BLOCK_GPS, size);
}

RMDataPtr RMCardAVICodec::ReadGSensorData(uint32_t& size, GSensorHeader* header) {
    uint32_t length = 0;
    RMDataPtr data = ReadBlockData(CARD_BLOCK_GSENSOR, length);
    if (!data) {
        return nullptr;
    }
    if (header != nullptr) {
        *header = GSensorHeader{};
        StoreLe32(header->bytes, length);
        uint8_t gains[3] = {};
        // The gains are optional: if they cannot be read they stay 0 and the sensor data is still
        // returned.
        if (ReadAt(AVI_GSENSOR_XYZ_ADDR, gains, sizeof gains)) {
            header->gainX = gains[0];
            header->gainY = gains[1];
            header->gainZ = gains[2];
        } else {
            KV_TRACE("RMCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n");
        }
    }
    size = length;
    return data;
}

RMDataPtr RMCardAVICodec::ReadIqData(uint32_t& size, IqHeader* header) {
    uint32_t length = 0;
    RMDataPtr data = ReadBlockData(CARD_BLOCK_IQ, length);
    if (!data) {
        return nullptr;
    }
    if (header != nullptr) {
        *header = IqHeader{};
        // ReadBlockData returns the records without the block's head, so the head is read again
        // here. A failure is traced but does not withhold the data.
        const int64_t address = BlockAddress(CARD_BLOCK_IQ);
        if (address < 0 || !ReadAt(address, header->bytes, sizeof header->bytes)) {
            KV_TRACE("RMCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n");
        }
    }
    size = length;
    return data;
}

// The pointer is taken by value, so the caller has to move it in and is left with an empty one.
void RMCardAVICodec::FreeData(RMDataPtr buffer) {
    buffer.reset();
}

}  // namespace qlx
