// The card locator over a fake kernel tree, raw access through CStoReader, and
// (as root) the exclusive open and the mount gate on a loop device.

#include "formats/card/CardLocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fixtures/Command.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/DiskSystem.h"
#include "formats/card/FakeKernel.h"
#include "formats/card/StoReader.h"

namespace qlx {
namespace {

using namespace cardtest;

// Checks how mount tables, folders, device nodes and image files are turned into drives, and what
// may then be read from or written to them. The disk tests fill a FakeKernel with disks,
// partitions, mounts and swaps and only then ask CardLocator::Instance() for the list or for one
// drive. The index of a resolved drive is what CStoReader and OpenDrive take afterwards. The
// locator is shared by the whole test process, so images registered by one test may still be there
// in the next, and tests filter them out or remove them.
TEST(MountInfo, ParsesDevicesAndUnescapesPoints) {
    // The doubled backslashes put the mount table's octal escapes into the text: \040 is a space
    // and \134 a backslash.
    const auto mounts = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw\n"
        "40 25 8:17 / /media/u/DR\\040DISK\\134x rw,nosuid - vfat /dev/sdb1 rw\n"
        "broken line\n"
        "41 25 zz / /x rw - tmpfs none rw\n");
    // Two of the four lines are dropped without ending the parse: one has too few fields, the
    // other has zz where major:minor belongs. The mount point is the fifth field, so the first row
    // gives /mnt/parent and not the root field /mnt1.
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].major, 98u);
    EXPECT_EQ(mounts[0].mount_point, "/mnt/parent");
    EXPECT_EQ(mounts[1].major, 8u);
    EXPECT_EQ(mounts[1].minor, 17u);
    EXPECT_EQ(mounts[1].mount_point, "/media/u/DR DISK\\x");
}

// The removable flag alone does not decide. mmcblk0 has flag 0 but is accepted for its type SD,
// while mmcblk1 with type MMC is not. sdb passes with no type given and sde with type 0, whereas
// the same kind of disk with type 5 is left out.
TEST(CardLocatorList, AcceptsRemovableDisksAndSdCardsOnly) {
    FakeKernel kernel;
    kernel.Disk("sdb", "1", "8:16", 7864320);
    kernel.Partition("sdb", "sdb1", 1, "8:17");
    kernel.Disk("mmcblk0", "0", "179:0", 15523840, "SD");
    kernel.Disk("mmcblk1", "0", "179:8", 30777344, "MMC");
    kernel.Disk("loop0", "0", "7:0", 2048);
    kernel.Disk("vda", "0", "254:0", 41943040);
    // Removable, but no cards: an optical drive, a floppy, a SCSI device that is
    // no direct-access disk.
    kernel.Disk("sr0", "1", "11:0", 2097152, "5");
    kernel.Disk("fd0", "1", "2:0", 2880);
    kernel.Disk("sdd", "1", "8:48", 2097152, "5");
    kernel.Disk("sde", "1", "8:64", 2097152, "0");
    const fs::path usb = kernel.Folder("media/DR DISK");
    const fs::path sd = kernel.Folder("media/CARD");
    // The row must hold the folder name in its escaped form, because a raw space would split the
    // mount point into two fields.
    kernel.Mounts("40 25 8:17 / " + std::string(kernel.Folder("media").string()) +
                  "/DR\\040DISK rw - vfat /dev/sdb1 rw\n"
                  "41 25 179:0 / " + sd.string() + " rw - vfat /dev/mmcblk0 rw\n"
                  "42 25 254:0 / / rw - ext4 /dev/vda rw\n");

    std::vector<std::string> disks;
    for (const CardDrive& drive : CardLocator::Instance().ListDrives()) {
        // Image drives registered by other tests in this process would otherwise turn up in the
        // comparison.
        if (!drive.image) {
            disks.push_back(drive.disk_name);
        }
    }
    std::sort(disks.begin(), disks.end());
    ASSERT_EQ(disks, (std::vector<std::string>{"mmcblk0", "sdb", "sde"}));

    // The folder leads to its mount row, the row's 8:17 to partition sdb1, and that to the disk
    // sdb. The drive therefore describes the whole disk, 7864320 sectors of 512 bytes, and keeps
    // the partition only as a number.
    const auto by_folder = CardLocator::Instance().Resolve(usb.string());
    ASSERT_TRUE(by_folder);
    EXPECT_EQ(by_folder->disk_name, "sdb");
    EXPECT_EQ(by_folder->partition, 1);
    EXPECT_EQ(by_folder->drive_text, usb.string());
    EXPECT_EQ(by_folder->size, 7864320ull * 512);
    EXPECT_EQ(by_folder->mounts, std::vector<std::string>{usb.string()});
    EXPECT_EQ(by_folder->device, fs::path("/dev/sdb"));

    fs::create_directories(sd / "DCIM");
    // DCIM is no mount point itself, so it has to be matched to the mount that contains it. That
    // row names 179:0, the disk and not a partition, which gives partition 0.
    const auto sd_card = CardLocator::Instance().Resolve((sd / "DCIM").string());
    ASSERT_TRUE(sd_card);
    EXPECT_EQ(sd_card->disk_name, "mmcblk0");
    EXPECT_EQ(sd_card->partition, 0) << "a superfloppy: the disk is the volume";
    // The same disk keeps its drive number.
    EXPECT_EQ(CardLocator::Instance().Resolve(sd.string())->index, sd_card->index);

    // A folder on the system disk is no card drive.
    EXPECT_FALSE(CardLocator::Instance().Resolve(kernel.Folder("home").string()));
}

