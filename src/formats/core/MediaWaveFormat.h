#pragma once
// The 16-byte wave format block of an audio stream ("strf" of an AVI audio
// stream, the audio description of a QuickTime track), as a decoder hands it out
// with GetExtraInfo and as the AVI writer takes it to choose the form it writes.

#include <cstdint>

namespace qlx {

inline constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;

#pragma pack(push, 1)
struct MediaWaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};
#pragma pack(pop)
static_assert(sizeof(MediaWaveFormat) == 16);

}  // namespace qlx
