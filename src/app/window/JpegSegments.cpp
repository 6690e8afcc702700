/*
 * Rebuilds a JPEG with a new EXIF block: it writes SOI and the new APP1, copies the leading
 * segments except old EXIF ones, then appends the rest unchanged. Input that fails a check gives
 * no result, so a half-built file is not returned.
 */
#include "app/window/JpegSegments.h"

#include <cstring>

namespace qlx::ui {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

bool IsExifApp1(std::span<const uint8_t> segment) {
    return segment.size() >= 4 + sizeof kExifHeader &&
           std::memcmp(segment.data() + 4, kExifHeader, sizeof kExifHeader) == 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> SpliceExif(std::span<const uint8_t> jpeg, std::span<const uint8_t> exif) {
    if (jpeg.size() < 4 || jpeg[0] != kMarker || jpeg[1] != kSoi || exif.empty() || exif.size() > kMaxApp1Payload) {
        return std::nullopt;
    }
    std::vector<uint8_t> out = {kMarker, kSoi, kMarker, kApp1};
    // The length field counts its own two bytes, so the largest payload, 65533, gives 65535 and
    // still fits 16 bits.
    const std::size_t length = exif.size() + 2;
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    out.insert(out.end(), exif.begin(), exif.end());
    // The leading APPn and COM segments stay, but for every EXIF APP1.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker &&
           ((jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) || jpeg[at + 1] == 0xFE)) {
        // The stored length leaves out the two marker bytes: 0x00 0x10 makes a segment of 18
        // bytes. A stored length below 2 is refused next.
        const std::size_t segment = 2 + (static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (segment < 4 || at + segment > jpeg.size()) return std::nullopt;
        const auto bytes = jpeg.subspan(at, segment);
        if (!(jpeg[at + 1] == kApp1 && IsExifApp1(bytes))) out.insert(out.end(), bytes.begin(), bytes.end());
        at += segment;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

}  // namespace qlx::ui
