// The card file system: Init results over crafted images, the directory with
// ordinals and lock flags, card files, and the presence thread.

#include "formats/card/QDiskSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using namespace cardtest;

// Long enough to hold the video partition, which an image cut to 100 MiB no longer reaches. It is
// far below the 2 GiB at which the card writer refuses a card, and Init still accepts it.
constexpr uint64_t kSmallCard = 140 * kMiB;

// Restores the locator's opener when a test replaced it.
struct OpenerScope {
    explicit OpenerScope(CardLocator::Opener opener) { CardLocator::Instance().SetOpener(std::move(opener)); }
    // The opener is shared by the whole process. Resetting it in the destructor also covers a test
    // that leaves early through an ASSERT.
    ~OpenerScope() { CardLocator::Instance().SetOpener({}); }
};

struct InitCase {
    const char* name;
    // Alters or damages a freshly laid out image. False means that the image could not be
    // prepared, which the test reports before Init runs.
    std::function<bool(const fs::path& image, const CardGeometry& g)> craft;
    int result;
};

class CardInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(CardInit, GivesItsResult) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    const auto geometry = LayOutCard(image, kSmallCard);
    ASSERT_TRUE(geometry);
    ASSERT_TRUE(GetParam().craft(image, *geometry));
    // Result 0 has to go with both an open card and a running presence thread, and a failure with
    // neither. Close is then called after failed Inits as well and must cope with a card that
    // never opened.
    QDiskSystem system;
    EXPECT_EQ(system.Init(image.string(), CARD_INIT_OPEN), GetParam().result);
    EXPECT_EQ(system.IsOpen(), GetParam().result == 0);
    EXPECT_EQ(system.IsAlive(), GetParam().result == 0);
    system.Close();
    EXPECT_FALSE(system.IsAlive());
    EXPECT_EQ(system.GetPhysicalDriveId(), -1);
}

bool Patch(const fs::path& image, uint64_t offset, std::vector<uint8_t> bytes) {
    return WriteAt(image, offset, bytes);
}

// The results follow the depth Init reaches: -3 for sector 0, -4 for the boot sector of either
// partition, -5 for the label, -6 for the sector size or the directory. Multi-byte fields are
// little-endian, so {0x00, 0x04} at offset 11 means 0x0400 = 1024 bytes a sector.
const InitCase kInitCases[] = {
    {"laid_out", [](const fs::path&, const CardGeometry&) { return true; }, 0},
    {"template_in_sector_1",
     [](const fs::path& image, const CardGeometry&) {
         // Sector 0 a partition table (no total-sector count), partition 1's boot sector in sector 1.
         const std::vector<uint8_t> boot = ReadAt(image, 0, SECTOR_SIZE);
         // Leaves just the signature in place, so sector 0 still passes as signed while its zero
         // sector count sends Init on to sector 1. The boot sector is read before sector 0 is
         // overwritten.
         std::vector<uint8_t> table(SECTOR_SIZE, 0);
         table[510] = 0x55;
         table[511] = 0xAA;
         return WriteAt(image, SECTOR_SIZE, boot) && WriteAt(image, 0, table);
     },
     0},
    {"video_type_RMFAT", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, VBR_START_ADDR + 82, {'R', 'M', 'F', 'A', 'T'});
     }, 0},
    {"video_type_FAT32", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, VBR_START_ADDR + 82, {'F', 'A', 'T', '3', '2'});
     }, 0},
    {"sector0_unsigned", [](const fs::path& image, const CardGeometry&) { return Patch(image, 510, {0, 0}); }, -3},
    {"card_too_short_for_sector0", [](const fs::path& image, const CardGeometry&) {
         return ::truncate(image.c_str(), 100) == 0;
     }, -3},
    {"partition1_unknown_type", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, 54, {'N', 'T', 'F', 'S', ' '});
     }, -4},
    {"video_unsigned", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, VBR_START_ADDR + 510, {0, 0});
     }, -4},
    {"video_unknown_type", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, VBR_START_ADDR + 82, {'R', 'M', 'F', 'S', 'X'});
     }, -4},
    {"video_32_sector_clusters", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, VBR_START_ADDR + 13, {32});
     }, -4},
    {"card_ends_before_video_partition", [](const fs::path& image, const CardGeometry&) {
         return ::truncate(image.c_str(), 100 * kMiB) == 0;
     }, -4},
    {"label_not_RMFS", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, 43, {'N', 'O', ' ', 'N'});
     }, -5},
    {"video_1024_byte_sectors", [](const fs::path& image, const CardGeometry&) {
         return Patch(image, VBR_START_ADDR + 11, {0x00, 0x04});
     }, -6},
    {"directory_past_the_end", [](const fs::path& image, const CardGeometry& g) {
         // Both boot sectors survive this cut, and so do the directory's first 4096 bytes. Init
         // gets as far as the directory, cannot read it whole and gives -6.
         return ::truncate(image.c_str(), static_cast<off_t>(g.directory + 4096)) == 0;
     }, -6},
};

