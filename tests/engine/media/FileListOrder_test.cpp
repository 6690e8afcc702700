// The order of a loaded list (time, then groups), what names a folder, and the
// first coded picture of an H.264 buffer.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/CodedPictureNal.h"
#include "engine/media/FileListOrder.h"
#include "engine/media/MediaPaths.h"
#include "fixtures/TempDir.h"

namespace qlx {
namespace {

// Covers three independent functions: one sorts a file list in place, one tells a folder path from
// a file path, one searches a byte buffer for a coded slice. The list entries differ only in name,
// group and the minute and second of their start time, so nothing else can decide the order. The
// path checks need real files and folders on disk, while the buffer checks work on literal bytes.
RMFileInfo Entry(const std::string& name, uint8_t minute, uint8_t second, uint16_t group) {
    RMFileInfo entry;
    entry.header.startTime = RecorderTimeStamp{24, 5, 17, 12, minute, second};
    entry.header.group = group;
    entry.file.path = name;
    return entry;
}

// Reduces a sorted list to its paths, so a failed comparison prints the order itself.
std::vector<std::string> Names(const std::vector<RMFileInfo>& list) {
    std::vector<std::string> names;
    for (const RMFileInfo& entry : list) {
        names.push_back(entry.file.path.string());
    }
    return names;
}

struct OrderCase {
    const char* name;
    std::vector<RMFileInfo> list;
    std::vector<std::string> expected;
};

class FileListOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(FileListOrder, SortsByTimeThenGroups) {
    // The parameter is const and the sort works in place, so it needs a copy.
    std::vector<RMFileInfo> list = GetParam().list;
    SortAndGroupFileList(list);
    EXPECT_EQ(Names(list), GetParam().expected);
}

// A group stands where its earliest entry falls, not where its number would put it. By time alone
// the second case runs g1-a, g3-a, g2-a, g1-b, g2-b, g1-c; gathering each group at its first entry
// gives g1, g3, g2.
INSTANTIATE_TEST_SUITE_P(
    Lists, FileListOrder,
    testing::Values(
        OrderCase{"files_in_time_order",
                  {Entry("c", 0, 40, 0), Entry("a", 0, 0, 0), Entry("b", 0, 20, 0)},
                  {"a", "b", "c"}},
        OrderCase{"interleaved_groups_come_out_grouped",
                  {Entry("g2-b", 3, 0, 2), Entry("g1-a", 0, 0, 1), Entry("g2-a", 1, 0, 2), Entry("g1-b", 2, 0, 1),
                   Entry("g3-a", 0, 30, 3), Entry("g1-c", 4, 0, 1)},
                  {"g1-a", "g1-b", "g1-c", "g3-a", "g2-a", "g2-b"}},
        OrderCase{"equal_times_keep_their_order",
                  {Entry("x", 1, 0, 0), Entry("y", 1, 0, 0), Entry("w", 0, 0, 0)},
                  {"w", "x", "y"}},
        OrderCase{"empty", {}, {}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(IsFolderPath, AsksTheFileSystemThenTheText) {
    const fixtures::TempDir dir;
    std::filesystem::create_directory(dir / "clips.d");
    // The temporary stream closes at the end of the statement, so the file exists before the first
    // check.
    std::ofstream(dir / "clip.avi") << "x";
    std::ofstream(dir / "noext") << "x";
    struct Case {
        std::filesystem::path path;
        bool folder;
    };
    // The first four paths exist and are judged by what they are on disk. The others are judged by
    // their text, which for the two relative ones requires that the working directory holds
    // nothing of that name.
    const Case cases[] = {
        {dir.path(), true},
        {dir / "clips.d", true},          // a folder with a dot in its name
        {dir / "clip.avi", false},
        {dir / "noext", false},           // an existing file without extension
        {dir / "missing" / "sub", true},  // missing: the last part has no extension
        {dir / "missing.avi", false},
        {dir / "missing.", false},        // a last character "." is no folder
        {"relative", true},               // neither separator nor "."
        {"x\\y", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFolderPath(c.path), c.folder) << c.path;
    }
}

TEST(FindCodedPictureNal, FindsTheFirstCodedSlice) {
    struct Case {
        std::vector<uint8_t> bytes;
        int type;  // -1: none
        size_t offset;
    };
    // The offset is that of the NAL header byte behind the start code. In the first row the
    // headers 0x67 and 0x68 (types 7 and 8) are passed over, and 0x65 at byte 16 gives 0x65 & 0x1F
    // = 5.
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88, 0x80, 0, 0}, 5, 16},
        {{0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 0}, 1, 4},
        {{0, 0, 0, 1, 0x05, 0x9A, 0, 0, 0, 0}, -1, 0},        // IDR with nal_ref_idc 0
        {{0, 0, 0, 1, 0xC1, 0, 0, 0, 1, 0x21, 0, 0, 0, 0}, 1, 9},  // forbidden bit passed over
        {{0, 0, 1, 0x65, 0x88, 0, 0, 0, 0}, -1, 0},          // 3-byte start codes are not looked at
        {{0, 0, 0, 1, 0x65}, -1, 0},                         // too short to read
    };
    for (const Case& c : cases) {
        const auto nal = FindCodedPictureNal(c.bytes.data(), c.bytes.size());
        if (c.type < 0) {
            EXPECT_FALSE(nal);
        } else {
            ASSERT_TRUE(nal);
            EXPECT_EQ(nal->nalUnitType, c.type);
            EXPECT_EQ(nal->offset, c.offset);
        }
    }
    // The size is large enough to search, so only the null pointer can cause the refusal.
    EXPECT_FALSE(FindCodedPictureNal(nullptr, 100));
}

}  // namespace
}  // namespace qlx
