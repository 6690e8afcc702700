/*
 * Builds the head of a mono IMA ADPCM WAV file in front of its data, and takes a head off again by
 * searching for the "data" tag. Both directions work in memory of the caller, check all sizes
 * before the first byte is written, and move the payload with memmove because source and
 * destination may overlap. StripWavHeader depends on WavDataOffset to find where the payload
 * starts.
 */
#include "formats/core/WavHead.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/core/ImaAdpcm.h"

namespace qlx {
namespace {

// 16 bytes of common fields, then the 2-byte extra size and the 2-byte samples per block that it
// announces.
constexpr uint32_t kFmtChunkSize = 20;
constexpr uint16_t kMonoChannels = 1;
constexpr uint16_t kImaBitsPerSample = 4;
constexpr uint16_t kImaExtraSize = 2;
constexpr size_t kRiffSizeBias = kImaWavHeadSize - kWavChunkHeadSize;  // RIFF size = data + 40
constexpr std::string_view kDataTag = "data";

void Put16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* p, uint32_t value) {
    Put16(p, value & 0xFFFF);
    Put16(p + 2, value >> 16);
}

// Copies four characters without a terminator, so a tag must have at least four.
void PutTag(uint8_t* p, std::string_view tag) { std::memcpy(p, tag.data(), 4); }

}  // namespace

bool WriteImaWavHeader(std::span<const uint8_t> data, std::span<uint8_t> destination, int blockAlign, int rate) {
    if (blockAlign < kImaMinBlockAlign || blockAlign > kImaMaxBlockAlign || rate < 0) return false;
    // The first test keeps the RIFF size, data plus 40, within its 32-bit field.
    if (data.size() > UINT32_MAX - kRiffSizeBias || destination.size() < kImaWavHeadSize + data.size()) return false;
    const auto dataSize = static_cast<uint32_t>(data.size());
    const auto spb = static_cast<uint32_t>(ImaSamplesPerBlock(blockAlign));
    // Multiplied in 64 bits, then rounded down: 1024-byte blocks of 2041 samples at 44100 Hz would
    // give 45158400 / 2041 = 22125.
    const auto bytesPerSecond = static_cast<uint32_t>(static_cast<uint64_t>(blockAlign) * static_cast<uint32_t>(rate) / spb);
    // The data may be the start of destination itself: move it before the head overwrites it.
    if (!data.empty()) std::memmove(destination.data() + kImaWavHeadSize, data.data(), data.size());
    uint8_t* h = destination.data();
    PutTag(h, "RIFF");
    Put32(h + 4, dataSize + kRiffSizeBias);
    PutTag(h + 8, "WAVE");
    PutTag(h + 12, "fmt ");
    Put32(h + 16, kFmtChunkSize);
    Put16(h + 20, kWaveFormatImaAdpcm);
    Put16(h + 22, kMonoChannels);
    Put32(h + 24, static_cast<uint32_t>(rate));
    Put32(h + 28, bytesPerSecond);
    Put16(h + 32, static_cast<uint32_t>(blockAlign));
    Put16(h + 34, kImaBitsPerSample);
    Put16(h + 36, kImaExtraSize);
    Put16(h + 38, spb);
    PutTag(h + 40, kDataTag);
    Put32(h + 44, dataSize);
    return true;
}

std::ptrdiff_t WavDataOffset(std::span<const uint8_t> buffer) {
    const auto* begin = reinterpret_cast<const char*>(buffer.data());
    // The view carries its length, so zero bytes in the head do not end the search.
    const std::string_view text(begin, buffer.size());
    const size_t position = text.find(kDataTag);
    // A match at 40, where WriteImaWavHeader puts the tag, needs a buffer of at least 48 bytes and
    // gives offset 48.
    if (position == std::string_view::npos || buffer.size() - position < kWavChunkHeadSize) return -1;
    return static_cast<std::ptrdiff_t>(position + kWavChunkHeadSize);
}

int StripWavHeader(std::span<const uint8_t> buffer, std::span<uint8_t> destination) {
    const std::ptrdiff_t offset = WavDataOffset(buffer);
    if (offset < 0) return -1;
    // A buffer that ends right behind the "data" head gives a count of 0, which is a success and
    // not -1.
    const size_t count = buffer.size() - static_cast<size_t>(offset);
    // The count is returned as an int, hence the second limit.
    if (count > destination.size() || count > static_cast<size_t>(INT32_MAX)) return -1;
    if (count != 0) std::memmove(destination.data(), buffer.data() + offset, count);
    return static_cast<int>(count);
}

}  // namespace qlx