INSTANTIATE_TEST_SUITE_P(Images, CardInit, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardInitDrive, MissingDriveTextIsMinusOne) {
    fixtures::TempDir dir;
    QDiskSystem system;
    EXPECT_EQ(system.Init((dir / "absent.img").string(), CARD_INIT_OPEN), -1);
    // A folder on a disk that is no card drive.
    EXPECT_EQ(system.Init(dir.path().string(), CARD_INIT_OPEN), -1);
    EXPECT_EQ(system.Init("", CARD_INIT_OPEN), -1);
    EXPECT_FALSE(system.IsOpen());
}

TEST(CardInitDrive, OpenFailuresTellAccessDeniedApart) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kSmallCard));
    struct Case {
        int error;
        int result;
    };
    // EACCES and EPERM mean missing rights and give -8; the other two open errors give -2.
    for (const Case c : {Case{EACCES, -8}, Case{EPERM, -8}, Case{ENOMEDIUM, -2}, Case{EIO, -2}}) {
        const OpenerScope scope([c](const char*, int) {
            errno = c.error;
            return -1;
        });
        QDiskSystem system;
        EXPECT_EQ(system.Init(image.string(), CARD_INIT_OPEN), c.result) << "errno " << c.error;
        EXPECT_FALSE(system.IsOpen());
        EXPECT_FALSE(system.IsAlive());
    }
}

