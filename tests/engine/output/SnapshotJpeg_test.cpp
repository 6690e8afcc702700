// The snapshot JPEG writers: the EXIF GPS block read back by a TIFF walk, by
// libexif and by exiftool; pictures of our encoder (a comment first) and of the
// ffmpeg CLI (JFIF first) decode as before; refused pictures and failed writes
// leave no file.

#include "engine/output/SnapshotJpeg.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"
#include "VideoTestSupport.h"

namespace qlx {
namespace {

// The pointer may be unaligned, so the number is put together from single bytes, low byte first;
// this works on a host of either byte order.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is cast before its shift: a plain uint8_t becomes a signed int, and a value of 0x80
// or more shifted by 24 would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A TIFF walk of the APP1: the GPS IFD's entries by tag.
struct TiffEntry {
    // EXIF type code of the values, such as 1 for BYTE.
    uint16_t type;
    // Number of values, not bytes: a latitude has three rationals and so a count of 3 for 24
    // bytes.
    uint32_t count;
    uint32_t value;  // inline value or offset
    // Points at the same four bytes as value, for data short enough to sit in the entry itself. It
    // refers to the caller's array and is good only while that array lives.
    const uint8_t* inlineBytes;
};

// Walks from the TIFF header to IFD0 and through its single GPS pointer to the GPS IFD. An IFD0 of
// another shape gives an empty map, with tiffOut already set. The entries point into app1, so
// callers keep that array in a named variable.
std::map<uint16_t, TiffEntry> GpsEntries(const std::array<uint8_t, kGpsApp1Size>& app1, const uint8_t** tiffOut) {
    // The TIFF header starts after the marker (2 bytes), the segment length (2) and the Exif
    // identifier (6). The offsets stored in the block count from here, not from the start of the
    // segment.
    const uint8_t* tiff = app1.data() + 10;
    *tiffOut = tiff;
    std::map<uint16_t, TiffEntry> entries;
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0.
    const uint32_t ifd0 = Le32(tiff + 4);
    // Tag 0x8825 is the pointer to the GPS IFD. IFD0 must hold it and nothing else, because the
    // next step reads the first entry without a search.
    if (Le16(tiff + ifd0) != 1 || Le16(tiff + ifd0 + 2) != 0x8825) return entries;
    // The entry follows the two count bytes, and its value field lies 8 bytes into the entry.
    const uint32_t gps = Le32(tiff + ifd0 + 2 + 8);
    const uint16_t count = Le16(tiff + gps);
    for (uint16_t i = 0; i < count; ++i) {
        // An IFD entry has 12 bytes: tag at 0, type at 2, count at 4, value or offset at 8.
        const uint8_t* e = tiff + gps + 2 + 12 * i;
        // A repeated tag would overwrite the earlier entry and leave the map smaller than the
        // stored count, which the size check in the layout test would notice.
        entries[Le16(e)] = {Le16(e + 2), Le32(e + 4), Le32(e + 8), e + 8};
    }
    return entries;
}

// Reads entry.count pairs of numerator and denominator, 8 bytes a pair. Three rationals do not fit
// into the entry's four bytes, so value is taken as an offset from the TIFF header.
std::vector<std::pair<uint32_t, uint32_t>> Rationals(const uint8_t* tiff, const TiffEntry& entry) {
    std::vector<std::pair<uint32_t, uint32_t>> values;
    for (uint32_t i = 0; i < entry.count; ++i) {
        values.emplace_back(Le32(tiff + entry.value + 8 * i), Le32(tiff + entry.value + 8 * i + 4));
    }
    return values;
}

using Rational = std::pair<uint32_t, uint32_t>;

TEST(SnapshotExif, FixedLayoutOfTheGpsBlock) {
    const auto app1 = BuildGpsApp1(31.5, -33.25, 45.67);
    EXPECT_EQ(app1[0], 0xFF);
    EXPECT_EQ(app1[1], 0xE1);
    // The length is big-endian, unlike the TIFF data behind it. It counts its own two bytes but
    // not the marker, so the whole segment has 182 bytes.
    EXPECT_EQ(app1[2] << 8 | app1[3], 180);
    // The explicit length of 6 keeps the two zero bytes in the comparison; a string built from the
    // literal alone would end at the first one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app1.data() + 4), 6), std::string("Exif\0\0", 6));
    // II announces little-endian data, and the asterisk with the zero is the TIFF number 42 in
    // that order. Le16 and Le32 rely on it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app1.data() + 10), 4), std::string("II*\0", 4));
    const uint8_t* tiff = nullptr;
    const auto entries = GpsEntries(app1, &tiff);
    ASSERT_EQ(entries.size(), kGpsEntryCount);
    // The count as stored in the block, checked apart from the map size so that a duplicate tag
    // cannot hide.
    EXPECT_EQ(Le16(tiff + kGpsIfdOffset), 7);
    EXPECT_EQ(entries.at(0x0000).type, 1);
    // The GPS version is four single bytes, which fit into the entry, so they are read in place.
    EXPECT_EQ(std::vector<uint8_t>(entries.at(0x0000).inlineBytes, entries.at(0x0000).inlineBytes + 4),
              (std::vector<uint8_t>{2, 2, 0, 0}));
    EXPECT_EQ(entries.at(0x0002).value, kLatitudeOffset);
    EXPECT_EQ(entries.at(0x0004).value, kLongitudeOffset);
    EXPECT_EQ(entries.at(0x000D).value, kSpeedOffset);
    EXPECT_EQ(entries.at(0x0001).inlineBytes[0], 'N');
    EXPECT_EQ(entries.at(0x0003).inlineBytes[0], 'W');
    EXPECT_EQ(entries.at(0x000C).inlineBytes[0], 'K');
    // 31.5 degrees become 31/1, 30/1 and 0/100: seconds are stored in hundredths. The sign is left
    // to the reference letter, so -33.25 below is 33 degrees 15 minutes with W.
    EXPECT_EQ(Rationals(tiff, entries.at(0x0002)), (std::vector<Rational>{{31, 1}, {30, 1}, {0, 100}}));
    EXPECT_EQ(Rationals(tiff, entries.at(0x0004)), (std::vector<Rational>{{33, 1}, {15, 1}, {0, 100}}));
    // Speed is kept in tenths and cut, not rounded: 45.67 gives 456/10, where rounding would give
    // 457/10.
    EXPECT_EQ(Rationals(tiff, entries.at(0x000D)), (std::vector<Rational>{{456, 10}}));
}

TEST(SnapshotExif, ReferenceLettersAndSeconds) {
    struct Case {
        double latitude;
        double longitude;
        char latRef;
        char lonRef;
    };
    // Zero belongs to S and W here, so N and E are expected only for values above zero.
    const Case cases[] = {{31.5, 10.0, 'N', 'E'}, {-33.25, -0.5, 'S', 'W'}, {0.0, 0.0, 'S', 'W'}};
    for (const Case& c : cases) {
        const auto app1 = BuildGpsApp1(c.latitude, c.longitude, 0);
        const uint8_t* tiff = nullptr;
        const auto entries = GpsEntries(app1, &tiff);
        EXPECT_EQ(entries.at(0x0001).inlineBytes[0], c.latRef) << c.latitude;
        EXPECT_EQ(entries.at(0x0003).inlineBytes[0], c.lonRef) << c.longitude;
    }
    struct Dms {
        double value;
        uint32_t d, m, s;
    };
    // 45.123456 leaves 7.40736 minutes, and 0.40736 minutes are 24.4416 seconds, stored as 2444.
    // 121.999999 is 121 degrees 59 minutes 59.9964 seconds; that rounds to 60.00 seconds, and the
    // carry must run through the minutes to 122 degrees. 0.0001 degrees are 0.36 seconds, stored
    // as 36.
    const Dms dms[] = {
        {31.5, 31, 30, 0}, {-33.25, 33, 15, 0}, {45.123456, 45, 7, 2444}, {121.999999, 122, 0, 0}, {0.0001, 0, 0, 36},
    };
    for (const Dms& c : dms) {
        const GpsDms got = ToDms(c.value);
        EXPECT_EQ(got.degrees, c.d) << c.value;
        EXPECT_EQ(got.minutes, c.m) << c.value;
        EXPECT_EQ(got.hundredthsOfSecond, c.s) << c.value;
    }
}

// A second reader that shares no code with GpsEntries, so a mistake in the walk above cannot
// confirm the same mistake in the writer.
TEST(SnapshotExif, LibexifReadsTheGpsTags) {
    const auto app1 = BuildGpsApp1(31.5, -33.25, 45.67);
    // The smart pointer drops the reference through exif_data_unref, also when an ASSERT leaves
    // the test early.
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new_from_data(app1.data(), app1.size()),
                                                               &exif_data_unref);
    ASSERT_TRUE(data);
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    ExifContent* gps = data->ifd[EXIF_IFD_GPS];
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->count, kGpsEntryCount);
    // Entry data is a run of 8-byte rationals, so index i picks degrees, minutes or seconds.
    // libexif needs the byte order of the block to read them.
    auto rational = [&](ExifTag tag, unsigned i) {
        ExifEntry* entry = exif_content_get_entry(gps, tag);
        EXPECT_NE(entry, nullptr);
        const ExifRational r = exif_get_rational(entry->data + 8 * i, order);
        return static_cast<double>(r.numerator) / r.denominator;
    };
    // libexif defines the GPS tags as plain macros outside the ExifTag enum, hence the casts.
    // Index 1 is the minutes.
    EXPECT_DOUBLE_EQ(rational(static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), 1), 30.0);
    EXPECT_DOUBLE_EQ(rational(static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), 1), 15.0);
    EXPECT_DOUBLE_EQ(rational(static_cast<ExifTag>(EXIF_TAG_GPS_SPEED), 0), 45.6);
    ExifEntry* ref = exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->data[0], 'W');
}

