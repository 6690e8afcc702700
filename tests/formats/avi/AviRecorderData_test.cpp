// The recorder's side data of AVI files: the trailing chunks behind the RIFF
// chunk (found by code, a size-0 chunk hiding the rest, sizes past the file
// refused, 64-bit offsets of large files) and the user-data table.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AviBuilder.h"
#include "AviTestSupport.h"
#include "formats/avi/RMAVICodec.h"

namespace qlx {
namespace {

using test::AviBuild;
using test::AviTrailingSpec;
using test::Code;

// Builds small AVI files in memory, writes them to a temporary folder and reads their side data
// back through RMAVICodec. SmallFile gives the common base; a test adds trailing chunks, records
// or index entries to it, and the fixture's Open passes the built bytes to the codec before the
// reads. Payloads from Bytes count upwards from a seed and wrap after 255, so a read from the
// wrong place or of the wrong length shows as a mismatch. The large-file test writes its few bytes
// straight to disk instead.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i);
    }
    return bytes;
}

// The rate and the frame time state the same speed, one frame per second, and have to be changed
// together. The first frame is a key frame, the second is not, and two audio chunks of 32 bytes go
// with them.
AviBuild SmallFile()
{
    AviBuild build;
    build.rate = 1;
    build.microSecPerFrame = 1'000'000;
    build.chunks = test::RecorderLayout({{0, 0, 0, 1, 0x65, 1}, {0, 0, 0, 1, 0x41, 2}}, {true, false},
                                        {std::vector<uint8_t>(32, 7), std::vector<uint8_t>(32, 8)}, 1);
    return build;
}

class AviRecorderDataTest : public ::testing::Test {
protected:
    // The file name stays the same, so a second Open in a test replaces the file on disk and
    // reuses the codec without a Close in between. The qualified call picks AVIDec's own Open,
    // whatever RMAVICodec declares under that name.
    int Open(const std::vector<uint8_t>& bytes, int parse = 1)
    {
        return m_codec.AVIDec::Open(test::WriteTemp(m_dir, "side.avi", bytes), parse);
    }

    // Returns an optional, so that a found payload and a missing chunk can both be compared with
    // one EXPECT_EQ.
    std::optional<std::vector<uint8_t>> Chunk(const std::string& code)
    {
        uint32_t fourcc = 0;
        // Copying the characters keeps their order in memory, the same as in the file. The code
        // must have at least four characters, since four bytes are read from it.
        std::memcpy(&fourcc, code.data(), sizeof fourcc);
        uint32_t size = 0;
        const RMDataPtr data = m_codec.FindTrailingChunk(fourcc, size);
        if (!data) {
            return std::nullopt;
        }
        return std::vector<uint8_t>(data.get(), data.get() + size);
    }

    fixtures::TempDir m_dir;
    RMAVICodec m_codec;
};