TEST(CardDirectory, OrdinalsAndLockFlagsFollowTheRecorderCount) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    const auto g = LayOutCard(image, kSmallCard);
    ASSERT_TRUE(g);
    // Slot: entry. Ordinals count archive entries, also deleted and empty ones.
    const uint32_t cluster = FIRST_CLIP_CLUSTER;
    ASSERT_TRUE(WriteDirEntry(image, *g, 0, DirEntry("NO NAME", "", ATTR_VOLUME_ID, 0, 0)));
    ASSERT_TRUE(WriteDirEntry(image, *g, 1, DirEntry("PICT0001", "AVI", ATTR_ARCHIVE, cluster, 1000)));
    auto lfn = DirEntry("ALONGNA", "ME", 0x0F, 0, 0);
    lfn[0] = 0x41;
    ASSERT_TRUE(WriteDirEntry(image, *g, 2, lfn));
    ASSERT_TRUE(WriteDirEntry(image, *g, 3, DirEntry("DCIM", "", ATTR_DIRECTORY | ATTR_ARCHIVE, 5, 0)));
    auto deleted = DirEntry("PICT0002", "AVI", ATTR_ARCHIVE, cluster, 1000);
    deleted[0] = DIR_ENTRY_DELETED;
    ASSERT_TRUE(WriteDirEntry(image, *g, 4, deleted));
    ASSERT_TRUE(WriteDirEntry(image, *g, 5, DirEntry("PICT0003", "AVI", ATTR_ARCHIVE | 0x01, cluster, 2000)));
    auto empty = DirEntry("", "", ATTR_ARCHIVE, 0, 0);
    // In a FAT directory a first byte of 0 normally ends the list. This directory is read on:
    // PICT0004 in the next slot must still be found.
    empty[0] = 0;
    ASSERT_TRUE(WriteDirEntry(image, *g, 6, empty));
    ASSERT_TRUE(WriteDirEntry(image, *g, 7, DirEntry("PICT0004", "AVI", ATTR_ARCHIVE, cluster, 3000)));
    ASSERT_TRUE(WriteDirEntry(image, *g, 8, DirEntry("DEVICE", "", ATTR_DEVICE | ATTR_ARCHIVE, 0, 0)));
    for (uint32_t k = 0; k < 6; ++k) {
        // Gives each record its own two bytes, for example 0x12 and 2 for record 2, so that an
        // entry paired with the wrong record shows up.
        ASSERT_TRUE(SetLockRecord(image, *g, k, static_cast<uint8_t>(0x10 + k), static_cast<uint8_t>(k)));
    }

    QDiskSystem system;
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    const auto& entries = system.GetFileEntries();
    struct Expect {
        const char* name;
        uint8_t ordinal;
        uint32_t size;
    };
    // Slots 1, 4, 5, 6 and 7 count, with ordinals 0 to 4. The deleted slot 4 takes 1 and the empty
    // slot 6 takes 3 without being listed, which leaves 0, 2 and 4. The volume label, the
    // long-name entry and the folder take no number, although the folder carries the archive bit.
    const Expect expected[] = {{"PICT0001", 0, 1000}, {"PICT0003", 2, 2000}, {"PICT0004", 4, 3000}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(std::string(entries[i].name, 8), expected[i].name);
        // The unary plus turns the byte into an int, which googletest prints as a number and not
        // as a character.
        EXPECT_EQ(+entries[i].ordinal, expected[i].ordinal);
        EXPECT_EQ(+entries[i].lock_flags, expected[i].ordinal) << "byte 1 of lock record k";
        EXPECT_EQ(+entries[i].lock_byte0, 0x10 + expected[i].ordinal);
        EXPECT_EQ(+entries[i].file_size, expected[i].size);
    }
    EXPECT_EQ(system.GetLockMapOffset(), g->directory + LOCK_MAP_OFFSET);

    // New lock flags are picked up by LoadFileEntry on the open card.
    ASSERT_TRUE(SetLockRecord(image, *g, 2, 0, LOCK_BIT_USER));
    // Entry 1 is PICT0003 with ordinal 2, so the change to record 2 has to show there. The lock
    // flags go by ordinal, not by position in the list.
    ASSERT_EQ(system.LoadFileEntry(), 0);
    EXPECT_EQ(system.GetFileEntries()[1].lock_flags, LOCK_BIT_USER);
}

TEST(CardFiles, OpenByBaseNameWithinTheCard) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    const auto g = LayOutCard(image, kSmallCard);
    ASSERT_TRUE(g);
    // Clusters are numbered from 2, and cluster 2 lies at the directory, so this is the first
    // number past the card's end. PASTEND begins in the last cluster that fits and needs two, so
    // its second half would lie outside.
    const uint64_t end_cluster = (kSmallCard - g->directory) / CARD_CLUSTER_BYTES + 2;
    ASSERT_TRUE(WriteDirEntry(image, *g, 0, DirEntry("GOOD", "BIN", ATTR_ARCHIVE, 3, 4096)));
    ASSERT_TRUE(WriteDirEntry(image, *g, 1, DirEntry("ROOT", "BIN", ATTR_ARCHIVE, 2, 4096)));
    ASSERT_TRUE(WriteDirEntry(image, *g, 2, DirEntry("ZERO", "BIN", ATTR_ARCHIVE, 0, 4096)));
    ASSERT_TRUE(WriteDirEntry(image, *g, 3, DirEntry("PASTEND", "BIN", ATTR_ARCHIVE,
                                                     static_cast<uint32_t>(end_cluster - 1), 2 * CARD_CLUSTER_BYTES)));
    ASSERT_TRUE(WriteDirEntry(image, *g, 4, DirEntry("FAR", "BIN", ATTR_ARCHIVE, 0x0FFFFFFF, 512)));

    QDiskSystem system;
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    struct Case {
        const char* name;
        int result;
    };
    for (const Case c : {Case{"GOOD", 0}, Case{"GOOD.BIN", 0}, Case{"GOOD    BIN", 0}, Case{"good", -1},
                         Case{"ROOT", -1}, Case{"ZERO", -1}, Case{"PASTEND", -1}, Case{"FAR", -1},
                         Case{"MISSING", -1}}) {
        QDiskFileIO file(&system);
        // OpenCardFile returns 0 for success, the opposite of QDiskFileIO::Open, where 0 is
        // failure. The name matches as a base name, with its dot, or in the padded form of the
        // directory; lower case does not match.
        EXPECT_EQ(system.OpenCardFile(c.name, &file, 'r'), c.result) << c.name;
        EXPECT_EQ(file.IsOpen(), c.result == 0) << c.name;
        if (file.IsOpen()) {
            EXPECT_EQ(file.WindowStart(), g->ClusterAddress(3));
            EXPECT_EQ(file.Position(FILEIO_LENGTH), 4096);
        }
    }
}

