// The card's GPS log: finding the log file, valid records sorted by time, and
// the recorder's time stamp conversions.

#include "formats/card/CardGpsLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fixtures/TempDir.h"
#include "formats/card/CardDirectory.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/QDiskSystem.h"

namespace qlx {
namespace {

using namespace cardtest;

// Sets TZ for the test's life.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* saved = std::getenv("TZ");
        // Copied at once, because a later setenv may invalidate the pointer getenv gave. A TZ that
        // was not set comes back as "UTC0", not as unset.
        m_saved = saved ? saved : "UTC0";
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        ::setenv("TZ", m_saved.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_saved;
};

TEST(RecorderTime, UnpackReadsLocalTime) {
    // The year byte counts from 2000, so this is 29 February 2024, one second before midnight.
    const uint8_t leap[6] = {24, 2, 29, 23, 59, 59};
    {
        const TimeZone zone("UTC0");
        EXPECT_EQ(UnpackTime6(leap), 1709251199);
    }
    {
        const TimeZone zone("Asia/Tokyo");
        // The same six bytes read nine hours ahead of UTC: 1709251199 - 32400. Packing that number
        // in the same zone must give the bytes back.
        EXPECT_EQ(UnpackTime6(leap), 1709218799);
        uint8_t packed[6] = {};
        PackTime6(1709218799, packed);
        EXPECT_TRUE(std::equal(packed, packed + 6, leap));
    }
    const TimeZone zone("UTC0");
    uint8_t packed[6] = {};
    PackTime6(0, packed);  // 1970: the year byte wraps as the recorder's does
    // 1970 is 30 years before 2000, and -30 in one byte is 256 - 30, or 226.
    const uint8_t epoch[6] = {226, 1, 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(packed, packed + 6, epoch));
    GPSLOG_LIST a{{24, 1, 1, 0, 0, 0}, 0, 0};
    GPSLOG_LIST b{{24, 1, 1, 0, 0, 1}, 0, 0};
    EXPECT_TRUE(GpsLogTimeLess(a, b));
    EXPECT_FALSE(GpsLogTimeLess(b, a));
    // Equal times are not less than each other, as a sort's comparison requires.
    EXPECT_FALSE(GpsLogTimeLess(a, a));
}

// Gives each test a fresh 140 MiB card image; a test adds the directory entries and the log it
// needs.
class CardLog : public ::testing::Test {
protected:
    void SetUp() override {
        const auto g = LayOutCard(image, 140 * kMiB);
        ASSERT_TRUE(g);
        geometry = *g;
    }

    // The log as card file LOG at cluster 10, with a clip-like file before it.
    void WriteLog(const std::vector<GpsLogRecord>& records, const std::vector<uint32_t>& slots,
                  uint32_t fileSize) {
        ASSERT_TRUE(WriteDirEntry(image, geometry, 0, DirEntry("PICT0001", "AVI", ATTR_ARCHIVE, 3, 4 * kMiB)));
        // The entry's first cluster and the address written to below must name the same cluster,
        // 200, or the log would not be found through the directory.
        ASSERT_TRUE(WriteDirEntry(image, geometry, 1, DirEntry("GPSLOG", "BIN", ATTR_ARCHIVE, 200, fileSize)));
        ASSERT_TRUE(WriteGpsLog(image, geometry.ClusterAddress(200), records, slots));
    }

