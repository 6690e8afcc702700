// The conversion of AVI files whose recorder data sit in JUNK chunks, and the
// headers built for QuickTime files.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/BuiltHeader.h"
#include "engine/media/JunkAviBuilder.h"
#include "engine/media/JunkDataConversion.h"
#include "engine/media/QuickTimeHeader.h"
#include "engine/media/SideDataConversion.h"
#include "fixtures/Command.h"
#include "fixtures/FileBytes.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/qt/RMTCodec.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using test::JunkRecord;
using test::JunkSecond;

// A one-second clip has 30 frames and a three-second clip 90, and the time indexes expected below
// are this rate divided by the number of records in a second.
constexpr int kFps = 30;

// Writes the low 16 bits, high byte first: 4807 is 0x12C7 and becomes 0x12, 0xC7. A negative value
// goes out in two's complement, so -1 becomes 0xFF, 0xFF, which the y axis of GSensor needs. The
// reference to an array of two bytes stops a field of another size from compiling.
void PutBe16(uint8_t (&field)[2], int value) {
    field[0] = static_cast<uint8_t>(value >> 8);
    field[1] = static_cast<uint8_t>(value);
}

// The latitude is split into 4807 and a fraction of three digits, so a latFraction of 4 reads as
// 4807.004, that is 48 degrees and 7.004 minutes. The fraction is what tells the records of a test
// apart.
GpsSample Gps(char status, int latFraction) {
    GpsSample s{};
    PutBe16(s.timeIndex, 0xABCD);  // replaced by the conversion
    s.status = status;
    PutBe16(s.latitude, 4807);
    PutBe16(s.latitudeFraction, latFraction);
    s.latitudeDigits = 3;
    s.latitudeHemisphere = 'N';
    PutBe16(s.longitude, 1131);
    PutBe16(s.longitudeFraction, 5);
    s.longitudeDigits = 3;
    s.longitudeHemisphere = 'E';
    PutBe16(s.speed, 12);
    s.speedFraction = 5;
    s.speedDigits = 1;
    PutBe16(s.heading, 270);
    // A byte other than zero in an otherwise empty field lets the byte comparison after the
    // conversion notice if unused bytes were left behind.
    s.unused21[10] = 0x77;
    return s;
}

// y is the negative of x, so swapped axes or a lost sign show up when the samples are read back.
GSensorSample GSensor(int x) {
    GSensorSample s{};
    PutBe16(s.x, x);
    PutBe16(s.y, -x);
    PutBe16(s.z, 512);
    return s;
}

JunkRecord GpsRecord(const GpsSample& s) { return {"GPS1", test::Gps1Payload(s)}; }
JunkRecord GSensorRecord(const GSensorSample& s) { return {"GSR1", test::Gsr1Payload(s)}; }

// A file of the recorder's layout with `seconds` seconds and the given JUNK data.
std::vector<uint8_t> JunkFile(int seconds, const std::vector<JunkSecond>& junk) {
    // PlaceholderH264 fills the key flags along with the video, so it has to run before
    // RecorderLayout takes both.
    std::vector<bool> keys;
    const auto video = test::PlaceholderH264(seconds * kFps, kFps, keys);
    // The sound is one block of 4096 bytes for each second.
    const std::vector<std::vector<uint8_t>> audio(static_cast<size_t>(seconds), std::vector<uint8_t>(4096, 0x11));
    test::AviBuild build;
    // An empty junk list gives a recorder file without JUNK chunks, which the read-only test uses
    // as its plain file.
    build.chunks = test::WithJunkChunks(test::RecorderLayout(video, keys, audio, kFps), junk);
    return build.Build();
}

// A failed write is reported with EXPECT because ASSERT macros cannot be used in a function that
// returns a value.
fs::path Write(const fixtures::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir / name;
    EXPECT_TRUE(fixtures::WriteFileBytes(path, bytes));
    return path;
}

