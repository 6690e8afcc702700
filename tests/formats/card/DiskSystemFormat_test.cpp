// The card formatter checked with mtools and fsck.fat, the plain FAT32 format,
// the clip-file count limits, firmware upload and the speed test.

#include "formats/card/DiskSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include "fixtures/Command.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/QDiskSystem.h"
#include "platform/LangString.h"
#include "platform/MessageBox.h"

namespace qlx {
namespace {

using namespace cardtest;
using fixtures::HaveProgram;
using fixtures::RunCommand;

// Formats sparse image files with CDiskSystem and compares the result with independent readers:
// the raw sectors, QDiskSystem, and mtools or fsck.fat where they are installed. FormattedCard
// formats one card for its whole group of tests, and a test that changes data works on a copy. The
// firmware and speed tests start from cards made by LayOutCard and read the written areas back.
// Progress reaches the tests through RecordProgress and g_progress, which has to be cleared before
// each operation whose values are checked. Refusals are checked together with WriteCount where
// nothing may have been written.
constexpr uint64_t kCard4G = 4 * kGiB;
constexpr uint64_t kVideoOffset = VBR_START_ADDR;

// Copies [offset, offset + length) of src into a new sparse file, data extents only.
bool CopyExtents(const fs::path& src, uint64_t offset, uint64_t length, const fs::path& dst) {
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(dst.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    // Setting the full length at once makes the new file one large hole, so whatever is not copied
    // below reads as zeros.
    bool ok = out >= 0 && ::ftruncate(out, static_cast<off_t>(length)) == 0;
    std::vector<uint8_t> buffer(1 << 20);
    off_t at = static_cast<off_t>(offset);
    const off_t end = static_cast<off_t>(offset + length);
    while (ok && at < end) {
        // Jumps to the next data at or after this offset, so the holes of a 4 GiB image are
        // neither read nor written.
        const off_t data = ::lseek(in, at, SEEK_DATA);
        // No more data is the normal end and not an error: ok stays true and the rest of the
        // target remains a hole.
        if (data < 0 || data >= end) {
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        // An extent may run past the requested range, so it is cut at the end. If no hole can be
        // found, the rest of the range is treated as data.
        hole = std::min(hole < 0 ? end : hole, end);
        for (off_t p = data; ok && p < hole;) {
            const size_t n = static_cast<size_t>(std::min<off_t>(hole - p, static_cast<off_t>(buffer.size())));
            // A short read or write counts as a failure. The target offset is shifted by the start
            // of the range, so byte offset of the source becomes byte 0 of the copy.
            ok = ::pread(in, buffer.data(), n, p) == static_cast<ssize_t>(n) &&
                 ::pwrite(out, buffer.data(), n, p - static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
            p += static_cast<off_t>(n);
        }
        at = hole;
    }
    ::close(in);
    if (out >= 0) {
        ::close(out);
    }
    return ok;
}

std::vector<int> g_progress;
void RecordProgress(void* context, int percent) {
    // The address serves as a token: it proves that the context pointer is handed through
    // unchanged.
    EXPECT_EQ(context, &g_progress);
    g_progress.push_back(percent);
}

bool HaveOracles() {
    return HaveProgram("mdir") && HaveProgram("mcopy") && HaveProgram("fsck.fat");
}

// One freshly formatted 4 GiB card for the checks below (sparse: about 1 MiB
// of data plus the program copy on partition 1).
class FormattedCard : public ::testing::Test {
protected:
    // Runs once for the group. error starts at 1, a value expected in neither outcome, so the
    // check also proves that FormatCard sets it: 0 on success and -1 on failure. The progress
    // values are copied because other tests clear and refill g_progress.
    static void SetUpTestSuite() {
        s_dir = new fixtures::TempDir;
        s_image = *s_dir / "card.img";
        ASSERT_TRUE(MakeSparse(s_image, kCard4G));
        g_progress.clear();
        CDiskSystem writer;
        int error = 1;
        s_formatted = writer.FormatCard(s_image.string(), BuildPartitionTemplate(), RecordProgress, &g_progress, error);
        EXPECT_EQ(error, s_formatted ? 0 : -1);
        s_clips = writer.ClipCount();
        s_progress = g_progress;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // If the shared format failed, each test of the group stops here and does not report follow-up
    // errors.
    void SetUp() override { ASSERT_TRUE(s_formatted); }

    static inline fixtures::TempDir* s_dir = nullptr;
    static inline fs::path s_image;
    static inline bool s_formatted = false;
    static inline uint32_t s_clips = 0;
    static inline std::vector<int> s_progress;
};

TEST_F(FormattedCard, LayoutOfAFourGiBCard) {
    EXPECT_EQ(s_clips, 30u);
    const auto vbr = LoadRecord<FatBootSector>(ReadAt(s_image, kVideoOffset, SECTOR_SIZE));
    // The unary plus makes a plain value of the record's field, so EXPECT_EQ does not bind a
    // reference to the field itself.
    EXPECT_EQ(+vbr.bpb.sectors_per_cluster, 64);
    EXPECT_EQ(+vbr.bpb.fat_count, 1);
    EXPECT_EQ(+vbr.bpb.reserved_sectors, 32);
    EXPECT_EQ(+vbr.bpb.heads, 132);
    EXPECT_EQ(+vbr.bpb.sectors_per_track, 63);
    // 132 heads times 63 sectors are 8316 sectors per cylinder. The partition holds 977 whole
    // cylinders, and 977 * 8316 = 8124732; the remaining sectors are left out.
    EXPECT_EQ(+vbr.bpb.total_sectors32, 8124732u) << "the CHS capacity of the 8,126,464-sector partition";
    EXPECT_EQ(+vbr.fat32.sectors_per_fat32, 992u);
    // Compared as 11 raw bytes, since the label ends in zero bytes at which a string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(vbr.fat32.volume_label, "NO NAME\0\0\0\0", 11), 0);
    EXPECT_EQ(std::memcmp(vbr.fat32.fs_type, "RMFS    ", 8), 0);
    const auto g = ReadGeometry(s_image);
    ASSERT_TRUE(g);
    // The partition starts at 0x8000000. 32 reserved sectors and one FAT of 992 make 1024 sectors,
    // or 0x80000 bytes, and the directory follows them.
    EXPECT_EQ(g->directory, 0x8080000u);
    // 8124732 sectors less those 1024, divided by 64 per cluster, give 126932 whole clusters.
    EXPECT_EQ(g->clusters, 126932u);
    // Partition 1 keeps the template's own size; the firmware areas are erased.
    const auto p1 = LoadRecord<FatBootSector>(ReadAt(s_image, 0, SECTOR_SIZE));
    EXPECT_EQ(+p1.bpb.total_sectors32, PARTITION_TEMPLATE_SECTORS);
    EXPECT_EQ(ReadAt(s_image, FIRMWARE_AREA_120M, SECTOR_SIZE), std::vector<uint8_t>(SECTOR_SIZE, 0xFF));
    EXPECT_EQ(ReadAt(s_image, FIRMWARE_AREA_125M, SECTOR_SIZE), std::vector<uint8_t>(SECTOR_SIZE, 0xFF));
    const auto record = LoadRecord<VideoPartitionRecord>(ReadAt(s_image, g->directory + 0x2200, SECTOR_SIZE));
    EXPECT_EQ(std::memcmp(record.tag, "RM", 2), 0);
    // The record counts the sectors behind the start of the video partition: 4 GiB are 8388608
    // sectors, and 0x40000 of them lie before it, which leaves 8126464.
    EXPECT_EQ(+record.sectors, 8388608u - 0x40000);
    // Progress: 5, one value per clip from 5 on, then 100.
    ASSERT_EQ(s_progress.size(), 32u);
    EXPECT_EQ(s_progress.front(), 5);
    EXPECT_EQ(s_progress[1], 5);
    EXPECT_GE(s_progress[30], 94);
    EXPECT_EQ(s_progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(s_progress.begin(), s_progress.end()));
}

TEST_F(FormattedCard, OpensWithAnyPasswordAndTheComputersZone) {
    QDiskSystem system;
    ASSERT_EQ(system.Init(s_image.string(), CARD_INIT_OPEN), 0);
    ASSERT_EQ(system.GetFileEntries().size(), 30u);
    // Only the first eight characters are compared, the name without its extension.
    EXPECT_EQ(std::string(system.GetFileEntries()[29].name, 8), "PICT0030");
    CDiskSystem writer;
    // A fresh card accepts a wrong password and an empty one alike with 0.
    EXPECT_EQ(writer.CheckCardPassword(s_image.string(), u"anything"), 0);
    EXPECT_EQ(writer.CheckCardPassword(s_image.string(), u""), 0);
    const auto g = ReadGeometry(s_image);
    const CardSettingsSector settings = ReadSettings(s_image, *g);
    EXPECT_EQ(settings.zone_mark, 'U');
    EXPECT_EQ(settings.zone, GetUtcOffsetHours());
}

TEST_F(FormattedCard, MtoolsListsTheClips) {
    if (!HaveOracles()) {
        GTEST_SKIP() << "mtools missing";
    }
    // mtools takes the byte offset of a volume inside an image after @@, so the video partition
    // can be read in place. With -b it prints just one path per line, which the loop below counts.
    const auto listing = RunCommand({"mdir", "-b", "-i", s_image.string() + "@@" + std::to_string(kVideoOffset), "::"});
    ASSERT_TRUE(listing.ok()) << listing.text();
    std::vector<std::string> names;
    std::istringstream lines(listing.text());
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(names.front(), "::/PICT0001.AVI");
    EXPECT_EQ(names.back(), "::/PICT0030.AVI");
    const auto sizes = RunCommand({"mdir", "-i", s_image.string() + "@@" + std::to_string(kVideoOffset), "::PICT0017.AVI"});
    EXPECT_NE(sizes.text().find("134217728"), std::string::npos) << sizes.text();
    // The program travelled onto partition 1.
    const auto first = RunCommand({"mdir", "-b", "-i", s_image.string(), "::"});
    ASSERT_TRUE(first.ok());
    // The link gives the file name of the running test program, so the check holds whatever the
    // binary is called.
    const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_NE(first.text().find(program), std::string::npos) << first.text();
}

TEST_F(FormattedCard, FsckFindsOnlyTheLayoutsOwnDeviations) {
    if (!HaveOracles()) {
        GTEST_SKIP() << "fsck.fat missing";
    }
    const fs::path video = *s_dir / "video.img";
    // fsck.fat is given a file that starts with the volume, so the partition is cut out first. The
    // copy stays sparse and takes little space.
    ASSERT_TRUE(CopyExtents(s_image, kVideoOffset, kCard4G - kVideoOffset, video));
    const auto check = RunCommand({"fsck.fat", "-n", video.string()});
    const std::string out = check.text();
    // Deviations the layout itself causes, and nothing else: the video-partition
    // record at D + 0x2200 lies inside the root cluster and reads as an entry
    // "RM..."; the label field holds "NO NAME" and zero bytes; the free count is
    // left for the recorder to fill in.
    EXPECT_NE(out.find("Bad short file name"), std::string::npos) << out;
    EXPECT_NE(out.find("Label 'NO NAME' stored in boot sector is not valid."), std::string::npos) << out;
    EXPECT_NE(out.find("Free cluster summary uninitialized (should be 4051)"), std::string::npos) << out;
    // A clip of 128 MiB fills 4096 clusters of 32 KiB. 30 of them and one root cluster make
    // 122881, and 126932 - 122881 are the 4051 free clusters named above.
    EXPECT_NE(out.find("31 files, 122881/126932 clusters"), std::string::npos) << out;
    // These words belong to real damage of the FAT. The exit status is not used, because the
    // accepted deviations are reported as well.
    for (const char* fault : {"chain", "cross-linked", "lost", "Contains a free cluster", "truncated"}) {
        EXPECT_EQ(out.find(fault), std::string::npos) << fault << "\n" << out;
    }
    const fs::path first = *s_dir / "partition1.img";
    ASSERT_TRUE(CopyExtents(s_image, 0, uint64_t{PARTITION_TEMPLATE_SECTORS} * SECTOR_SIZE, first));
    const std::string p1 = RunCommand({"fsck.fat", "-n", first.string()}).text();
    EXPECT_NE(p1.find("Volume label 'DR_DISK' stored in root directory and label 'RMFSFATDISK'"), std::string::npos)
        << p1;
    EXPECT_NE(p1.find("/7677 clusters"), std::string::npos) << p1;
    for (const char* fault : {"chain", "cross-linked", "lost", "truncated"}) {
        EXPECT_EQ(p1.find(fault), std::string::npos) << fault << "\n" << p1;
    }
}

TEST_F(FormattedCard, ACardFileReadsAsMcopyCopiesIt) {
    if (!HaveOracles()) {
        GTEST_SKIP() << "mtools missing";
    }
    const fs::path copy = *s_dir / "card_copy.img";
    // The pattern goes into a copy, since the formatted card is shared with the other tests of the
    // group.
    ASSERT_TRUE(CopyExtents(s_image, 0, kCard4G, copy));
    const auto g = ReadGeometry(copy);
    std::vector<uint8_t> pattern(3 * kMiB + 77);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Mixing in i >> 11 changes the pattern every 2 KiB: byte 0 is 0, but byte 2048 is 2048 ^
        // 1, stored as 1. Clusters in a wrong order would therefore show up in the comparison.
        pattern[i] = static_cast<uint8_t>(i ^ (i >> 11));
    }
    ASSERT_TRUE(WriteAt(copy, g->ClipStart(2), pattern));
    // The last five bytes of the clip prove that both readers follow the chain to its end; the
    // part between the two patterns is a hole and reads as zeros.
    ASSERT_TRUE(WriteAt(copy, g->ClipStart(2) + CLIP_FILE_BYTES - 5, std::vector<uint8_t>{1, 2, 3, 4, 5}));
    const fs::path out = *s_dir / "PICT0002.AVI";
    ASSERT_TRUE(RunCommand({"mcopy", "-n", "-i", copy.string() + "@@" + std::to_string(kVideoOffset),
                            "::PICT0002.AVI", out.string()})
                    .ok());
    QDiskSystem system;
    ASSERT_EQ(system.Init(copy.string(), CARD_INIT_OPEN), 0);
    QDiskFileIO file(&system);
    ASSERT_NE(file.Open(u"PICT0002.AVI", u"rb"), 0);
    std::vector<uint8_t> ours(CLIP_FILE_BYTES);
    ASSERT_EQ(file.Read(ours.data(), CLIP_FILE_BYTES), CLIP_FILE_BYTES);
    EXPECT_EQ(ReadAt(out, 0, CLIP_FILE_BYTES), ours);
    fs::remove(copy);
}

TEST(PlainFormat, RemoveCardFormatMakesOneFat32Volume) {
    if (!HaveOracles()) {
        GTEST_SKIP() << "fsck.fat missing";
    }
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kGiB));  // a recorder card below the tools' gate
    g_progress.clear();
    CDiskSystem writer;
    ASSERT_TRUE(writer.RemoveCardFormat(image.string(), RecordProgress, &g_progress));
    ASSERT_GE(g_progress.size(), 3u);
    // The last value is left out here and checked on its own below, because it comes from the
    // surrounding operation.
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end() - 1));
    EXPECT_EQ(g_progress[g_progress.size() - 2], 100);
    EXPECT_EQ(g_progress.back(), 100) << "the format's own 100, then the operation's";
    const auto check = RunCommand({"fsck.fat", "-n", image.string()});
    // 1 GiB is 262144 units of 4 KiB. The reserved sectors and two FATs take the difference to
    // 261441 clusters, of which only the root directory uses one.
    EXPECT_NE(check.text().find("0 files, 1/261441 clusters"), std::string::npos) << check.text();
    const auto boot = LoadRecord<FatBootSector>(ReadAt(image, 0, SECTOR_SIZE));
    EXPECT_EQ(+boot.bpb.sectors_per_cluster, 8);
    EXPECT_EQ(+boot.bpb.fat_count, 2);
    EXPECT_EQ(std::memcmp(boot.fat32.fs_type, "FAT32   ", 8), 0);
    QDiskSystem system;
    EXPECT_EQ(system.Init(image.string(), CARD_INIT_OPEN), -5) << "no recorder card any more";
}

// The first 128 MiB of a card lie before the video partition, so 140 MiB leave just 12 MiB, less
// than one clip span. An image without clips must still open, with an empty list.
TEST(ClipFiles, WholeSpansOnlyAndAtMost256) {
    struct Case {
        uint64_t bytes;
        uint32_t clips;
    };
    // 1.5 GiB leaves room for 10.9 spans: 10 clips; 40 GiB would take 319.
    for (const Case c : {Case{3 * kGiB / 2, 10}, Case{40 * kGiB, 256}, Case{140 * kMiB, 0}}) {
        fixtures::TempDir dir;
        const fs::path image = dir / "card.img";
        const auto g = LayOutCard(image, c.bytes);
        ASSERT_TRUE(g) << c.bytes;
        EXPECT_EQ(g->clips, c.clips) << c.bytes;
        // A FAT32 entry takes 4 bytes, so the 4096 clusters of one clip fill 32 sectors. The two
        // extra sectors let the checks look past the last entry.
        const auto fat = ReadAt(image, g->fat, (c.clips * 32 + 2) * SECTOR_SIZE);
        if (c.clips > 0) {
            const uint32_t last = FIRST_CLIP_CLUSTER + CLIP_CLUSTERS * c.clips - 1;
            // 0x0FFFFFFF ends a chain in FAT32. The entry before it must point to the last
            // cluster, and the one after it must be free.
            EXPECT_EQ(LoadLe32(fat.data() + 4 * last), 0x0FFFFFFFu);
            EXPECT_EQ(LoadLe32(fat.data() + 4 * (last - 1)), last);
            EXPECT_EQ(LoadLe32(fat.data() + 4 * (last + 1)), 0u) << "the remainder stays free";
            // Cluster numbers start at 2, so the highest valid one is clusters + 1.
            EXPECT_LE(uint64_t{last} + 1, g->clusters + 1) << "inside the volume";
        }
        // The case with 256 clips is the tight one: at 32 bytes for each directory entry they take
        // 8192 bytes.
        EXPECT_EQ(ReadAt(image, g->directory + LOCK_MAP_OFFSET, LOCK_MAP_BYTES),
                  std::vector<uint8_t>(LOCK_MAP_BYTES, 0))
            << "the directory never runs into the lock map";
        QDiskSystem system;
        ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
        EXPECT_EQ(system.GetFileEntries().size(), c.clips);
    }
}

TEST(FormatGate, SmallCardsAndBadTemplatesAreRefused) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    // Exactly 2 GiB is still too small and gives -8. With one more MiB the size is accepted, so
    // the next refusal must come from the 1000-byte template.
    ASSERT_TRUE(MakeSparse(image, 2 * kGiB));
    CDiskSystem writer;
    int error = 0;
    EXPECT_FALSE(writer.FormatCard(image.string(), BuildPartitionTemplate(), nullptr, nullptr, error));
    EXPECT_EQ(error, -8);
    EXPECT_EQ(writer.WriteCount(), 0u);
    ASSERT_TRUE(MakeSparse(image, 2 * kGiB + kMiB));
    const std::vector<uint8_t> odd(1000, 0);
    EXPECT_FALSE(writer.FormatCard(image.string(), odd, nullptr, nullptr, error));
    EXPECT_EQ(error, -1);
    EXPECT_FALSE(writer.FormatCard((dir / "absent.img").string(), BuildPartitionTemplate(), nullptr, nullptr, error));
    EXPECT_EQ(error, -1);
    EXPECT_EQ(writer.WriteCount(), 0u);
}

