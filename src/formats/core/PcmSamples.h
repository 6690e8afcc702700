#pragma once
// PCM sample conversions of the IMA ADPCM unit. Each converts
// min(source, destination) samples; 16-bit samples are in host order.

#include <cstdint>
#include <span>

namespace qlx {

// Adds 32768 (modulo 2^16): signed <-> unsigned 16-bit.
void AddSampleOffset16(std::span<int16_t> samples);
void AddSampleOffset16(std::span<const int16_t> source, std::span<int16_t> destination);
// (b - 128) * 256
void Unsigned8ToSigned16(std::span<const uint8_t> source, std::span<int16_t> destination);
// b * 256
void Signed8ToSigned16(std::span<const int8_t> source, std::span<int16_t> destination);
// (s + 32768) >> 8
void Signed16ToUnsigned8(std::span<const int16_t> source, std::span<uint8_t> destination);
// the high byte
void Signed16ToSigned8(std::span<const int16_t> source, std::span<int8_t> destination);
void SwapBytes16(std::span<int16_t> samples);
void AddSampleOffset8(std::span<uint8_t> samples);

}  // namespace qlx
