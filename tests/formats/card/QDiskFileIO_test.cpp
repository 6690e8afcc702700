// The card file stream: the sector cache, the window's bounds, seeks and writes.

#include "formats/card/QDiskFileIO.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/QDiskSystem.h"

namespace qlx {
namespace {

using namespace cardtest;

// The tail of 100 bytes leaves 412 bytes of the last sector outside the file. A read or write that
// rounds up to whole sectors would touch them, which the tests on the window's end can see.
constexpr uint32_t kFileBytes = 3 * CARD_CLUSTER_BYTES + 100;  // ends inside a sector

class CardFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto g = LayOutCard(image, 140 * kMiB);
        ASSERT_TRUE(g);
        geometry = *g;
        start = geometry.ClusterAddress(3);
        // One sector longer than the file, so the bytes just after the window are known too.
        std::vector<uint8_t> pattern(kFileBytes + SECTOR_SIZE);
        for (size_t i = 0; i < pattern.size(); ++i) {
            // Multiplying by 31 alone repeats every 256 bytes; the added sector number sets
            // neighbouring sectors apart. Byte 0 is 0 and byte 512 is 1, so data taken from the
            // sector before or after shows up.
            pattern[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        }
        ASSERT_TRUE(WriteAt(image, start, pattern));
        // The entry names cluster 3, where start points, and the file's bytes run on from there
        // without gaps. It has to be on the image before Init, which loads the directory.
        ASSERT_TRUE(WriteDirEntry(image, geometry, 0, DirEntry("DATA", "BIN", ATTR_ARCHIVE, 3, kFileBytes)));
        ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
        expected = ReadAt(image, start, kFileBytes);
    }

    fixtures::TempDir dir;
    fs::path image = dir / "card.img";
    CardGeometry geometry;
    uint64_t start = 0;
    QDiskSystem system;
    std::vector<uint8_t> expected;
};

TEST_F(CardFile, SectorCacheSavesDeviceReads) {
    struct Step {
        int64_t position;
        uint32_t count;
        uint64_t device_reads;  // reads the step costs
    };
    // In order, on one file: the cache holds the last one-sector read.
    const Step steps[] = {
        {0, 10, 1},      // one sector into the cache
        {10, 10, 0},     // served from the cache
        {500, 12, 0},    // still the cached sector
        {500, 13, 1},    // crosses into the next sector: two sectors, a temporary buffer
        {510, 2, 0},     // the first sector is still cached
        {512, 512, 1},   // a whole aligned sector: straight into the caller's buffer
        {513, 512, 1},   // one byte late: two sectors
        {512, 20, 1},    // the aligned whole read left the cache on sector 0
        {520, 4, 0},     // now sector 1 is cached
        {1024, 4096, 1}, // whole sectors straight
    };
    QDiskFileIO file(&system);
    ASSERT_NE(file.Open(u"DATA", u"rb"), 0);
    for (const Step& step : steps) {
        std::vector<uint8_t> buffer(step.count);
        ASSERT_EQ(file.Seek(step.position, FILEIO_SEEK_SET), step.position);
        // DeviceReadCount runs over the life of the stream, so each step takes the difference. It
        // counts device calls, not sectors: position 513 with 512 bytes ends at byte 1024, touches
        // sectors 1 and 2, and still costs one.
        const uint64_t before = file.DeviceReadCount();
        ASSERT_EQ(file.Read(buffer.data(), step.count), step.count) << step.position;
        EXPECT_EQ(file.DeviceReadCount() - before, step.device_reads) << step.position << "+" << step.count;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin() + step.position)) << step.position;
        EXPECT_EQ(file.Tell(), step.position + step.count);
    }
}

TEST_F(CardFile, ReadsStopAtTheWindowsEnd) {
    QDiskFileIO file(&system);
    ASSERT_NE(file.Open(u"DATA.BIN", u"rb"), 0);
    // The filler shows where the read stopped: 64 bytes are asked for, 10 are left, and byte 10
    // must still be 0xEE.
    std::vector<uint8_t> buffer(64, 0xEE);
    ASSERT_EQ(file.Seek(-10, FILEIO_SEEK_END), kFileBytes - 10);
    EXPECT_EQ(file.Read(buffer.data(), 64), 10u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, expected.end() - 10));
    EXPECT_EQ(buffer[10], 0xEE) << "nothing after the file's end";
    EXPECT_EQ(file.Read(buffer.data(), 1), 0u);
    std::vector<uint8_t> whole(kFileBytes + 1000);
    ASSERT_EQ(file.Seek(0, FILEIO_SEEK_SET), 0);
    EXPECT_EQ(file.Read(whole.data(), static_cast<uint32_t>(whole.size())), kFileBytes);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin()));
}

TEST_F(CardFile, SeekOrigins) {
    QDiskFileIO file(&system);
    ASSERT_NE(file.Open(u"DATA", u"rb"), 0);
    struct Case {
        int64_t offset;
        int origin;
        int64_t result;
        int64_t tell;
    };
    const Case cases[] = {
        {100, FILEIO_SEEK_SET, 100, 100},
        {-8, FILEIO_SEEK_CUR, 92, 92},  // the AVI reader's step back over a chunk header
        {0, FILEIO_SEEK_END, kFileBytes, kFileBytes},
        {-1, FILEIO_SEEK_SET, -1, kFileBytes},
        {-int64_t{kFileBytes} - 1, FILEIO_SEEK_END, -1, kFileBytes},
        {5, 7, -1, kFileBytes},
        {1 << 20, FILEIO_SEEK_SET, 1 << 20, 1 << 20},
    };
    // The cases run in order on one stream, so FILEIO_SEEK_CUR starts from the 100 of the case
    // before: 100 - 8 = 92. A refused seek returns -1 and leaves the position alone, hence the
    // repeated kFileBytes. Seeking past the end is allowed; the read there gives 0 bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
        EXPECT_EQ(file.Tell(), c.tell);
    }
    EXPECT_EQ(file.Position(FILEIO_LENGTH), kFileBytes);
    EXPECT_EQ(file.Position(0), 1 << 20);
    uint8_t byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
}

