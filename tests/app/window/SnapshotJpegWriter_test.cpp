// The snapshot writer's EXIF block, read back with libexif and checked by
// exiftool; the picture's bytes stay as ffmpeg decodes them.

#include "app/window/SnapshotJpegWriter.h"

#include "engine/output/SnapshotJpeg.h"
#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"

#include <libexif/exif-data.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;

// Builds EXIF blocks and tagged JPEG files, then reads them back with tools other than the writer.
// For the tag tests, Parse turns a block into a libexif tree and Ascii and Rationals pull single
// entries from it for comparison. The file tests start from a JPEG that ffmpeg makes in the
// fixture's folder, save tags into it, and look at the decoded picture, exiftool's output or the
// number of Exif segments. Most dates go through LocalTime, so the expected date texts do not
// depend on the host's time zone.
struct ExifFree {
    // The tree is reference counted by libexif, so it is released with its own call and not with
    // delete.
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// libexif copies the entries' data, so the tree stays valid after the block, often a temporary, is
// gone.
std::unique_ptr<ExifData, ExifFree> Parse(const std::vector<uint8_t>& block) {
    return std::unique_ptr<ExifData, ExifFree>(exif_data_new_from_data(block.data(), static_cast<unsigned>(block.size())));
}

std::string Ascii(ExifData* data, ExifIfd ifd, int tag) {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag));
    // A missing, wrongly typed or empty entry becomes a text that matches no expected value, so
    // the test reports a mismatch and does not crash.
    if (e == nullptr || e->format != EXIF_FORMAT_ASCII || e->size == 0) return "<none>";
    // The stored size includes the closing NUL: "N" takes two bytes, and one is dropped here.
    return std::string(reinterpret_cast<const char*>(e->data), e->size - 1);
}

std::vector<std::pair<uint32_t, uint32_t>> Rationals(ExifData* data, int tag) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_GPS], static_cast<ExifTag>(tag));
    if (e == nullptr) return out;
    for (unsigned i = 0; i < e->components; ++i) {
        // A rational is two 32-bit numbers, so entry i starts at byte 8 * i: the seconds of a
        // latitude lie at byte 16. The numbers follow the block's own byte order.
        const ExifRational r = exif_get_rational(e->data + 8 * i, exif_data_get_byte_order(data));
        out.emplace_back(r.numerator, r.denominator);
    }
    return out;
}

using R = std::vector<std::pair<uint32_t, uint32_t>>;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so February 2017 is stored as 117 and 1.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out daylight saving for that date; 0 would put summer
    // times an hour off in zones that use it.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

