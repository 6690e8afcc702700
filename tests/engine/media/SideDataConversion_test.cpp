// The conversions of the recorder's raw side data: GPS samples of each status
// letter, G-sensor scaling, image-quality fields and local time stamps.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/SideDataConversion.h"

namespace qlx {
namespace {

// Builds raw side-data records field by field, runs them through the conversions and compares the
// engine records that come out. PutBe16 stores the low 16 bits high byte first, whatever the
// host's byte order, and a negative value goes in as two's complement, so -3 becomes FF FD.
// MakeSample fills a GPS record from the plain numbers of a test row, while the other tests fill
// their samples directly. Tests of whole lists copy the samples into a byte vector, some with a
// few bytes too many, to check how records are split. The time stamp test depends on the process's
// time zone, which LocalZone sets and puts back.
void PutBe16(uint8_t (&field)[2], int value) {
    field[0] = static_cast<uint8_t>(value >> 8);
    field[1] = static_cast<uint8_t>(value);
}

// A decimal number is split into whole part, fraction and count of fraction digits, because the
// fraction alone loses its leading zeros: 7.038 minutes is fraction 38 with 3 digits.
struct GpsFields {
    char status;
    int lat, latFraction, latDigits;
    char latHemisphere;
    int lon, lonFraction, lonDigits;
    char lonHemisphere;
    int speed, speedFraction, speedDigits;
    int heading;
};

// The record starts zeroed, so a byte not set here is 0. Digit counts and the speed fraction go
// into single bytes and must stay within 0 to 255.
GpsSample MakeSample(int index, const GpsFields& f) {
    GpsSample s{};
    PutBe16(s.timeIndex, index);
    s.status = f.status;
    PutBe16(s.latitude, f.lat);
    PutBe16(s.latitudeFraction, f.latFraction);
    s.latitudeDigits = static_cast<uint8_t>(f.latDigits);
    s.latitudeHemisphere = f.latHemisphere;
    PutBe16(s.longitude, f.lon);
    PutBe16(s.longitudeFraction, f.lonFraction);
    s.longitudeDigits = static_cast<uint8_t>(f.lonDigits);
    s.longitudeHemisphere = f.lonHemisphere;
    PutBe16(s.speed, f.speed);
    s.speedFraction = static_cast<uint8_t>(f.speedFraction);
    s.speedDigits = static_cast<uint8_t>(f.speedDigits);
    PutBe16(s.heading, f.heading);
    return s;
}

// The expected position, speed and heading count only when valid is 1; the zeros in the row
// without a fix are never compared.
struct GpsCase {
    const char* name;
    GpsFields fields;
    uint8_t valid;
    double latitude, longitude, speed, heading;
};

class GpsConversion : public testing::TestWithParam<GpsCase> {};

TEST_P(GpsConversion, GivesTheEngineRecord) {
    const GpsCase& c = GetParam();
    // 321 is 0x0141, so an index read with its bytes swapped would come out as 16641. None of the
    // table's letters needs an earlier entry, hence the null one.
    const _GpsValEntry entry = ConvertGpsSample(MakeSample(321, c.fields), nullptr);
    EXPECT_EQ(entry.index, 321);
    EXPECT_EQ(entry.valid, c.valid);
    if (c.valid == 1) {
        EXPECT_NEAR(entry.latitude, c.latitude, 1e-9);
        EXPECT_NEAR(entry.longitude, c.longitude, 1e-9);
        EXPECT_NEAR(entry.speed, c.speed, 1e-9);
        EXPECT_DOUBLE_EQ(entry.heading, c.heading);
    }
}

// With 0 digits the fraction is added whole: 3530 and 7 give 30 + 7 = 37 minutes. googletest
// accepts only letters, digits and underscores in the generated names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Letters, GpsConversion,
    testing::Values(
        // 4807.038 S: -(48 + 7.038 / 60); 10 knots = 18.52 km/h.
        GpsCase{"A_south_west", {'A', 4807, 38, 3, 'S', 1131, 5, 3, 'W', 10, 0, 0, 90}, 1, -(48 + 7.038 / 60),
                -(11 + 31.005 / 60), 18.52, 90},
        GpsCase{"A_north_east", {'A', 4807, 38, 3, 'N', 1131, 5, 3, 'E', 10, 5, 1, 359}, 1, 48 + 7.038 / 60,
                11 + 31.005 / 60, 10.5 * 1.852, 359},
        GpsCase{"A_no_fraction_digits", {'A', 3530, 7, 0, 'N', 13945, 0, 0, 'E', 0, 0, 0, 0}, 1, 35 + 37.0 / 60,
                139 + 45.0 / 60, 0, 0},
        // 'B': decimal degrees, km/h; the hemisphere letters apply.
        GpsCase{"B_decimal", {'B', 35, 6812, 4, 'N', 139, 7671, 4, 'E', 10, 0, 0, 45}, 1, 35.6812, 139.7671, 10, 45},
        GpsCase{"B_south_west", {'B', 33, 8688, 4, 'S', 151, 2093, 4, 'W', 10, 25, 2, 180}, 1, -33.8688, -151.2093,
                10.25, 180},
        // 'C': NMEA position, speed already in km/h.
        GpsCase{"C_kmh", {'C', 4807, 38, 3, 'N', 1131, 0, 3, 'E', 10, 0, 0, 7}, 1, 48 + 7.038 / 60, 11 + 31.0 / 60,
                10, 7},
        GpsCase{"V_no_fix", {'V', 4807, 38, 3, 'N', 1131, 0, 3, 'E', 10, 0, 0, 7}, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<GpsCase>& info) { return std::string(info.param.name); });

TEST(GpsConversion, AnUnknownLetterRepeatsThePreviousEntry) {
    const GpsFields fix{'A', 4807, 38, 3, 'N', 1131, 5, 3, 'E', 10, 0, 0, 90};
    const GpsFields unknown{'X', 1, 2, 1, 'N', 3, 4, 1, 'E', 5, 0, 0, 6};
    std::vector<uint8_t> bytes(3 * sizeof(GpsSample));
    const GpsSample samples[] = {MakeSample(0, unknown), MakeSample(30, fix), MakeSample(60, unknown)};
    // The length comes from bytes.size(), so the odd byte is added after the copy; added before,
    // the copy would read past the end of samples.
    std::memcpy(bytes.data(), samples, bytes.size());
    bytes.push_back(0x55);  // a part record is not read

    std::vector<_GpsValEntry> entries;
    AppendGpsSamples(bytes, entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].valid, 0) << "nothing before: an entry without fix";
    EXPECT_EQ(entries[0].index, 0);
    // The whole entry is repeated, index included: the third sample says 60 but its entry keeps
    // the index of the fix before it.
    EXPECT_EQ(entries[2].index, entries[1].index);
    EXPECT_EQ(entries[2].valid, 1);
    EXPECT_DOUBLE_EQ(entries[2].latitude, entries[1].latitude);
}

TEST(GpsConversion, NmeaAndKnots) {
    EXPECT_NEAR(NmeaToDegrees(4807, 38, 3, 'S'), -48.1173, 1e-12);
    EXPECT_NEAR(NmeaToDegrees(4807, 38, 3, 'x'), -48.1173, 1e-12) << "only 'E' and 'N' are positive";
    EXPECT_NEAR(NmeaToDegrees(12, 5, 0, 'E'), 17.0 / 60, 1e-12) << "no fraction digits: the fraction counts whole";
    EXPECT_NEAR(KnotsToKmh(10, 0, 0), 18.52, 1e-12);
    EXPECT_NEAR(KnotsToKmh(1, 25, 2), 1.25 * 1.852, 1e-12);
}

TEST(GSensorConversion, ScalesByGainTruncatesAndClamps) {
    struct Case {
        int16_t value;
        uint8_t gain;
        int16_t expected;
    };
    // The rows fit value * (1 + gain / 20), cut toward zero and held within -1024 to 1024. So 100
    // at gain 10 gives 150, -3 at gain 1 gives -3.15 and then -3, where rounding down would give
    // -4, and 600 at gain 20 gives 1200, held at 1024.
    const Case cases[] = {
        {1000, 20, 1024}, {-1000, 20, -1024}, {1000, 0, 1000}, {-1000, 0, -1000}, {100, 10, 150},
        {-3, 1, -3},      {3, 1, 3},          {600, 20, 1024}, {500, 20, 1000},   {2000, 0, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleGSensorValue(c.value, c.gain), c.expected) << c.value << " gain " << int{c.gain};
    }
}

TEST(GSensorConversion, TableFromSamples) {
    GSensorSample samples[2]{};
    PutBe16(samples[0].timeIndex, 7);
    PutBe16(samples[0].x, -500);
    PutBe16(samples[0].y, 100);
    PutBe16(samples[0].z, 900);
    PutBe16(samples[1].timeIndex, 0x1234);
    // Five bytes more than two samples: too few for a third, so the table must still have two
    // rows.
    std::vector<uint8_t> bytes(sizeof samples + 5);
    std::memcpy(bytes.data(), samples, sizeof samples);
    // Each axis has its own gain, 20, 0 and 10 for x, y and z: -500 doubles to -1000, 100 stays,
    // and 900 * 1.5 = 1350 is held at 1024.
    const GSensorHeader header{{0, 0, 0, 0}, 20, 0, 10};

    const GSensorTable table = ConvertGSensorSamples(bytes, header);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].timeIndex, 7);
    EXPECT_EQ(table[0].x, -1000);
    EXPECT_EQ(table[0].y, 100);
    EXPECT_EQ(table[0].z, 1024);
    EXPECT_EQ(table[1].timeIndex, 0x1234);
}