struct Converted {
    int result = JUNK_NOT_CONVERTED;
    RMAviHeader header{};
};

// The codec is still open on the file while ConvertJunkData works on it, and is destroyed on
// return. What the tests read afterwards therefore comes from the file and not from this codec's
// state.
Converted Convert(const fs::path& path) {
    RMAVICodec codec;
    Converted out;
    if (static_cast<MediaDecoderInstance&>(codec).Open(path, 1) != 0) {
        ADD_FAILURE() << "does not open: " << path;
        return out;
    }
    out.result = ConvertJunkData(path, codec, out.header);
    return out;
}

// An empty vector stands for a chunk that was not found, so a test can check for absence by size
// alone.
struct SideData {
    std::vector<uint8_t> header, gps, gsrh, gsr;
};

std::vector<uint8_t> Bytes(const RMDataPtr& data, uint32_t size) {
    return data ? std::vector<uint8_t>(data.get(), data.get() + size) : std::vector<uint8_t>();
}

// Opens the file with a new codec, as a later user of the converted file would. The size is set
// back to 0 ahead of each read, so a length left from the chunk before cannot be taken for the
// next one.
SideData ReadBack(const fs::path& path) {
    RMAVICodec codec;
    SideData out;
    if (static_cast<MediaDecoderInstance&>(codec).Open(path, 1) != 0) {
        ADD_FAILURE() << "does not open: " << path;
        return out;
    }
    uint32_t size = 0;
    RMDataPtr data = codec.ReadRecorderHeader(size);
    out.header = Bytes(data, size);
    size = 0;
    data = codec.ReadGpsData(size);
    out.gps = Bytes(data, size);
    size = 0;
    data = codec.FindTrailingChunk(kChunkGsrh, size);
    out.gsrh = Bytes(data, size);
    size = 0;
    data = codec.ReadGSensorData(size, nullptr);
    out.gsr = Bytes(data, size);
    return out;
}

// Joins the first two bytes of each record, high byte first: 0x00, 0x3C gives 60. A rest shorter
// than recordSize is left out, so callers that care about the exact length check it separately.
std::vector<int> TimeIndexes(const std::vector<uint8_t>& records, size_t recordSize) {
    std::vector<int> indexes;
    for (size_t at = 0; at + recordSize <= records.size(); at += recordSize) {
        indexes.push_back(records[at] << 8 | records[at + 1]);
    }
    return indexes;
}

