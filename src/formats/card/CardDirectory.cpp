/*
 * Turns raw card bytes into lists without any input or output of its own. Both parsers check sizes
 * before they read and skip unusable slots rather than fail, so damaged input gives a shorter or
 * empty list.
 */
#include "formats/card/CardDirectory.h"

#include <algorithm>
#include <cstring>

namespace qlx {

std::vector<DirFileEntry> ParseCardDirectory(std::span<const uint8_t> directory, std::span<const uint8_t> lockMap) {
    std::vector<DirFileEntry> entries;
    uint32_t ordinal = 0;
    // A partial slot at the end is ignored: 100 bytes hold three entries of 32.
    const size_t count = std::min<size_t>(directory.size() / sizeof(DirFileEntry), CARD_DIR_ENTRIES);
    for (size_t i = 0; i < count; ++i) {
        DirFileEntry entry = LoadRecord<DirFileEntry>(directory.subspan(i * sizeof(DirFileEntry)));
        const uint8_t attribute = entry.attribute();
        if ((attribute & (ATTR_DIRECTORY | ATTR_DEVICE)) != 0 || (attribute & ATTR_ARCHIVE) == 0) {
            continue;
        }
        const auto first = static_cast<uint8_t>(entry.name[0]);
        // With at most 256 slots the ordinal stays within 0 to 255 and fits the byte.
        entry.ordinal = static_cast<uint8_t>(ordinal);
        const size_t record = size_t{ordinal} * sizeof(LockMapRecord);
        // Counted before the deleted test, because a deleted file keeps its lock-map record. With
        // files A, B (deleted) and C, C has ordinal 2.
        ++ordinal;
        if (first == DIR_ENTRY_FREE || first == DIR_ENTRY_DELETED) {
            continue;
        }
        // The test is on the record's second byte, so both lock bytes are taken or neither.
        entry.lock_byte0 = record + 1 < lockMap.size() ? lockMap[record] : 0;
        entry.lock_flags = record + 1 < lockMap.size() ? lockMap[record + 1] : 0;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<GpsLogRecordRef> ParseGpsLogTable(std::span<const uint8_t> head, uint64_t limit) {
    std::vector<GpsLogRecordRef> records;
    if (head.size() < GPS_LOG_HEAD_BYTES || std::memcmp(head.data(), "GPSL", 4) != 0) {
        return records;
    }
    for (uint32_t i = 0; i < GPS_LOG_PAIRS; ++i) {
        const uint8_t* pair = head.data() + GPS_LOG_TABLE_OFFSET + i * sizeof(GpsLogPair);
        const uint32_t length = LoadLe32(pair + 4);
        if (length == 0) {
            continue;
        }
        // Added in 64 bits so the sum cannot wrap: 0xFFFF0000 plus 0x20000 would come out as
        // 0x10000 in 32 bits and pass the test below.
        const uint64_t offset = uint64_t{LoadLe32(pair)} + GPS_LOG_HEAD_BYTES;
        if (offset > UINT32_MAX || (limit != 0 && offset + GPS_RECORD_BYTES > limit)) {
            continue;
        }
        records.push_back({offset, length});
    }
    return records;
}

}  // namespace qlx
