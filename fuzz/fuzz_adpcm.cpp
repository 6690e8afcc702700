// IMA ADPCM conversion of arbitrary bytes in every mode, block size, sample
// width and flag; the destination is sized exactly so that ASan sees any write
// past the whole blocks that fit.
//
// Input: byte 0 picks mode (b % 4), 16-bit PCM ((b / 4) % 2), signFlag
// ((b / 8) % 2) and wavFlag ((b / 16) % 2); bytes 1 and 2 the block size
// (((b1 - 0x20) & 0xFF) + 256 * (b2 % 4), so printable seeds reach 256);
// byte 3 the destination's share of the room the source could need (1 to 4
// quarters); the rest is the source.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/core/ImaAdpcm.h"
#include "formats/core/WavHead.h"

namespace {

constexpr size_t kControlBytes = 4;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    const int mode = data[0] % 4;
    const int sampleWidth = (data[0] / 4) % 2 ? qlx::kImaSample16 : 0;
    const int signFlag = (data[0] / 8) % 2;
    const int wavFlag = (data[0] / 16) % 2;
    const int blockAlign = ((data[1] - 0x20) & 0xFF) + 256 * (data[2] % 4);
    const size_t quarters = data[3] % 4 + 1;
    const std::span<const uint8_t> source(data + kControlBytes, size - kControlBytes);

    // Decoding gives at most 4 bytes per source byte, encoding at most one plus the head.
    const size_t room = (4 * source.size() + qlx::kImaWavHeadSize) * quarters / 4;
    std::vector<uint8_t> destination(room);
    const int written =
        qlx::ConvertImaAdpcm(source, destination, mode, blockAlign, sampleWidth, signFlag, wavFlag, 8080);
    Check(written >= 0 && static_cast<size_t>(written) <= room);

    // The source as one block of its own size.
    if (source.size() >= qlx::kImaMinBlockAlign && source.size() <= qlx::kImaMaxBlockAlign) {
        std::vector<int16_t> samples(static_cast<size_t>(qlx::ImaSamplesPerBlock(static_cast<int>(source.size()))));
        Check(qlx::ImaAdpcmDecodeBlock16(source, samples));
        Check(samples[0] == static_cast<int16_t>(source[0] | (source[1] << 8)));
    }
    return 0;
}
