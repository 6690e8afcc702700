// The main window's file jobs on real folders: backup copies (plain and
// protected), deletes that take only what was chosen, KML files read back by
// gpsbabel, the job records of a selection and the password text check.

#include "app/window/FileJobs.h"

#include "engine/clip/KmlTestKit.h"
#include "fixtures/CommaLocale.h"
#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

// A movie-like file: "ftyp" at 4, then size bytes in all.
std::vector<uint8_t> Movie(std::size_t size, uint8_t fill) {
    std::vector<uint8_t> bytes(size, fill);
    // The literal is split because \x takes every hex digit that follows: joined, the f of "ftyp"
    // would become part of the escape. The copy takes 12 bytes and leaves out the terminator, so
    // size must be at least 12.
    const char head[] = "\0\0\0\x18" "ftypqt  ";
    std::copy(head, head + 12, bytes.begin());
    return bytes;
}

// A failed ASSERT returns from this helper only; the calling test runs on.
void Write(const fs::path& file, const std::vector<uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(fixtures::WriteFileBytes(file, bytes));
}

// A file that cannot be read gives an empty vector, so a missing copy shows up as a failed
// comparison with the expected bytes.
std::vector<uint8_t> Read(const fs::path& file) { return fixtures::ReadFileBytes(file).value_or(std::vector<uint8_t>{}); }

RecTableEntry Entry(int64_t start, uint8_t lock = 0, uint8_t header = 0) {
    RecTableEntry e;
    e.StartTime = start;
    e.LockFlags = lock;
    e.HdrByte16 = header;
    return e;
}

// Switch and step counter for one job. The callback captures this, so the object must outlive the
// job, and each job takes a new one because neither busy nor steps is ever reset. With stopAfter
// at -1 the comparison never matches, as steps counts up from 1.
struct Control {
    std::atomic<bool> busy{true};
    int steps = 0;
    int stopAfter = -1;
    FileJobControl Get() {
        return {busy, [this] {
                    if (++steps == stopAfter) busy = false;
                }};
    }
};

TEST(FileJobRecords, LockedRunsAllEntriesAndNames) {
    const int64_t may1 = 1367395750;  // 2013-05-01 08:09:10 UTC
    std::vector<RecTableEntry> table;
    for (int i = 0; i < 9; ++i) table.push_back(Entry(may1 + 60 * i, 0, static_cast<uint8_t>(10 + i)));
    // Either bit alone counts as locked, and so do both together. Entries 3 and 4 are neighbours
    // and form one run of two; entry 7 stands alone. The header bytes are 10 plus the index, so
    // the first run's group is 10 + 4 = 14.
    table[3].LockFlags = 0x02;
    table[4].LockFlags = 0x08;
    table[7].LockFlags = 0x0A;
    const auto runs = BuildJobRecords(table, RecordMode::LockedRuns, "/b/");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 3);
    EXPECT_EQ(runs[0].count, 2);
    EXPECT_EQ(runs[0].group, 14u) << "the header byte of the run's last entry";
    EXPECT_EQ(runs[1].first, 7);
    EXPECT_EQ(runs[1].count, 1);
    // The second argument says how many leading records are summed: 2 + 1 = 3 files for both runs,
    // 2 for the first alone.
    EXPECT_EQ(CountJobFiles(runs, 2), 3);
    EXPECT_EQ(CountJobFiles(runs, 1), 2);

    const auto all = BuildJobRecords(table, RecordMode::All, "/backup/");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, 0);
    EXPECT_EQ(all[0].count, 9);
    // The name is the first entry's start time in UTC, while the group comes from the last entry,
    // 10 + 8 = 18.
    EXPECT_EQ(all[0].outputName, fs::path("/backup/20130501_080910"));
    EXPECT_EQ(all[0].group, 18u);

    // Two runs that start in the same second keep apart.
    std::vector<RecTableEntry> same = {Entry(may1, 2), Entry(may1), Entry(may1, 2)};
    // The unlocked entry in the middle splits the locked ones into two runs. Both would get the
    // same name from their start time, and one output would then replace the other, so the second
    // gets "_2".
    const auto twins = BuildJobRecords(same, RecordMode::LockedRuns, "/b/");
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].outputName, fs::path("/b/20130501_080910"));
    EXPECT_EQ(twins[1].outputName, fs::path("/b/20130501_080910_2"));
    EXPECT_TRUE(BuildJobRecords({}, RecordMode::All, "/b/").empty());
}

