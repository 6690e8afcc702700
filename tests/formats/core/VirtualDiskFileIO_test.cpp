// The memory stream: capacity, clamped positions, short reads, no cipher.

#include "formats/core/VirtualDiskFileIO.h"

#include "formats/core/CryptoI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qlx {
namespace {

// Larger than the 10 bytes that SetUp writes, so the tests can tell the written length from the
// capacity.
constexpr int64_t kCapacity = 16;

// Each test starts with ten digits in the stream and the position behind them, at 10.
class VirtualDiskFileIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(stream_.Open(u"/mem/a.avi", u"w+b"), 0);
        ASSERT_EQ(stream_.Write("0123456789", 10), 10);
    }

    VirtualDiskFileIO stream_{kCapacity};
};

TEST_F(VirtualDiskFileIOTest, SeekIsClampedToTheCapacity)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;  // from position 4, length 10
    };
    // Seeks from the end count from the length and not the capacity: 2 gives 10 + 2 = 12. Sums
    // that would overflow, such as 4 + kMax, stop at the limit instead of wrapping. An unknown
    // origin (7) leaves the position at 4 and returns it, not -1.
    const Case cases[] = {
        {7, FILEIO_SEEK_SET, 7},    {-5, FILEIO_SEEK_SET, 0},    {20, FILEIO_SEEK_SET, kCapacity},
        {3, FILEIO_SEEK_CUR, 7},    {-100, FILEIO_SEEK_CUR, 0},  {kMax, FILEIO_SEEK_CUR, kCapacity},
        {2, FILEIO_SEEK_END, 12},   {-3, FILEIO_SEEK_END, 7},    {100, FILEIO_SEEK_END, kCapacity},
        {kMin, FILEIO_SEEK_END, 0}, {kMax, FILEIO_SEEK_SET, kCapacity}, {3, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        ASSERT_EQ(stream_.Seek(4, FILEIO_SEEK_SET), 4);
        EXPECT_EQ(stream_.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(stream_.Tell(), c.position);
        EXPECT_EQ(stream_.Position(0), c.position);
        // Moving past the written bytes does not lengthen the stream; only a write does.
        EXPECT_EQ(stream_.Position(FILEIO_LENGTH), 10);
    }
}

TEST_F(VirtualDiskFileIOTest, ReadsAreShortAtTheEnd)
{
    char buffer[16] = {};
    ASSERT_EQ(stream_.Seek(6, FILEIO_SEEK_SET), 6);
    EXPECT_EQ(stream_.Eof(), 0);
    // Four of the eight bytes asked for exist between 6 and 10, and those are delivered. The
    // read-ahead view would refuse the whole read.
    EXPECT_EQ(stream_.Read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(stream_.Tell(), 10);
    EXPECT_NE(stream_.Eof(), 0);
    EXPECT_EQ(stream_.Read(buffer, 8), 0u);
    // Past the written length (but inside the capacity) there is nothing to read.
    ASSERT_EQ(stream_.Seek(14, FILEIO_SEEK_SET), 14);
    EXPECT_EQ(stream_.Read(buffer, 1), 0u);
    // An empty read does not pull the position back to the length.
    EXPECT_EQ(stream_.Tell(), 14);
    EXPECT_EQ(stream_.Read(buffer, 0), 0u);
    // Short and empty reads are normal results and set no error.
    EXPECT_EQ(stream_.Error(), 0);
}

TEST_F(VirtualDiskFileIOTest, WritesStopAtTheCapacity)
{
    ASSERT_EQ(stream_.Seek(12, FILEIO_SEEK_SET), 12);
    // Writing after a gap raises the length to the position; the gap reads as zeros.
    EXPECT_EQ(stream_.Write("abcdefgh", 8), 4);
    // From 12 there is room for 4 of the 8 bytes, so "abcd" is stored and the rest dropped.
    EXPECT_EQ(stream_.Tell(), kCapacity);
    EXPECT_EQ(stream_.Position(FILEIO_LENGTH), kCapacity);
    // A full stream reports 0 bytes written, not -1.
    EXPECT_EQ(stream_.Write("x", 1), 0);
    EXPECT_EQ(stream_.Write("x", 0), 0);
    char buffer[kCapacity];
    ASSERT_EQ(stream_.Seek(0, FILEIO_SEEK_SET), 0);
    ASSERT_EQ(stream_.Read(buffer, kCapacity), uint32_t{kCapacity});
    // The explicit length keeps the two zero bytes of the gap, at 10 and 11, inside the expected
    // string.
    EXPECT_EQ(std::string(buffer, kCapacity), std::string("0123456789\0\0abcd", kCapacity));
}

TEST_F(VirtualDiskFileIOTest, CloseAndOpenEmptyTheStream)
{
    EXPECT_EQ(stream_.GetPath(), u"/mem/a.avi");
    EXPECT_EQ(stream_.GetMode(), u"w+b");
    EXPECT_EQ(stream_.Close(), 0);
    EXPECT_TRUE(stream_.IsOpen());  // the buffer stays until destruction
    EXPECT_EQ(stream_.Position(FILEIO_LENGTH), 0);
    EXPECT_EQ(stream_.Tell(), 0);
    EXPECT_EQ(stream_.GetPath(), u"");

    // The buffer outlives Close, so a write still works, and it gives the next Open something to
    // clear.
    ASSERT_EQ(stream_.Write("abc", 3), 3);
    // Open empties the stream even in a read mode, and it succeeds with an empty path.
    EXPECT_NE(stream_.Open(u"", u"rb"), 0);
    EXPECT_EQ(stream_.Position(FILEIO_LENGTH), 0);
    EXPECT_EQ(stream_.GetPath(), u"");
    // Paths of 1 to 1023 characters are kept.
    const std::u16string longest(VirtualDiskFileIO::kMaxPathLength, u'p');
    EXPECT_NE(stream_.Open(longest, u"rb"), 0);
    EXPECT_EQ(stream_.GetPath(), longest);
    // One character too many does not fail the Open. The path is dropped as a whole, not cut to
    // the limit.
    EXPECT_NE(stream_.Open(longest + u"p", u"rb"), 0);
    EXPECT_EQ(stream_.GetPath(), u"");
}

TEST_F(VirtualDiskFileIOTest, HasNoCipher)
{
    EXPECT_FALSE(stream_.SetCrypto(CRYPTO_TYPE_RC5, "abcdefgh"));
    EXPECT_FALSE(stream_.SetCrypto(CRYPTO_TYPE_RC5, nullptr));
    EXPECT_EQ(stream_.GetCrypto(), nullptr);
    EXPECT_EQ(stream_.DecryptRange(0, 0, 8), 0u);
    EXPECT_EQ(stream_.EncryptRange(8, 8), 0u);
    EXPECT_EQ(stream_.GetCryptoWindow(), nullptr);
    // The refused cipher calls have not moved the position that SetUp left.
    EXPECT_EQ(stream_.Tell(), 10);
}

TEST(VirtualDiskFileIO, WithoutABufferEveryOperationFails)
{
    // Any negative capacity means no buffer; the smallest int64_t checks that the extreme value is
    // handled like -1.
    for (int64_t capacity : {int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        VirtualDiskFileIO stream(capacity);
        char buffer[4];
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(stream.Open(u"/mem/a", u"rb"), 0);
        // The negative value given to the constructor is reported as 0.
        EXPECT_EQ(stream.Capacity(), 0);
        EXPECT_EQ(stream.Read(buffer, 4), 0u);
        EXPECT_EQ(stream.Write("abcd", 4), 0);
        EXPECT_EQ(stream.Seek(0, FILEIO_SEEK_SET), -1);
        EXPECT_EQ(stream.Position(FILEIO_LENGTH), -1);
    }
    // Zero is a valid capacity: the stream is open, though it stores nothing and clamps each seek
    // to 0.
    VirtualDiskFileIO empty(0);
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_EQ(empty.Write("abcd", 4), 0);
    EXPECT_EQ(empty.Seek(5, FILEIO_SEEK_SET), 0);
    // Position and length are both 0 here, so standing at the end is not enough to raise Eof.
    EXPECT_EQ(empty.Eof(), 0);
}

}  // namespace
}  // namespace qlx
