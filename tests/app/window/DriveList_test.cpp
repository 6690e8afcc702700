/*
 * Checks drive discovery on input the test makes itself: mount lines as text, a fake sysfs tree
 * and an environment variable. Mount lines are filtered by a predicate on the major:minor number,
 * and IsRemovableBlockDevice answers that same kind of question from the tree. Extra drives are
 * parsed alone first, then looked for at the end of the full list.
 */
#include "app/window/DriveList.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qlx::ui {
namespace {

using qlx::fixtures::TempDir;

TEST(DriveList, MountsOfRemovableDevicesInOrder) {
    // The doubled backslash leaves \040 in the text, the octal escape mountinfo uses for a space.
    // The /DCIM line passes the predicate, so only its root field, which is not "/", can drop it.
    const std::string mountinfo =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 22 8:17 / /media/user/CARD rw,nosuid shared:20 - vfat /dev/sdb1 rw,fmask=0022\n"
        "41 22 179:1 / /media/user/SD\\040CARD rw shared:21 - exfat /dev/mmcblk0p1 rw\n"
        "42 22 8:17 /DCIM /mnt/bind rw shared:20 - vfat /dev/sdb1 rw\n"
        "43 22 0:50 / /proc rw - proc proc rw\n"
        "short line\n";
    const auto drives =
        ParseMountInfo(mountinfo, [](const std::string& mm) { return mm == "8:17" || mm == "179:1"; });
    ASSERT_EQ(drives.size(), 2u) << "a bind mount of a sub-folder is not a drive";
    EXPECT_EQ(drives[0].root, "/media/user/CARD");
    EXPECT_EQ(drives[0].device, "/dev/sdb1");
    EXPECT_EQ(drives[1].root, "/media/user/SD CARD");
}

TEST(DriveList, RemovableFlagOfTheDiskOrAnSdReader) {
    TempDir sys;
    // A USB disk with a partition, a fixed disk and an SD reader that says 0.
    const auto devices = sys / "devices";
    auto disk = [&](const std::string& name, const std::string& removable, const std::string& part,
                    const std::string& majorMinor) {
        const auto d = devices / name;
        std::filesystem::create_directories(d / part);
        std::ofstream(d / "removable") << removable << "\n";
        std::filesystem::create_directories(sys / "dev" / "block");
        // The link leads to the partition's folder, while "removable" lies one level up in the
        // disk's folder.
        std::filesystem::create_directory_symlink(d / part, sys / "dev" / "block" / majorMinor);
    };
    disk("sdb", "1", "sdb1", "8:17");
    disk("sda", "0", "sda2", "8:2");
    disk("mmcblk0", "0", "mmcblk0p1", "179:1");
    EXPECT_TRUE(IsRemovableBlockDevice("8:17", sys.path()));
    EXPECT_FALSE(IsRemovableBlockDevice("8:2", sys.path()));
    // The reader's flag is 0, so the flag alone does not decide.
    EXPECT_TRUE(IsRemovableBlockDevice("179:1", sys.path()));
    EXPECT_FALSE(IsRemovableBlockDevice("9:9", sys.path()));
}

TEST(DriveList, ExtraDrivesFromTheEnvironment) {
    TempDir a;
    TempDir b;
    // The missing folder and the empty item between the two colons are both skipped.
    const auto drives = ParseExtraDrives(a.path().string() + ":/no/such/folder::" + b.path().string());
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].root, a.path());
    EXPECT_EQ(drives[1].root, b.path());
    EXPECT_TRUE(drives[0].device.empty());
    setenv(kExtraDrivesVariable, a.path().c_str(), 1);
    const auto all = ListRemovableDrives();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().root, a.path()) << "extra drives come after the real ones";
    unsetenv(kExtraDrivesVariable);
}

}  // namespace
}  // namespace qlx::ui
