/*
 * Checks an IMA ADPCM codec at two levels: single blocks coded and decoded with an explicit state,
 * and ConvertImaAdpcm, which runs over whole buffers and returns the bytes it produced. Sine and
 * noise samples are encoded, decoded again and compared with the source, with block-level results
 * or with fixed sizes. The same conversion then runs on several threads at once. The last group
 * exchanges WAV files with ffmpeg in both directions and is skipped where the programs are absent.
 * Nearly every case uses mono blocks of 256 bytes, which hold 505 samples each.
 */
#include "formats/core/ImaAdpcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/ImaWavStream.h"
#include "fixtures/TempDir.h"
#include "formats/core/WavHead.h"

namespace qlx {
namespace {

using fixtures::SineSamples;

// The header carries the first sample and each later byte carries two codes: 1 + (256 - 4) * 2 =
// 505.
constexpr int kSpb = ImaSamplesPerBlock(kRecorderBlockAlign);  // 505

// Gives a view, not a copy, so the samples must outlive the span. They are seen in the byte order
// of the machine.
std::span<const uint8_t> Bytes(std::span<const int16_t> pcm) {
    return {reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size_bytes()};
}

// Copies with memcpy because a byte buffer must not be read through an int16_t pointer. The halved
// size rounds down, so an odd last byte is left out.
std::vector<int16_t> Samples(std::span<const uint8_t> bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Decodes mono blocks to 16-bit signed PCM.
std::vector<int16_t> Decode(std::span<const uint8_t> blocks, int blockAlign = kRecorderBlockAlign) {
    // The division comes first, so an incomplete last block adds no room: 300 / 256 * 505 * 2 is
    // 1010 bytes.
    std::vector<uint8_t> pcm(blocks.size() / blockAlign * ImaSamplesPerBlock(blockAlign) * 2);
    // The three zeros ask for signed samples, input without a WAV head, and no sample rate.
    const int n = ConvertImaAdpcm(blocks, pcm, kImaDecode, blockAlign, kImaSample16, 0, 0, 0);
    // The return value is a byte count. Cutting the buffer to it makes a short conversion show up
    // as a wrong sample count in the caller.
    pcm.resize(static_cast<size_t>(n));
    return Samples(pcm);
}

// The same seed gives the same samples within a run, so a test can build an input and its expected
// result separately. Both ends of the 16-bit range can occur.
std::vector<int16_t> Noise(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> out(count);
    for (auto& s : out) s = static_cast<int16_t>(dist(gen));
    return out;
}

// The predictor is stored low byte first and is itself the first sample: 34 92 reads as 0x9234,
// which is 37428 - 65536 = -28108.
TEST(ImaAdpcmBlock, OneBlockGives505SamplesStartingWithThePredictor) {
    std::vector<uint8_t> block(kRecorderBlockAlign, 0x5A);
    block[0] = 0x34;
    block[1] = 0x92;  // predictor -28108
    block[2] = 40;
    block[3] = 0;
    std::vector<uint8_t> pcm(4096);
    // The result counts what was written, 505 samples of two bytes, and not the 4096 bytes
    // offered.
    ASSERT_EQ(ConvertImaAdpcm(block, pcm, kImaDecode, kRecorderBlockAlign, kImaSample16, 0, 0, 0), 1010);
    int16_t first = 0;
    std::memcpy(&first, pcm.data(), 2);
    EXPECT_EQ(first, static_cast<int16_t>(0x9234));
}

// Drives both limits of the decoder state directly: the step index has to stay within 0 to 88 and
// the predictor within 16 bits, whatever codes arrive.
TEST(ImaAdpcmBlock, IndexStaysWithinTheTableAndPredictorSaturates) {
    ImaAdpcmState top{32000, kImaMaxStepIndex};
    EXPECT_EQ(ImaAdpcmExpandNibble(top, 7), 32767);  // largest step, upward, clamped
    EXPECT_EQ(top.index, kImaMaxStepIndex);
    ImaAdpcmState bottom{-32000, kImaMaxStepIndex};
    // Code 15 is code 7 with the sign bit 8 set, so the same largest change now goes downward and
    // stops at the lower limit.
    EXPECT_EQ(ImaAdpcmExpandNibble(bottom, 15), -32768);
    ImaAdpcmState low{0, 0};
    // Code 0 lowers the index by one, which from 0 would leave the step table.
    ImaAdpcmExpandNibble(low, 0);
    EXPECT_EQ(low.index, 0);

    // A header index of 88 uses the largest step (32767): code 4 adds 32767 + 4095.
    std::vector<uint8_t> block(kRecorderBlockAlign, 0);
    // Starting at the lowest predictor leaves room for the full step, so saturation can't hide a
    // wrong sum.
    block[0] = 0x00;
    block[1] = 0x80;  // predictor -32768
    block[2] = kImaMaxStepIndex;
    // Byte 4 is the first one after the header, and its low nibble is decoded first. Code 4
    // therefore shapes samples[1], while samples[0] is the predictor.
    block[4] = 0x04;
    std::vector<int16_t> samples(kSpb);
    ASSERT_TRUE(ImaAdpcmDecodeBlock16(block, samples));
    // The sum is -32768 + 32767 + 4095 = 4094. The step / 8 part is added for every code, even
    // code 0.
    EXPECT_EQ(samples[1], -32768 + 32767 + (32767 >> 3));
}

// The index byte of a header can hold up to 255, but the step table ends at 88. Larger values have
// to decode exactly as 88 does.
TEST(ImaAdpcmBlock, CraftedIndexAbove88IsClamped) {
    const auto pcm = SineSamples(kSpb);
    std::vector<uint8_t> block(kRecorderBlockAlign);
    ImaAdpcmState state;
    ASSERT_TRUE(ImaAdpcmEncodeBlock16(pcm, block, state));
    std::vector<int16_t> clamped(kSpb);
    std::vector<int16_t> crafted(kSpb);
    for (const int index : {89, 100, 255}) {
        // The reference is the same block with index 88, so the two decodes differ in this one
        // byte only. It must be set back each round because the previous round left its own index
        // there.
        block[2] = kImaMaxStepIndex;
        ASSERT_TRUE(ImaAdpcmDecodeBlock16(block, clamped));
        block[2] = static_cast<uint8_t>(index);
        ASSERT_TRUE(ImaAdpcmDecodeBlock16(block, crafted));
        EXPECT_EQ(crafted, clamped) << index;
    }
}

TEST(ImaAdpcmBlock, RefusesSizesThatDoNotFit) {
    std::vector<uint8_t> block(kRecorderBlockAlign);
    // One sample fewer than a block holds, which is too small as a destination and too short as a
    // source.
    std::vector<int16_t> samples(kSpb - 1);
    ImaAdpcmState state;
    EXPECT_FALSE(ImaAdpcmDecodeBlock16(block, samples));
    EXPECT_FALSE(ImaAdpcmEncodeBlock16(samples, block, state));
    // A block made of the header alone has no codes. It is refused although the destination has
    // room for more than its one sample.
    std::vector<uint8_t> tiny(kImaBlockHeaderSize);
    std::vector<int16_t> room(8);
    EXPECT_FALSE(ImaAdpcmDecodeBlock16(tiny, room));
}

// One call of ConvertImaAdpcm and the byte count it must return. The numbers are plain ints so
// that unknown modes and negative block sizes can be passed too.
struct SizeCase {
    const char* name;
    int mode;
    size_t input_bytes;
    int block_align;
    // kImaSample16 selects 16-bit samples and 0 selects 8-bit samples.
    int sample_width;
    // With 1, encoding writes a WAV head before the blocks, and decoding looks for the blocks
    // inside a WAV file.
    int wav;
    size_t destination;
    // Counts sample or block bytes. A head that was written is not included, and a refused call
    // gives 0.
    int expected;
};

class ConvertSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ConvertSizes, GivesTheBytesOfTheWholeBlocks) {
    const SizeCase& c = GetParam();
    // The constant fill contains no "data" mark, which is what the case of a WAV without data
    // relies on.
    const std::vector<uint8_t> input(c.input_bytes, 0x11);
    std::vector<uint8_t> output(c.destination, 0xEE);
    EXPECT_EQ(ConvertImaAdpcm(input, output, c.mode, c.block_align, c.sample_width, 0, c.wav, kRecorderSampleRate),
              c.expected);
}

// Sizes are whole blocks, limited by both input and destination. 2020 bytes are 1010 samples or
// two blocks, hence 512, while 2018 bytes are 1009 samples and fill only one. Decoding 4096 bytes
// gives 16 * 1010 = 16160, but a destination of 2500 holds just two blocks, 2020. With a head, 48
// + 255 bytes is one short of a block. Halving a two-channel block of 9 leaves 4 bytes, no more
// than a header.
INSTANTIATE_TEST_SUITE_P(
    ImaAdpcm, ConvertSizes,
    testing::Values(SizeCase{"encode1010", kImaEncode, 2020, 256, kImaSample16, 0, 4096, 512},
                    SizeCase{"encode1009DropsTheRest", kImaEncode, 2018, 256, kImaSample16, 0, 4096, 256},
                    SizeCase{"encodeWithHeadNotCounted", kImaEncode, 2020, 256, kImaSample16, 1, 4096, 512},
                    SizeCase{"encode8bit", kImaEncode, 1010, 256, 0, 0, 4096, 512},
                    SizeCase{"encodeFirstOfTwo", kImaEncodeFirstOfTwo, 4040, 256, kImaSample16, 0, 4096, 512},
                    SizeCase{"decodeOneSecond", kImaDecode, 4096, 256, kImaSample16, 0, 16160, 16160},
                    SizeCase{"decodePartialBlockDropped", kImaDecode, 300, 256, kImaSample16, 0, 4096, 1010},
                    SizeCase{"decode8bit", kImaDecode, 512, 256, 0, 0, 4096, 1010},
                    SizeCase{"decodeFirstOfTwo", kImaDecodeFirstOfTwo, 1024, 512, kImaSample16, 0, 4096, 2020},
                    SizeCase{"decodeStopsAtTheDestination", kImaDecode, 4096, 256, kImaSample16, 0, 2500, 2020},
                    SizeCase{"decodeNoRoomForOneBlock", kImaDecode, 256, 256, kImaSample16, 0, 1009, 0},
                    SizeCase{"encodeNoRoomForTheHead", kImaEncode, 2020, 256, kImaSample16, 1, 47, 0},
                    SizeCase{"encodeHeadButNoBlock", kImaEncode, 2020, 256, kImaSample16, 1, 48 + 255, 0},
                    SizeCase{"unknownMode", 4, 4096, 256, kImaSample16, 0, 16160, 0},
                    SizeCase{"negativeMode", -1, 4096, 256, kImaSample16, 0, 16160, 0},
                    SizeCase{"blockAlignTooSmall", kImaDecode, 4096, 4, kImaSample16, 0, 16160, 0},
                    SizeCase{"blockAlignZero", kImaEncode, 4096, 0, kImaSample16, 0, 16160, 0},
                    SizeCase{"blockAlignNegative", kImaDecode, 4096, -256, kImaSample16, 0, 16160, 0},
                    SizeCase{"firstOfTwoHalvesTooSmall", kImaDecodeFirstOfTwo, 4096, 9, kImaSample16, 0, 16160, 0},
                    SizeCase{"decodeWavWithoutData", kImaDecode, 4096, 256, kImaSample16, 1, 16160, 0},
                    SizeCase{"emptyInput", kImaDecode, 0, 256, kImaSample16, 0, 16160, 0}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(ImaAdpcmConvert, EncodedHeadCarriesTheFields) {
    const auto pcm = SineSamples(2 * kSpb);
    std::vector<uint8_t> out(kImaWavHeadSize + 512);
    // The head occupies the front of the buffer but stays out of the result: 48 + 512 bytes are
    // written and 512 returned.
    ASSERT_EQ(ConvertImaAdpcm(Bytes(pcm), out, kImaEncode, kRecorderBlockAlign, kImaSample16, 0, 1, 8080), 512);
    EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
    const std::vector<uint8_t> blocks = fixtures::EncodeImaAdpcm(pcm);
    // Asking for a head must only move the blocks back by its size and not change a byte of them.
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), out.begin() + kImaWavHeadSize));
}

// The step index runs on from block to block, whereas the predictor is set anew from the first
// sample of each block.
TEST(ImaAdpcmConvert, EncoderStartsWithIndexZeroAndCarriesIt) {
    const auto pcm = SineSamples(3 * kSpb);
    const std::vector<uint8_t> blocks = fixtures::EncodeImaAdpcm(pcm);
    ASSERT_EQ(blocks.size(), 3u * kRecorderBlockAlign);
    EXPECT_EQ(blocks[2], 0);
    // Each later header holds the index the previous block ended with.
    for (size_t b = 1; b < 3; ++b) {
        // Encodes the first b blocks again from the start, because state.index then holds what the
        // header of block b must contain.
        ImaAdpcmState state{pcm[0], 0};
        std::vector<uint8_t> block(kRecorderBlockAlign);
        for (size_t k = 0; k < b; ++k) {
            // The block buffer is overwritten on each pass, since only the state is of interest
            // here.
            ImaAdpcmEncodeBlock16(std::span(pcm).subspan(k * kSpb, kSpb), block, state);
        }
        // Byte 2 of a header is the index. For b = 2 that is byte 514 of the stream.
        EXPECT_EQ(blocks[b * kRecorderBlockAlign + 2], state.index) << b;
        EXPECT_EQ(blocks[b * kRecorderBlockAlign + 3], 0);
        int16_t predictor = 0;
        std::memcpy(&predictor, &blocks[b * kRecorderBlockAlign], 2);
        // The header keeps the source sample exactly, so coding errors don't build up across
        // blocks.
        EXPECT_EQ(predictor, pcm[b * kSpb]);
    }
}

TEST(ImaAdpcmConvert, RoundTripFollowsTheSignal) {
    const auto pcm = SineSamples(16 * kSpb);
    const auto decoded = Decode(fixtures::EncodeImaAdpcm(pcm));
    // Sixteen full blocks go in, so no sample is dropped and both sides can be compared one by
    // one.
    ASSERT_EQ(decoded.size(), pcm.size());
    double error = 0;
    for (size_t i = 0; i < pcm.size(); ++i) error += std::abs(decoded[i] - pcm[i]);
    // The limit applies to the mean absolute error, so single samples may be further off.
    EXPECT_LT(error / pcm.size(), 360.0);  // 3 % of the amplitude
}

TEST(ImaAdpcmConvert, FirstOfTwoChannelsKeepsTheFirst) {
    const auto left = SineSamples(2 * kSpb);
    // Noise is unlike the sine on the left, so any sample taken from the wrong channel would
    // change the result.
    const auto right = Noise(left.size(), 7);
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < left.size(); ++i) stereo.insert(stereo.end(), {left[i], right[i]});
    std::vector<uint8_t> fromStereo(512);
    // The 1010 sample pairs take 4040 bytes, yet only the left half is coded, which gives two mono
    // blocks.
    ASSERT_EQ(ConvertImaAdpcm(Bytes(stereo), fromStereo, kImaEncodeFirstOfTwo, 256, kImaSample16, 0, 0, 0), 512);
    EXPECT_EQ(fromStereo, fixtures::EncodeImaAdpcm(left));