TEST(FileJobPasswords, TextCheck) {
    // The empty text passes, so a caller that needs a password must test for that itself. The two
    // escaped bytes are one accented letter in UTF-8, which fails like the space, the tab and the
    // exclamation mark.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"ab9", true}, {"", true}, {"a-b.c@d_e", true}, {"a b", false}, {"\xc3\xa9", false},
                 {"a\tb", false}, {"pass!", false}};
    for (const auto& c : cases) EXPECT_EQ(CheckPasswordString(c.text), c.ok) << c.text;
}

class FileJobsOnDisk : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test sees another's files.
    TempDir root;
    fs::path Src(const char* name) const { return root / "src" / name; }
};

TEST_F(FileJobsOnDisk, BackupSortsByFolderProtectsAndStops) {
    const std::vector<fs::path> files = {Src("A/a1.MOV"), Src("A/a2.MOV"), Src("B/b1.MOV")};
    // Sizes 4000 to 4002 and fill bytes 1 to 3 make each file different, so a copy that landed
    // under the wrong name would not compare equal.
    for (std::size_t i = 0; i < files.size(); ++i) Write(files[i], Movie(4000 + i, static_cast<uint8_t>(i + 1)));
    const fs::path backup = root / "backup";
    fs::create_directories(backup);
    Control plain;
    // The third and fourth values are the first file index and the count: this one record covers
    // files 0 to 2.
    const std::vector<JobEntry> all = {JobEntry{0, 0, 0, 3, {}, {}}};
    const FileJobResult copied = BackupCopy(all, files, backup, std::nullopt, plain.Get());
    EXPECT_EQ(copied.done, 3);
    EXPECT_EQ(copied.failed, 0);
    EXPECT_EQ(plain.steps, 3);
    EXPECT_EQ(Read(backup / "A/a1.MOV"), Read(files[0]));
    EXPECT_EQ(Read(backup / "A/a2.MOV"), Read(files[1]));
    EXPECT_EQ(Read(backup / "B/b1.MOV"), Read(files[2]));
    // The .part name is used while a copy is being written and must be gone once the copy is
    // complete.
    EXPECT_FALSE(fs::exists(backup / "A/a1.MOV.part"));

    // Protected: the original plus the 183-byte trailer, the head zeroed.
    KeyMaterial key;
    ASSERT_TRUE(key.Assign("ab9"));
    const fs::path locked = root / "locked";
    Control protect;
    // Unlike backup, this folder was not created beforehand; the job makes it.
    ASSERT_EQ(BackupCopy(all, files, locked, key, protect.Get()).done, 3);
    const auto original = Read(files[0]);
    const auto copy = Read(locked / "A/a1.MOV");
    ASSERT_EQ(copy.size(), original.size() + kProtectionTrailerSize);
    // The zeroed head is 160 bytes long. From there on the copy matches the original byte for byte
    // until the trailer starts.
    EXPECT_TRUE(std::all_of(copy.begin(), copy.begin() + 160, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(original.begin() + 160, original.end(), copy.begin() + 160));
    EXPECT_EQ(Read(files[0]), original) << "the original stays";
    // Zero means success. The file is restored in place, with its head back, from the protected
    // copy and the password.
    EXPECT_EQ(RestoreFileWithPassword(locked / "A/a1.MOV", "ab9"), 0);
    // The vector returned by Read lives until the end of the full expression, so its iterator
    // stays valid throughout the comparison.
    EXPECT_TRUE(std::equal(original.begin(), original.end(), Read(locked / "A/a1.MOV").begin()));

    // Stop after the first file.
    Control stop;
    // The callback clears busy on the first step, and the job sees that before it begins a2.MOV.
    stop.stopAfter = 1;
    const FileJobResult stopped = BackupCopy(all, files, root / "stop", std::nullopt, stop.Get());
    EXPECT_EQ(stopped.done, 1);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(fs::exists(root / "stop/A/a2.MOV"));

    // A backup onto its own source is refused.
    Control self;
    // With src as the target, A/a1.MOV maps to its own source path. The count is 1 and not 3
    // because the job ends at its first failure. The size check below shows that the source was
    // not truncated by being opened for writing.
    const FileJobResult onto = BackupCopy(all, files, root / "src", std::nullopt, self.Get());
    EXPECT_EQ(onto.failed, 1);
    EXPECT_EQ(onto.failureText, kIdsSaveFileError);
    EXPECT_EQ(Read(files[0]).size(), 4000u);
}

TEST_F(FileJobsOnDisk, AFullDiskLeavesTheSourceAndNoPartialCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path small = root / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs mount here";
    const std::vector<fs::path> files = {Src("A/big.MOV")};
    // 512 KiB cannot fit on the 64 KiB mount, so the copy runs out of space.
    Write(files[0], Movie(512 * 1024, 7));
    Control control;
    const FileJobResult result = BackupCopy({JobEntry{0, 0, 0, 1, {}, {}}}, files, small, std::nullopt, control.Get());
    // The checks up to the unmount are all EXPECT, which carry on after a failure; an ASSERT would
    // return early and leave the tmpfs mounted.
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.failureText, kIdsSaveFileError);
    EXPECT_FALSE(fs::exists(small / "A/big.MOV"));
    EXPECT_FALSE(fs::exists(small / "A/big.MOV.part"));
    EXPECT_EQ(Read(files[0]).size(), 512u * 1024u);
    ::umount(small.c_str());
}