// The mask drops the file type bits of st_mode, so the result can be compared directly with a mode
// such as 0444.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(ConvertJunkData, AppendsTheRecorderChunksWithTimeIndexesOverTheSecondBefore) {
    const fixtures::TempDir dir;
    // Second 0 follows the first 30 frames, second 2 the first 90.
    std::vector<JunkSecond> junk(3);
    // The three GPS1 records share 30 frames and lie 10 apart; the two GSR1 records are counted
    // separately and lie 15 apart. The record of the unknown kind XXXX is dropped and takes no
    // place in the spacing.
    junk[0].records = {GpsRecord(Gps('A', 1)), GSensorRecord(GSensor(1)), GpsRecord(Gps('V', 2)),
                       {"XXXX", {1, 2, 3}}, GpsRecord(Gps('B', 3)), GSensorRecord(GSensor(2))};
    // A second without records still counts as time: the records of the next one start at 60 and
    // not at 30.
    junk[1].records = {};
    junk[2].records = {GpsRecord(Gps('A', 4)), GpsRecord(Gps('A', 5)), GpsRecord(Gps('A', 6)),
                       GSensorRecord(GSensor(3)), GSensorRecord(GSensor(4))};
    const fs::path path = Write(dir, "junk.avi", JunkFile(3, junk));
    const auto before = fixtures::ReadFileBytes(path);

    const Converted converted = Convert(path);
    ASSERT_EQ(converted.result, JUNK_CONVERTED);
    const auto after = fixtures::ReadFileBytes(path);
    ASSERT_TRUE(before && after);
    ASSERT_GT(after->size(), before->size());
    EXPECT_TRUE(std::equal(before->begin(), before->end(), after->begin())) << "the file's own bytes stay";

    const SideData side = ReadBack(path);
    ASSERT_EQ(side.header.size(), kRMAviHeaderSize);
    // The header handed to the caller and the one stored in the file must be the same bytes.
    EXPECT_EQ(std::memcmp(side.header.data(), &converted.header, kRMAviHeaderSize), 0);
    // Record i of n in second s gets s * 30 + i * 30 / n. For the last GPS record that is 2 * 30 +
    // 2 * 30 / 3 = 80.
    EXPECT_EQ(TimeIndexes(side.gps, kGpsSampleSize), (std::vector<int>{0, 10, 20, 60, 70, 80}));
    EXPECT_EQ(TimeIndexes(side.gsr, kGSensorSampleSize), (std::vector<int>{0, 15, 60, 75}));
    // Four records of 8 bytes make 32, stored low byte first in the first four bytes; the three
    // gain bytes follow.
    EXPECT_EQ(side.gsrh, (std::vector<uint8_t>{32, 0, 0, 0, 0, 0, 0})) << "byte size of 4 records, gains 0";

    // The samples' own bytes come over; the engine reads them like any GPS data.
    const GpsSample original = Gps('B', 3);
    ASSERT_EQ(side.gps.size(), 6 * kGpsSampleSize);
    // The comparison starts two bytes into the third record, because the conversion has put the
    // time index 20 where the sample had 0xABCD.
    EXPECT_EQ(std::memcmp(side.gps.data() + 2 * kGpsSampleSize + 2, reinterpret_cast<const uint8_t*>(&original) + 2,
                          kGpsSampleSize - 2),
              0);
    std::vector<_GpsValEntry> entries;
    AppendGpsSamples(side.gps, entries);
    // Entry 1 came from status 'V' and is not valid, while entry 2, from status 'B', is. Both are
    // appended all the same.
    EXPECT_EQ(entries[1].valid, 0);
    EXPECT_EQ(entries[2].valid, 1);
    EXPECT_EQ(entries[3].index, 60);
    EXPECT_NEAR(entries[3].latitude, 48 + 7.004 / 60, 1e-9);
    const GSensorTable table = ConvertGSensorSamples(side.gsr, GSensorHeader{});
    ASSERT_EQ(table.size(), 4u);
    // The last sample was built by GSensor(4), so its axes read back as 4 and -4.
    EXPECT_EQ(table[3].x, 4);
    EXPECT_EQ(table[3].y, -4);

    const RMAviHeader& h = converted.header;
    EXPECT_EQ(std::string(h.version, 4), "0500");
    EXPECT_EQ(h.resolution, 2) << "640 x 480";
    EXPECT_EQ(h.frameRate, kFps);
    EXPECT_EQ(h.frameCount, 90u);
    EXPECT_EQ(h.noFrames, 0);
    EXPECT_EQ(h.lockFlags, 0);
    EXPECT_EQ(h.group, 0);
    // The expected size is the file's length before the append, in whole MiB.
    EXPECT_EQ(h.sizeMiB, before->size() >> 20);
    const std::optional<std::time_t> created = FileCreationTime(path);
    ASSERT_TRUE(created);
    const RecorderTimeStamp stamp = TimeToStamp(*created);
    EXPECT_EQ(std::memcmp(&h.startTime, &stamp, sizeof stamp), 0);

    // ffprobe still reads the file's packets after the appended chunks.
    if (fixtures::HaveProgram("ffprobe")) {
        // With -count_packets ffprobe reads through the stream and counts, so the 90 is what it
        // found and not a figure copied from a header. The csv format without a prefix leaves the
        // bare number that stoi needs.
        const auto probe = fixtures::RunCommand({"ffprobe", "-v", "error", "-f", "avi", "-count_packets",
                                                 "-select_streams", "v:0", "-show_entries", "stream=nb_read_packets",
                                                 "-of", "csv=p=0", path.string()});
        ASSERT_TRUE(probe.ok());
        EXPECT_EQ(std::stoi(probe.text()), 90);
    }
}