TEST_F(AviRecorderDataTest, TrailingChunksByCode)
{
    const auto rmh = Bytes(72, 1);
    const auto gps = Bytes(64, 2);
    const auto gsrh = Bytes(7, 3);
    const auto gsr = Bytes(24, 4);
    struct Case {
        const char* name;
        std::vector<AviTrailingSpec> trailing;
        const char* asked;
        std::optional<std::vector<uint8_t>> found;
    };
    const std::vector<AviTrailingSpec> inOrder = {{"rmh1", rmh}, {"gps1", gps}, {"gsrh", gsrh}, {"gsr1", gsr}};
    const std::vector<AviTrailingSpec> reversed(inOrder.rbegin(), inOrder.rend());
    // A third value in a trailing chunk is the size written in its header in place of the real
    // one: 65 for 64 bytes of payload ends one byte past the file. With 0xFFFFFFFF, adding the 8
    // header bytes in 32 bits would wrap round to 7 and look like a small step. In the odd-size
    // case the chunk behind the 7-byte "gsrh" starts 15 bytes after that chunk's start, with no
    // pad byte.
    const Case cases[] = {
        {"first", inOrder, "rmh1", rmh},
        {"second", inOrder, "gps1", gps},
        {"last", inOrder, "gsr1", gsr},
        {"reversed order", reversed, "rmh1", rmh},
        {"missing", inOrder, "iqd1", std::nullopt},
        {"none at all", {}, "gps1", std::nullopt},
        {"odd sizes, no padding", {{"gsrh", gsrh}, {"JUNK", Bytes(3, 9)}, {"gps1", gps}}, "gps1", gps},
        {"behind a size-0 chunk", {{"rmh1", rmh}, {"JUNK", {}}, {"gps1", gps}}, "gps1", std::nullopt},
        {"a size-0 chunk itself", {{"gps1", {}}}, "gps1", std::nullopt},
        {"size past the end of the file", {{"gps1", gps, 65}}, "gps1", std::nullopt},
        {"size of 4 GiB", {{"gps1", gps, 0xFFFFFFFFu}}, "gps1", std::nullopt},
        {"an earlier size past the end hides the rest", {{"JUNK", gps, 0x7FFFFFFFu}, {"gps1", gps}}, "gps1",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviBuild build = SmallFile();
        build.trailing = c.trailing;
        // One codec opens the file of each case in turn, so a chunk found in an earlier file must
        // not turn up in a later one where it is missing.
        ASSERT_EQ(Open(build.Build()), 0);
        EXPECT_EQ(Chunk(c.asked), c.found);
    }
}

TEST_F(AviRecorderDataTest, HeadersAreZeroedThenFilledFromTheStoredOnes)
{
    AviBuild build = SmallFile();
    build.trailing = {{"gsrh", Bytes(5, 0x31)}, {"gsr1", Bytes(16, 1)}, {"iqdh", Bytes(20, 0x51)}, {"iqd1", Bytes(24, 2)}};
    ASSERT_EQ(Open(build.Build()), 0);
    GSensorHeader gsrh;
    // The 0xFF fill makes the zeros checked below the work of the read: five stored bytes, 0x31 to
    // 0x35, must be followed by two zero bytes in the 7-byte header.
    std::memset(&gsrh, 0xFF, sizeof gsrh);
    uint32_t size = 0;
    ASSERT_NE(m_codec.ReadGSensorData(size, &gsrh), nullptr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(test::Hex(reinterpret_cast<uint8_t*>(&gsrh), sizeof gsrh), "31323334350000");
    IqHeader iqdh;
    ASSERT_NE(m_codec.ReadIqData(size, &iqdh), nullptr);
    EXPECT_EQ(size, 24u);
    // The stored header has 20 bytes but the struct takes 12, so the rest is cut off and must not
    // be written past its end.
    EXPECT_EQ(test::Hex(iqdh.bytes, sizeof iqdh), test::Hex(Bytes(12, 0x51)));
    // The file has no "rmh1" chunk, so the result is null and size keeps the 24 from the read
    // before.
    EXPECT_EQ(m_codec.ReadRecorderHeader(size), nullptr);
    EXPECT_EQ(size, 24u);  // untouched
    // The call gives back the 77 passed in. The temporary pointer lives until the end of the full
    // expression, so the reference to it stays valid during the call.
    EXPECT_EQ(m_codec.ReadRecorderBlock(*std::make_unique<RMDataPtr>(), 77, 'g', 0), 77u);

    // Without the header chunks the headers are all zero.
    build.trailing = {{"gsr1", Bytes(8, 1)}};
    ASSERT_EQ(Open(build.Build()), 0);
    std::memset(&gsrh, 0xFF, sizeof gsrh);
    ASSERT_NE(m_codec.ReadGSensorData(size, &gsrh), nullptr);
    EXPECT_EQ(test::Hex(reinterpret_cast<uint8_t*>(&gsrh), sizeof gsrh), "00000000000000");
    // The header is optional: with a null pointer the data still comes back.
    EXPECT_EQ(m_codec.ReadGSensorData(size, nullptr) != nullptr, true);
}

TEST_F(AviRecorderDataTest, QiffFilesYieldTheirChunks)
{
    AviBuild build = SmallFile();
    // The changed tag replaces "RIFF" at the start of the file; the chunks behind it must be found
    // just the same.
    build.tag = Code("QIFF");
    build.trailing = {{"rmh1", Bytes(72, 1)}};
    ASSERT_EQ(Open(build.Build()), 0);
    EXPECT_EQ(Chunk("rmh1"), Bytes(72, 1));
}

// The walk uses 64-bit offsets: a RIFF chunk that ends past 2 GiB (a sparse
// file, nothing written in between) still leads to the chunk behind it.
TEST_F(AviRecorderDataTest, FilesAbove2GiBAreWalked)
{
    const std::filesystem::path file = m_dir / "large.avi";
    // 0x90000000 is 2,415,919,104, more than a signed 32-bit offset can hold but still valid as an
    // unsigned chunk size.
    constexpr uint32_t kRiffSize = 0x90000000u;
    constexpr int64_t kLength = 3LL << 30;
    std::vector<uint8_t> head(12);
    std::memcpy(head.data(), "RIFF", 4);
    test::PutLe32(head, 4, kRiffSize);
    std::memcpy(head.data() + 8, "AVI ", 4);
    ASSERT_TRUE(fixtures::WriteFileBytes(file, head));
    // Growing the file this way leaves a hole that reads as zeros, so 3 GiB of length need hardly
    // any disk space.
    ASSERT_EQ(::truncate(file.c_str(), kLength), 0);
    // Mode "r+b" keeps the length just set; "wb" would cut the file back to nothing.
    std::FILE* out = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    const std::vector<uint8_t> gps = Bytes(96, 5);
    std::vector<uint8_t> chunk = {'g', 'p', 's', '1', 96, 0, 0, 0};
    chunk.insert(chunk.end(), gps.begin(), gps.end());
    // The next chunk starts behind the 8-byte RIFF header and its content, at 0x90000008. fseeko
    // takes an off_t, where fseek takes a long that may have 32 bits.
    ASSERT_EQ(fseeko(out, off_t{8} + kRiffSize, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(chunk.data(), chunk.size(), 1, out), 1u);
    // Closing flushes the buffered chunk to disk, which has to happen before the codec opens the
    // file.
    std::fclose(out);

    // Only the tag is read (the zeros of the sparse file hold no movie list).
    ASSERT_EQ(m_codec.AVIDec::Open(file, 0), 0);
    EXPECT_EQ(Chunk("gps1"), gps);
    // Behind "gps1" come the zeros of the hole, which read as a size-0 chunk and end the walk.
    EXPECT_EQ(Chunk("gsr1"), std::nullopt);
}

TEST_F(AviRecorderDataTest, UserDataTableFromTheIndexedAudioChunks)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> behind;  // per audio chunk
        std::vector<UserDataEntry> table;          // offsets in the payload
        bool index = true;
    };
    const auto record = [](uint16_t length, uint8_t seed) { return test::UserRecord(length, seed); };
    // Table rows are chunk ordinal, payload offset and length. Offsets add up the lengths before
    // them: 0, then 1, then 1 + 12 = 13, which makes 511 payload bytes in the first case. Skipped
    // records add nothing, so the 12-byte record of the second case has ordinal 2 but offset 0.
    const std::vector<Case> cases = {
        {"lengths 1, 12 and 498", {record(1, 1), record(12, 2), record(498, 3)}, {{0, 0, 1}, {1, 1, 12}, {2, 13, 498}}},
        // 0 and 499 are no records, but their chunks count in the ordinals.
        {"lengths 0 and 499 count", {record(0, 1), record(499, 2), record(12, 3)}, {{2, 0, 12}}},
        {"not USR1", {{'U', 'S', 'R', '2', 5, 0, 1, 2, 3, 4, 5}, {}, record(4, 9)}, {{2, 0, 4}}},
        {"none", {{}, {}, {}}, {}},
        {"without index", {record(1, 1), record(12, 2), record(498, 3)}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviBuild build = SmallFile();
        build.index = c.index;
        build.chunks = test::RecorderLayout({{1}, {2}, {3}}, {true, true, true},
                                            {Bytes(32, 1), Bytes(33, 2), Bytes(34, 3)}, 1, c.behind);
        ASSERT_EQ(Open(build.Build()), 0);
        std::unique_ptr<UserDataEntry[]> table;
        RMDataPtr payload;
        // The odd start values show whether a call that finds no records leaves the sizes alone.
        uint32_t tableBytes = 12345;
        uint32_t payloadBytes = 12345;
        // Finding no records still counts as success; the null table tells the caller.
        ASSERT_EQ(m_codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), 0);
        if (c.table.empty()) {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(payload, nullptr);
            EXPECT_EQ(tableBytes, 12345u);
            continue;
        }
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(tableBytes, c.table.size() * sizeof(UserDataEntry));
        uint32_t total = 0;
        for (size_t i = 0; i < c.table.size(); ++i) {
            EXPECT_EQ(table[i].audioChunk, c.table[i].audioChunk);
            EXPECT_EQ(table[i].offset, c.table[i].offset);
            EXPECT_EQ(table[i].length, c.table[i].length);
            const std::vector<uint8_t>& behind = c.behind[c.table[i].audioChunk];
            // Six bytes of record head, the four-character code and a 16-bit length, come before
            // the data and must not reach the payload.
            EXPECT_EQ(std::vector<uint8_t>(payload.get() + table[i].offset, payload.get() + table[i].offset + table[i].length),
                      std::vector<uint8_t>(behind.begin() + 6, behind.end()));
            total += table[i].length;
        }
        EXPECT_EQ(payloadBytes, total);
    }
}

TEST_F(AviRecorderDataTest, UserDataTableFailsWhenARecordHeadCannotBeRead)
{
    AviBuild build = SmallFile();
    // This index entry points to an audio chunk at 0x7FFF0000, far behind the end of the small
    // file, so the read of the record head fails. The whole load must then fail without handing
    // out a partial table.
    build.extraIndex.push_back({Code("01wb"), 0, 0x7FFF0000u, 16});
    ASSERT_EQ(Open(build.Build()), 0);
    std::unique_ptr<UserDataEntry[]> table;
    RMDataPtr payload;
    uint32_t tableBytes = 0;
    uint32_t payloadBytes = 0;
    EXPECT_EQ(m_codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), -1);
    EXPECT_EQ(table, nullptr);
    m_codec.AVIDec::Close();
    EXPECT_EQ(m_codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), -1);
}