// Each field gets a value of its own and the unused bytes are 0xFF, so a read at a wrong offset
// shows up. The -3 must come back signed, not as 65533, and 0xA5 unsigned, not as -91. The same
// sample is stored twice to check the step to the second record.
TEST(IqConversion, ReadsTheFieldsAtTheirOffsets) {
    IqSample sample{};
    PutBe16(sample.videoIndex, 300);
    PutBe16(sample.evRank, -3);
    PutBe16(sample.globeGain, 101);
    PutBe16(sample.realRawY, 1010);
    sample.unused8[0] = 0xFF;
    PutBe16(sample.nightVisionRealRawY, 2001);
    sample.unused12[1] = 0xFF;
    PutBe16(sample.gainR, 256);
    PutBe16(sample.gainG, 260);
    PutBe16(sample.gainB, 270);
    sample.reserve1 = 9;
    sample.reserve2 = 0xA5;
    std::vector<uint8_t> bytes(2 * sizeof sample);
    std::memcpy(bytes.data(), &sample, sizeof sample);
    std::memcpy(bytes.data() + sizeof sample, &sample, sizeof sample);

    const std::vector<pack_iq_info2> records = ConvertIqSamples(bytes);
    ASSERT_EQ(records.size(), 2u) << "24-byte records";
    for (const pack_iq_info2& r : records) {
        EXPECT_EQ(r.video_idx, 300);
        EXPECT_EQ(r.IQEvRank, -3);
        EXPECT_EQ(r.IQGlobeGain, 101);
        EXPECT_EQ(r.IQRealRawY, 1010u);
        EXPECT_EQ(r.IQNightVisionRealRawY, 2001u);
        EXPECT_EQ(r.IQgR, 256);
        EXPECT_EQ(r.IQgG, 260);
        EXPECT_EQ(r.IQgB, 270);
        EXPECT_EQ(r.Reserve1, 9);
        EXPECT_EQ(r.Reserve2, 0xA5);
    }
}