// The tool box's checksum: the 32-bit sum of the 16-bit little-endian words.
uint32_t WordSum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    // A single byte at the end is not counted: 5 bytes give two words. The sum wraps at 32 bits.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += LoadLe16(bytes.data() + i);
    }
    return sum;
}

// Builds repeatable pseudo-random bytes from the seed and then sets the words the upload looks at.
// The area word is 1 for the first area and 0 for the second. Images too short for a word go
// without it.
std::vector<uint8_t> FirmwareImage(size_t size, bool selectFirstArea, uint32_t seed = 7) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed;
    for (auto& b : image) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    if (size >= FIRMWARE_AREA_SELECT_OFFSET + 4) {
        StoreLe32(image.data() + FIRMWARE_AREA_SELECT_OFFSET, selectFirstArea ? 1 : 0);
    }
    // The check word is the sum of the 0x9F000 bytes from offset 4096 on, which end at 0xA0000. In
    // a smaller image that range would run past the end.
    if (size >= 0xA0000) {
        StoreLe32(image.data() + FIRMWARE_CHECK_WORD_OFFSET, 0);
        StoreLe32(image.data() + FIRMWARE_CHECK_WORD_OFFSET,
                  WordSum(std::span(image).subspan(4096, 0x9F000)));
    }
    return image;
}

