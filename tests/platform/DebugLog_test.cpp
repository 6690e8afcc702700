// The debug logger: the 512-byte line, the console copy, the trace prefix and
// the user-only log file in the state folder.

#include "platform/DebugLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/TempDir.h"

namespace qlx {
namespace {

// Checks what the process-wide logger puts on stderr and into its file. Most tests capture stderr
// around a print, close the log and then read the file back through this helper. Because the
// logger is a single shared instance, the fixture puts its switches back to a known state before
// each test. The later tests steer the state folder through environment variables and check the
// permission bits of what was created.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at the entry itself and does not follow a link. The mask drops the file type and
// keeps the permission bits, so 0100600 becomes 0600.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class DebugLogTest : public ::testing::Test {
protected:
    // A file left open or a switch changed by an earlier test would carry over, so everything is
    // set again: console and trace on, file off.
    void SetUp() override {
        log.Close();
        log.SetConsoleEnabled(true);
        log.SetTraceEnabled(true);
        log.SetFileEnabled(false);
    }
    // Runs while dir still exists, so the log lets go of its file before the fixture's members are
    // destroyed.
    void TearDown() override {
        log.Close();
        log.SetFileEnabled(false);
    }

    DebugLog& log = DebugLog::Instance();
    fixtures::TempDir dir;
};

TEST_F(DebugLogTest, LineIsCutAt511Characters)
{
    // 511 characters and the terminator fill the 512 bytes exactly. A text of 512 therefore loses
    // one character and one of 2000 keeps its first 511; the console and the file are cut alike.
    const struct {
        std::size_t length;
        std::size_t written;
    } cases[] = {{0, 0}, {10, 10}, {510, 510}, {511, 511}, {512, 511}, {2000, 511}};
    const auto path = dir / "cut.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Reopening the same path empties it, so each case finds only its own text.
        ASSERT_TRUE(log.OpenAt(path));
        const std::string text(c.length, 'x');
        testing::internal::CaptureStderr();
        DebugPrint("%s", text.c_str());
        const std::string console = testing::internal::GetCapturedStderr();
        log.Close();
        EXPECT_EQ(console, std::string(c.written, 'x'));
        EXPECT_EQ(ReadFile(path), std::string(c.written, 'x'));
    }
}

TEST_F(DebugLogTest, FormatsLikePrintf)
{
    testing::internal::CaptureStderr();
    DebugPrint("MediaPlayCtrl::LoadFile - %s is Old RM AVI Header Format \n", "a.avi");
    // %5.2f pads 2.5 to five places, which is the blank before 2.50 in the expected text.
    DebugPrint("%d|%5.2f|%x\n", -7, 2.5, 255u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MediaPlayCtrl::LoadFile - a.avi is Old RM AVI Header Format \n-7| 2.50|ff\n");
}

TEST_F(DebugLogTest, ConsoleCopyCanBeSwitchedOff)
{
    const auto path = dir / "quiet.txt";
    ASSERT_TRUE(log.OpenAt(path));
    // The two outputs are switched separately: with the console off the open file still gets the
    // line.
    log.SetConsoleEnabled(false);
    testing::internal::CaptureStderr();
    DebugPrint("to the file only\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    log.Close();
    EXPECT_EQ(ReadFile(path), "to the file only\n");
}

TEST_F(DebugLogTest, TraceCarriesFileAndLine)
{
    testing::internal::CaptureStderr();
    // Gives the number of the KV_TRACE line, so the two lines must stay next to each other. The
    // expected prefix has the bare file name, without its folders.
    const int line = __LINE__ + 1;
    KV_TRACE("QDiskSystem::Init() - Load MBR failed %d\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DebugLog_test.cpp:" + std::to_string(line) + ": QDiskSystem::Init() - Load MBR failed 3\n");

    log.SetTraceEnabled(false);
    testing::internal::CaptureStderr();
    KV_TRACE("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DebugLogTest, TraceNeverReachesTheFile)
{
    const auto path = dir / "trace.txt";
    ASSERT_TRUE(log.OpenAt(path));
    testing::internal::CaptureStderr();
    KV_TRACE("trace only\n");
    // Ends the capture and drops the text; only the file matters in this test.
    testing::internal::GetCapturedStderr();
    log.Close();
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(DebugLogTest, NoFileUnlessEnabled)
{
    // This program runs no other thread, so it may change its environment.
    ASSERT_EQ(::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1), 0);
    // Asking for the folder only works out its path. The last check shows that neither this call
    // nor the refused Open created it.
    const auto folder = DebugLog::StateFolder();
    EXPECT_FALSE(log.Open());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(DebugLogTest, FileInTheStateFolderIsUserOnly)
{
    const auto state = dir / "state";
    // Set before StateFolder and Open, which take the folder from it. TearDown does not restore
    // the environment, so each test that depends on these variables sets them itself.
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    const auto folder = DebugLog::StateFolder();
    EXPECT_EQ(folder, state / kStateFolderName);

    log.SetFileEnabled(true);
    ASSERT_TRUE(log.Open());
    EXPECT_TRUE(log.Open());  // once per process: the open file is kept
    testing::internal::CaptureStderr();
    DebugPrint("line %d\n", 1);
    testing::internal::GetCapturedStderr();
    log.Close();

    const auto file = folder / kDebugLogName;
    EXPECT_EQ(ReadFile(file), "line 1\n");
    // The owner may read and write the file; the folder also needs the execute bit to be entered,
    // hence 0700.
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST_F(DebugLogTest, StateFolderFallsBackToHome)
{
    ASSERT_EQ(::unsetenv("XDG_STATE_HOME"), 0);
    // Without XDG_STATE_HOME the folder is built below HOME, as .local/state plus the program's
    // own folder name.
    ASSERT_EQ(::setenv("HOME", dir.path().c_str(), 1), 0);
    EXPECT_EQ(DebugLog::StateFolder(), dir / ".local" / "state" / kStateFolderName);
    // A relative value is not a state folder (the base directory rules ignore it).
    ASSERT_EQ(::setenv("XDG_STATE_HOME", "relative", 1), 0);
    EXPECT_EQ(DebugLog::StateFolder(), dir / ".local" / "state" / kStateFolderName);
}

TEST_F(DebugLogTest, ExistingFileIsTruncatedAndMadeUserOnly)
{
    const auto path = dir / "old.txt";
    std::ofstream(path) << "left from the last run\n";
    // Sets the starting mode whatever the umask is. The mode given when opening a file applies
    // only to a new one, so an existing file has to be tightened separately.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(log.OpenAt(path));
    log.Close();
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(DebugLogTest, RefusesASymbolicLink)
{
    const auto target = dir / "elsewhere.txt";
    std::ofstream(target) << "keep me\n";
    const auto link = dir / "debug.txt";
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(log.OpenAt(link));
    EXPECT_FALSE(log.IsOpen());
    // The target keeps its text, so the refusal comes before anything is truncated through the
    // link.
    EXPECT_EQ(ReadFile(target), "keep me\n");
}

TEST_F(DebugLogTest, RefusesAFolder)
{
    // A path that names a folder is refused and leaves the log closed.
    EXPECT_FALSE(log.OpenAt(dir.path()));
    EXPECT_FALSE(log.IsOpen());
}

}  // namespace
}  // namespace qlx
