// The test stream makers that other tests build their recordings from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/H264Stream.h"
#include "fixtures/ImaWavStream.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"

namespace qlx::fixtures {
namespace {

// Tests on this fixture run the external programs. The start code and chunk walk tests use plain
// TEST, so they still run on a machine without them.
class TestStreams : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running.
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "no ffmpeg";
    }
};

// Keeps the order of the units, so a caller can check the sequence as well as the counts.
std::vector<int> NalTypes(std::span<const uint8_t> unit) {
    std::vector<int> types;
    for (const auto nal : SplitNalUnits(unit)) types.push_back(NalUnitType(nal));
    return types;
}

TEST_F(TestStreams, H264KeyFramesSeiAndStartCodesFollowTheOptions) {
    const auto stream = MakeH264Stream({.width = 320, .height = 240, .frames = 10, .gop = 4,
                                        .strip_sei = true, .four_byte_start_codes = true});
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->units.size(), 10u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < stream->units.size(); ++i) {
        const AccessUnit& unit = stream->units[i];
        // With a group of 4 pictures, the key frames among the 10 are 0, 4 and 8.
        EXPECT_EQ(unit.key, i % 4 == 0) << i;
        const auto types = NalTypes(unit.bytes);
        EXPECT_EQ(std::count(types.begin(), types.end(), kNalSei), 0) << i;
        // Exactly one slice of the matching type also means that an access unit holds one whole
        // picture and no part of its neighbour.
        EXPECT_EQ(std::count(types.begin(), types.end(), unit.key ? kNalIdrSlice : kNalSlice), 1) << i;
        // Every NAL unit sits behind 00 00 00 01.
        EXPECT_EQ(WithFourByteStartCodes(unit.bytes), unit.bytes) << i;
        joined.insert(joined.end(), unit.bytes.begin(), unit.bytes.end());
    }
    // The parameter sets must come before the first IDR slice, or a decoder starting here could
    // not read it.
    EXPECT_EQ(NalTypes(stream->units[0].bytes), (std::vector<int>{kNalSps, kNalPps, kNalIdrSlice}));
    // The units put end to end must give back the stream, so the split neither loses nor repeats a
    // byte.
    EXPECT_EQ(joined, stream->bytes);
    EXPECT_EQ(ReadFileBytes(stream->file), stream->bytes);
    EXPECT_EQ(NalUnitType(stream->sps), kNalSps);
    EXPECT_EQ(NalUnitType(stream->pps), kNalPps);
    // A raw stream has no container to describe it, so the demuxer is named outright.
    const auto probed = FfprobeStream(stream->file, {"codec_name", "width", "height", "has_b_frames"}, {"-f", "h264"});
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->at("codec_name"), "h264");
    EXPECT_EQ(probed->at("width"), "320");
    // No reordering: pictures come out in the order in which they are stored.
    EXPECT_EQ(probed->at("has_b_frames"), "0");

    // The counterpart to the zero SEI counts above: without stripping the encoder does write SEI,
    // so those zeros come from the option.
    const auto withSei = MakeH264Stream({.frames = 2, .strip_sei = false});
    ASSERT_TRUE(withSei);
    const auto types = NalTypes(withSei->units[0].bytes);
    EXPECT_NE(std::find(types.begin(), types.end(), kNalSei), types.end());
}

TEST(TestStreamNal, SplitsThreeAndFourByteStartCodes) {
    // The middle start code has three bytes and the others four. The fourth byte, a leading zero,
    // must count as part of the start code and not as the tail of the unit before, so the second
    // unit is 68 03 with no 00 after it.
    const std::vector<uint8_t> annexB{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5};
    const auto units = SplitNalUnits(annexB);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(units[0].begin(), units[0].end()), (std::vector<uint8_t>{0x67, 1, 2}));
    EXPECT_EQ(std::vector<uint8_t>(units[1].begin(), units[1].end()), (std::vector<uint8_t>{0x68, 3}));
    EXPECT_EQ(std::vector<uint8_t>(units[2].begin(), units[2].end()), (std::vector<uint8_t>{0x65, 4, 5}));
    // Only the middle start code grows, so 19 bytes become 20.
    EXPECT_EQ(WithFourByteStartCodes(annexB),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5}));
    EXPECT_TRUE(SplitNalUnits(std::vector<uint8_t>{1, 2, 3}).empty());
}