TEST(ConvertJunkData, EdgeCasesOfTheChunks) {
    struct Case {
        const char* name;
        std::vector<JunkSecond> junk;
        int result;
        size_t gps;      // records appended
        size_t gsensor;
    };
    // No JUNK chunk is written for this second. If that holds for both seconds, there is nothing
    // to convert.
    JunkSecond none;
    none.present = false;
    // The chunk holds a GPS record but lacks its rmd1 part, so the record does not count; the one
    // record expected in that case comes from the second after it.
    JunkSecond noRmd1;
    noRmd1.rmd1 = false;
    noRmd1.records = {GpsRecord(Gps('A', 1))};
    // A JUNK chunk that is present but has no records is enough for a conversion, which then
    // appends the header alone.
    JunkSecond empty;
    JunkSecond oneGps;
    oneGps.records = {GpsRecord(Gps('A', 2))};
    JunkSecond tooLong = oneGps;
    // A length of 65535 makes the conversion skip the records of the area, though the file still
    // gets its header.
    tooLong.lengthField = 65535;
    // The GPS record takes 8 + 35 = 43 bytes. The second record's 8 byte head ends at 51, and the
    // area ends at 55, after 4 of its 10 payload bytes. The first record is kept and the cut one
    // dropped.
    JunkSecond overrun = oneGps;
    overrun.records.push_back({"GSR1", std::vector<uint8_t>(10, 1)});
    overrun.lengthField = static_cast<uint32_t>(8 + 35 + 8 + 4);  // the second record's payload does not fit
    const std::vector<Case> cases = {
        {"no_junk", {none, none}, JUNK_NOT_CONVERTED, 0, 0},
        {"junk_without_records", {empty, none}, JUNK_CONVERTED, 0, 0},
        {"without_rmd1_passed_over", {noRmd1, oneGps}, JUNK_CONVERTED, 1, 0},
        {"area_of_65535_not_read", {tooLong, none}, JUNK_CONVERTED, 0, 0},
        {"record_past_the_area", {overrun, none}, JUNK_CONVERTED, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::TempDir dir;
        const fs::path path = Write(dir, "f.avi", JunkFile(2, c.junk));
        const auto before = fixtures::ReadFileBytes(path);
        EXPECT_EQ(Convert(path).result, c.result);
        const auto after = fixtures::ReadFileBytes(path);
        const SideData side = ReadBack(path);
        if (c.result == JUNK_NOT_CONVERTED) {
            EXPECT_EQ(before, after) << "nothing written";
            continue;
        }
        EXPECT_EQ(side.header.size(), kRMAviHeaderSize);
        EXPECT_EQ(side.gps.size(), c.gps * kGpsSampleSize);
        EXPECT_EQ(side.gsr.size(), c.gsensor * kGSensorSampleSize);
        // The growth must match exactly, so a stray or empty chunk fails the case. Every chunk
        // costs 8 bytes of head. GPS records need one chunk, while G-sensor samples need two, the
        // one with size and gains and the one with the samples.
        const size_t appended = 8 + kRMAviHeaderSize + (c.gps ? 8 + c.gps * kGpsSampleSize : 0) +
                                (c.gsensor ? 8 + kGSensorHeaderSize + 8 + c.gsensor * kGSensorSampleSize : 0);
        EXPECT_EQ(after->size(), before->size() + appended);
    }
}

TEST(ConvertJunkData, AShortGpsRecordGivesZerosBeyondItsEnd) {
    const fixtures::TempDir dir;
    std::vector<JunkSecond> junk(1);
    // The first four bytes of either payload are not taken over. In GPS1 the fifth is the status,
    // the sixth is skipped, and 0x12, 0x34 are the latitude. GSR1 ends after the high byte of x,
    // so x reads as 0x0100.
    junk[0].records = {{"GPS1", {9, 9, 9, 9, 'A', 9, 0x12, 0x34}}, {"GSR1", {9, 9, 9, 9, 0x01}}};
    const fs::path path = Write(dir, "short.avi", JunkFile(1, junk));
    ASSERT_EQ(Convert(path).result, JUNK_CONVERTED);
    const SideData side = ReadBack(path);
    std::vector<uint8_t> gps(kGpsSampleSize, 0);
    // Bytes 0 and 1 hold the time index, which is 0 for the first record of second 0, so the
    // status lands at offset 2.
    gps[2] = 'A';
    gps[3] = 0x12;
    gps[4] = 0x34;
    EXPECT_EQ(side.gps, gps);
    EXPECT_EQ(side.gsr, (std::vector<uint8_t>{0, 0, 0x01, 0, 0, 0, 0, 0}));
}

TEST(ConvertJunkData, AReadOnlyFileIsConvertedAndReadOnlyAgain) {
    const fixtures::TempDir dir;
    std::vector<JunkSecond> junk(1);
    junk[0].records = {GpsRecord(Gps('A', 1))};
    const fs::path withJunk = Write(dir, "ro.avi", JunkFile(1, junk));
    const fs::path without = Write(dir, "ro_plain.avi", JunkFile(1, {}));
    for (const fs::path& path : {withJunk, without}) {
        // Both files lose their write permission before the conversion, which has to lift it for
        // the append and put it back.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    const auto plainBefore = fixtures::ReadFileBytes(without);

    const Converted converted = Convert(withJunk);
    EXPECT_EQ(converted.result, JUNK_CONVERTED);
    EXPECT_EQ(converted.header.lockFlags, 0x02);
    EXPECT_EQ(ReadBack(withJunk).gps.size(), kGpsSampleSize);
    EXPECT_EQ(ModeOf(withJunk), 0444u);

    // Without JUNK data the file must keep both its bytes and its mode.
    EXPECT_EQ(Convert(without).result, JUNK_NOT_CONVERTED);
    EXPECT_EQ(ModeOf(without), 0444u);
    EXPECT_EQ(fixtures::ReadFileBytes(without), plainBefore);
}

TEST(ConvertJunkData, AFileThatCannotBeChangedGetsItsHeaderInMemory) {
    const fixtures::TempDir dir;
    std::vector<JunkSecond> junk(1);
    junk[0].records = {GpsRecord(Gps('A', 1))};
    const fs::path path = Write(dir, "immutable.avi", JunkFile(1, junk));
    // The immutable attribute refuses writes and mode changes even to root, so lifting the
    // read-only mode does not help here. Setting it takes privileges and a file system that
    // supports it, hence the skip.
    if (!fixtures::RunCommand({"chattr", "+i", path.string()}).ok()) {
        GTEST_SKIP() << "no immutable attribute here";
    }
    const auto before = fixtures::ReadFileBytes(path);
    const Converted converted = Convert(path);
    // Cleared before the checks, since an immutable file could not be deleted with the temporary
    // directory.
    fixtures::RunCommand({"chattr", "-i", path.string()});
    EXPECT_EQ(converted.result, JUNK_HEADER_IN_MEMORY);
    // The header is complete even though nothing could be written: one second of video gives 30
    // frames.
    EXPECT_EQ(converted.header.frameCount, 30u);
    EXPECT_EQ(fixtures::ReadFileBytes(path), before);
}

// Restores the file-size limit and SIGXFSZ.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ
    // ends the process. With it ignored, a write past the limit fails with EFBIG and the
    // conversion gets an error it can handle.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Just the soft limit is lowered. An unprivileged process could not raise a lowered hard
        // limit again.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the old limit comes back first, so the default signal action is not
    // in force while the low limit still is.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    // The limit and the handler belong to the whole process, and a copy would restore them a
    // second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = nullptr;
};

TEST(ConvertJunkData, AFailedAppendCutsTheFileBack) {
    const fixtures::TempDir dir;
    std::vector<JunkSecond> junk(1);
    junk[0].records = {GpsRecord(Gps('A', 1)), GSensorRecord(GSensor(5))};
    const fs::path path = Write(dir, "full.avi", JunkFile(1, junk));
    const auto before = fixtures::ReadFileBytes(path);
    ASSERT_TRUE(before);
    Converted converted;
    {
        // Room for the header chunk, not for the GPS chunk.
        const FileSizeLimit limit(before->size() + 8 + kRMAviHeaderSize + 20);
        // The limit lasts to the end of this block and holds for every file the process writes, so
        // it is gone again before the results are checked and reported. The 20 bytes left after
        // the header chunk let the GPS chunk begin but not finish.
        converted = Convert(path);
    }
    EXPECT_EQ(converted.result, JUNK_HEADER_IN_MEMORY) << "listed from the header built";
    EXPECT_EQ(fixtures::ReadFileBytes(path), before) << "cut back to the original";
}

TEST(ConvertJunkData, NotFoundOrWithoutIndex) {
    const fixtures::TempDir dir;
    std::vector<JunkSecond> junk(1);
    junk[0].records = {GpsRecord(Gps('A', 1))};
    const fs::path path = Write(dir, "x.avi", JunkFile(1, junk));
    RMAVICodec codec;
    ASSERT_EQ(static_cast<MediaDecoderInstance&>(codec).Open(path, 1), 0);
    RMAviHeader header{};
    // The codec is open on an existing file, but the path given is missing; the result follows the
    // path.
    EXPECT_EQ(ConvertJunkData(dir / "gone.avi", codec, header), JUNK_NOT_CONVERTED);

    std::vector<bool> keys;
    test::AviBuild build;
    // The JUNK data are the same as in the first file, so the absent index alone is the reason for
    // the refusal.
    build.index = false;
    build.chunks = test::WithJunkChunks(
        test::RecorderLayout(test::PlaceholderH264(kFps, kFps, keys), keys, {std::vector<uint8_t>(4096, 1)}, kFps),
        junk);
    const fs::path noIndex = Write(dir, "noindex.avi", build.Build());
    const auto before = fixtures::ReadFileBytes(noIndex);
    EXPECT_EQ(Convert(noIndex).result, JUNK_NOT_CONVERTED);
    EXPECT_EQ(fixtures::ReadFileBytes(noIndex), before);
}

TEST(BuiltHeader, ResolutionTableAndSizes) {
    struct Case {
        int width, height;
        uint8_t code;
    };
    // 640 x 390 and 640 x 360 share code 6. A size without an entry gives 0, even if its width
    // occurs in the table, as with 720 x 240.
    const Case cases[] = {{1920, 1080, 8}, {1280, 720, 1}, {1280, 480, 5}, {640, 480, 2}, {640, 390, 6},
                          {640, 360, 6},   {720, 480, 3},  {720, 576, 4},  {720, 240, 0}, {720, 288, 0},
                          {1440, 240, 0},  {320, 240, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(BuiltHeaderResolution(c.width, c.height), c.code) << c.width << "x" << c.height;
    }
    EXPECT_EQ(SizeInMiB(0), 0);
    // 5 * 4 GiB are 20480 MiB, and 3 more make 20483. A size cut to 32 bits would give 3.
    EXPECT_EQ(SizeInMiB((uint64_t{5} << 32) + (3u << 20)), 20483) << "past 4 GiB: the whole size";
    // 70 GiB are 71680 MiB, more than 16 bits can hold; wrapping would give 6144.
    EXPECT_EQ(SizeInMiB(uint64_t{70} << 30), 0xFFFF) << "saturated, not wrapped";
    // 0x0A is 0x01 and 0x04 each moved up one bit, with nothing added for 0x20.
    EXPECT_EQ(LockFlagsFromAttributes(0x01 | 0x04 | 0x20), 0x0A);
}

// QuickTime movies of 1920 x 1080 (two MJPEG frames), with and without records.
fs::path WriteMovie(const fixtures::TempDir& dir, const std::string& name, const std::vector<uint8_t>& rmh1) {
    fixtures::MjpegOptions options;
    options.width = 1920;
    options.height = 1080;
    options.frames = 2;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    const fs::path path = dir / name;
    if (!pictures) {
        ADD_FAILURE() << "no pictures";
        return path;
    }
    RMTCodec codec;
    QTEnc& writer = codec;
    // The record is handed over before Open; with an empty rmh1 the movie is written without one.
    if (!rmh1.empty()) {
        std::vector<uint8_t> records;
        RMTCodec::AppendRecord(records, kQtRecordHeader, rmh1);
        writer.SetRecorderData(records);
    }
    QTVideoCodecDesc videoCodec{};
    // Copies the four characters without the terminating zero.
    std::memcpy(videoCodec.compressor, "jpeg", 4);
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, 1920, 1080, 0};
    EXPECT_EQ(writer.Open(path, 0, &format, &videoCodec, 30000, nullptr, nullptr, nullptr), 0);
    for (const auto& picture : *pictures) {
        // The frame is allocated at exactly the picture's size and released at the end of each
        // round, after the writer has returned.
        MediaVideoFramePtr frame(MediaVideoFrameAlloc(&format, static_cast<uint32_t>(picture.size())));
        std::memcpy(frame->data, picture.data(), picture.size());
        frame->size = static_cast<uint32_t>(picture.size());
        frame->flags = MEDIA_FRAME_KEY;
        EXPECT_EQ(writer.WriteVideoFrame(frame.get()), 0);
    }
    EXPECT_EQ(writer.Close(), 0);
    return path;
}

TEST(BuildQuickTimeHeader, FullHdCodeByTheRecorderRecord) {
    const fixtures::TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> rmh1;
        uint8_t code;
    };
    // Code 9 needs a record of four bytes that starts with 64 or 128; the 7, 7 case shows that the
    // last two bytes do not matter. A first byte of 65, a fifth byte or no record at all leaves
    // the usual 1920 x 1080 code 8.
    const Case cases[] = {
        {"plain.mov", {}, 8},
        {"wide64.mov", {64, 0, 0, 0}, 9},
        {"wide128.mov", {128, 0, 7, 7}, 9},
        {"other.mov", {65, 0, 0, 0}, 8},
        {"long.mov", {64, 0, 0, 0, 0}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = WriteMovie(dir, c.name, c.rmh1);
        const auto before = fixtures::ReadFileBytes(path);
        RMTCodec codec;
        // RMTCodec also serves as the writer, through QTEnc; the cast picks the Open of the
        // decoder side.
        ASSERT_EQ(static_cast<MediaDecoderInstance&>(codec).Open(path, 1), 0);
        RMAviHeader header{};
        ASSERT_EQ(BuildQuickTimeHeader(path, codec, header), 0);
        EXPECT_EQ(header.resolution, c.code);
        EXPECT_EQ(header.frameRate, 30);
        EXPECT_EQ(header.frameCount, 2u);
        EXPECT_EQ(fixtures::ReadFileBytes(path), before) << "the file is not changed";
    }
    RMTCodec codec;
    RMAviHeader header{};
    // This codec was not opened, and the missing file gives -1 instead of a header.
    EXPECT_EQ(BuildQuickTimeHeader(dir / "gone.mov", codec, header), -1);
}

}  // namespace
}  // namespace qlx
