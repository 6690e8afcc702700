// The read-ahead view: the stream's bytes at every offset, all-or-nothing reads
// at the end, one stream read for many small reads in a block.

#include "formats/core/ReadAheadFileIO.h"

#include "formats/core/VirtualDiskFileIO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace qlx {
namespace {

// Three whole blocks and 123 bytes more, so the stream does not end on a block boundary and the
// last block can only be filled in part.
constexpr int64_t kBlock = ReadAheadFileIO::kBlockBytes;
constexpr int64_t kLength = 3 * kBlock + 123;

// The pattern repeats only every 251 bytes, because 7 and 251 share no factor, so data fetched
// from a wrong offset shows up unless the error is a multiple of 251. ByteAt(36), for example, is
// 252 % 251 = 1.
uint8_t ByteAt(int64_t offset) {
    return static_cast<uint8_t>(offset * 7 % 251);
}

// A memory stream that counts the reads it serves.
class CountingStream : public VirtualDiskFileIO {
public:
    // The capacity is exactly kLength, so the one Write fills the stream and its length equals its
    // capacity.
    CountingStream() : VirtualDiskFileIO(kLength) {
        Open(u"/mem/movie.mov", u"w+b");
        std::vector<uint8_t> bytes(kLength);
        for (int64_t i = 0; i < kLength; ++i) {
            bytes[static_cast<size_t>(i)] = ByteAt(i);
        }
        Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The Write leaves the position at the end. It goes back to 0 because a view takes its
        // starting position from the stream.
        Seek(0, FILEIO_SEEK_SET);
    }
    // Counts calls and not bytes: one large read that fills a block adds 1, just as a read of 8
    // bytes would.
    uint32_t Read(void* buffer, uint32_t count) override {
        ++reads;
        return VirtualDiskFileIO::Read(buffer, count);
    }
    int reads = 0;
};

TEST(ReadAheadFileIO, ReadsGiveTheStreamsBytesOrNothing) {
    struct Case {
        int64_t offset;
        uint32_t count;
        bool read;
    };
    // The cases run in order on a single view, so a later case may find blocks that an earlier one
    // loaded. The results must not depend on that.
    const Case cases[] = {
        {0, 8, true},
        {kBlock - 4, 8, true},                  // across a block's end
        {ReadAheadFileIO::kBlockAlign - 1, static_cast<uint32_t>(kBlock), true},  // larger than what a block holds
        {5, static_cast<uint32_t>(kLength - 5), true},
        {kLength - 3, 3, true},
        {kLength - 3, 4, false},                // past the end
        {kLength, 1, false},
        {kLength + 10, 1, false},
    };
    CountingStream stream;
    ReadAheadFileIO view(stream);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " at " << c.offset);
        // The view accepts a position past the end, such as kLength + 10, where VirtualDiskFileIO
        // would clamp it to the capacity.
        ASSERT_EQ(view.Seek(c.offset, FILEIO_SEEK_SET), c.offset);
        std::vector<uint8_t> bytes(c.count);
        EXPECT_EQ(view.Read(bytes.data(), c.count), c.read ? c.count : 0u);
        // A refused read still moves the position up to the end, but never back to it. Asking for
        // 4 bytes at kLength - 3 leaves kLength, while a read at kLength + 10 leaves kLength + 10.
        EXPECT_EQ(view.Tell(), c.read ? c.offset + c.count : std::max(c.offset, kLength));
        // Reaching the end is not yet Eof: reading exactly 3 bytes at kLength - 3 keeps it 0, and
        // only a read that asks for more sets it.
        EXPECT_EQ(view.Eof(), c.read ? 0 : 1);
        for (uint32_t i = 0; c.read && i < c.count; ++i) {
            ASSERT_EQ(bytes[i], ByteAt(c.offset + i)) << "byte " << i;
        }
    }
    uint8_t byte = 0;
    EXPECT_EQ(view.Read(&byte, 0), 0u);
    EXPECT_EQ(view.Read(nullptr, 1), 0u);
}

TEST(ReadAheadFileIO, SmallReadsInOneBlockReadTheStreamOnce) {
    CountingStream stream;
    ReadAheadFileIO view(stream);
    const int64_t first = ReadAheadFileIO::kBlockAlign + 100;
    // The fifth offset is first - 100, exactly kBlockAlign. It lies before the first request, so
    // it is served from memory only if the block starts at the aligned offset below that request.
    for (const int64_t offset : {first, first + 3000, first + 8, first + 9000, first - 100, first + 20}) {
        uint8_t head[8] = {};
        ASSERT_EQ(view.Seek(offset, FILEIO_SEEK_SET), offset);
        ASSERT_EQ(view.Read(head, sizeof head), sizeof head);
        EXPECT_EQ(head[7], ByteAt(offset + 7));
    }
    EXPECT_EQ(stream.reads, 1);
}

