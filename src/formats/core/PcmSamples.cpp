/*
 * Converts PCM samples between 8 and 16 bits, signed and unsigned, and swaps their byte order. The
 * two-span functions share one loop and differ only in the conversion passed to it; the others
 * work in place.
 */
#include "formats/core/PcmSamples.h"

#include <algorithm>

namespace qlx {
namespace {

constexpr uint16_t kOffset16 = 0x8000;
constexpr uint8_t kOffset8 = 0x80;
constexpr int kByteShift = 8;

// Stops at the shorter span, so an empty one does nothing and surplus destination samples keep
// their values.
template <typename In, typename Out, typename F>
void Each(std::span<In> source, std::span<Out> destination, F convert) {
    const size_t n = std::min(source.size(), destination.size());
    for (size_t i = 0; i < n; ++i) destination[i] = convert(source[i]);
}

// Adds in unsigned arithmetic, where wrapping is defined. 0 becomes -32768 and -32768 becomes 0,
// so applying it twice restores the sample.
int16_t Offset16(int16_t s) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(s) + kOffset16)); }

}  // namespace

void AddSampleOffset16(std::span<int16_t> samples) {
    for (int16_t& s : samples) s = Offset16(s);
}

void AddSampleOffset16(std::span<const int16_t> source, std::span<int16_t> destination) {
    Each(source, destination, Offset16);
}

// 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
void Unsigned8ToSigned16(std::span<const uint8_t> source, std::span<int16_t> destination) {
    Each(source, destination, [](uint8_t b) { return static_cast<int16_t>((b - kOffset8) * 256); });
}

void Signed8ToSigned16(std::span<const int8_t> source, std::span<int16_t> destination) {
    Each(source, destination, [](int8_t b) { return static_cast<int16_t>(b * 256); });
}

// Shifts the range to 0..65535 before keeping the high byte: -32768 gives 0, 0 gives 128 and 32767
// gives 255.
void Signed16ToUnsigned8(std::span<const int16_t> source, std::span<uint8_t> destination) {
    Each(source, destination, [](int16_t s) { return static_cast<uint8_t>((s + 32768) >> kByteShift); });
}

// Keeps the high byte and drops the low one without rounding: 255 gives 0 and -1 gives -1.
void Signed16ToSigned8(std::span<const int16_t> source, std::span<int8_t> destination) {
    Each(source, destination, [](int16_t s) { return static_cast<int8_t>(static_cast<uint16_t>(s) >> kByteShift); });
}

void SwapBytes16(std::span<int16_t> samples) {
    for (int16_t& s : samples) {
        const auto u = static_cast<uint16_t>(s);
        // The shift is done in int, so the 16-bit cast drops the bits above: 0x1234 becomes
        // 0x3412.
        s = static_cast<int16_t>(static_cast<uint16_t>((u << kByteShift) | (u >> kByteShift)));
    }
}

void AddSampleOffset8(std::span<uint8_t> samples) {
    // The sum wraps modulo 256: 200 becomes 72, and a second pass gives 200 again.
    for (uint8_t& b : samples) b = static_cast<uint8_t>(b + kOffset8);
}

}  // namespace qlx
