#pragma once
// The segments of a JPEG file as the snapshot writer changes them: its EXIF
// block goes right after SOI in place of every EXIF APP1 the file had; every
// other byte stays. No library: the walk bounds each segment by the bytes left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qlx::ui {

inline constexpr std::size_t kMaxApp1Payload = 65533;

// The JPEG with `exif` as its only EXIF APP1, right after SOI; none when the
// bytes are no JPEG, a leading segment runs past the end, or the block does not
// fit a segment.
std::optional<std::vector<uint8_t>> SpliceExif(std::span<const uint8_t> jpeg, std::span<const uint8_t> exif);

}  // namespace qlx::ui