TEST_F(FileJobsOnDisk, DeletesTakeOnlyWhatWasChosen) {
    // Folder A holds only recordings; B holds a photo besides; C a link to an outside file.
    const std::vector<fs::path> files = {Src("A/a1.MOV"), Src("A/a2.MOV"), Src("B/b1.MOV")};
    for (const auto& f : files) Write(f, Movie(300, 1));
    Write(Src("B/keep.JPG"), {1, 2, 3});
    const fs::path outside = root / "outside.MOV";
    Write(outside, Movie(300, 9));
    fs::create_directories(Src("C"));
    fs::create_symlink(outside, Src("C/link.MOV"));

    // A chosen link goes as a link.
    Control link;
    // The arguments are the records, the file list they index, the chosen files and the source
    // folders.
    ASSERT_EQ(DeleteRecordings({JobEntry{0, 0, 0, 1, {}, {}}}, {Src("C/link.MOV")}, {Src("C/link.MOV")}, {Src("C")},
                               link.Get())
                  .done,
              1);
    EXPECT_FALSE(fs::is_symlink(Src("C/link.MOV")));
    EXPECT_EQ(Read(outside).size(), 300u) << "the link went, not what it points to";
    // The link was the only entry in C, so the folder may have gone with it; create_directories
    // works either way.
    fs::create_directories(Src("C"));
    fs::create_symlink(outside, Src("C/link.MOV"));

    Control a;
    const std::vector<fs::path> chosenA = {files[0], files[1]};
    const std::vector<fs::path> sources = {Src("A"), Src("B"), Src("C")};
    // The record covers indexes 0 and 1, so B/b1.MOV is in the file list but is not touched. What
    // was deleted also leaves the returned lists: no chosen file is left, and A drops out of the
    // sources.
    const FileJobResult deleted = DeleteRecordings({JobEntry{0, 0, 0, 2, {}, {}}}, files, chosenA, sources, a.Get());
    EXPECT_EQ(deleted.done, 2);
    EXPECT_FALSE(fs::exists(Src("A"))) << "the emptied folder goes";
    EXPECT_TRUE(deleted.remainingChosen.empty());
    EXPECT_EQ(deleted.remainingSources, (std::vector<fs::path>{Src("B"), Src("C")}));

    Control b;
    // The numbers are indexes into the folder list. B counts as done and leaves the sources
    // although its folder stays on disk for the photo; only its recording is deleted.
    const FileJobResult folders = DeleteCheckedFolders({Src("B"), Src("C")}, {0, 1}, b.Get());
    EXPECT_EQ(folders.done, 2);
    EXPECT_FALSE(fs::exists(Src("B/b1.MOV")));
    EXPECT_TRUE(fs::exists(Src("B/keep.JPG"))) << "a folder with other files stays";
    EXPECT_EQ(Read(outside).size(), 300u) << "a folder's walk does not follow a link";
    EXPECT_TRUE(folders.remainingSources.empty());

    // A file that is gone already fails the job.
    Control c;
    const FileJobResult missing = DeleteRecordings({JobEntry{0, 0, 0, 1, {}, {}}}, {Src("Z/none.MOV")},
                                                   {Src("Z/none.MOV")}, {Src("Z")}, c.Get());
    EXPECT_EQ(missing.failed, 1);
    EXPECT_EQ(missing.failureText, kIdsDeleteFailed);
}

