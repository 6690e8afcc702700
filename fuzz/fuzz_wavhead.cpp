// The WAV head: finding "data" in arbitrary bytes, stripping it in place and
// into a tight buffer, decoding through it, and our head around the bytes
// reading back to them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "formats/core/ImaAdpcm.h"
#include "formats/core/WavHead.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const std::ptrdiff_t offset = qlx::WavDataOffset(input);
    // The "data" id and its 4-byte length precede the payload, hence at least 8. An offset equal
    // to size is valid and means an empty payload.
    Check(offset == -1 || (offset >= 8 && static_cast<size_t>(offset) <= size));

    const size_t payload = offset < 0 ? 0 : size - static_cast<size_t>(offset);
    std::vector<uint8_t> tight(payload);
    const int stripped = qlx::StripWavHeader(input, tight);
    Check(offset < 0 ? stripped == -1 : stripped == static_cast<int>(payload));
    // Skipped for -1 as well as 0, so a missing head never has its negative offset added to data.
    Check(stripped <= 0 || std::memcmp(tight.data(), data + offset, payload) == 0);

    std::vector<uint8_t> inPlace(input.begin(), input.end());
    // Source and destination are the same buffer here, and the result must match the one for
    // separate buffers.
    Check(qlx::StripWavHeader(inPlace, inPlace) == stripped);

    // The integer division drops a trailing partial block: two and a half blocks make room for
    // two, at 2 bytes a sample.
    std::vector<uint8_t> pcm(payload / qlx::kRecorderBlockAlign * qlx::ImaSamplesPerBlock(qlx::kRecorderBlockAlign) * 2);
    const int decoded =
        qlx::ConvertImaAdpcm(input, pcm, qlx::kImaDecode, qlx::kRecorderBlockAlign, qlx::kImaSample16, 0, 1, 0);
    Check(decoded == static_cast<int>(pcm.size()));

    std::vector<uint8_t> wav(qlx::kImaWavHeadSize + size);
    Check(qlx::WriteImaWavHeader(input, wav, qlx::kRecorderBlockAlign, qlx::kRecorderSampleRate));
    std::vector<uint8_t> back(size);
    // The input may contain "data" itself; stripping must still stop at the head just written and
    // return every byte.
    Check(qlx::StripWavHeader(wav, back) == static_cast<int>(size));
    Check(size == 0 || std::memcmp(back.data(), data, size) == 0);
    return 0;
}
