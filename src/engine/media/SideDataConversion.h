#pragma once
// The one conversion of the recorder's raw side data (RecorderData.h, 16-bit
// fields big-endian) into the engine's records. The player, RMGetGPSData and
// the KML export all convert GPS samples through ConvertGpsSample.

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "engine/output/GpsValEntry.h"
#include "engine/media/SideDataRecords.h"
#include "formats/core/RMAviHeader.h"
#include "formats/core/RecorderData.h"

namespace qlx {

// Knots to kilometres per hour.
inline constexpr double kKmhPerKnot = 1.852;
// G-sensor values are scaled by (gain x kGSensorGainStep + 1) and clamped to this.
inline constexpr double kGSensorGainStep = 0.05;
inline constexpr int32_t kGSensorLimit = 1024;

// Degrees and decimal minutes (v = degrees x 100 + whole minutes, f / 10^d the
// minutes' fraction) turned into degrees; negated unless the hemisphere letter
// is 'E' or 'N'.
double NmeaToDegrees(uint16_t v, uint16_t f, uint8_t d, char hemisphere) noexcept;
// (v + f / 10^d) knots in km/h.
double KnotsToKmh(uint16_t v, uint16_t f, uint8_t d) noexcept;

// The recorder's time stamp read as the computer's local time (daylight saving
// left to the C library); 0 when the C library cannot represent it.
std::time_t StampToTime(const RecorderTimeStamp& stamp) noexcept;
// The local time of t as a recorder time stamp (years 2000 to 2255).
RecorderTimeStamp TimeToStamp(std::time_t t) noexcept;

// One GPS sample: 'A' (NMEA position, speed in knots), 'B' (decimal degrees,
// km/h), 'C' (NMEA position, km/h) are fixes, 'V' is none. A sample with
// another letter repeats the previous entry, or is an entry without fix when
// there is none.
_GpsValEntry ConvertGpsSample(const GpsSample& sample, const _GpsValEntry* previous) noexcept;
// Every whole 32-byte sample of a buffer, appended in order.
void AppendGpsSamples(std::span<const uint8_t> samples, std::vector<_GpsValEntry>& out);

// A G-sensor axis value v with its gain g: (g x 0.05 + 1) x v, truncated toward
// zero, clamped to -1024 ... 1024.
int16_t ScaleGSensorValue(int16_t v, uint8_t gain) noexcept;
// Every whole 8-byte sample of a buffer, scaled with the header's gains.
GSensorTable ConvertGSensorSamples(std::span<const uint8_t> samples, const GSensorHeader& header);

// Every whole 24-byte image-quality sample of a buffer.
std::vector<pack_iq_info2> ConvertIqSamples(std::span<const uint8_t> samples);

}  // namespace qlx