// Runs with the time zone set, restoring the test's own afterwards.
class LocalZone {
public:
    // The environment belongs to the whole process, and setenv may change the text getenv points
    // to, so the old value is copied into m_old first. tzset makes the C library take up the new
    // zone.
    explicit LocalZone(const char* zone) : m_old(std::getenv("TZ") ? std::getenv("TZ") : "") {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        setenv("TZ", m_old.c_str(), 1);
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::string m_old;
};

TEST(StampToTime, ReadsTheStampAsLocalTime) {
    const RecorderTimeStamp stamp{24, 5, 17, 12, 0, 30};
    constexpr std::time_t kUtc = 1715947230;  // 2024-05-17 12:00:30 UTC
    {
        // The block ends this zone's life before the next one is set. "UTC0" is a complete POSIX
        // rule and needs no zone database, unlike a name such as Asia/Tokyo.
        const LocalZone zone("UTC0");
        EXPECT_EQ(StampToTime(stamp), kUtc);
    }
    {
        const LocalZone zone("Asia/Tokyo");
        // Noon in Tokyo is 03:00 UTC, so the same stamp means a time 9 hours earlier. Converting
        // back in the same zone must restore all of the stamp's bytes.
        EXPECT_EQ(StampToTime(stamp), kUtc - 9 * 3600);
        const RecorderTimeStamp back = TimeToStamp(kUtc - 9 * 3600);
        EXPECT_EQ(std::memcmp(&back, &stamp, sizeof stamp), 0);
    }
}

}  // namespace
}  // namespace qlx