TEST(SnapshotExif, TagsOfTheEdgeCases) {
    struct Case {
        double latitude, longitude, speed, heading;
        bool mph;
        const char* latRef;
        R lat;
        const char* lonRef;
        R lon;
        const char* speedRef;
        R speedValue;
        R direction;
    };
    // Everything is cut, never rounded. 35.6581 gives 35 degrees; 0.6581 * 60 = 39.486 gives 39
    // minutes; 0.486 * 60 = 29.16 gives 29 seconds. Speed is in tenths: 42.37 becomes 423/10, or
    // about 26.33 mph and so 263/10. Heading 270.9 becomes 270. A coordinate of exactly 0 takes
    // "S" or "W", since only values above 0 get "N" or "E". NaN and infinite values are written as
    // 0.
    const Case cases[] = {
        {35.6581, 139.7414, 42.37, 270.9, false, "N", {{35, 1}, {39, 1}, {29, 1}}, "E", {{139, 1}, {44, 1}, {29, 1}},
         "K", {{423, 10}}, {{270, 1}}},
        {35.6581, 139.7414, 42.37, 270.9, true, "N", {{35, 1}, {39, 1}, {29, 1}}, "E", {{139, 1}, {44, 1}, {29, 1}},
         "M", {{263, 10}}, {{270, 1}}},
        {-33.8688, -151.2093, 0, 0, false, "S", {{33, 1}, {52, 1}, {7, 1}}, "W", {{151, 1}, {12, 1}, {33, 1}}, "K",
         {{0, 10}}, {{0, 1}}},
        {0.0, 0.0, -5, -1, false, "S", {{0, 1}, {0, 1}, {0, 1}}, "W", {{0, 1}, {0, 1}, {0, 1}}, "K", {{0, 10}},
         {{0, 1}}},  // negative speed and heading count as 0
        {1.0, 2.0, std::nan(""), INFINITY, false, "N", {{1, 1}, {0, 1}, {0, 1}}, "E", {{2, 1}, {0, 1}, {0, 1}}, "K",
         {{0, 10}}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SnapshotExifInfo info;
        info.time = LocalTime(2017, 2, 10, 9, 5, 3);
        info.latitude = c.latitude;
        info.longitude = c.longitude;
        info.speed = c.speed;
        info.heading = c.heading;
        info.hasFix = true;
        const auto data = Parse(BuildSnapshotExif(info, c.mph, 320, 240));
        ASSERT_TRUE(data);
        EXPECT_EQ(Ascii(data.get(), EXIF_IFD_EXIF, 0x9003), "2017:02:10 09:05:03");
        EXPECT_EQ(Ascii(data.get(), EXIF_IFD_GPS, 1), c.latRef) << c.latitude;
        EXPECT_EQ(Rationals(data.get(), 2), c.lat) << c.latitude;
        EXPECT_EQ(Ascii(data.get(), EXIF_IFD_GPS, 3), c.lonRef) << c.longitude;
        EXPECT_EQ(Rationals(data.get(), 4), c.lon) << c.longitude;
        EXPECT_EQ(Ascii(data.get(), EXIF_IFD_GPS, 0x0C), c.speedRef);
        EXPECT_EQ(Rationals(data.get(), 0x0D), c.speedValue) << c.speed;
        EXPECT_EQ(Ascii(data.get(), EXIF_IFD_GPS, 0x10), "T");
        EXPECT_EQ(Rationals(data.get(), 0x11), c.direction) << c.heading;
        EXPECT_EQ(Rationals(data.get(), 6), (R{{0, 1}}));
    }
}

TEST(SnapshotExif, NoFixWritesTheDateOnly) {
    SnapshotExifInfo info;
    info.time = LocalTime(2020, 1, 2, 3, 4, 5);
    // Taken as a position, -1, -1 would be a valid point south and west, so any GPS entry here
    // would show that it was written without a fix.
    info.latitude = -1.0;
    info.longitude = -1.0;
    const auto data = Parse(BuildSnapshotExif(info, false, 64, 48));
    ASSERT_TRUE(data);
    EXPECT_EQ(Ascii(data.get(), EXIF_IFD_EXIF, 0x9003), "2020:01:02 03:04:05");
    // libexif creates every IFD even when the block lacks it, so the pointer can be read and
    // emptiness shows in the count.
    EXPECT_EQ(data->ifd[EXIF_IFD_GPS]->count, 0u);
}

class SnapshotFile : public ::testing::Test {
protected:
    fixtures::TempDir m_dir;

    fs::path MakeJpeg(const char* name) {
        const fs::path path = m_dir / name;
        const auto result = fixtures::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240",
                                                  "-frames:v", "1", "-c:v", "mjpeg", "-pix_fmt", "yuvj422p",
                                                  path.string()});
        // An empty path reports that ffmpeg failed; callers assert on it before using the file.
        return result.ok() ? path : fs::path();
    }

    static int ExifSegments(const std::vector<uint8_t>& bytes) {
        int count = 0;
        // The walk starts after the two-byte start marker and ends at the first marker outside
        // 0xE0 to 0xEF. A segment's big-endian length counts its own two bytes but not the
        // marker's, hence the extra 2: a length of 16 at offset 2 leads to offset 20. The bound of
        // 10 bytes covers the reads in the header and the identifier.
        for (std::size_t at = 2; at + 10 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] >= 0xE0 &&
                                 bytes[at + 1] <= 0xEF;
             at += 2 + (bytes[at + 2] << 8 | bytes[at + 3])) {
            // Marker 0xE1 is also used for other data such as XMP, so the identifier decides.
            if (bytes[at + 1] == 0xE1 && std::string(bytes.begin() + at + 4, bytes.begin() + at + 8) == "Exif") ++count;
        }
        return count;
    }
};