    // Two-channel blocks interleave the channels in 4-byte groups.
    const auto leftBlocks = fixtures::EncodeImaAdpcm(left);
    const auto rightBlocks = fixtures::EncodeImaAdpcm(right);
    std::vector<uint8_t> twoChannel;
    // The header is also 4 bytes long, so the first two groups are the left and right headers. As
    // 256 is a multiple of 4, every 256 bytes per channel end exactly at the end of a 512-byte
    // block.
    for (size_t g = 0; g < leftBlocks.size(); g += 4) {
        twoChannel.insert(twoChannel.end(), leftBlocks.begin() + g, leftBlocks.begin() + g + 4);
        twoChannel.insert(twoChannel.end(), rightBlocks.begin() + g, rightBlocks.begin() + g + 4);
    }
    std::vector<uint8_t> pcm(2 * kSpb * 2);
    // The block size passed covers both channels. Each 512-byte block gives the 505 samples of its
    // left half.
    ASSERT_EQ(ConvertImaAdpcm(twoChannel, pcm, kImaDecodeFirstOfTwo, 512, kImaSample16, 0, 0, 0), 2020);
    EXPECT_EQ(Samples(pcm), Decode(leftBlocks));
}

TEST(ImaAdpcmConvert, SignFlagAndSampleWidthShapeThePcmSide) {
    const auto pcm = SineSamples(kSpb);
    const auto blocks = fixtures::EncodeImaAdpcm(pcm);
    const auto reference = Decode(blocks);

    std::vector<uint8_t> out(2 * kSpb);
    // The sign flag is 1 here, which asks for unsigned samples. The blocks themselves stay the
    // same.
    ASSERT_EQ(ConvertImaAdpcm(blocks, out, kImaDecode, 256, kImaSample16, 1, 0, 0), 1010);
    const auto unsigned16 = Samples(out);
    std::vector<uint8_t> out8(kSpb);
    ASSERT_EQ(ConvertImaAdpcm(blocks, out8, kImaDecode, 256, 0, 1, 0, 0), kSpb);
    std::vector<uint8_t> signed8(kSpb);
    ASSERT_EQ(ConvertImaAdpcm(blocks, signed8, kImaDecode, 256, 0, 0, 0, 0), kSpb);
    for (size_t i = 0; i < reference.size(); ++i) {
        // Going through uint16_t makes the shift and the addition below work on the bit pattern
        // instead of a negative number.
        const auto s = static_cast<uint16_t>(reference[i]);
        // Adding 0x8000 modulo 65536 moves the zero line to the middle: a sample of -1, 0xFFFF,
        // becomes 0x7FFF.
        ASSERT_EQ(static_cast<uint16_t>(unsigned16[i]), static_cast<uint16_t>(s + 0x8000)) << i;
        // Eight-bit output keeps the high byte, without rounding. A sample of 0 gives 128 unsigned
        // and 0 signed.
        ASSERT_EQ(out8[i], (reference[i] + 32768) >> 8) << i;
        ASSERT_EQ(signed8[i], s >> 8) << i;
    }

    // Unsigned 16-bit input encodes like the signed samples it stands for.
    std::vector<int16_t> shifted(pcm.size());
    // The sum is cut back to 16 bits, so 0 is stored with the bits 0x8000, the unsigned middle.
    for (size_t i = 0; i < pcm.size(); ++i) shifted[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[i]) + 0x8000);
    std::vector<uint8_t> encoded(256);
    ASSERT_EQ(ConvertImaAdpcm(Bytes(shifted), encoded, kImaEncode, 256, kImaSample16, 1, 0, 0), 256);
    EXPECT_EQ(encoded, blocks);

    // 8-bit input is widened by 256 (signed) or (b - 128) * 256 (unsigned).
    std::vector<uint8_t> eight(kSpb);
    std::vector<int16_t> widened(kSpb);
    for (size_t i = 0; i < eight.size(); ++i) {
        // The product wraps at 256, and as 7 is odd the 505 samples pass through every byte value.
        eight[i] = static_cast<uint8_t>(i * 7);
        // Byte 0 becomes -32768 and byte 255 becomes 127 * 256 = 32512, so every value fits 16
        // bits.
        widened[i] = static_cast<int16_t>((eight[i] - 128) * 256);
    }
    ASSERT_EQ(ConvertImaAdpcm(eight, encoded, kImaEncode, 256, 0, 1, 0, 0), 256);
    EXPECT_EQ(encoded, fixtures::EncodeImaAdpcm(widened));
    std::vector<uint8_t> viaBlock8(256);
    // A fresh state matches the start of a conversion. A state used before would put its own index
    // into the header.
    ImaAdpcmState state;
    ASSERT_TRUE(ImaAdpcmEncodeBlock8(eight, viaBlock8, true, state));
    EXPECT_EQ(viaBlock8, encoded);
    std::vector<uint8_t> decoded8(kSpb);
    ASSERT_TRUE(ImaAdpcmDecodeBlock8(blocks, decoded8, true));
    EXPECT_EQ(decoded8, out8);
}

