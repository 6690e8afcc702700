// The program copy the formatter puts back on a card: a private folder that goes
// on every path, and mcopy run without a shell.

#include "formats/card/ProgramCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures/Command.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"

namespace qlx {
namespace {

using namespace cardtest;

// Points the temporary folder at a test folder for the test's life.
class TempFolder {
public:
    // m_dir is built before this body runs, so its path exists when TMPDIR is set. The variable
    // counts for the whole process, and the destructor removes it again.
    TempFolder() { ::setenv("TMPDIR", m_dir.path().c_str(), 1); }
    ~TempFolder() { ::unsetenv("TMPDIR"); }
    bool Empty() const { return fs::is_empty(m_dir.path()); }

private:
    fixtures::TempDir m_dir;
};

TEST(ProgramCopyFolder, GoesWithTheCopy) {
    const TempFolder temp;
    {
        // The inner block ends the copy's life: its destructor must remove the private folder,
        // which the check after the brace sees as an empty temporary folder.
        const auto copy = ProgramCopy::Make();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Name(), fs::read_symlink("/proc/self/exe").filename().string());
        EXPECT_EQ(fs::file_size(copy->File()), fs::file_size("/proc/self/exe"));
        EXPECT_FALSE(temp.Empty());
    }
    EXPECT_TRUE(temp.Empty());
    EXPECT_FALSE(ProgramCopy::MakeFrom("/nonexistent/program", "x"));
    EXPECT_TRUE(temp.Empty()) << "a failed copy leaves nothing";
}

TEST(ProgramCopyFolder, MtoolsTakesNamesAsTheyStand) {
    if (!fixtures::HaveProgram("mcopy") || !fixtures::HaveProgram("mdir")) {
        GTEST_SKIP() << "mtools missing";
    }
    const TempFolder temp;
    fixtures::TempDir dir;
    const fs::path image = dir / "partition1.img";
    ASSERT_TRUE(MakeSparse(image, 120 * kMiB));
    ASSERT_TRUE(WriteAt(image, 0, BuildPartitionTemplate()));
    const fs::path program = dir / "program";
    ASSERT_TRUE(MakeSparse(program, 4096));
    // A shell would split this name at the semicolon and run touch, leaving a file in the working
    // directory. Passed as one argument, it has to appear whole in the listing.
    const std::string name = "viewer; touch injected";
    const auto copy = ProgramCopy::MakeFrom(program, name);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->PutOnCard(image));
    const auto listing = fixtures::RunCommand({"mdir", "-i", image.string(), "::"});
    EXPECT_NE(listing.text().find(name), std::string::npos) << listing.text();
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(copy->PutOnCard(dir / "absent.img"));
}

// The card tools live in sbin, which a user's PATH lacks.
TEST(RunProgramPath, SbinIsSearchedAfterPath) {
    const char* saved = std::getenv("PATH");
    const std::string path = saved != nullptr ? saved : "";
    ::setenv("PATH", "/usr/bin:/bin", 1);
    const std::string found = FindProgram("fsck.fat");
    // RunProgram gives -1 when the program is not found. The program's own result need not be 0
    // for --help, so the test compares just whether the result is negative with whether
    // FindProgram found a path.
    EXPECT_EQ(RunProgram({"fsck.fat", "--help"}) >= 0, !found.empty());
    EXPECT_EQ(FindProgram("ls"), "/usr/bin/ls");
    EXPECT_EQ(FindProgram("./x y"), "./x y") << "a path is taken as it is";
    EXPECT_EQ(FindProgram("no-such-tool-here"), "");
    EXPECT_EQ(RunProgram({"no-such-tool-here"}), -1);
    ::setenv("PATH", path.c_str(), 1);
    // The skip waits until PATH is restored, since GTEST_SKIP returns from the test.
    if (found.empty()) {
        GTEST_SKIP() << "dosfstools missing";
    }
    EXPECT_TRUE(found == "/usr/sbin/fsck.fat" || found == "/sbin/fsck.fat") << found;
}

}  // namespace
}  // namespace qlx