TEST(SnapshotJpeg, PictureBodyAfterItsLeadingSegments) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The position of the first marker behind the leading segments, or nullopt for a picture
        // that must be refused.
        std::optional<std::size_t> offset;
    };
    // The length field of 4 covers itself and the two payload bytes; with the marker the segment
    // takes 6 bytes.
    const std::vector<uint8_t> com = {0xFF, 0xFE, 0x00, 0x04, 'a', 'b'};
    const std::vector<uint8_t> dqt = {0xFF, 0xDB, 0x00, 0x02};
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<uint8_t> soi = {0xFF, 0xD8};
    const std::vector<uint8_t> app0 = {0xFF, 0xE0, 0x00, 0x04, 0, 0};
    // Application segments and comments are skipped: SOI (2) plus comment (6) gives 8, and the 6
    // bytes of APP0 make it 14. With a fill byte the offset is 3, the marker's own 0xFF and not
    // the fill at 2. A length of 0x1000 runs past the end of the picture and is refused, as is an
    // end of image where the tables should be.
    const Case cases[] = {
        {"comment first", join({soi, com, dqt}), 8},
        {"JFIF then comment", join({soi, app0, com, dqt}), 14},
        {"straight to the tables", join({soi, dqt}), 2},
        {"fill byte before a marker", join({soi, {0xFF}, dqt}), 3},
        {"no SOI", join({app0, dqt}), std::nullopt},
        {"segment longer than the picture", join({soi, {0xFF, 0xE1, 0x10, 0x00, 1, 2}}), std::nullopt},
        {"nothing after the comment", join({soi, com}), std::nullopt},
        {"end of image", join({soi, com, {0xFF, 0xD9}}), std::nullopt},
        {"no marker", join({soi, com, {0x12, 0x34}}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(JpegBodyOffset(c.bytes), c.offset) << c.name;
}

// Parses the DHT segments of a JPEG: (class << 4 | id) -> counts and values.
std::map<int, std::vector<uint8_t>> HuffmanTables(std::span<const uint8_t> jpeg) {
    std::map<int, std::vector<uint8_t>> tables;
    // The first two bytes are taken to be SOI and are not checked.
    std::size_t at = 2;
    // The walk ends at start of scan (0xDA): entropy-coded data follows it, which cannot be
    // stepped over by segment lengths.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xC4) {
            // One DHT segment may hold several tables, so the inner loop goes on until the
            // segment's end. Splitting the tables over segments differently gives the same map.
            std::size_t p = at + 4;
            while (p < at + 2 + length) {
                const int key = jpeg[p];
                std::size_t values = 0;
                // The 16 counts say how many codes there are of lengths 1 to 16; their sum is the
                // number of value bytes that follow.
                for (int i = 1; i <= 16; ++i) values += jpeg[p + i];
                // Keeps the 16 counts and the values together but not the key byte. A table with
                // 12 values is stored as 28 bytes and takes 29 in the segment.
                tables[key].assign(jpeg.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                   jpeg.begin() + static_cast<std::ptrdiff_t>(p + 17 + values));
                p += 17 + values;
            }
        }
        // The length leaves out the two marker bytes, so they are added here.
        at += 2 + length;
    }
    return tables;
}

