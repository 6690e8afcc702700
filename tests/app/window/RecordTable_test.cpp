// Recording table: groups, the play clock, row marks and the source's totals,
// under UTC and a zone with daylight saving.

#include "app/window/RecordTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace qlx::ui {
namespace {

// By default a clip starts at 08:00:00 on 1 June and runs 1800 frames at 30 per second, which is
// 60 s. Tests change just the fields they are about.
struct Clip {
    int hour = 8, minute = 0, second = 0;
    uint32_t frames = 60 * 30;
    uint8_t rate = 30;
    uint8_t lock = 0;
    uint8_t repairable = 0;
    uint16_t group = 0;
    uint16_t size = 10;
    int day = 1, month = 6;
};

// Builds a file entry whose header holds the clip's values. The repairable flag goes into the
// header field noFrames, while the frame count is a field of its own.
RMFileInfo Info(const Clip& c) {
    RMFileInfo info;
    info.header.startTime = {24, static_cast<uint8_t>(c.month), static_cast<uint8_t>(c.day),
                             static_cast<uint8_t>(c.hour), static_cast<uint8_t>(c.minute),
                             static_cast<uint8_t>(c.second)};
    info.header.frameCount = c.frames;
    info.header.frameRate = c.rate;
    info.header.lockFlags = c.lock;
    info.header.noFrames = c.repairable;
    info.header.group = c.group;
    info.header.sizeMiB = c.size;
    return info;
}

// Sets the process's time zone for one block and puts the former one back at its end.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        // Copied into a string, because the pointer from getenv may no longer hold once setenv has
        // changed the variable.
        m_old = old ? old : "";
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

// A list of clips with the expected result for each entry and for the whole source.
struct GroupCase {
    const char* name;
    std::vector<Clip> clips;
    std::vector<int32_t> groups;      // GroupNo per entry
    // In the cases below this equals the entry's own index, even inside a group: two clips in
    // group 0 give 0 and 1.
    std::vector<int32_t> groupFirst;  // GroupFirst per entry
    std::vector<int64_t> playOffset;  // PlayStart - first StartTime per entry
    RowMark mark;
    std::string length;
    std::string size;
};

// The names at61, at62 and at63 give the start in seconds after clip a, which ends at 60. A start
// at 61 continues the group and one at 63 splits it.
std::vector<GroupCase> Cases() {
    Clip a;
    Clip at61 = a;
    at61.minute = 1;
    at61.second = 1;
    Clip at63 = at61;
    at63.second = 3;
    // 1785 / 30 = 59.5 s counts as 60 when the gap is measured, so a clip at 62 is 2 s away and
    // still continues. The play clock and the total use the whole 59 s: 59 + 60 = 119 s, or
    // 00:01:59. If the second clip has a fraction itself, its play start moves from 59 to 60.
    Clip half = a;
    half.frames = 1785;  // 59.5 s
    Clip at62 = a;
    at62.minute = 1;
    at62.second = 2;
    Clip at62half = at62;
    at62half.frames = 1785;
    // A locked clip stands alone: the third clip follows it by 1 s and still opens group 2. The
    // unmarked clip at the end does not clear the source's mark.
    Clip locked = at61;
    locked.lock = RM_LOCK_READONLY;
    Clip third = at61;
    third.minute = 2;
    third.second = 2;
    Clip repair = at61;
    repair.repairable = 1;
    Clip otherByte = at61;
    otherByte.group = 5;
    Clip noFrames = a;
    noFrames.frames = 0;
    Clip zeroRate = a;
    zeroRate.rate = 0;
    // Starts at 122, so the case that puts it before the clip at 61 is out of time order. There
    // the later entry decides the mark, and Repairable replaces Locked.
    Clip sysLocked = third;
    sysLocked.lock = RM_LOCK_SYSTEM;
    // Carries both flags in one entry, at 183 s; here Locked wins.
    Clip repairThenLock = third;
    repairThenLock.minute = 3;
    repairThenLock.second = 3;
    repairThenLock.lock = RM_LOCK_READONLY;
    repairThenLock.repairable = 1;
    return {
        {"gap 1 s continues", {a, at61}, {0, 0}, {0, 1}, {0, 60}, RowMark::None, "00:02:00", "20 MB"},
        {"gap 3 s splits", {a, at63}, {0, 1}, {0, 1}, {0, 63}, RowMark::None, "00:02:00", "20 MB"},
        {"fraction counts as a second", {half, at62}, {0, 0}, {0, 1}, {0, 59}, RowMark::None, "00:01:59", "20 MB"},
        {"own fraction adds a second", {half, at62half}, {0, 0}, {0, 1}, {0, 60}, RowMark::None, "00:01:58", "20 MB"},
        {"locked clip between", {a, locked, third}, {0, 1, 2}, {0, 1, 2}, {0, 61, 122}, RowMark::Locked, "00:03:00",
         "30 MB"},
        {"repairable starts a group", {a, repair}, {0, 1}, {0, 1}, {0, 61}, RowMark::Repairable, "00:02:00", "20 MB"},
        {"header byte 28 changes", {a, otherByte}, {0, 1}, {0, 1}, {0, 61}, RowMark::None, "00:02:00", "20 MB"},
        {"locked then repairable: repairable", {a, sysLocked, repair}, {0, 1, 2}, {0, 1, 2}, {0, 122, 61},
         RowMark::Repairable, "00:03:00", "30 MB"},
        {"locked wins within an entry", {a, repair, repairThenLock}, {0, 1, 2}, {0, 1, 2}, {0, 61, 183},
         RowMark::Locked, "00:03:00", "30 MB"},
        {"one frameless clip", {noFrames}, {0}, {0}, {0}, RowMark::None, "", ""},
        {"frameless clip beside one with frames", {a, noFrames}, {0, 0}, {0, 1}, {0, 60}, RowMark::None, "00:01:00",
         "10 MB"},
        {"rate 0 has no length", {zeroRate}, {0}, {0}, {0}, RowMark::None, "00:00:00", "1 MB"},
    };
}

// GoogleTest finds this by the argument's type and prints the case name instead of raw bytes.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

// Twelve cases in two zones make 24 tests. The expected values are differences between times on
// one June day, so they hold in both zones.
class RecordTableGroups : public ::testing::TestWithParam<std::tuple<GroupCase, const char*>> {};

TEST_P(RecordTableGroups, GroupsPlayClockAndTotals) {
    const auto& [c, zone] = GetParam();
    // Must be in force before the table is built, because the start times are read as local time.
    const ZoneScope tz(zone);
    std::vector<RMFileInfo> files;
    for (const Clip& clip : c.clips) files.push_back(Info(clip));
    const RecordTable table = BuildRecordTable(files);
    // Stops the test on a wrong count, since the loop indexes the expected lists by entry.
    ASSERT_EQ(table.entries.size(), c.clips.size());
    // Play starts are compared relative to the first clip, as the absolute values depend on the
    // zone.
    const int64_t base = table.entries[0].StartTime;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const RecTableEntry& e = table.entries[i];
        EXPECT_EQ(e.GroupNo, c.groups[i]) << i;
        EXPECT_EQ(e.GroupFirst, c.groupFirst[i]) << i;
        EXPECT_EQ(e.PlayStart - base, c.playOffset[i]) << i;
        if (e.FrameCount == 0) {
            // An entry without frames has no end time, and 0 marks that.
            EXPECT_EQ(e.EndTime, 0);
        }
    }
    EXPECT_EQ(table.mark, c.mark);
    EXPECT_EQ(table.lengthText, c.length);
    EXPECT_EQ(table.sizeText, c.size);
}

