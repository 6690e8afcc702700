/*
 * Turns a volume into a linear gain and scales PCM samples by it in place, leaving them untouched
 * at full volume.
 */
#include "engine/output/AudioVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/output/AudioBuffer.h"

namespace qlx {
namespace {

constexpr double kHundredthsPerTwentyDb = 2000.0;
constexpr int kUnsignedZero = 0x80;

}  // namespace

double VolumeGain(int32_t hundredthsOfDecibel) {
    if (hundredthsOfDecibel <= kVolumeMute) return 0.0;
    if (hundredthsOfDecibel >= kVolumeFull) return 1.0;
    // 2000 hundredths are a factor of ten in amplitude: -2000 gives 0.1.
    return std::pow(10.0, hundredthsOfDecibel / kHundredthsPerTwentyDb);
}

void ApplyVolume(std::span<uint8_t> samples, uint16_t bitsPerSample, int32_t hundredthsOfDecibel) {
    if (hundredthsOfDecibel >= kVolumeFull) return;
    const double gain = VolumeGain(hundredthsOfDecibel);
    if (bitsPerSample == 8) {
        for (uint8_t& sample : samples) {
            // Unsigned samples swing around 0x80, so only the distance from it is scaled: 228 at
            // gain 0.1 becomes 138.
            const double centred = (sample - kUnsignedZero) * gain;
            sample = static_cast<uint8_t>(std::lround(centred) + kUnsignedZero);
        }
        return;
    }
    // Every depth but 8 is read as 16-bit; an odd last byte stays unchanged.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        int16_t value;
        std::memcpy(&value, samples.data() + i, sizeof value);
        value = static_cast<int16_t>(std::lround(value * gain));
        std::memcpy(samples.data() + i, &value, sizeof value);
    }
}

}  // namespace qlx