TEST(CardFiles, CloseClosesEveryOpenFile) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    const auto g = LayOutCard(image, kSmallCard);
    ASSERT_TRUE(g);
    ASSERT_TRUE(WriteDirEntry(image, *g, 0, DirEntry("A", "BIN", ATTR_ARCHIVE, 3, 512)));
    QDiskSystem system;
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    QDiskFileIO first(&system);
    QDiskFileIO second(&system);
    ASSERT_NE(first.Open(u"A", u"rb"), 0);
    ASSERT_NE(second.Open(u"A", u"r+b"), 0);
    system.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_FALSE(second.IsOpen());
    system.Close();  // nothing happens on a closed card
    EXPECT_FALSE(system.IsOpen());
}

// The presence thread's receiver; the callback has no context of its own.
std::atomic<int> g_removals{0};
// Set by the test thread and read on the presence thread, hence atomic. Null means that the
// callback just counts.
std::atomic<QDiskSystem*> g_closeFromCallback{nullptr};

void CountRemoval(int32_t code) {
    if (code == CARD_EVENT_REMOVED) {
        ++g_removals;
    }
    if (QDiskSystem* system = g_closeFromCallback.load()) {
        system->Close();  // on the presence thread: asks it to stop, never joins itself
    }
}

// Polls every 20 ms against the steady clock, which a change of the wall clock does not move. The
// last call after the loop catches a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

struct PresenceCase {
    const char* name;
    std::function<bool(const fs::path& image)> remove;
    bool close_in_callback;
};

class CardPresence : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(CardPresence, RemovalCallsBackOnceAndEndsTheThread) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kSmallCard));
    g_removals = 0;
    QDiskSystem system;
    // Callback and target are set before Init, because Init starts the thread that uses them.
    g_closeFromCallback = GetParam().close_in_callback ? &system : nullptr;
    system.SetEventCallback(CountRemoval);
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    ASSERT_TRUE(system.IsAlive());
    ASSERT_TRUE(GetParam().remove(image));
    // One probe every 16 wakes of 100 ms: the loss is seen within about 1.6 s.
    EXPECT_TRUE(WaitFor([&] { return g_removals.load() > 0; }, std::chrono::milliseconds(2500)));
    EXPECT_TRUE(WaitFor([&] { return !system.IsAlive(); }, std::chrono::milliseconds(1000)));
    // 1800 ms is longer than one probe interval of 16 x 100 ms = 1600 ms, so a thread that went on
    // probing would have raised the count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_EQ(g_removals.load(), 1);
    // The loss does not close the card: its receiver does, off the presence thread.
    EXPECT_TRUE(system.IsOpen());
    // In the case that closes from the callback, the earlier Close only asked the thread to stop.
    // The card is still open until this call from the test thread.
    system.Close();
    EXPECT_FALSE(system.IsOpen());
    // The system object is about to go out of scope; a later callback must not find its address
    // here.
    g_closeFromCallback = nullptr;
}

// In the third case the file stays where it is and its first bytes change, so the probe has to
// compare what is on the card and not just whether it can be opened. The fourth removes the card
// like the second but closes it from within the callback.
const PresenceCase kPresenceCases[] = {
    {"renamed", [](const fs::path& image) { return ::rename(image.c_str(), (image.string() + ".moved").c_str()) == 0; },
     false},
    {"deleted", [](const fs::path& image) { return ::unlink(image.c_str()) == 0; }, false},
    {"other_card_in_the_slot",
     [](const fs::path& image) { return WriteAt(image, 0, std::vector<uint8_t>{0xEB, 0x58, 0x90}); }, false},
    {"closed_by_the_callback", [](const fs::path& image) { return ::unlink(image.c_str()) == 0; }, true},
};