class Firmware : public ::testing::Test {
protected:
    void SetUp() override {
        // Zone 9 is the starting value that a successful upload replaces with the computer's own
        // zone.
        const auto g = LayOutCard(card, 2 * kGiB + kMiB, 9);
        ASSERT_TRUE(g);
        geometry = *g;
    }
    // An image under 0x1000 bytes yields 0 without being read, which also covers the empty image.
    uint32_t CheckWord(const std::vector<uint8_t>& image) const {
        return image.size() >= 0x1000 ? LoadLe32(image.data() + FIRMWARE_CHECK_WORD_OFFSET) : 0;
    }

    fixtures::TempDir dir;
    fs::path card = dir / "card.img";
    CardGeometry geometry;
};

// Target 0 leaves the choice to the upload, which follows the area word for images of 0xB0000
// bytes. With 0xA0000 bytes the second area is taken although the word says 1. The boot image
// carries a word that is no valid sum and must still be accepted. The rows write to the same card
// one after another.
TEST_F(Firmware, PlacementTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        uint32_t target;
        uint64_t area;
    };
    std::vector<uint8_t> boot = FirmwareImage(200000, false);
    std::memcpy(boot.data(), "RMBOOT", 6);
    StoreLe32(boot.data() + FIRMWARE_CHECK_WORD_OFFSET, 0xDEAD);
    const Case cases[] = {
        {"automatic_second_area", FirmwareImage(0xB0000, false), 0, FIRMWARE_AREA_125M},
        {"automatic_first_area", FirmwareImage(0xB0000, true), 0, FIRMWARE_AREA_120M},
        {"short_image_second_area", FirmwareImage(0xA0000, true), 0, FIRMWARE_AREA_125M},
        {"explicit_120", FirmwareImage(0xB0000, false), 120, FIRMWARE_AREA_120M},
        {"explicit_125", FirmwareImage(0xB0000, true), 125, FIRMWARE_AREA_125M},
        {"largest_for_120", FirmwareImage(FIRMWARE_MAX_BYTES_120M, true), 120, FIRMWARE_AREA_120M},
        {"largest_for_125", FirmwareImage(FIRMWARE_MAX_BYTES_125M, false), 125, FIRMWARE_AREA_125M},
        {"boot_image", boot, 0, FIRMWARE_AREA_125M},
    };
    for (const Case& c : cases) {
        CDiskSystem writer;
        const uint32_t checksum = WordSum(c.image);
        ASSERT_EQ(writer.UploadFirmware(card.string(), c.image, checksum, CheckWord(c.image), c.target), 0) << c.name;
        const auto header = LoadRecord<FirmwareHeader>(ReadAt(card, c.area, SECTOR_SIZE));
        EXPECT_EQ(+header.checksum, checksum) << c.name;
        EXPECT_EQ(+header.size, c.image.size()) << c.name;
        EXPECT_EQ(ReadAt(card, c.area + SECTOR_SIZE, c.image.size()), c.image) << c.name;
        // Rounds the size up to whole blocks: one byte over a block boundary costs a full further
        // block, and an exact multiple stays as it is.
        const size_t padded = (c.image.size() + FIRMWARE_BLOCK_BYTES - 1) / FIRMWARE_BLOCK_BYTES * FIRMWARE_BLOCK_BYTES;
        const auto tail = ReadAt(card, c.area + SECTOR_SIZE + c.image.size(), padded - c.image.size());
        // The boot image lands where the largest image was written just before, so zeros behind it
        // must come from this upload and not from an unused card.
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; })) << c.name;
        // The header sector, the image and its padding have to end before whatever comes next: the
        // second area for the first one, the video partition for the second.
        EXPECT_LE(c.area + SECTOR_SIZE + padded, c.area == FIRMWARE_AREA_120M ? FIRMWARE_AREA_125M : VBR_START_ADDR);
    }
    EXPECT_EQ(ReadSettings(card, geometry).zone, GetUtcOffsetHours()) << "the upload writes the time zone";
}