TEST_F(FileJobsOnDisk, KmlOfTwoFixesAndOfNone) {
    const auto fix = [](double lat, double lon) {
        // Value initialisation zeroes every field, so an entry has no fix unless valid is set.
        _GpsValEntry e{};
        e.valid = 1;
        e.latitude = lat;
        e.longitude = lon;
        return e;
    };
    // Recording 0 gives one fix and one entry without, recording 1 one fix, and any other index
    // only an entry without a fix.
    const GpsFetch fetch = [&](int index) {
        if (index == 0) return std::vector<_GpsValEntry>{fix(35.6895, 139.6917), _GpsValEntry{}};
        if (index == 1) return std::vector<_GpsValEntry>{fix(35.7, 139.7)};
        return std::vector<_GpsValEntry>{_GpsValEntry{}};
    };
    // The first record joins recordings 0 and 1 into one file, the second takes recording 2. The
    // ".kml" ending is added by the export.
    const std::vector<JobEntry> records = {JobEntry{0, 0, 0, 2, root / "two", {}}, JobEntry{0, 0, 2, 1, root / "none", {}}};
    {
        // The inner block limits the locale to the export, so the reading and checking below run
        // without it.
        fixtures::CommaLocale comma;  // numbers keep their dot whatever the locale
        Control control;
        EXPECT_EQ(ExportKml(records, fetch, control.Get()).done, 2);
    }
    const auto bytes = Read(root / "two.kml");
    const std::string text(bytes.begin(), bytes.end());
    // KML puts longitude before latitude. The entry without a fix leaves no point behind, and both
    // recordings share one list.
    EXPECT_NE(text.find("<coordinates>\r\n139.691700,35.689500,30\r\n139.700000,35.700000,30\r\n</coordinates>"),
              std::string::npos);
    const auto none = Read(root / "none.kml");
    // A record without fixes still counts as done and gives a file with an empty list.
    EXPECT_NE(std::string(none.begin(), none.end()).find("<coordinates>\r\n</coordinates>"), std::string::npos);
    // The outside programs are optional: without them these checks are passed over and the test
    // still counts.
    if (fixtures::HaveProgram("gpsbabel")) {
        const auto points = cliptest::GpsbabelPoints(root / "two.kml");
        ASSERT_TRUE(points);
        ASSERT_EQ(points->size(), 2u);
        EXPECT_DOUBLE_EQ((*points)[0].latitude, 35.6895);
        EXPECT_DOUBLE_EQ((*points)[1].longitude, 139.7);
    }
    if (fixtures::HaveProgram("xmllint")) {
        EXPECT_TRUE(cliptest::XmllintAccepts(root / "none.kml"));
    }

    // A file that cannot be made fails the job.
    Control bad;
    // The export does not create missing parent folders, unlike the backup.
    const FileJobResult failed = ExportKml({JobEntry{0, 0, 0, 1, root / "no/such/folder/x", {}}}, fetch, bad.Get());
    EXPECT_EQ(failed.failed, 1);
    EXPECT_EQ(failed.failureText, kIdsSaveFileError);
}

}  // namespace
}  // namespace qlx::ui
