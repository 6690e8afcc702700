/*
 * Turns the recorder's packed big-endian samples into host-order values for the GPS, G-sensor and
 * image-quality lists, and converts time stamps both ways. The three buffer converters share one
 * pattern: divide the length by the sample size, copy each sample out and convert its fields. A
 * partial sample at the end is ignored, and an empty buffer adds nothing. GPS conversion alone
 * depends on order, because a sample can repeat the entry before it.
 */
#include "engine/media/SideDataConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/LocalTime.h"

namespace qlx {
namespace {

constexpr int kTmYearBase = 1900;
constexpr int kStampYearBase = 2000;
constexpr int kMinutesPerDegree = 60;
constexpr uint16_t kNmeaDegreeScale = 100;

// The digit count keeps leading zeros: fraction 5 with 2 digits is 0.05, with 1 digit 0.5. With 0
// digits the fraction is added as a whole number.
double DecimalFraction(uint16_t fraction, uint8_t digits) noexcept {
    const double scale = digits == 0 ? 1.0 : std::pow(10.0, digits);
    return fraction / scale;
}

bool IsPositiveHemisphere(char letter) noexcept {
    return letter == 'E' || letter == 'N';
}

// Only S and W negate, so an unknown letter gives a positive value; NmeaToDegrees makes it
// negative.
double DecimalDegrees(uint16_t v, uint16_t f, uint8_t d, char hemisphere) noexcept {
    const double degrees = v + DecimalFraction(f, d);
    return hemisphere == 'S' || hemisphere == 'W' ? -degrees : degrees;
}

// Reads the 16 bits as two's complement: 0xFF 0xFE is 65534 unsigned and -2 here.
int16_t Be16Signed(const uint8_t (&field)[2]) noexcept {
    return static_cast<int16_t>(RecorderBe16(field));
}

}  // namespace

double NmeaToDegrees(uint16_t v, uint16_t f, uint8_t d, char hemisphere) noexcept {
    // v holds degrees times 100 plus whole minutes, and the integer division drops the minutes.
    // For v 2503, f 1234, d 4: 3.1234 / 60 + 25 = 25.05206 degrees.
    const double degrees = (v % kNmeaDegreeScale + DecimalFraction(f, d)) / kMinutesPerDegree + v / kNmeaDegreeScale;
    return IsPositiveHemisphere(hemisphere) ? degrees : -degrees;
}

double KnotsToKmh(uint16_t v, uint16_t f, uint8_t d) noexcept {
    return (v + DecimalFraction(f, d)) * kKmhPerKnot;
}

std::time_t StampToTime(const RecorderTimeStamp& stamp) noexcept {
    std::tm fields{};
    // Stamp years count from 2000 and tm years from 1900, so 24 becomes 124. Months go from
    // 1-based to 0-based.
    fields.tm_year = stamp.year + (kStampYearBase - kTmYearBase);
    fields.tm_mon = stamp.month - 1;
    fields.tm_mday = stamp.day;
    fields.tm_hour = stamp.hour;
    fields.tm_min = stamp.minute;
    fields.tm_sec = stamp.second;
    // Fields that give no valid time yield 0, the same value as the epoch itself.
    return LocalFieldsToTime(fields).value_or(0);
}

RecorderTimeStamp TimeToStamp(std::time_t t) noexcept {
    const std::optional<std::tm> fields = LocalFields(t);
    if (!fields) {
        return {};
    }
    // The stamp's year is one byte, so years outside 2000 to 2255 are clamped: 1999 gives -1 and
    // is stored as 0. The other fields are kept.
    const int year = std::clamp(fields->tm_year + kTmYearBase - kStampYearBase, 0, 255);
    return RecorderTimeStamp{static_cast<uint8_t>(year),
                             static_cast<uint8_t>(fields->tm_mon + 1),
                             static_cast<uint8_t>(fields->tm_mday),
                             static_cast<uint8_t>(fields->tm_hour),
                             static_cast<uint8_t>(fields->tm_min),
                             static_cast<uint8_t>(fields->tm_sec)};
}

_GpsValEntry ConvertGpsSample(const GpsSample& sample, const _GpsValEntry* previous) noexcept {
    _GpsValEntry entry;
    entry.index = RecorderBe16(sample.timeIndex);
    const uint16_t lat = RecorderBe16(sample.latitude);
    const uint16_t latFraction = RecorderBe16(sample.latitudeFraction);
    const uint16_t lon = RecorderBe16(sample.longitude);
    const uint16_t lonFraction = RecorderBe16(sample.longitudeFraction);
    const double speed = RecorderBe16(sample.speed) + DecimalFraction(sample.speedFraction, sample.speedDigits);
    const double heading = RecorderBe16(sample.heading);
    // The status picks the units: A has degrees with minutes and knots, C the same degrees with
    // the speed taken as it stands, B decimal degrees with the speed as it stands. V keeps just
    // the index set above.
    switch (sample.status) {
    case 'A':
    case 'C':
        entry.valid = 1;
        entry.latitude = NmeaToDegrees(lat, latFraction, sample.latitudeDigits, sample.latitudeHemisphere);
        entry.longitude = NmeaToDegrees(lon, lonFraction, sample.longitudeDigits, sample.longitudeHemisphere);
        entry.speed = sample.status == 'A' ? speed * kKmhPerKnot : speed;
        entry.heading = heading;
        break;
    case 'B':
        entry.valid = 1;
        entry.latitude = DecimalDegrees(lat, latFraction, sample.latitudeDigits, sample.latitudeHemisphere);
        entry.longitude = DecimalDegrees(lon, lonFraction, sample.longitudeDigits, sample.longitudeHemisphere);
        entry.speed = speed;
        entry.heading = heading;
        break;
    case 'V':
        break;
    default:
        // An unknown status repeats the previous entry whole, its index included. With no previous
        // entry, the result is zero apart from the sample's own index.
        return previous != nullptr ? *previous : _GpsValEntry{entry.index, 0, 0, 0, 0, 0};
    }
    return entry;
}

void AppendGpsSamples(std::span<const uint8_t> samples, std::vector<_GpsValEntry>& out) {
    const size_t count = samples.size() / kGpsSampleSize;
    // Room is reserved before anything is appended, so a failed allocation leaves out as it was.
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) {
        GpsSample sample;
        std::memcpy(&sample, samples.data() + i * kGpsSampleSize, sizeof sample);
        // out may already hold entries from an earlier buffer; its last one then serves as the
        // previous entry of the first sample.
        out.push_back(ConvertGpsSample(sample, out.empty() ? nullptr : &out.back()));
    }
}