TEST(CardLocatorImages, AnImageStandsForADrive) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    // The five odd bytes show that the size of an image is reported exactly and not rounded to
    // sectors.
    ASSERT_TRUE(MakeSparse(image, 3 * kMiB + 5));
    const auto drive = CardLocator::Instance().Resolve(image.string());
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->image);
    EXPECT_EQ(drive->size, 3 * kMiB + 5);
    // The path is compared in canonical form because the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(drive->drive_text, fs::canonical(image).string());
    const auto again = CardLocator::Instance().FindByIndex(drive->index);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->device, drive->device);

    CardLocator::Instance().AddImage(image);
    bool listed = false;
    for (const CardDrive& d : CardLocator::Instance().ListDrives()) {
        listed = listed || (d.image && d.index == drive->index);
    }
    EXPECT_TRUE(listed);
    CardLocator::Instance().RemoveImage(image);

    // The index was valid a moment ago, so an empty answer now means that FindByIndex looks at the
    // file again and does not just return what it remembered.
    ASSERT_EQ(::unlink(image.c_str()), 0);
    EXPECT_FALSE(CardLocator::Instance().FindByIndex(drive->index)) << "a drive that is gone";
    EXPECT_FALSE(CardLocator::Instance().FindByIndex(-1));
    EXPECT_FALSE(CardLocator::Instance().FindByIndex(1 << 20));
}