INSTANTIATE_TEST_SUITE_P(Images, CardPresence, ::testing::ValuesIn(kPresenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardPresenceWatch, CloseStopsTheThreadAndNoCallbackFollows) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kSmallCard));
    g_removals = 0;
    {
        QDiskSystem system;
        system.SetEventCallback(CountRemoval);
        ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
        system.Close();
        EXPECT_FALSE(system.IsAlive());
        // Init on an open card closes it first.
        ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
        ASSERT_EQ(system.Init(image.string(), CARD_INIT_WATCH), 0);
        EXPECT_TRUE(system.IsAlive());
    }  // the destructor joins the thread
    // The file goes away after the thread has been joined. Waiting longer than the 1600 ms probe
    // interval shows that no late callback arrives.
    ASSERT_EQ(::unlink(image.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_EQ(g_removals.load(), 0);
}

TEST(CardPresenceWatch, WatchModeNoticesTheLossWithoutOpeningTheCard) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(MakeSparse(image, kMiB));  // no recorder layout needed to watch
    g_removals = 0;
    QDiskSystem system;
    system.SetEventCallback(CountRemoval);
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_WATCH), 0);
    EXPECT_TRUE(system.IsOpen());
    EXPECT_TRUE(system.GetFileEntries().empty());
    ASSERT_EQ(::unlink(image.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return g_removals.load() == 1; }, std::chrono::milliseconds(2500)));
    system.Close();
}

TEST(CardPresenceWatch, AUserWithoutRawAccessWatchesTheKernelsSize) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(MakeSparse(image, kMiB));
    const OpenerScope scope([](const char*, int) {
        errno = EACCES;
        return -1;
    });
    g_removals = 0;
    QDiskSystem system;
    system.SetEventCallback(CountRemoval);
    // With the same denial CARD_INIT_OPEN gives -8. Watching succeeds, since it does not depend on
    // opening the card.
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_WATCH), 0);
    // Long enough for at least one probe, so a denied open is shown not to count as a loss.
    std::this_thread::sleep_for(std::chrono::milliseconds(1900));
    EXPECT_EQ(g_removals.load(), 0) << "denied but present";
    ASSERT_EQ(::unlink(image.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return g_removals.load() == 1; }, std::chrono::milliseconds(2500)));
    system.Close();
}

TEST(CardGeometry, ChsTable) {
    struct Case {
        uint64_t sectors;
        bool ok;
        uint16_t cylinders;
        uint8_t heads;
        uint8_t per_track;
    };
    const Case cases[] = {
        {4096, true, 128, 2, 16},          {8388608, true, 1008, 132, 63},  {8126464, true, 977, 132, 63},
        {67108864, true, 16384, 128, 32},  {67108865, false, 0, 0, 0},     {uint64_t{1} << 32, false, 0, 0, 0},
    };
    // Cylinders are the sectors divided by heads times sectors per track, rounded down: 8388608 /
    // (132 x 63) = 1008.7 gives 1008. 67108864 still fits exactly as 16384 x 128 x 32, and one
    // sector more fails. The low 32 bits of 2^32 are zero, so it would look like 0 if the count
    // were cut to 32 bits.
    for (const Case& c : cases) {
        uint16_t cylinders = 0;
        uint8_t heads = 0;
        uint8_t per_track = 0;
        EXPECT_EQ(ComputeChsGeometry(c.sectors, cylinders, heads, per_track), c.ok) << c.sectors;
        if (c.ok) {
            EXPECT_EQ(cylinders, c.cylinders);
            EXPECT_EQ(heads, c.heads);
            EXPECT_EQ(per_track, c.per_track);
        }
    }
}

TEST(CardFormatNumber, TellsTheRecorderFormats) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kSmallCard));
    // Little-endian 0x03A0 is 928, the number CheckRM928Format looks for. The rest of the layout
    // stays valid, so Init still returns 0.
    ASSERT_TRUE(WriteAt(image, VBR_START_ADDR + VBR_FORMAT_NUMBER_OFFSET, std::vector<uint8_t>{0xA0, 0x03}));
    QDiskSystem system;
    EXPECT_FALSE(system.CheckRM928Format());  // no device open
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    EXPECT_TRUE(system.CheckRM928Format());
    EXPECT_FALSE(system.CheckRM690Format());
}

}  // namespace
}  // namespace qlx