TEST_F(SnapshotFile, TaggedFileValidatesAndKeepsItsPicture) {
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
    const fs::path path = MakeJpeg("snap.jpg");
    ASSERT_FALSE(path.empty());
    // The hash must be taken before saving, because the tags are written into the same file.
    const auto before = fixtures::FfmpegFrameMd5(path);
    ASSERT_TRUE(before);
    SnapshotExifInfo info;
    info.time = LocalTime(2017, 2, 10, 9, 5, 3);
    info.latitude = 35.6581;
    info.longitude = 139.7414;
    info.speed = 42.37;
    info.heading = 270.9;
    info.hasFix = true;
    ASSERT_TRUE(SaveSnapshotJpeg(info, path, false));
    EXPECT_EQ(fixtures::FfmpegFrameMd5(path), before);
    const auto validate = fixtures::RunCommand({"exiftool", "-validate", "-warning", "-a", "-s3", path.string()});
    EXPECT_EQ(validate.text(), "OK\n") << "exiftool warns";
    const auto tags = fixtures::RunCommand({"exiftool", "-n", "-s3", "-DateTimeOriginal", "-GPSLatitude",
                                            "-GPSLongitude", "-GPSSpeed", "-GPSSpeedRef", "-ImageWidth",
                                            "-ImageHeight", "-ExifImageWidth", path.string()});
    // Values come in the order asked for. The latitude is 35 + 39/60 + 29/3600, so the cut seconds
    // show up as 35.65806 instead of 35.6581.
    EXPECT_EQ(tags.text(), "2017:02:10 09:05:03\n35.6580555555556\n139.741388888889\n42.3\nK\n320\n240\n320\n");
}

TEST_F(SnapshotFile, OneExifBlockReplacesTheEnginesAndAFailureChangesNothing) {
    if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const fs::path plain = MakeJpeg("plain.jpg");
    ASSERT_FALSE(plain.empty());
    const std::vector<uint8_t> picture = fixtures::ReadFileBytes(plain).value_or(std::vector<uint8_t>{});
    _frame_t frame{};
    // The frame only points at the picture's bytes, so the vector has to outlive the save below.
    frame.data = const_cast<uint8_t*>(picture.data());
    frame.fsize = static_cast<uint32_t>(picture.size());
    frame.latitude = 10.5;
    frame.longitude = 20.25;
    const fs::path engine = m_dir / "engine.jpg";
    ASSERT_EQ(SaveJpegWithGps(frame, engine), 0);
    // Without a block already in the file, the count of 1 after the second save would not prove
    // replacement; an added block would give 2.
    ASSERT_EQ(ExifSegments(fixtures::ReadFileBytes(engine).value_or(std::vector<uint8_t>{})), 1);
    SnapshotExifInfo info;
    info.time = 1700000000;
    ASSERT_TRUE(SaveSnapshotJpeg(info, engine, false));
    EXPECT_EQ(ExifSegments(fixtures::ReadFileBytes(engine).value_or(std::vector<uint8_t>{})), 1);

    // No JPEG: false, and the file stays as it was.
    const fs::path text = m_dir / "bad.jpg";
    const std::vector<uint8_t> notJpeg = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'};
    ASSERT_TRUE(fixtures::WriteFileBytes(text, notJpeg));
    EXPECT_FALSE(SaveSnapshotJpeg(info, text, false));
    EXPECT_EQ(fixtures::ReadFileBytes(text).value_or(std::vector<uint8_t>{}),
              (std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'}));
    EXPECT_FALSE(SaveSnapshotJpeg(info, m_dir / "missing.jpg", false));
    // A failed save must not leave a new file behind either.
    EXPECT_FALSE(fs::exists(m_dir / "missing.jpg"));
}

}  // namespace
}  // namespace qlx::ui