// One rule for the list and for Resolve: a removable disk that backs a system
// mount, swap or the volume of a system path is no drive.
TEST(CardLocatorList, DisksBackingTheSystemAreLeftOut) {
    // A real folder is needed here: the system path check works on the device number of the volume
    // the folder lives on, and that number is given to a fake partition below.
    fixtures::TempDir home;
    struct stat st {};
    ASSERT_EQ(::stat(home.path().c_str(), &st), 0);
    const std::string home_dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    struct Case {
        const char* what;
        std::string mounts;
        std::string swaps;
        bool holder;
        // When set, sdb1 gets the device number of the volume that really holds the home folder,
        // so the system path appears to lie on the card.
        bool home_on_card;
        bool listed;
    };
    const Case cases[] = {
        {"a card mounted as usual", "40 25 8:17 / /media/CARD rw - vfat /dev/sdb1 rw\n", "", false, false, true},
        {"root", "40 25 8:17 / / rw - ext4 /dev/sdb1 rw\n", "", false, false, false},
        {"/boot", "40 25 8:17 / /boot rw - vfat /dev/sdb1 rw\n", "", false, false, false},
        {"/home", "40 25 8:18 / /home rw - ext4 /dev/sdb2 rw\n", "", false, false, false},
        {"swap", "", "sdb2\tpartition\t1024\t0\t-2", false, false, false},
        {"root on a mapper over the card", "40 25 254:0 / / rw - ext4 /dev/dm-0 rw\n", "", true, false, false},
        {"the home folder's volume", "", "", false, true, false},
    };
    for (const Case& c : cases) {
        FakeKernel kernel;
        kernel.Disk("sdb", "1", "8:16", 7864320);
        // The /home row of the table names 8:18, the second partition: one partition in system use
        // is enough to leave out the whole disk.
        kernel.Partition("sdb", "sdb1", 1, c.home_on_card ? home_dev : "8:17", 1024);
        kernel.Partition("sdb", "sdb2", 2, "8:18", 1024);
        const fs::path dev = kernel.DevRoot();
        if (c.holder) {
            // The root mount of this case names 254:0, which is no partition of sdb. Only this
            // holder entry links it to the card.
            kernel.Holder("sdb", "sdb2", "dm-0", "254:0");
        }
        kernel.Mounts(c.mounts);
        // The table holds the bare name sdb2, since the device root differs for each fake kernel.
        // Joining puts the folder in front of the whole row. An empty row stays empty, or the join
        // would produce a swap entry that is just the folder.
        kernel.Swaps(c.swaps.empty() ? c.swaps : (dev / c.swaps).string());
        kernel.SystemPaths({home.path()});
        bool listed = false;
        for (const CardDrive& drive : CardLocator::Instance().ListDrives()) {
            listed = listed || drive.disk_name == "sdb";
        }
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(CardLocatorList, PartitionsAndModelOfADisk) {
    FakeKernel kernel;
    kernel.Disk("sdc", "1", "8:32", 4000000, "", "Card Reader");
    // Partition 2 is added before partition 1, so the order checked below must come from sorting
    // and not from the order of creation.
    kernel.Partition("sdc", "sdc2", 2, "8:34", 3000);
    kernel.Partition("sdc", "sdc1", 1, "8:33", 1000);
    const fs::path dev = kernel.DevRoot();
    const auto drives = CardLocator::Instance().ListDrives();
    const auto it = std::find_if(drives.begin(), drives.end(), [](const CardDrive& d) { return d.disk_name == "sdc"; });
    ASSERT_NE(it, drives.end());
    EXPECT_EQ(it->model, "Card Reader");
    ASSERT_EQ(it->partitions.size(), 2u);
    EXPECT_EQ(it->partitions[0].node, dev / "sdc1");
    // Sizes go in as 512-byte sectors and come out as bytes: 1000 sectors are 512000 bytes.
    EXPECT_EQ(it->partitions[0].size, 1000u * 512);
    EXPECT_EQ(it->partitions[1].number, 2);
}

TEST(CardLocatorImages, TheCardToolsTakeListedImagesOnly) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(MakeSparse(image, kMiB));
    // The image already counts as listed here although this test has not called AddImage. The
    // unlisted case therefore needs the RemoveImage that follows.
    EXPECT_TRUE(CardLocator::Instance().ResolveListed(image.string()));
    CardLocator::Instance().RemoveImage(image);
    EXPECT_TRUE(CardLocator::Instance().Resolve(image.string())) << "readers take any image";
    EXPECT_FALSE(CardLocator::Instance().ResolveListed(image.string()));

    // The card writer writes only to listed images.
    const fs::path card = dir / "recorder.img";
    // Exactly 2 GiB is refused by the card tools, so the extra MiB leaves the missing listing as
    // the one reason for the refusal below. The card starts with zone 4, which makes an unwanted
    // write of zone 1 visible.
    const auto g = LayOutCard(card, 2 * kGiB + kMiB, 4);
    ASSERT_TRUE(g);
    CardLocator::Instance().RemoveImage(card);
    CDiskSystem writer;
    EXPECT_EQ(writer.WriteTimeZone(card.string(), 1), -1);
    EXPECT_EQ(ReadSettings(card, *g).zone, 4);
    CardLocator::Instance().AddImage(card);
    EXPECT_EQ(writer.WriteTimeZone(card.string(), 1), 1);
    EXPECT_EQ(ReadSettings(card, *g).zone, 1);
    CardLocator::Instance().RemoveImage(card);

    // An image in use as swap is no drive.
    FakeKernel kernel;
    kernel.Swaps(image.string() + "\tfile\t1024\t0\t-2");
    // The image is put back on the list first, so that the refusal comes from the swap row and not
    // from the list.
    CardLocator::Instance().AddImage(image);
    EXPECT_FALSE(CardLocator::Instance().ResolveListed(image.string()));
    CardLocator::Instance().RemoveImage(image);
}

// Gives each test an image with known bytes and the drive index that belongs to it. If a step of
// SetUp fails, the test body does not run, so the tests can use index without checking it.
class RawAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeSparse(image, kSize));
        std::vector<uint8_t> pattern(kSize);
        for (size_t i = 0; i < pattern.size(); ++i) {
            // 512 * 7 is a multiple of 256, so without i / 512 the sectors would be identical and
            // a read from the wrong place would pass. With it, sector n starts with the byte n:
            // the first byte of sector 1 is (3584 + 1) mod 256 = 1.
            pattern[i] = static_cast<uint8_t>(i * 7 + i / 512);
        }
        ASSERT_TRUE(WriteAt(image, 0, pattern));
        const auto drive = CardLocator::Instance().Resolve(image.string());
        ASSERT_TRUE(drive);
        index = drive->index;
    }

    static constexpr uint64_t kSize = 4 * SECTOR_SIZE + 100;  // odd size: the last sector is short
    // Must stay above image, whose initializer uses it; members are initialized in the order of
    // declaration.
    fixtures::TempDir dir;
    fs::path image = dir / "raw.img";
    int index = -1;
};