// Base of the tests that write files. gtest builds a new fixture object for each test, so each one
// works in a temporary directory of its own.
class SnapshotFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below need not ask
        // for ffmpeg again.
        if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    }

    // Our encoder's picture (SOI, then its comment) and the ffmpeg CLI's (SOI,
    // JFIF, comment).
    std::vector<std::pair<const char*, std::vector<uint8_t>>> Pictures() {
        std::vector<std::pair<const char*, std::vector<uint8_t>>> pictures;
        fixtures::MjpegOptions options;
        options.pixel_format = AV_PIX_FMT_YUVJ422P;
        options.frames = 1;
        auto ours = fixtures::MakeMjpegFrames(options);
        // ASSERT macros need a function returning void. The maker's failure is therefore recorded
        // with EXPECT, and the picture is left out of the list.
        EXPECT_TRUE(ours);
        if (ours) pictures.emplace_back("encoder", ours->front());
        auto theirs = test::FfmpegMjpegPicture(dir, 320, 240);
        EXPECT_TRUE(theirs);
        if (theirs) pictures.emplace_back("ffmpeg", *theirs);
        return pictures;
    }

    fixtures::TempDir dir;
};

TEST_F(SnapshotFileTest, GpsSnapshotReadByExiftoolAndDecodedUnchanged) {
    for (auto& [name, picture] : Pictures()) {
        const auto path = dir / (std::string(name) + ".jpg");
        _frame_t frame;
        // The frame only points at the picture's bytes; picture has to stay alive and unchanged
        // until the save is done.
        frame.data = picture.data();
        frame.fsize = static_cast<uint32_t>(picture.size());
        frame.latitude = 31.5;
        frame.longitude = -33.25;
        frame.speedKmh = 45.67;
        ASSERT_EQ(SaveJpegWithGps(frame, path), 0) << name;
        const auto file = fixtures::ReadFileBytes(path);
        ASSERT_TRUE(file) << name;
        const std::size_t body = *JpegBodyOffset(picture);
        // 20 is SOI (2) and an 18-byte comment segment; the CLI's picture has an 18-byte JFIF
        // segment more, which gives 38.
        EXPECT_EQ(body, std::string(name) == "encoder" ? 20u : 38u) << name;
        // The leading segments of the source are dropped and replaced by SOI, JFIF (18 bytes), GPS
        // (182) and Huffman tables (420), followed by the body unchanged.
        ASSERT_EQ(file->size(), 2 + kJfifApp0Size + kGpsApp1Size + kStandardDhtSize + picture.size() - body);
        // The identifier follows SOI, the APP0 marker and its length, two bytes each.
        EXPECT_EQ(std::vector<uint8_t>(file->begin() + 6, file->begin() + 11),
                  (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0}));
        // APP1 starts behind SOI and the 18 bytes of APP0: 2 + 18 = 20.
        EXPECT_EQ((*file)[20], 0xFF);
        EXPECT_EQ((*file)[21], 0xE1);
        // 202 is 20 plus the 182 bytes of the GPS segment.
        EXPECT_TRUE(std::equal(StandardHuffmanTables().begin(), StandardHuffmanTables().end(), file->begin() + 202));
        // 622 is 202 plus the 420 bytes of tables.
        EXPECT_TRUE(std::equal(picture.begin() + static_cast<std::ptrdiff_t>(body), picture.end(),
                               file->begin() + 622));

        const auto source = dir / (std::string(name) + "-source.jpg");
        ASSERT_TRUE(fixtures::WriteFileBytes(source, picture));
        // Compares decoded pixels, since the two files differ in their headers. Tables that a
        // picture defines itself come later in the file and replace the standard ones.
        EXPECT_EQ(fixtures::FfmpegFrameMd5(path, {"-f", "mjpeg"}), fixtures::FfmpegFrameMd5(source, {"-f", "mjpeg"}))
            << name;
        const auto stream = fixtures::FfprobeStream(path, {"codec_name", "width", "height"});
        ASSERT_TRUE(stream) << name;
        EXPECT_EQ(stream->at("codec_name"), "mjpeg");
        EXPECT_EQ(stream->at("width"), "320");

        // The checks above stand without exiftool, so the loop goes on instead of skipping the
        // whole test.
        if (!fixtures::HaveProgram("exiftool")) continue;
        // -n prints plain numbers and -s3 bare values, so the output can be read as words.
        const auto tags = fixtures::RunCommand({"exiftool", "-n", "-s3", "-GPSLatitude", "-GPSLongitude",
                                                "-GPSLatitudeRef", "-GPSLongitudeRef", "-GPSSpeed", "-GPSSpeedRef",
                                                path.string()});
        ASSERT_TRUE(tags.ok()) << name;
        std::istringstream lines(tags.text());
        double latitude = 0;
        double longitude = 0;
        std::string latRef;
        std::string lonRef;
        double speed = 0;
        std::string speedRef;
        // The reading order must match the order of the tags on the command line.
        lines >> latitude >> longitude >> latRef >> lonRef >> speed >> speedRef;
        EXPECT_DOUBLE_EQ(latitude, 31.5) << tags.text();
        // The block itself stores no sign; exiftool gets the minus from the W reference.
        EXPECT_DOUBLE_EQ(longitude, -33.25) << tags.text();
        EXPECT_EQ(latRef, "N");
        EXPECT_EQ(lonRef, "W");
        EXPECT_DOUBLE_EQ(speed, 45.6);
        EXPECT_EQ(speedRef, "K");
    }
}