TEST_F(TestStreams, MjpegFramesAreDistinctJpegPictures) {
    const auto frames = MakeMjpegFrames({.width = 160, .height = 120, .frames = 3});
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 3u);
    for (const auto& jpeg : *frames) {
        // Keeps the index size() - 2 in range and the start and end markers from overlapping.
        ASSERT_GT(jpeg.size(), 4u);
        // A JPEG picture begins with the marker FF D8 and ends with FF D9.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
        EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    }
    EXPECT_NE((*frames)[0], (*frames)[1]);
    TempDir dir;
    ASSERT_TRUE(WriteMjpegFile(dir / "v.mjpeg", *frames));
    // Decoding shows that the joined pictures can be told apart again in one file, and that they
    // differ as images and not just as compressed bytes.
    const auto hashes = FfmpegFrameMd5(dir / "v.mjpeg", {"-f", "mjpeg"});
    ASSERT_TRUE(hashes);
    ASSERT_EQ(hashes->size(), 3u);
    EXPECT_NE((*hashes)[0], (*hashes)[1]);
    EXPECT_FALSE(MakeMjpegFrames({.width = 0}));
}

TEST(TestStreamWav, DataChunkWalk) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string wav;
        std::optional<std::string> data;
    };
    // The length is given because the text has zero bytes in it; without it the string would end
    // after "RIFF".
    const std::string riff("RIFF\0\0\0\0WAVE", 12);
    // Sizes are little-endian. The odd LIST chunk of 1 byte is followed by a pad byte that its
    // size leaves out. The LIST of 10 bytes covers all of "data", its size field and "hi" (4 + 4 +
    // 2), so the walk must step over it and find "z". A size of 255 with 3 bytes left gives
    // nothing, not a shortened chunk.
    const Case cases[] = {
        {"plain", riff + "data\3\0\0\0abc"s, std::string("abc")},
        {"oddChunkPadded", riff + "LIST\1\0\0\0x\0data\2\0\0\0hi"s, std::string("hi")},
        {"dataInsideAChunkIsNotAChunk", riff + "LIST\x0a\0\0\0data\2\0\0\0hidata\1\0\0\0z"s,
         std::string("z")},
        {"sizePastTheEnd", riff + "data\xff\0\0\0abc"s, std::nullopt},
        {"none", riff + "fmt \2\0\0\0ab"s, std::nullopt},
        {"tooShort", "RIFF", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.wav.begin(), c.wav.end());
        const auto data = WavDataChunk(bytes);
        // Must be fatal: the comparison below reads c.data, which has to hold a value whenever
        // data does.
        ASSERT_EQ(data.has_value(), c.data.has_value()) << c.name;
        if (data) {
            EXPECT_EQ(std::string(data->begin(), data->end()), *c.data) << c.name;
        }
    }
}

TEST_F(TestStreams, FfmpegImaWavHasTheRequestedShape) {
    TempDir dir;
    ASSERT_TRUE(MakeFfmpegImaWav(dir / "a.wav", {.seconds = 1.0}));
    const auto wav = ReadFileBytes(dir / "a.wav");
    ASSERT_TRUE(wav);
    const auto data = WavDataChunk(*wav);
    ASSERT_TRUE(data);
    // A mono IMA block of 256 bytes has a 4-byte head with one sample and two samples in each
    // other byte: 252 * 2 + 1 = 505. Sixteen blocks therefore hold 8080 samples.
    EXPECT_EQ(data->size(), 16u * 256);
    EXPECT_EQ(SineSamples(8080).size(), 8080u);
}

}  // namespace
}  // namespace qlx::fixtures
