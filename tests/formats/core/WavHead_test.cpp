/*
 * Checks both directions of a WAV head for IMA ADPCM data: WriteImaWavHeader puts the head in
 * front of a payload, and StripWavHeader looks for the first "data" tag and moves what follows its
 * 8-byte chunk head to the start of a destination. Both can work inside one buffer, where source
 * and destination overlap, so results are compared with a separate copy or a known text. Written
 * fields are read back byte by byte with small helpers, independently of the code under test.
 * Stripping is driven by a table of named cases.
 */
#include "formats/core/WavHead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace qlx {
namespace {

// Reads a little-endian number from its highest byte down, so each step shifts the earlier bytes
// up. The bytes 28 02 00 00 give 0x228 = 552. The caller must keep at + width inside the vector.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

std::string Tag(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

TEST(WavHead, FieldsFor512BytesAt8080Hz) {
    std::vector<uint8_t> data(512);
    std::iota(data.begin(), data.end(), 0);
    std::vector<uint8_t> out(kImaWavHeadSize + data.size());
    ASSERT_TRUE(WriteImaWavHeader(data, out, 256, 8080));

    EXPECT_EQ(Tag(out, 0), "RIFF");
    // The RIFF size leaves out its own 8-byte chunk head: 48 + 512 - 8 = 552.
    EXPECT_EQ(Le(out, 4, 4), 552u);
    EXPECT_EQ(Tag(out, 8), "WAVE");
    EXPECT_EQ(Tag(out, 12), "fmt ");
    struct Field {
        size_t offset;
        int width;
        uint32_t value;
    };
    // The derived fields are the samples in a block, (256 - 4) * 2 + 1 = 505, and the bytes per
    // second, 8080 * 256 / 505 = 4096.
    for (const Field f : {Field{16, 4, 20}, Field{20, 2, 0x11}, Field{22, 2, 1}, Field{24, 4, 8080},
                          Field{28, 4, 4096}, Field{32, 2, 256}, Field{34, 2, 4}, Field{36, 2, 2}, Field{38, 2, 505},
                          Field{44, 4, 512}}) {
        EXPECT_EQ(Le(out, f.offset, f.width), f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(Tag(out, 40), "data");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + kImaWavHeadSize));
}

TEST(WavHead, MovesDataThatSitsAtTheStartOfTheDestination) {
    std::vector<uint8_t> buffer(kImaWavHeadSize + 300);
    std::iota(buffer.begin(), buffer.begin() + 300, 1);
    // The copy is needed because the head overwrites the start of the payload.
    const std::vector<uint8_t> data(buffer.begin(), buffer.begin() + 300);
    // The payload moves up by 48 bytes within the same memory, so a plain front-to-back copy would
    // overwrite bytes it has yet to read.
    ASSERT_TRUE(WriteImaWavHeader(std::span(buffer).first(300), buffer, 256, 8000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin() + kImaWavHeadSize));
    EXPECT_EQ(Le(buffer, 44, 4), 300u);
}

TEST(WavHead, RefusesWhatTheHeadCannotHold) {
    std::vector<uint8_t> data(256);
    // One byte too few for head and payload.
    std::vector<uint8_t> small(kImaWavHeadSize + 255);
    EXPECT_FALSE(WriteImaWavHeader(data, small, 256, 8080));
    // This fits exactly, so the refusals below come from the arguments: a block of 4 bytes, one
    // too large for the 16-bit field, and a negative rate.
    std::vector<uint8_t> room(kImaWavHeadSize + 256);
    EXPECT_FALSE(WriteImaWavHeader(data, room, 4, 8080));
    EXPECT_FALSE(WriteImaWavHeader(data, room, 0x10000, 8080));
    EXPECT_FALSE(WriteImaWavHeader(data, room, 256, -1));
}

struct StripCase {
    const char* name;
    std::string buffer;
    // The number of payload bytes moved, 0 for an empty payload, or -1 when there is no complete
    // "data" head.
    int expected;       // StripWavHeader's result
    std::string moved;  // what lands in the destination
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripWav : public testing::TestWithParam<StripCase> {};

TEST_P(StripWav, FindsTheFirstDataChunk) {
    const StripCase& c = GetParam();
    const std::vector<uint8_t> buffer(c.buffer.begin(), c.buffer.end());
    // Larger than any payload in the table, so a lack of room is never the cause of a -1.
    std::vector<uint8_t> destination(64, '.');
    ASSERT_EQ(StripWavHeader(buffer, destination), c.expected);
    if (c.expected > 0) {
        EXPECT_EQ(std::string(destination.begin(), destination.begin() + c.expected), c.moved);
    }
}

// The search is for the bytes "data" anywhere, not a walk over chunks. In "firstDataWins" the tag
// is at 2, the payload starts at 2 + 8 = 10, and 24 - 10 = 14 bytes remain, later tags included.
// The size field is not used: it says 2 in the last case, yet all 4 bytes are moved.
INSTANTIATE_TEST_SUITE_P(
    WavHead, StripWav,
    testing::Values(StripCase{"noData", "RIFF0000WAVEfmt 0000", -1, ""}, StripCase{"empty", "", -1, ""},
                    StripCase{"dataAtTheVeryEnd", "RIFFdata", -1, ""},
                    StripCase{"dataHeadCut", "RIFFdata123", -1, ""},
                    StripCase{"dataHeadOnly", "RIFFdata1234", 0, ""},
                    StripCase{"payloadToTheEnd", "RIFFdata9999abcdef", 6, "abcdef"},
                    StripCase{"firstDataWins", "xxdata0000datadata0000zz", 14, "datadata0000zz"},
                    StripCase{"sizeFieldIgnored", std::string("data\x02\0\0\0abcd", 12), 4, "abcd"}),
    [](const testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

TEST(WavHead, StripsInPlaceAndRefusesASmallDestination) {
    std::string text = "RIFF....WAVEdata....payload";
    std::vector<uint8_t> buffer(text.begin(), text.end());
    // The payload starts at 12 + 8 = 20 of 27 bytes, which leaves 7.
    ASSERT_EQ(StripWavHeader(buffer, buffer), 7);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "payload");

    const std::vector<uint8_t> source(text.begin(), text.end());
    std::vector<uint8_t> small(6);
    // Seven bytes do not fit into six, and the call refuses instead of cutting the payload short.
    EXPECT_EQ(StripWavHeader(source, small), -1);
    EXPECT_EQ(WavDataOffset(source), 20);
}

}  // namespace
}  // namespace qlx