// Encodes and decodes on four threads at a time and expects the results of undisturbed runs, so
// conversions must not share changing state.
TEST(ImaAdpcmConvert, ConversionsOnTwoThreadsMatchOneAtATime) {
    constexpr int kThreads = 4;
    std::vector<std::vector<int16_t>> inputs;
    std::vector<std::vector<uint8_t>> expected;
    for (int t = 0; t < kThreads; ++t) {
        // Odd threads get noise and even ones a sine, with 300.0 for t = 0 and 500.0 for t = 2. As
        // the inputs differ, a mix-up between threads would show.
        inputs.push_back(t % 2 ? Noise(64 * kSpb, t) : SineSamples(64 * kSpb, 8080, 300.0 + 100 * t));
        // Computed before any thread starts, so the expected blocks come from calls that nothing
        // ran beside.
        expected.push_back(fixtures::EncodeImaAdpcm(inputs.back()));
    }
    // Both vectors get their full size first. Each thread then writes only its own element, and no
    // lock is needed.
    std::vector<std::vector<uint8_t>> encoded(kThreads);
    std::vector<std::vector<int16_t>> decoded(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                encoded[t] = fixtures::EncodeImaAdpcm(inputs[t]);
                decoded[t] = Decode(encoded[t]);
            }
        });
    }
    // All threads have to end before the results are read and before the vectors they refer to go
    // away.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(encoded[t], expected[t]) << t;
        EXPECT_EQ(decoded[t], Decode(expected[t])) << t;
    }
}