int16_t ScaleGSensorValue(int16_t v, uint8_t gain) noexcept {
    // Gain 0 gives factor 1 and leaves the value unchanged. trunc rounds toward zero, so both
    // signs lose their fraction alike.
    const double scaled = std::trunc((gain * kGSensorGainStep + 1.0) * v);
    // Clamped while still a double, because converting an out-of-range double to int16_t is
    // undefined.
    return static_cast<int16_t>(std::clamp(scaled, static_cast<double>(-kGSensorLimit),
                                           static_cast<double>(kGSensorLimit)));
}

GSensorTable ConvertGSensorSamples(std::span<const uint8_t> samples, const GSensorHeader& header) {
    const size_t count = samples.size() / kGSensorSampleSize;
    GSensorTable table;
    table.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        GSensorSample sample;
        std::memcpy(&sample, samples.data() + i * kGSensorSampleSize, sizeof sample);
        // Each axis is scaled with its own gain from the header; the time index is copied
        // unscaled.
        table.push_back(GSensorTableEntry{RecorderBe16(sample.timeIndex),
                                          ScaleGSensorValue(Be16Signed(sample.x), header.gainX),
                                          ScaleGSensorValue(Be16Signed(sample.y), header.gainY),
                                          ScaleGSensorValue(Be16Signed(sample.z), header.gainZ)});
    }
    return table;
}

std::vector<pack_iq_info2> ConvertIqSamples(std::span<const uint8_t> samples) {
    const size_t count = samples.size() / kIqSampleSize;
    std::vector<pack_iq_info2> records;
    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        IqSample sample;
        std::memcpy(&sample, samples.data() + i * kIqSampleSize, sizeof sample);
        pack_iq_info2 record;
        record.video_idx = RecorderBe16(sample.videoIndex);
        // The rank is the one field read as signed; the other 16-bit fields are unsigned.
        record.IQEvRank = Be16Signed(sample.evRank);
        record.IQGlobeGain = RecorderBe16(sample.globeGain);
        record.IQRealRawY = RecorderBe16(sample.realRawY);
        record.IQNightVisionRealRawY = RecorderBe16(sample.nightVisionRealRawY);
        record.IQgR = RecorderBe16(sample.gainR);
        record.IQgG = RecorderBe16(sample.gainG);
        record.IQgB = RecorderBe16(sample.gainB);
        record.Reserve1 = sample.reserve1;
        record.Reserve2 = sample.reserve2;
        records.push_back(record);
    }
    return records;
}

}  // namespace qlx
