#pragma once
// Bounded reading of QuickTime atoms ("boxes") through a byte stream: every box
// must hold its head and fit in what its parent has left, so that no size read from
// the file can send a walk, a seek or an allocation past its parent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/core/FileIOInstance.h"

namespace qlx {

inline constexpr uint32_t kQtBoxHeadSize = 8;
inline constexpr uint32_t kQtLargeBoxHeadSize = 16;
// A 32-bit size field of 1: the size follows the type as 64 bits.
inline constexpr uint32_t kQtLargeSizeMark = 1;

constexpr uint32_t QtBoxType(const char (&type)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(type[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(type[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(type[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(type[3]));
}

constexpr uint32_t LoadBE32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

constexpr uint64_t LoadBE64(const uint8_t* bytes) {
    return (static_cast<uint64_t>(LoadBE32(bytes)) << 32) | LoadBE32(bytes + 4);
}

constexpr void StoreBE32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

constexpr void StoreBE64(uint8_t* bytes, uint64_t value) {
    StoreBE32(bytes, static_cast<uint32_t>(value >> 32));
    StoreBE32(bytes + 4, static_cast<uint32_t>(value));
}

// One box as found in the file.
struct QtBox {
    int64_t start = 0;               // file offset of its head
    int64_t size = 0;                // head included
    uint32_t headSize = kQtBoxHeadSize;
    uint32_t type = 0;

    int64_t PayloadStart() const { return start + headSize; }
    int64_t PayloadSize() const { return size - headSize; }
    int64_t End() const { return start + size; }
};

// Seeks to offset and reads exactly bytes.size() bytes; false otherwise.
bool ReadAt(FileIOInstance& stream, int64_t offset, std::span<uint8_t> bytes);

// The box whose head is at `at`, when it holds its head and fits in the left bytes.
std::optional<QtBox> ReadQtBoxHead(FileIOInstance& stream, int64_t at, int64_t left);

// The first box of the type among the boxes that follow each other from start over
// length bytes. The walk ends without a result at a size of 0, at a box smaller than
// its head or larger than what is left, and at a head that cannot be read.
std::optional<QtBox> FindQtBox(FileIOInstance& stream, uint32_t type, int64_t start, int64_t length);
// The same inside a box's payload.
std::optional<QtBox> FindQtChild(FileIOInstance& stream, uint32_t type, const QtBox& parent);
// The box of the type that follows previous inside parent.
std::optional<QtBox> FindQtSibling(FileIOInstance& stream, uint32_t type, const QtBox& previous, const QtBox& parent);
// Where a track's sample description entry sits: the boxes from the movie down.
struct QtSampleEntryPath {
    static constexpr size_t kDepth = 7;
    // moov, trak, mdia, minf, stbl, stsd, the entry
    std::array<QtBox, kDepth> boxes;

    const QtBox& Entry() const { return boxes[kDepth - 1]; }
};

// Bytes of a visual sample entry ("avc1", "jpeg") before its child boxes.
inline constexpr int64_t kQtVisualEntryFields = 78;
// Bytes of "stsd" before its entries: version, flags, entry count.
inline constexpr int64_t kQtStsdFields = 8;

// The first track of the movie whose sample description has an entry of the type.
std::optional<QtSampleEntryPath> FindQtSampleEntry(FileIOInstance& stream, int64_t fileLength, uint32_t entryType);
// The first child box of the type of a visual sample entry.
std::optional<QtBox> FindQtVisualEntryChild(FileIOInstance& stream, uint32_t type, const QtBox& entry);

// The payload of a box, when it has at most maxSize bytes and they can be read.
std::optional<std::vector<uint8_t>> ReadQtPayload(FileIOInstance& stream, const QtBox& box, int64_t maxSize);

}  // namespace qlx