TEST_F(CardFile, WritesStayInTheWindowAndKeepTheCacheCurrent) {
    QDiskFileIO file(&system);
    ASSERT_NE(file.Open(u"DATA", u"wb"), 0);
    uint8_t probe[16];
    ASSERT_EQ(file.Seek(100, FILEIO_SEEK_SET), 100);
    ASSERT_EQ(file.Read(probe, 16), 16u);  // sector 0 cached

    const std::vector<uint8_t> patch(300, 0x5A);
    ASSERT_EQ(file.Seek(50, FILEIO_SEEK_SET), 50);
    EXPECT_EQ(file.Write(patch.data(), 300), 300);
    EXPECT_EQ(file.Tell(), 350);
    // Reading 20 bytes from 40 straddles the patch's start: ten old bytes, then ten of 0x5A. A
    // write that left the cache alone would return the old bytes here.
    ASSERT_EQ(file.Seek(40, FILEIO_SEEK_SET), 40);
    uint8_t back[20];
    const uint64_t before = file.DeviceReadCount();
    ASSERT_EQ(file.Read(back, 20), 20u);
    EXPECT_EQ(file.DeviceReadCount(), before) << "served from the refreshed cache";
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(back[i], i < 10 ? expected[40 + i] : 0x5A) << i;
    }
    const auto on_card = ReadAt(image, start, 400);
    EXPECT_EQ(on_card[49], expected[49]);
    EXPECT_EQ(on_card[50], 0x5A);
    EXPECT_EQ(on_card[349], 0x5A);
    EXPECT_EQ(on_card[350], expected[350]);

    // Up to the window's end, not one byte further.
    std::vector<uint8_t> tail(SECTOR_SIZE, 0x11);
    ASSERT_EQ(file.Seek(-100, FILEIO_SEEK_END), kFileBytes - 100);
    // A write that does not fit is refused whole. The next call still finds room for 100 bytes, so
    // the refusal did not move the position either.
    EXPECT_EQ(file.Write(tail.data(), 101), -1);
    EXPECT_EQ(file.Write(tail.data(), 100), 100);
    // The expected vector ends with the window, so the byte after it is worked out from the
    // pattern's formula.
    EXPECT_EQ(ReadAt(image, start + kFileBytes, 1)[0], static_cast<uint8_t>(kFileBytes * 31 + (kFileBytes >> 9)))
        << "the byte after the window is untouched";

    // Aligned sector writes after SeekSector, as the clip worker does them.
    EXPECT_EQ(file.SeekSector(SECTOR_SIZE + 1, 0), 0);
    // SeekSector answers 1 for success and 0 for refusal, unlike Seek, and refuses an offset that
    // is not a multiple of the sector size.
    ASSERT_EQ(file.SeekSector(SECTOR_SIZE, 0), 1);
    EXPECT_EQ(file.Tell(), SECTOR_SIZE);
    const std::vector<uint8_t> zero(SECTOR_SIZE, 0);
    EXPECT_EQ(file.Write(zero.data(), SECTOR_SIZE), static_cast<int32_t>(SECTOR_SIZE));
    EXPECT_EQ(ReadAt(image, start + SECTOR_SIZE, SECTOR_SIZE), zero);
}

TEST_F(CardFile, ModesDecideTheAccess) {
    struct stat before {};
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    for (const char16_t* mode : {u"a", u"ab+", u"", u"x"}) {
        QDiskFileIO file(&system);
        EXPECT_EQ(file.Open(u"DATA", mode), 0) << "mode fails without touching the card";
        EXPECT_FALSE(file.IsOpen());
    }
    QDiskFileIO reader(&system);
    ASSERT_NE(reader.Open(u"DATA", u"r+b"), 0);
    const uint8_t byte = 1;
    // The plus sign does not grant writing here as it would with fopen. The unchanged modification
    // time below also shows that neither the refused modes nor this write reached the image.
    EXPECT_EQ(reader.Write(&byte, 1), -1) << "a file opened with 'r' is read-only";
    struct stat after {};
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(reader.SetCrypto(1, "key"), false);
    EXPECT_EQ(reader.GetCryptoWindow(), nullptr);
    EXPECT_EQ(reader.Eof(), 0);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.Position(0), -1);
}

TEST(CardFileUnopened, ClosedStreamsFail) {
    QDiskSystem system;
    QDiskFileIO file(&system);
    uint8_t buffer[8];
    EXPECT_EQ(file.Open(u"PICT0001", u"rb"), 0) << "no card open";
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    // On a stream that never opened, Write gives 0, whereas a read-only stream gives -1.
    EXPECT_EQ(file.Write(buffer, 8), 0);
    EXPECT_EQ(file.Position(FILEIO_LENGTH), -1);
    EXPECT_FALSE(file.OpenDevice(1 << 20, GENERIC_READ)) << "no such drive number";
}

}  // namespace
}  // namespace qlx