TEST_F(Firmware, RefusalTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        uint32_t check_word;
        uint32_t target;
        int result;
    };
    const std::vector<uint8_t> good = FirmwareImage(0xB0000, false);
    const Case cases[] = {
        {"wrong_check_word", good, CheckWord(good) + 1, 0, -5},
        {"target_504", good, CheckWord(good), 504, -5},
        {"one_byte_over_120", FirmwareImage(FIRMWARE_MAX_BYTES_120M + 1, true), 0, 120, -5},
        {"one_byte_over_125", FirmwareImage(FIRMWARE_MAX_BYTES_125M + 1, true), 0, 125, -5},
        {"over_125_automatic", FirmwareImage(FIRMWARE_MAX_BYTES_125M + 2, false), 0, 0, -5},
        {"empty", {}, 0, 0, -5},
    };
    for (const Case& c : cases) {
        CDiskSystem writer;
        // A 0 in the table stands for the image's own word, so that row can be refused only for
        // its size or target. The empty image has no word and keeps the 0.
        const uint32_t word = c.check_word != 0 || c.image.size() < 0x1000 ? c.check_word : CheckWord(c.image);
        EXPECT_EQ(writer.UploadFirmware(card.string(), c.image, 1, word, c.target), c.result) << c.name;
        EXPECT_EQ(writer.WriteCount(), 0u) << c.name;
    }
    // Offset 43 is the volume label field of a FAT16 boot sector. With it overwritten the card is
    // not recognized and the answer is -7. This comes after the table because the card cannot be
    // used for uploads any more.
    ASSERT_TRUE(WriteAt(card, 43, std::vector<uint8_t>{'X', 'X', 'X', 'X'}));
    CDiskSystem writer;
    EXPECT_EQ(writer.UploadFirmware(card.string(), good, 1, CheckWord(good), 0), -7);
    EXPECT_EQ(writer.WriteCount(), 0u);
    fixtures::TempDir small;
    // A card of exactly 2 GiB is refused with -1, apart from the -7 for a foreign card.
    ASSERT_TRUE(LayOutCard(small / "small.img", 2 * kGiB));
    EXPECT_EQ(writer.UploadFirmware((small / "small.img").string(), good, 1, CheckWord(good), 0), -1);
}