TEST_F(AviRecorderDataTest, UserDataTableKeepsTheFirst65535Records)
{
    AviBuild build = SmallFile();
    build.chunks.clear();
    build.chunks.push_back({Code("00db"), {0, 0, 0, 1, 0x65, 1}, true});
    // Two records over the limit: the surplus is dropped and the load still succeeds.
    constexpr size_t kRecords = kMaxUserDataEntries + 2;
    for (size_t k = 0; k < kRecords; ++k) {
        test::AviChunkSpec audio;
        audio.fourcc = Code("01wb");
        audio.behind = test::UserRecord(1, static_cast<uint8_t>(k));
        build.chunks.push_back(std::move(audio));
    }
    ASSERT_EQ(Open(build.Build()), 0);
    std::unique_ptr<UserDataEntry[]> table;
    RMDataPtr payload;
    uint32_t tableBytes = 0;
    uint32_t payloadBytes = 0;
    ASSERT_EQ(m_codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), 0);
    ASSERT_EQ(tableBytes, kMaxUserDataEntries * sizeof(UserDataEntry));
    EXPECT_EQ(payloadBytes, kMaxUserDataEntries);
    EXPECT_EQ(table[kMaxUserDataEntries - 1].audioChunk, kMaxUserDataEntries - 1);
    // Each record holds one byte, the low byte of its ordinal, so payload index and ordinal agree
    // and the last kept byte proves that the first records were kept, not the last.
    EXPECT_EQ(payload[kMaxUserDataEntries - 1], static_cast<uint8_t>(kMaxUserDataEntries - 1));
}

}  // namespace
}  // namespace qlx
