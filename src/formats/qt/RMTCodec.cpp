/*
 * Locates the recorder's records in an open recording and copies each into a buffer the caller
 * owns. A lookup goes from the "free" atom, directly or through the recorder box, to the wanted
 * record, and ReadRecord then checks its size and loads it. FindRecord and FindRecordInFree hold
 * the movie lock for that whole path, while the private helpers rely on it being held already.
 * User data take one more step, in which a packed record is split into a table and a joined
 * payload. AppendRecord does the reverse for writing, putting a box head before a payload.
 */
#include "formats/qt/RMTCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace qlx {

namespace {

// PaxMutex has no lock guard of its own.
class StreamLock {
public:
    explicit StreamLock(PaxMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~StreamLock() { m_mutex.Unlock(); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    PaxMutex& m_mutex;
};

uint16_t LoadBE16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace

RMTCodec::RMTCodec() : QTDec(m_readStream), QTEnc(m_writeStream) {}

RMTCodec::~RMTCodec() {
    // The qualified names pick each base's own Close, run while the whole object still exists.
    QTDec::Close();
    QTEnc::Close();
}

// Takes no lock itself; FindFreeAtom calls it with the movie lock already held.
std::optional<QtBox> RMTCodec::FindBox(uint32_t type, int64_t start, int64_t length) {
    return FindQtBox(ReaderStream(), type, start, length);
}

// The first atom must be "ftyp"; the first "free" decides.
std::optional<QtBox> RMTCodec::FindFreeAtom() {
    FileIOInstance& stream = ReaderStream();
    const int64_t length = stream.Position(FILEIO_LENGTH);
    std::array<uint8_t, kQtBoxHeadSize> head{};
    // Bytes 4 to 7 of a box head are its type. An empty file fails at the read, so it ends here
    // too.
    if (length < 0 || !ReadAt(stream, 0, head) || LoadBE32(head.data() + 4) != QtBoxType("ftyp")) {
        return std::nullopt;
    }
    return FindBox(QtBoxType("free"), 0, length);
}

RMDataPtr RMTCodec::ReadRecord(const QtBox& record, uint32_t& size) {
    const int64_t bytes = record.PayloadSize();
    // Checked before allocating, so a damaged size field cannot ask for more than 64 MiB. A
    // payload of 0 bytes passes and gives a non-null buffer with size 0.
    if (bytes < 0 || bytes > kQtMaxRecordBytes) {
        return nullptr;
    }
    RMDataPtr buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!buffer || !ReadAt(ReaderStream(), record.PayloadStart(), std::span(buffer.get(), static_cast<size_t>(bytes)))) {
        return nullptr;
    }
    // Set only once the read has succeeded, which keeps the caller's size untouched on failure.
    // The cap above makes the cast lossless.
    size = static_cast<uint32_t>(bytes);
    return buffer;
}

RMDataPtr RMTCodec::FindRecord(uint32_t type, uint32_t& size) {
    // Held from the search to the end of the read, since both use the reader's stream.
    const StreamLock lock(MovieLock());
    const std::optional<QtBox> free = FindFreeAtom();
    const std::optional<QtBox> box = free ? FindQtChild(ReaderStream(), kQtRecorderBox, *free) : std::nullopt;
    const std::optional<QtBox> record = box ? FindQtChild(ReaderStream(), type, *box) : std::nullopt;
    return record ? ReadRecord(*record, size) : nullptr;
}

RMDataPtr RMTCodec::FindRecordInFree(uint32_t type, uint32_t& size) {
    const StreamLock lock(MovieLock());
    const std::optional<QtBox> free = FindFreeAtom();
    const std::optional<QtBox> record = free ? FindQtChild(ReaderStream(), type, *free) : std::nullopt;
    return record ? ReadRecord(*record, size) : nullptr;
}

RMDataPtr RMTCodec::ReadGpsData(uint32_t& size) { return FindRecord(kQtRecordGps, size); }

RMDataPtr RMTCodec::ReadGSensorData(uint32_t& size, GSensorHeader* header) {
    if (header != nullptr) {
        *header = GSensorHeader{};
        uint32_t headerSize = 0;
        const RMDataPtr stored = FindRecord(kQtRecordGSensorHeader, headerSize);
        if (stored) {
            // The smaller size wins: a longer record cannot overrun the header, and a shorter one
            // leaves the remaining bytes zero.
            std::memcpy(header, stored.get(), std::min<uint32_t>(headerSize, kGSensorHeaderSize));
        }
    }
    // Fetched under a second, separate lock; a missing header does not affect the samples
    // returned.
    return FindRecord(kQtRecordGSensor, size);
}

RMDataPtr RMTCodec::ReadIqData(uint32_t& size, IqHeader*) { return FindRecord(kQtRecordIq, size); }

RMDataPtr RMTCodec::ReadRecorderHeader(uint32_t&) { return nullptr; }

RMDataPtr RMTCodec::ReadRecorderHeader(uint32_t* size) {
    return size != nullptr ? FindRecord(kQtRecordHeader, *size) : nullptr;
}

void RMTCodec::FreeData(RMDataPtr) {}

uint32_t RMTCodec::ReadRecorderBlock(RMDataPtr&, uint32_t length, uint16_t, int16_t) { return length; }

int RMTCodec::LoadUserDataTable(std::unique_ptr<UserDataEntry[]>& table, uint32_t& tableBytes, RMDataPtr& payload,
                                uint32_t& payloadBytes) {
    uint32_t size = 0;
    const RMDataPtr record = FindRecord(kQtRecordUserData, size);
    // A missing record becomes an empty span, which makes the builder clear table and payload.
    return BuildUserDataTable(record ? std::span<const uint8_t>(record.get(), size) : std::span<const uint8_t>{},
                              table, tableBytes, payload, payloadBytes);
}

// Works in two passes: the first validates entries and sums their payloads, the second copies into
// buffers of exactly that size. Entry lengths 7, 4 and 6 give three entries with offsets 0, 3 and
// 3, lengths 3, 0 and 2, and a payload of 5 bytes.
int RMTCodec::BuildUserDataTable(std::span<const uint8_t> record, std::unique_ptr<UserDataEntry[]>& table,
                                 uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) {
    table.reset();
    payload.reset();
    std::vector<UserDataEntry> entries;
    std::vector<uint32_t> starts;  // of each entry's payload in the record
    uint32_t total = 0;
    const auto size = static_cast<uint32_t>(std::min<size_t>(record.size(), kQtMaxRecordBytes));
    // The subtraction cannot wrap, because at only advances by lengths that fit the rest. A lone
    // 4-byte head at the very end is not listed, though one in the middle is.
    for (uint32_t at = 0; size - at > kQtUserEntryHeadSize && entries.size() < kMaxUserDataEntries;) {
        const uint16_t length = LoadBE16(record.data() + at);
        // A length below 4 would wrap the payload size, and 0 would never advance. A bad entry
        // ends the walk but keeps those before it.
        if (length < kQtUserEntryHeadSize || length > size - at) {
            break;
        }
        const uint32_t bytes = length - kQtUserEntryHeadSize;
        entries.push_back({LoadBE16(record.data() + at + 2), total, bytes});
        starts.push_back(at + kQtUserEntryHeadSize);
        total += bytes;
        at += length;
    }
    if (total == 0) {
        return 0;
    }
    table.reset(new (std::nothrow) UserDataEntry[entries.size()]);
    payload.reset(new (std::nothrow) uint8_t[total]);
    // Both buffers or neither: one failed allocation drops the other, so the caller never gets a
    // table without its payload.
    if (!table || !payload) {
        table.reset();
        payload.reset();
        return 0;
    }
    std::copy(entries.begin(), entries.end(), table.get());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(payload.get() + entries[i].offset, record.data() + starts[i], entries[i].length);
    }
    // The table's size is in bytes, not entries.
    tableBytes = static_cast<uint32_t>(entries.size() * sizeof(UserDataEntry));
    payloadBytes = total;
    return 0;
}

void RMTCodec::AppendRecord(std::vector<uint8_t>& records, uint32_t type, std::span<const uint8_t> payload) {
    std::array<uint8_t, kQtBoxHeadSize> head{};
    // The stored size counts the head as well, so a 10-byte payload is stored as 18.
    StoreBE32(head.data(), static_cast<uint32_t>(kQtBoxHeadSize + payload.size()));
    StoreBE32(head.data() + 4, type);
    records.insert(records.end(), head.begin(), head.end());
    records.insert(records.end(), payload.begin(), payload.end());
}

}  // namespace qlx