// The rows share one reader and depend on their order: a refused seek must leave the descriptor
// where the last good one put it, which is why the failures after 512 all expect 512. A position
// has to be a multiple of the sector size and no larger than the card. 2148, the size itself,
// fails the first rule; 2048, the start of the short last sector, passes both.
TEST_F(RawAccess, SeekTable) {
    CStoReader reader;
    ASSERT_TRUE(reader.OpenDevice(index, GENERIC_READ));
    struct Case {
        int64_t position;
        bool ok;
        int64_t place;  // where the descriptor is afterwards
    };
    const Case cases[] = {
        {0, true, 0},   {512, true, 512},         {int64_t{kSize}, false, 512},  // unaligned size
        {1000, false, 512}, {int64_t{kSize} + 1, false, 512}, {-1, false, 512},   {2048, true, 2048},
    };
    for (const Case& c : cases) {
        int64_t moved = -7;
        EXPECT_EQ(reader.SeekDevice(c.position, FILE_BEGIN, &moved), c.ok) << c.position;
        // Seeking by 0 from the current place reports the offset without moving it.
        EXPECT_EQ(::lseek(*reader.GetHandlePtr(), 0, SEEK_CUR), c.place) << c.position;
        if (c.ok) {
            EXPECT_EQ(moved, c.position);
        }
    }
}

TEST_F(RawAccess, SeekToTheSizeOfAnAlignedCard) {
    fixtures::TempDir other;
    const fs::path aligned = other / "aligned.img";
    ASSERT_TRUE(MakeSparse(aligned, 8 * SECTOR_SIZE));
    CStoReader reader;
    ASSERT_TRUE(reader.OpenVolume(aligned.string(), GENERIC_READ));
    // The end of the card is a valid place to stand, 4096 for these eight sectors, but one sector
    // further is not. The refused seek leaves the position at the end, so the read below starts
    // there.
    EXPECT_TRUE(reader.SeekDevice(8 * SECTOR_SIZE, FILE_BEGIN));
    EXPECT_FALSE(reader.SeekDevice(9 * SECTOR_SIZE, FILE_BEGIN));
    uint8_t sector[SECTOR_SIZE];
    EXPECT_FALSE(reader.ReadDevice(sector, SECTOR_SIZE)) << "nothing past the end";
}

TEST_F(RawAccess, ShortReadsAndClosedHandlesFail) {
    CStoReader reader;
    uint8_t sector[SECTOR_SIZE];
    // A reader that was never opened has to fail cleanly for reads and writes alike.
    EXPECT_FALSE(reader.ReadDevice(sector, SECTOR_SIZE));
    EXPECT_FALSE(reader.WriteDevice(sector, SECTOR_SIZE));
    ASSERT_TRUE(reader.OpenDevice(index, GENERIC_READ));
    ASSERT_TRUE(reader.SeekDevice(4 * SECTOR_SIZE, FILE_BEGIN));
    EXPECT_FALSE(reader.ReadDevice(sector, SECTOR_SIZE)) << "only 100 bytes are left";
    ASSERT_TRUE(reader.SeekDevice(SECTOR_SIZE, FILE_BEGIN));
    ASSERT_TRUE(reader.ReadDevice(sector, SECTOR_SIZE));
    // The first byte of sector 1 in the pattern written by SetUp; it proves that the failed read
    // before it did not shift the position used here.
    EXPECT_EQ(sector[0], static_cast<uint8_t>(512 * 7 + 1));
    EXPECT_FALSE(reader.WriteDevice(sector, SECTOR_SIZE)) << "opened for reading";
    reader.Close();
    EXPECT_EQ(*reader.GetHandlePtr(), -1);
}