// Against ffmpeg: its adpcm_ima_wav file decodes in our decoder to the samples
// its own decoder gives, and our encoder's file decodes in ffmpeg as in ours.
class ImaAdpcmOracle : public testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests can use both programs
    // without asking again.
    void SetUp() override {
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffmpeg";
    }
    fixtures::TempDir dir;
};

TEST_F(ImaAdpcmOracle, OurDecoderEqualsFfmpegOnItsFile) {
    const auto wavPath = dir / "a.wav";
    ASSERT_TRUE(fixtures::MakeFfmpegImaWav(wavPath));
    const auto wav = fixtures::ReadFileBytes(wavPath);
    ASSERT_TRUE(wav);
    const auto data = fixtures::WavDataChunk(*wav);
    ASSERT_TRUE(data);
    const auto expected = fixtures::FfmpegDecodeS16(wavPath);
    ASSERT_TRUE(expected);
    // 24240 samples are exactly 48 blocks of 505, so there is no partial block on which the two
    // decoders could differ.
    ASSERT_EQ(expected->size(), 3u * 8080);

    EXPECT_EQ(Decode(*data), *expected);
    // Through the head: the first "data" of the file leads to the same blocks.
    std::vector<uint8_t> pcm(expected->size() * 2);
    // The whole file is passed with the WAV flag set, and the result must still count sample bytes
    // only.
    ASSERT_EQ(ConvertImaAdpcm(*wav, pcm, kImaDecode, kRecorderBlockAlign, kImaSample16, 0, 1, 0),
              static_cast<int>(pcm.size()));
    EXPECT_EQ(Samples(pcm), *expected);

    // A crafted first index of 100 (ffmpeg drops such packets): clamped to 88,
    // the other blocks untouched.
    std::vector<uint8_t> crafted = *data;
    crafted[2] = 100;
    const auto ours = Decode(crafted);
    std::vector<uint8_t> at88 = *data;
    at88[2] = kImaMaxStepIndex;
    const auto clamped = Decode(at88);
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + kSpb, clamped.begin()));
    // Every block starts from its own header, so the changed index can't reach beyond the first
    // 505 samples.
    EXPECT_TRUE(std::equal(ours.begin() + kSpb, ours.end(), expected->begin() + kSpb));
}

