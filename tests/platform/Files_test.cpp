// File attributes, folder listings, temporary folders and the program's path.

#include "platform/FileAttributes.h"
#include "platform/FolderListing.h"
#include "platform/ProgramPath.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/Command.h"
#include "fixtures/TempDir.h"

namespace qlx {
namespace {

// Builds small folders of files and checks what the platform helpers report about them. The
// listing tests compare names in the order returned. The attribute tests cover both sources of the
// flags: permission bits and file name on an ordinary file system, and the stored attribute byte
// on a FAT volume, for which an image is made, mounted and read again. The rest covers temporary
// folders and the path of the running program.
void WriteFile(const std::filesystem::path& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'a');
}

// Keeps the order of the entries, so comparing names also checks how the listing is sorted.
std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.path.filename().native());
    }
    return names;
}

TEST(FolderListing, MatchesTheExtensionInAnyCase)
{
    fixtures::TempDir dir;
    WriteFile(dir / "b.avi", 3);
    WriteFile(dir / "A.AVI", 5);
    WriteFile(dir / "c.Avi", 1);
    WriteFile(dir / "d.avi.bak", 1);
    WriteFile(dir / "avi", 1);
    WriteFile(dir / "e.mov", 1);
    std::filesystem::create_directory(dir / "folder.avi");
    // Left out are d.avi.bak, whose extension is .bak, avi, which has no dot, and folder.avi,
    // which matches by name but is a folder.
    const auto entries = ListFolder(dir.path(), ".avi");
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A.AVI", "b.avi", "c.Avi"}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].path, dir / "A.AVI");
    EXPECT_EQ(Names(ListFolder(dir.path(), ".MOV")), (std::vector<std::string>{"e.mov"}));
    // An empty extension takes every file: the six written above, still without the folder.
    EXPECT_EQ(ListFolder(dir.path(), "").size(), 6u);
    // A missing folder gives an empty list, so a caller cannot tell it from a folder without
    // matches.
    EXPECT_TRUE(ListFolder(dir / "missing", ".avi").empty());
    EXPECT_TRUE(HasExtension("/x/PICT0001.AVI", ".avi"));
    EXPECT_FALSE(HasExtension("/x/PICT0001.AV", ".avi"));
}

TEST(FileAttributes, DerivedOnOrdinaryFileSystems)
{
    fixtures::TempDir dir;
    const auto file = dir / "clip.avi";
    WriteFile(file, 1);
    // The values below are derived from the mode and the name, which holds only off FAT. Stop here
    // if the temporary folder lies on such a volume.
    ASSERT_FALSE(IsOnFatVolume(file));
    EXPECT_EQ(ReadFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE);

    ASSERT_TRUE(WriteFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReadFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Read-only removes the write bit for owner, group and others alike.
    EXPECT_EQ(info.st_mode & 0222, 0u);

    ASSERT_TRUE(WriteFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ReadFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner's write bit is required to come back; the test leaves the other two open.
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);

    WriteFile(dir / ".settings", 1);
    // A name starting with a dot reads as hidden.
    EXPECT_EQ(ReadFileAttributes(dir / ".settings"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(ReadFileAttributes(dir.path()), FILE_ATTRIBUTE_DIRECTORY);
    // A missing file gives no value, which differs from a file without attributes.
    EXPECT_EQ(ReadFileAttributes(dir / "missing"), std::nullopt);
    EXPECT_FALSE(WriteFileAttributes(dir / "missing", 0));
}

// Runs a command as given; true when it exits with 0.
bool RunOk(const std::vector<std::string>& argv) {
    return fixtures::RunCommand(argv).ok();
}

// The order matters: the image is formatted and filled before it is mounted, changed through the
// mount, and unmounted before mtools reads it again.
TEST(FileAttributes, FatAttributeByteOnAVfatVolume)
{
    if (::geteuid() != 0 || !fixtures::HaveProgram("mkfs.fat") || !fixtures::HaveProgram("mount")) {
        GTEST_SKIP() << "needs root, mkfs.fat and mount to mount a vfat image";
    }
    fixtures::TempDir dir;
    const auto image = dir / "card.img";
    const auto mountPoint = dir / "mnt";
    std::filesystem::create_directory(mountPoint);
    ASSERT_TRUE(RunOk({"truncate", "-s", "8M", image.native()}));
    ASSERT_TRUE(RunOk({"mkfs.fat", image.native()}));
    // mtools sets the attributes the recorder leaves: read-only and system on one clip.
    WriteFile(dir / "src.avi", 4);
    // With -i mtools works on the image file directly, and :: stands for its root folder, so no
    // mount is needed yet.
    ASSERT_TRUE(RunOk({"mcopy", "-i", image.native(), (dir / "src.avi").native(), "::PICT0001.AVI"}));
    ASSERT_TRUE(RunOk({"mcopy", "-i", image.native(), (dir / "src.avi").native(), "::PICT0002.AVI"}));
    ASSERT_TRUE(RunOk({"mattrib", "-i", image.native(), "+r", "+s", "::PICT0002.AVI"}));
    // Even root may lack loop devices, in a container for instance, so a failed mount skips the
    // test.
    if (!RunOk({"mount", "-o", "loop", image.native(), mountPoint.native()})) {
        GTEST_SKIP() << "this machine cannot loop-mount an image";
    }
    const auto plain = mountPoint / "PICT0001.AVI";
    const auto locked = mountPoint / "PICT0002.AVI";
    EXPECT_TRUE(IsOnFatVolume(plain));
    EXPECT_EQ(ReadFileAttributes(plain), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(ReadFileAttributes(locked),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    // The given set replaces the old one: writing archive alone clears both read-only and system.
    EXPECT_TRUE(WriteFileAttributes(locked, FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ReadFileAttributes(locked), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(WriteFileAttributes(plain, FILE_ATTRIBUTE_HIDDEN));
    // Unmounting writes out what the kernel still holds, so the image is complete for the check
    // below.
    EXPECT_TRUE(RunOk({"umount", mountPoint.native()}));
    // mtools reads back what the kernel wrote.
    const auto listing = fixtures::RunCommand({"mattrib", "-i", image.native(), "::PICT0001.AVI"});
    ASSERT_TRUE(listing.ok());
    // PICT0001.AVI contains no H, so the file name cannot satisfy the search by itself.
    EXPECT_NE(listing.text().find("H"), std::string::npos) << listing.text();
}

TEST(TempFolder, MakesPrivateFreshFolders)
{
    fixtures::TempDir parent;
    const auto a = MakeTempFolder("vmz", parent.path());
    // Same prefix and parent as before, yet the result must be a different folder.
    const auto b = MakeTempFolder("vmz", parent.path());
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->parent_path(), parent.path());
    // rfind with position 0 tests only the start of the name, so this means "begins with vmz".
    EXPECT_EQ(a->filename().native().rfind("vmz", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(a->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A prefix that would lead out of the parent is refused, and a missing parent is not created.
    EXPECT_FALSE(MakeTempFolder("../escape", parent.path()));
    EXPECT_FALSE(MakeTempFolder("x", parent / "missing"));
    EXPECT_TRUE(TemporaryFolder().is_absolute());
}

TEST(ProgramPath, IsThisTestProgram)
{
    const auto path = ProgramPath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    // This is the name of the built test executable, so renaming the build target means changing
    // it here too.
    EXPECT_EQ(path->filename(), "test_platform_Files_test");
    EXPECT_EQ(ProgramFolder(), path->parent_path());
}

}  // namespace
}  // namespace qlx