// Collects message boxes and answers each with OK while it lives. The sink holds a pointer to this
// object, so the destructor has to remove it; later tests then get the default answers again.
struct ScriptedBox {
    ScriptedBox() {
        SetMessageBoxSink([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return IDOK;
        });
    }
    ~ScriptedBox() { SetMessageBoxSink({}); }
    std::vector<MessageBoxRequest> boxes;
};

TEST(SpeedTest, StepsThroughProgressAndLeavesTheCardAsItWas) {
    fixtures::TempDir dir;
    const fs::path card = dir / "card.img";
    constexpr uint64_t kBytes = 2 * kGiB + 130 * kMiB;
    ASSERT_TRUE(LayOutCard(card, kBytes));
    // Data in the tested range, holes between.
    const uint64_t start = kBytes - 128 * kMiB;
    // The step of 7 MiB and 4096 bytes puts 19 blocks into the range, the last one a little over
    // 126 MiB in, so its 70000 bytes still fit. The offset is the seed, which makes the blocks
    // differ and would reveal data written back to the wrong place.
    for (uint64_t at = start; at < kBytes; at += 7 * kMiB + 4096) {
        ASSERT_TRUE(WriteAt(card, at, FirmwareImage(70000, false, static_cast<uint32_t>(at))));
    }
    const fs::path before = dir / "before.img";
    ASSERT_TRUE(CopyExtents(card, start, 128 * kMiB, before));

    ScriptedBox box;
    // Short texts without spaces keep the expected message simple to take apart with sscanf.
    SetLangStringProvider([](int id) { return id == IDS_READ_SPEED ? std::string("R:") : std::string("W:"); });
    g_progress.clear();
    CDiskSystem writer;
    ASSERT_EQ(writer.RunSpeedTest(card.string(), RecordProgress, &g_progress), 0);
    // Removed before the last two checks, which expect the built-in texts.
    SetLangStringProvider({});
    ASSERT_EQ(g_progress.size(), SPEED_TEST_ROUNDS);
    for (size_t j = 0; j < g_progress.size(); ++j) {
        // The value rises by one every 20 rounds: rounds 0 to 19 report 1, round 20 reports 2.
        ASSERT_EQ(g_progress[j], static_cast<int>(j / 20 + 1)) << j;
    }
    ASSERT_EQ(box.boxes.size(), 1u);
    int read_rate = -1;
    int write_rate = -1;
    ASSERT_EQ(std::sscanf(box.boxes[0].text.c_str(), "R:%d kB/sec  W:%d kB/sec", &read_rate, &write_rate), 2)
        << box.boxes[0].text;
    // sscanf is lenient about spaces and ignores what follows the last number, so the text is
    // rebuilt from the two rates and compared exactly.
    EXPECT_EQ(box.boxes[0].text,
              "R:" + std::to_string(read_rate) + " kB/sec  W:" + std::to_string(write_rate) + " kB/sec");
    EXPECT_GT(read_rate, 0);
    EXPECT_GT(write_rate, 0);
    EXPECT_EQ(box.boxes[0].style, MB_OK | MB_ICONINFORMATION);
    const fs::path after = dir / "after.img";
    ASSERT_TRUE(CopyExtents(card, start, 128 * kMiB, after));
    EXPECT_TRUE(RunCommand({"cmp", before.string(), after.string()}).ok()) << "the last 128 MiB are unchanged";
    // Without a provider the English texts stand.
    EXPECT_EQ(LoadLangString(IDS_READ_SPEED), "Read speed :");
    EXPECT_EQ(LoadLangString(IDS_WRITE_SPEED), "Write speed :");
}