TEST_F(ImaAdpcmOracle, FfmpegReadsOurEncoderAndHead) {
    const auto pcm = SineSamples(16 * kSpb);
    const auto wav = fixtures::MakeImaWav(pcm, kRecorderSampleRate, kRecorderBlockAlign);
    // 48 bytes of head and 16 blocks of 256 bytes make 4144 bytes.
    ASSERT_EQ(wav.size(), kImaWavHeadSize + 16 * 256);
    const auto ourPath = dir / "ours.wav";
    ASSERT_TRUE(fixtures::WriteFileBytes(ourPath, wav));

    // extradata_size is not checked by itself below. It counts in the comparison with the stream
    // fields of the file that ffmpeg wrote.
    const std::vector<std::string> fields{"codec_name", "codec_tag", "sample_rate", "channels", "bits_per_sample",
                                          "extradata_size"};
    const auto ours = fixtures::FfprobeStream(ourPath, fields);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->at("codec_name"), "adpcm_ima_wav");
    EXPECT_EQ(ours->at("codec_tag"), "0x0011");
    EXPECT_EQ(ours->at("sample_rate"), "8080");
    EXPECT_EQ(ours->at("channels"), "1");
    EXPECT_EQ(ours->at("bits_per_sample"), "4");
    // The packets' sample counts follow from block_align: 505 per 256 bytes.
    const auto packets = fixtures::FfprobePackets(ourPath, {"size", "duration"});
    ASSERT_TRUE(packets);
    ASSERT_FALSE(packets->empty());
    for (const auto& p : *packets) {
        const int size = std::stoi(p.at("size"));
        EXPECT_EQ(size % kRecorderBlockAlign, 0);
        // A packet may hold several blocks, so its size is first turned into blocks: 1024 bytes
        // are 4 blocks and last 2020 samples.
        EXPECT_EQ(std::stoi(p.at("duration")), size / kRecorderBlockAlign * kSpb);
    }

    // ffmpeg's own head (60 bytes, other byte rate) carries the same fields.
    const auto theirPath = dir / "theirs.wav";
    ASSERT_TRUE(fixtures::MakeFfmpegImaWav(theirPath, {1.0, 8080, 256, 440}));
    EXPECT_EQ(fixtures::FfprobeStream(theirPath, fields), ours);

    const auto decoded = fixtures::FfmpegDecodeS16(ourPath);
    ASSERT_TRUE(decoded);
    // The head is cut off by its fixed size, because Decode takes bare blocks.
    EXPECT_EQ(*decoded, Decode(std::span(wav).subspan(kImaWavHeadSize)));
}

}  // namespace
}  // namespace qlx