TEST_F(SnapshotFileTest, PlainAndHeaderedSnapshots) {
    for (auto& [name, picture] : Pictures()) {
        const auto plain = dir / (std::string(name) + "-plain.jpg");
        ASSERT_TRUE(SaveJPEG2(picture.data(), static_cast<uint32_t>(picture.size()), plain));
        // SaveJPEG2 copies the picture byte for byte, leading segments included.
        EXPECT_EQ(fixtures::ReadFileBytes(plain), picture);

        const auto headered = dir / (std::string(name) + "-headered.jpg");
        ASSERT_TRUE(SaveJPEG(picture, headered));
        const auto file = fixtures::ReadFileBytes(headered);
        ASSERT_TRUE(file);
        // The length 0x10 counts 16 bytes after the marker. Then come version 1.1, no density
        // unit, a density of 1 by 1 and no thumbnail.
        const std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                           0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        EXPECT_EQ(std::vector<uint8_t>(file->begin(), file->begin() + 20), jfif);
        // The header takes the place of everything before the body, so a JFIF segment or comment
        // in the source does not appear a second time.
        EXPECT_EQ(file->size(), kSaveJpegHeaderSize + picture.size() - *JpegBodyOffset(picture));
        EXPECT_EQ(fixtures::FfmpegFrameMd5(headered, {"-f", "mjpeg"}), fixtures::FfmpegFrameMd5(plain, {"-f", "mjpeg"}))
            << name;
    }
}