TEST(ReadAheadFileIO, TwoBlocksStayAndTheOneUsedLessRecentlyGoes) {
    CountingStream stream;
    ReadAheadFileIO view(stream);
    // Puts seek, full read and content check into one bool, so that each call below can be
    // asserted as a single step.
    const auto readAt = [&view](int64_t offset) {
        uint8_t head[8] = {};
        return view.Seek(offset, FILEIO_SEEK_SET) == offset && view.Read(head, sizeof head) == sizeof head &&
               head[0] == ByteAt(offset);
    };
    const int64_t head = 0;
    // This is in the last 123 bytes of the stream. The furthest read of the loop ends at 16 * 3 +
    // 8 = 56 bytes past it, still inside.
    const int64_t movie = 3 * kBlock;
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(readAt(head + 16 * round));
        ASSERT_TRUE(readAt(movie + 16 * round));
    }
    // Eight alternating reads cost two stream reads. A view with room for one block would have to
    // reload on each switch.
    EXPECT_EQ(stream.reads, 2);
    ASSERT_TRUE(readAt(kBlock + 100));  // a third block replaces the head's
    // The movie's block was used last in the loop, so it must have survived the third block, and
    // the count stays at 3.
    ASSERT_TRUE(readAt(movie));
    EXPECT_EQ(stream.reads, 3);
    // The fourth stream read proves that the head's block was the one given up.
    ASSERT_TRUE(readAt(head));
    EXPECT_EQ(stream.reads, 4);
}

TEST(ReadAheadFileIO, SeeksMoveTheViewAlone) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;  // from position 100; -1: refused, the position stays
    };
    // Refusal covers results below zero (100 - 101), a sum that would overflow (100 + kMax) and an
    // unknown origin (7). Going past the end is allowed.
    const Case cases[] = {
        {7, FILEIO_SEEK_SET, 7},       {-1, FILEIO_SEEK_SET, -1},           {kLength + 5, FILEIO_SEEK_SET, kLength + 5},
        {3, FILEIO_SEEK_CUR, 103},     {-101, FILEIO_SEEK_CUR, -1},         {kMax, FILEIO_SEEK_CUR, -1},
        {-3, FILEIO_SEEK_END, kLength - 3}, {-kLength - 1, FILEIO_SEEK_END, -1}, {3, 7, -1},
    };
    CountingStream stream;
    // The stream is moved before the view is made, which shows that the view starts at the
    // stream's position and not at 0.
    ASSERT_EQ(stream.Seek(100, FILEIO_SEEK_SET), 100);
    ReadAheadFileIO view(stream);
    EXPECT_EQ(view.Tell(), 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        ASSERT_EQ(view.Seek(100, FILEIO_SEEK_SET), 100);
        EXPECT_EQ(view.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(view.Position(0), c.position < 0 ? 100 : c.position);
        EXPECT_EQ(view.Position(FILEIO_LENGTH), kLength);
    }
    // Seeks and length queries on the view must leave the stream's own position where it was.
    EXPECT_EQ(stream.Tell(), 100);
}

TEST(ReadAheadFileIO, WritesCiphersAndOpensAreRefused) {
    CountingStream stream;
    ReadAheadFileIO view(stream);
    EXPECT_EQ(view.Write("x", 1), -1);
    EXPECT_EQ(view.Write("x", 0), 0);
    EXPECT_FALSE(view.SetCrypto(1, nullptr));
    EXPECT_EQ(view.GetCrypto(), nullptr);
    EXPECT_EQ(view.DecryptRange(0, 8, 0), 0u);
    EXPECT_EQ(view.EncryptRange(0, 8), 0u);
    EXPECT_EQ(view.GetCryptoWindow(), nullptr);
    // Open reports failure as 0, while the 0 from Close below is its normal result, even though
    // the view stays open.
    EXPECT_EQ(view.Open(u"/mem/other.mov", u"rb"), 0);
    EXPECT_EQ(view.Close(), 0);
    EXPECT_TRUE(view.IsOpen());
    EXPECT_TRUE(stream.IsOpen());
    // Open and Close on a memory stream empty it, so the unchanged length shows that neither call
    // was passed on.
    EXPECT_EQ(stream.Position(FILEIO_LENGTH), kLength);
}

TEST(ReadAheadFileIO, AClosedStreamGivesAClosedView) {
    // A negative capacity gives a stream without a buffer, which reports itself as not open.
    VirtualDiskFileIO closed(-1);
    ReadAheadFileIO view(closed);
    uint8_t byte = 0;
    EXPECT_FALSE(view.IsOpen());
    EXPECT_EQ(view.Read(&byte, 1), 0u);
    EXPECT_EQ(view.Seek(0, FILEIO_SEEK_SET), -1);
    EXPECT_EQ(view.Position(FILEIO_LENGTH), -1);
    EXPECT_EQ(view.Tell(), -1);
}

}  // namespace
}  // namespace qlx
