#pragma once
// Volume in hundredths of a decibel applied to PCM samples: gain 10^(v / 2000),
// 0 at kVolumeMute and below, 1 at 0 and above.

#include <cstdint>
#include <span>

namespace qlx {

double VolumeGain(int32_t hundredthsOfDecibel);

// Scales samples in place (16-bit signed little-endian, or 8-bit unsigned).
void ApplyVolume(std::span<uint8_t> samples, uint16_t bitsPerSample, int32_t hundredthsOfDecibel);

}  // namespace qlx