TEST_F(SnapshotFileTest, StandardTablesAreTheEncodersDefaultTables) {
    const auto file = dir / "default.jpg";
    // With the default option ffmpeg's encoder writes the standard tables rather than tables
    // fitted to the picture, which gives an independent copy to compare with.
    ASSERT_TRUE(fixtures::RunCommand({"ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=64x64", "-frames:v", "1", "-c:v", "mjpeg", "-huffman", "default",
                                      "-pix_fmt", "yuvj422p", "-f", "mjpeg", file.string()})
                    .ok());
    const auto jpeg = fixtures::ReadFileBytes(file);
    ASSERT_TRUE(jpeg);
    // HuffmanTables expects a picture, so the bare segment is put between SOI and an empty start
    // of scan.
    std::vector<uint8_t> ours = {0xFF, 0xD8};
    ours.insert(ours.end(), StandardHuffmanTables().begin(), StandardHuffmanTables().end());
    ours.insert(ours.end(), {0xFF, 0xDA, 0x00, 0x02});
    const auto expected = HuffmanTables(*jpeg);
    // DC and AC tables for luma and chroma. The count also rules out that two empty maps pass as
    // equal.
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(HuffmanTables(ours), expected);
}

TEST_F(SnapshotFileTest, RefusedOrFailedSnapshotsLeaveNoFile) {
    // A folder of its own keeps the listing at the end free of files that making the pictures may
    // put into dir.
    const auto out = dir / "out";
    std::filesystem::create_directory(out);
    const auto old = out / "old.jpg";
    const std::vector<uint8_t> previous = {1, 2, 3};
    ASSERT_TRUE(fixtures::WriteFileBytes(old, previous));
    // A hundred bytes without SOI, refused before the old file may be touched.
    std::vector<uint8_t> notJpeg(100, 0x42);
    _frame_t frame;
    frame.data = notJpeg.data();
    frame.fsize = static_cast<uint32_t>(notJpeg.size());
    EXPECT_EQ(SaveJpegWithGps(frame, old), -1);
    EXPECT_EQ(fixtures::ReadFileBytes(old), previous) << "the old file stays as it was";
    EXPECT_FALSE(SaveJPEG(notJpeg, old));
    EXPECT_EQ(fixtures::ReadFileBytes(old), previous);

    auto pictures = Pictures();
    ASSERT_FALSE(pictures.empty());
    auto& picture = pictures.front().second;
    frame.data = picture.data();
    frame.fsize = static_cast<uint32_t>(picture.size());
    // The parent folder does not exist. The save has to report failure and must not create the
    // folder.
    EXPECT_EQ(SaveJpegWithGps(frame, out / "missing" / "a.jpg"), -1);
    EXPECT_FALSE(SaveJPEG2(picture, out / "missing" / "b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(out / "missing"));

    // A snapshot over an existing file replaces it whole.
    ASSERT_EQ(SaveJpegWithGps(frame, old), 0);
    // 622 bytes of new header replace the encoder picture's first 20, so the file grows by 602
    // bytes.
    EXPECT_GT(fixtures::ReadFileBytes(old)->size(), picture.size());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        EXPECT_EQ(entry.path().extension(), ".jpg") << "no temporary file left: " << entry.path();
        ++files;
    }
    // old.jpg alone is left after two refused saves, two failed ones and one that succeeded.
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace qlx