TEST(RawAccessNumbers, DriveNumbersAboveNineOpen) {
    fixtures::TempDir dir;
    int highest = -1;
    // Eleven different numbers from 0 up cannot all have one digit. The images stay in place until
    // the end, and highest holds the number of the last one resolved.
    for (int i = 0; i < 11; ++i) {
        const fs::path image = dir / ("card" + std::to_string(i) + ".img");
        ASSERT_TRUE(MakeSparse(image, kMiB));
        highest = CardLocator::Instance().Resolve(image.string())->index;
    }
    ASSERT_GE(highest, 10);
    CStoReader reader;
    EXPECT_TRUE(reader.OpenDevice(highest, GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(GetSystemErrorText(EACCES), "Permission denied");
}

// A loop device over an image, removed at the end; none when the kernel or the
// rights do not allow one.
class LoopDevice {
public:
    // An empty m_node is the sign for "no device", left that way without root rights, without
    // losetup or when the command fails. The --show option prints the chosen node with a line end,
    // which must go before the text can serve as a path.
    explicit LoopDevice(const fs::path& image) {
        if (::geteuid() != 0 || !fixtures::HaveProgram("losetup")) {
            return;
        }
        const auto result = fixtures::RunCommand({"losetup", "-f", "--show", image.string()});
        if (result.ok()) {
            m_node = result.text();
            while (!m_node.empty() && m_node.back() == '\n') {
                m_node.pop_back();
            }
        }
    }
    ~LoopDevice() {
        if (!m_node.empty()) {
            fixtures::RunCommand({"losetup", "-d", m_node});
        }
    }
    const std::string& Node() const { return m_node; }
    std::string Name() const { return fs::path(m_node).filename().string(); }
    // Uses st_rdev, the number of the device the node stands for; st_dev would name the file
    // system that holds the node. The result has the major:minor form that the fake tables use.
    std::string Dev() const {
        struct stat st {};
        ::stat(m_node.c_str(), &st);
        return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    }

private:
    std::string m_node;
};

TEST(LoopCard, ExclusiveOpenAndTheMountGate) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    const auto g = LayOutCard(image, 2 * kGiB + kMiB, 4);
    ASSERT_TRUE(g);
    // Declared after dir, so it is destroyed first: the loop device is detached before its image
    // file is deleted.
    LoopDevice loop(image);
    if (loop.Node().empty()) {
        GTEST_SKIP() << "no loop device (needs root)";
    }
    FakeKernel kernel;
    // The loop disk is entered as removable, since a loop device with flag 0 is not accepted as a
    // card. 2 GiB and 1 MiB make 4196352 sectors.
    kernel.Disk(loop.Name(), "1", loop.Dev(), (2 * kGiB + kMiB) / 512);
    const auto drive = CardLocator::Instance().Resolve(loop.Node());
    ASSERT_TRUE(drive);
    EXPECT_FALSE(drive->image);

    // O_EXCL: a second exclusive descriptor is refused while one is held.
    const int held = CardLocator::Instance().OpenDrive(drive->index, true, true);
    ASSERT_GE(held, 0);
    EXPECT_EQ(CardLocator::Instance().OpenDrive(drive->index, true, true), -1);
    EXPECT_EQ(errno, EBUSY);
    CDiskSystem busy;
    // The writer needs the device for itself too, so it fails as long as held is open. The
    // descriptor has to be closed before the successful write below.
    EXPECT_EQ(busy.WriteTimeZone(loop.Node(), 1), -1);
    ::close(held);

    // Unmounted: the writer works on the device.
    CDiskSystem writer;
    EXPECT_EQ(writer.WriteTimeZone(loop.Node(), 1), 1);
    // Read from the image and not from the loop node, which shows that the write reached the file
    // underneath.
    EXPECT_EQ(ReadSettings(image, *g).zone, 1);

    // A mount that stays: nothing is written.
    const fs::path point = kernel.Folder("mnt/card");
    // Only the fake table knows this mount, so the row remains whatever the writer does about it.
    kernel.Mounts("50 25 " + loop.Dev() + " / " + point.string() + " rw - vfat " + loop.Node() + " rw\n");
    CDiskSystem blocked;
    EXPECT_EQ(blocked.WriteTimeZone(loop.Node(), 7), -1);
    EXPECT_EQ(blocked.WriteCount(), 0u);
    EXPECT_EQ(ReadSettings(image, *g).zone, 1);
    CStoReader raw;
    // Opening for writing still succeeds on a mounted card. The mount is checked at the write,
    // which fails with EBUSY.
    ASSERT_TRUE(raw.OpenDevice(drive->index, GENERIC_READ | GENERIC_WRITE));
    uint8_t sector[SECTOR_SIZE] = {};
    EXPECT_FALSE(raw.WriteDevice(sector, SECTOR_SIZE));
    EXPECT_EQ(errno, EBUSY);
}

}  // namespace
}  // namespace qlx
