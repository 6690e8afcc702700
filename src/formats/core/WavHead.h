#pragma once
// The 48-byte WAV head in front of IMA ADPCM data, and finding the data of a
// WAV buffer. All fields little-endian.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qlx {

inline constexpr size_t kImaWavHeadSize = 48;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr size_t kWavChunkHeadSize = 8;  // four-character code and 32-bit size

// Writes the head to destination and moves data behind it (data may lie in
// destination, e.g. at its start). False when destination cannot hold both, or
// for a block size outside the head's fields.
bool WriteImaWavHeader(std::span<const uint8_t> data, std::span<uint8_t> destination, int blockAlign, int rate);

// Offset of the bytes behind the first "data" chunk head, or -1 when the buffer
// holds no "data" with its full 8-byte head.
std::ptrdiff_t WavDataOffset(std::span<const uint8_t> buffer);

// Moves the bytes behind the first "data" head (to the end of the buffer, not by
// the chunk's size field) to destination, which may overlap the buffer. Their
// count, or -1 without "data" or when destination is too small.
int StripWavHeader(std::span<const uint8_t> buffer, std::span<uint8_t> destination);

}  // namespace qlx
