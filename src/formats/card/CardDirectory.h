#pragma once
// Pure readers of the card's directory and GPS log table, shared by the card
// file system and the fuzz targets.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/card/CardLayout.h"

namespace qlx {

// The listed entries of a card directory (up to 256 entries of 32 bytes) with
// their lock-map records applied. Every archive entry that is not a directory
// or device takes an ordinal, the index of its lock-map record, as the recorder
// counts them; deleted and empty slots are counted but not listed. A lock map
// shorter than an entry's record leaves that entry unlocked.
std::vector<DirFileEntry> ParseCardDirectory(std::span<const uint8_t> directory, std::span<const uint8_t> lockMap);

// A used record of the GPS log table: its file offset (pair offset + 0x20000)
// and the pair's length.
struct GpsLogRecordRef {
    uint64_t offset;
    uint32_t length;
};

// The used pairs of a GPS log head, in table order, whose records lie where a
// 32-bit offset reaches and end by limit (bytes from the file's start; 0 for
// no limit). Nothing unless the head starts with "GPSL" and is whole.
std::vector<GpsLogRecordRef> ParseGpsLogTable(std::span<const uint8_t> head, uint64_t limit);

}  // namespace qlx