INSTANTIATE_TEST_SUITE_P(Zones, RecordTableGroups,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values("UTC0", "Europe/Berlin")),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so "gap 1 s
                             // continues_Europe/Berlin" becomes gap_1_s_continues_Europe_Berlin.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                                std::get<1>(info.param);
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Across the spring change of Europe/Berlin 01:59:30 + 60 s is 03:00:30: the
// next clip at 03:00:31 follows in one group there and not under UTC.
TEST(RecordTable, DaylightSavingFollowsTheZone) {
    Clip before;
    before.month = 3;
    before.day = 31;
    before.hour = 1;
    before.minute = 59;
    before.second = 30;
    Clip after = before;
    after.hour = 3;
    after.minute = 0;
    after.second = 31;
    const std::vector<RMFileInfo> files{Info(before), Info(after)};
    {
        const ZoneScope tz("Europe/Berlin");
        const RecordTable table = BuildRecordTable(files);
        // The clocks skip an hour between the two starts, so 01:59:30 to 03:00:31 is 61 s, and 1 s
        // remains after the first clip's 60 s.
        EXPECT_EQ(table.entries[1].StartTime - table.entries[0].StartTime, 61);
        EXPECT_EQ(table.entries[1].GroupNo, 0);
    }
    {
        const ZoneScope tz("UTC0");
        // Under UTC the same clock times are 3661 s apart. That leaves a gap of 3601 s, and a new
        // group begins.
        EXPECT_EQ(BuildRecordTable(files).entries[1].GroupNo, 1);
    }
}

// An empty source gives an empty length text, not "00:00:00" as the clip with rate 0 does.
TEST(RecordTable, EmptySourceGivesNoEntries) {
    const RecordTable table = BuildRecordTable({});
    EXPECT_TRUE(table.entries.empty());
    EXPECT_EQ(table.lengthText, "");
}

// One clip begins every minute and lasts 60 s, so there is no gap and all 200 stay in group 0.
TEST(RecordTable, LongTotalsAndLargeSizes) {
    const ZoneScope tz("UTC0");
    std::vector<RMFileInfo> files;
    for (int i = 0; i < 200; ++i) {
        Clip c;
        c.hour = i / 60;
        c.minute = i % 60;
        c.size = 400;
        files.push_back(Info(c));
    }
    const RecordTable table = BuildRecordTable(files);
    EXPECT_EQ(table.entries.back().GroupFirst, 199);
    EXPECT_EQ(table.entries.back().GroupNo, 0);
    // 200 x 60 s = 12000 s, which is 3 h 20 min.
    EXPECT_EQ(table.lengthText, "03:20:00");
    // 200 x 400 = 80000, more than the 65535 that a clip's own 16-bit size can hold, so the sum
    // needs a wider type.
    EXPECT_EQ(table.sizeText, "80000 MB");
}

}  // namespace
}  // namespace qlx::ui