TEST(SpeedTest, FailuresShowNoBox) {
    fixtures::TempDir dir;
    ScriptedBox box;
    CDiskSystem writer;
    ASSERT_TRUE(MakeSparse(dir / "small.img", 2 * kGiB));
    // The size limit of the other card tools applies here too, with -1 as the answer for both a
    // small and an absent card.
    EXPECT_EQ(writer.RunSpeedTest((dir / "small.img").string(), nullptr, nullptr), -1);
    EXPECT_EQ(writer.RunSpeedTest((dir / "absent.img").string(), nullptr, nullptr), -1);
    EXPECT_TRUE(box.boxes.empty());
    EXPECT_EQ(writer.WriteCount(), 0u);
}

// Relies on no sink being installed. A default button the box does not have falls back to the
// first one: MB_OK with MB_DEFBUTTON2 still gives IDOK, while the third button of MB_YESNOCANCEL
// gives IDCANCEL.
TEST(MessageBoxHook, WithoutASinkTheDefaultButtonAnswers) {
    struct Case {
        unsigned style;
        int answer;
    };
    for (const Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDOK}, Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                         Case{MB_YESNO | MB_ICONWARNING, IDYES}, Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                         Case{MB_OK | MB_DEFBUTTON2, IDOK}}) {
        EXPECT_EQ(ShowMessageBox("text", "caption", c.style), c.answer) << c.style;
    }
}

}  // namespace
}  // namespace qlx