    fixtures::TempDir dir;
    fs::path image = dir / "card.img";
    CardGeometry geometry;
};

TEST_F(CardLog, ValidRecordsSortedByTime) {
    const TimeZone zone("Asia/Tokyo");
    // Three of the six records must survive. Both out-of-range ones bear dates in 2022, so if one
    // were kept it would sort to the front and upset the comparison below.
    const std::vector<GpsLogRecord> records = {
        {0, 64, GpsRecord(0, 'A', {24, 3, 1, 0, 0, 5})},
        {32, 32, GpsRecord(1, 'V', {24, 1, 1, 0, 0, 0})},    // no fix
        {64, 96, GpsRecord(2, 'A', {24, 2, 29, 23, 59, 59})},  // leap day, earlier
        {4096, 32, GpsRecord(3, 'A', {23, 12, 31, 12, 0, 0})},
        {0xFFFFFFF0u, 32, GpsRecord(4, 'A', {22, 1, 1, 0, 0, 0})},  // past 32 bits
        {100 * 1024 * 1024, 32, GpsRecord(5, 'A', {22, 1, 2, 0, 0, 0})},  // past the card
    };
    // Unused pairs stand between used ones.
    WriteLog(records, {0, 5, 6, 100, 200, 16379}, GPS_LOG_HEAD_BYTES + 8192);
    ASSERT_EQ(::truncate(image.c_str(), 140 * kMiB), 0);  // the records past the card are not there
    QDiskSystem system;
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    const std::vector<GPSLOG_LIST> log = system.LoadGpsLog();
    struct Expect {
        uint8_t time[6];
        uint32_t offset;
        uint32_t length;
    };
    // Ordered by time, not by place in the table: the fourth record, then the third, then the
    // first. Offsets count from the start of the log file, so the head's size is added to the
    // record's own.
    const Expect expected[] = {
        {{23, 12, 31, 12, 0, 0}, GPS_LOG_HEAD_BYTES + 4096, 32},
        {{24, 2, 29, 23, 59, 59}, GPS_LOG_HEAD_BYTES + 64, 96},
        {{24, 3, 1, 0, 0, 5}, GPS_LOG_HEAD_BYTES, 64},
    };
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_TRUE(std::equal(log[i].time, log[i].time + 6, expected[i].time)) << i;
        // The unary plus makes a plain value of the member, so that EXPECT_EQ does not bind a
        // reference to the field itself.
        EXPECT_EQ(+log[i].offset, expected[i].offset) << i;
        EXPECT_EQ(+log[i].length, expected[i].length) << i;
    }
    EXPECT_EQ(system.LoadGpsLog().size(), log.size()) << "the log file was closed again";
}

TEST_F(CardLog, ALogShorterThanItsHeadIsReadAsTheCardLies) {
    // The directory entry claims 4096 bytes, less than the head takes, yet the record behind the
    // head must be found: the claimed size sets no limit.
    WriteLog({{0, 32, GpsRecord(0, 'A', {24, 5, 5, 5, 5, 5})}}, {}, 4096);
    QDiskSystem system;
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    EXPECT_EQ(system.LoadGpsLog().size(), 1u);
}

TEST_F(CardLog, NoLogGivesNothing) {
    ASSERT_TRUE(WriteDirEntry(image, geometry, 0, DirEntry("PICT0001", "AVI", ATTR_ARCHIVE, 3, 4 * kMiB)));
    QDiskSystem system;
    EXPECT_TRUE(system.LoadGpsLog().empty()) << "no card open";
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    EXPECT_TRUE(system.LoadGpsLog().empty());
    // A "GPSL" head that does not fit on the card is no log.
    const uint32_t last = static_cast<uint32_t>((140 * kMiB - geometry.directory) / CARD_CLUSTER_BYTES + 1);
    ASSERT_TRUE(WriteDirEntry(image, geometry, 1, DirEntry("GPSLOG", "BIN", ATTR_ARCHIVE, last, 512)));
    ASSERT_TRUE(WriteAt(image, geometry.ClusterAddress(last), std::vector<uint8_t>{'G', 'P', 'S', 'L'}));
    // The card was opened before the new entry was written, so the directory has to be loaded
    // again for the log to be seen.
    ASSERT_EQ(system.LoadFileEntry(), 0);
    EXPECT_TRUE(system.LoadGpsLog().empty());
}

TEST(GpsLogTable, HeadsThatAreNoLog) {
    std::vector<uint8_t> head(GPS_LOG_HEAD_BYTES, 0);
    EXPECT_TRUE(ParseGpsLogTable(head, 0).empty()) << "no GPSL";
    std::memcpy(head.data(), "GPSL", 4);
    // One pair at byte 32: offset 10 and length 32, so the record ends 42 bytes behind the head.
    StoreLe32(head.data() + 32, 10);
    StoreLe32(head.data() + 36, 32);
    // A limit of 0 means that none is applied.
    EXPECT_EQ(ParseGpsLogTable(head, 0).size(), 1u);
    EXPECT_TRUE(ParseGpsLogTable(head, GPS_LOG_HEAD_BYTES + 41).empty()) << "ends past the limit";
    // A record may end exactly at the limit: 42 is accepted where 41 was one byte too few.
    EXPECT_EQ(ParseGpsLogTable(head, GPS_LOG_HEAD_BYTES + 42).size(), 1u);
    EXPECT_TRUE(ParseGpsLogTable(std::span(head).first(GPS_LOG_HEAD_BYTES - 1), 0).empty()) << "cut head";
}

}  // namespace
}  // namespace qlx
