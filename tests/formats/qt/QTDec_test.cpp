// The QuickTime reader over the sample recordings, against ffmpeg and ffprobe:
// formats, stored frames, decoded pictures, sound, key frames, seeks and skips.

#include "formats/qt/QTDec.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/core/DiskFileIO.h"
#include "formats/qt/QtTestOracle.h"

namespace qlx {
namespace {

using nlohmann::json;
using qttest::Md5Hex;

// Drives one reader over each movie in the sample manifest and compares what comes out with the
// manifest's fields and with what the ffmpeg tools report for the same file. The sample tests
// mostly go through a helper that opens a fresh reader per movie, so the position left by one
// check can't leak into the next. Two further helpers drain a reader from its start and check
// index and time stamps on the way, leaving the tests to compare bytes. Seeks and skips depend on
// the read position, so those tests first read some frames. The last test feeds hand-made byte
// strings to the slice finder and needs no movie.
constexpr int64_t kNsPerSecond = 1'000'000'000;

std::filesystem::path SamplePath(const json& entry) { return fixtures::SamplesDir() / entry["path"].get<std::string>(); }

// An empty list fails here, because the tests that loop over it would otherwise pass without
// checking anything.
json MovSamples() {
    json samples = qttest::QtMovSamples();
    EXPECT_FALSE(samples.empty()) << "no MOV samples in " << fixtures::SamplesDir();
    return samples;
}

bool IsH264(const json& entry) { return entry["codec"] == "h264"; }

// The decoder works on the stream it is given, so the stream is declared first: it is built before
// the decoder and destroyed after it.
struct Reader {
    DiskFileIO stream;
    QTDec decoder{stream};
};

// EXPECT is used because a function that returns a value can't contain ASSERT. A failed open is
// therefore recorded, and the caller still gets a reader, though a closed one. The heap allocation
// keeps the stream at one address for the decoder that uses it.
std::unique_ptr<Reader> OpenSample(const json& entry) {
    auto reader = std::make_unique<Reader>();
    EXPECT_EQ(reader->decoder.Open(SamplePath(entry), 1), 0) << entry["path"];
    return reader;
}

// Copies of all that was read. keyFrames holds the indexes of flagged frames, in the form of the
// manifest's list, and config stays empty when no frame carried a configuration.
struct ReadFrames {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> keyFrames;
    std::vector<uint8_t> config;
};

// Expects an open reader that still stands at frame 0, since the position in the result is
// compared with the frame's own index. The same record goes back into each read, so one release
// after the loop is enough.
ReadFrames ReadAllFrames(QTDec& decoder) {
    ReadFrames result;
    MediaVideoFrame* frame = nullptr;
    const int64_t rate = decoder.GetFrameRate();
    while (decoder.ReadNextVideoFrame(&frame) != nullptr) {
        const auto index = static_cast<int32_t>(result.frames.size());
        EXPECT_EQ(frame->frameIndex, index);
        // The time comes from the index and is not a sum of rounded durations. At 30 frames per
        // second frame 3 is at 100,000,000 ns, while three durations of 33,333,333 ns would give
        // 99,999,999.
        EXPECT_EQ(frame->ptsNs, index * kNsPerSecond / rate);
        // The bytes are copied because the next read receives this record again and may overwrite
        // or replace it.
        result.frames.emplace_back(frame->data, frame->data + frame->size);
        if ((frame->flags & MEDIA_FRAME_KEY) != 0) {
            result.keyFrames.push_back(index);
        }
        if (frame->config != nullptr) {
            // Each configuration replaces the one before, so the last one seen is returned.
            result.config.assign(frame->config, frame->config + frame->configSize);
        }
    }
    decoder.ReleaseVideoFrame(frame);
    return result;
}

// The sound of every audio frame, and the frames' sizes in bytes.
std::vector<int16_t> ReadAllSound(QTDec& decoder, std::vector<uint32_t>& sizes) {
    std::vector<int16_t> sound;
    MediaAudioFrame* frame = nullptr;
    for (int64_t k = 0; decoder.ReadAudioFrame(&frame) != nullptr; ++k) {
        // Audio frames are numbered by whole seconds: the third one read has k = 2 and must start
        // at 2,000,000,000 ns.
        EXPECT_EQ(frame->ptsNs, k * kNsPerSecond);
        EXPECT_EQ(frame->userSize, 0u);
        sizes.push_back(frame->size);
        const auto* samples = reinterpret_cast<const int16_t*>(frame->data);
        // The size is in bytes and a sample takes two, so a frame of 16,000 bytes adds 8,000
        // values. Stereo values stay interleaved.
        sound.insert(sound.end(), samples, samples + frame->size / 2);
    }
    decoder.ReleaseAudioFrame(frame);
    return sound;
}

TEST(QTDecSamples, EverySampleOpensWithItsFormats) {
    for (const json& entry : MovSamples()) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        const auto reader = OpenSample(entry);
        QTDec& decoder = reader->decoder;
        ASSERT_TRUE(decoder.IsOpen());
        const MediaVideoFormat* video = decoder.GetVideoFormat();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codecId, IsH264(entry) ? MEDIA_VIDEO_H264 : MEDIA_VIDEO_MJPEG);
        EXPECT_EQ(video->width, entry["width"].get<int>());
        EXPECT_EQ(video->height, entry["height"].get<int>());
        EXPECT_EQ(decoder.GetFrameRate(), entry["fps"].get<int>());
        // The duration is truncated to whole nanoseconds, for example 33,333,333 at 30 frames per
        // second.
        EXPECT_EQ(decoder.GetFrameDuration(), kNsPerSecond / entry["fps"].get<int>());
        EXPECT_EQ(decoder.GetFrameCount(), entry["frames"].get<int>());
        // The manifest could be wrong in the same way as the reader, so the count is also taken
        // from the file by a separate tool.
        EXPECT_EQ(decoder.GetFrameCount(), qttest::CountVideoFrames(SamplePath(entry)));
        const MediaWaveFormat* info = decoder.GetExtraInfo();
        // The wave format is there even for a movie without sound, unlike the audio format checked
        // below.
        ASSERT_NE(info, nullptr);
        const MediaAudioFormat* audio = decoder.GetAudioFormat();
        if (entry["audio_codec"].is_null()) {
            EXPECT_EQ(audio, nullptr);
            continue;
        }
        ASSERT_NE(audio, nullptr);
        const int channels = entry["channels"].get<int>();
        EXPECT_EQ(audio->formatCode, channels == 1 ? kQtAudioMono : kQtAudioStereo);
        // One audio frame per second of video frames.
        EXPECT_EQ(audio->sampleRate, entry["sample_rate"].get<int>());
        // The tag names the stored form, while the bit depth below is that of the decoded samples.
        // An ima4 track is therefore tagged ADPCM and still reports 16 bits.
        EXPECT_EQ(info->formatTag, entry["audio_codec"] == "ima4" ? WAVE_FORMAT_IMA_ADPCM : WAVE_FORMAT_PCM);
        EXPECT_EQ(info->channels, channels);
        EXPECT_EQ(info->samplesPerSec, static_cast<uint32_t>(audio->sampleRate));
        EXPECT_EQ(info->bitsPerSample, 16);
    }
}

// Compares digests of the stored packets, not of decoded pictures, so a reader that altered even
// one byte of a sample would fail here.
TEST(QTDecSamples, FramesAreTheStoredSamplesWithTheirKeyFlags) {
    for (const json& entry : MovSamples()) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        const auto reader = OpenSample(entry);
        const ReadFrames read = ReadAllFrames(reader->decoder);
        const auto oracle = qttest::PacketMd5s(SamplePath(entry));
        ASSERT_TRUE(oracle.has_value());
        ASSERT_EQ(read.frames.size(), oracle->size());
        for (size_t i = 0; i < read.frames.size(); ++i) {
            EXPECT_EQ(Md5Hex(read.frames[i]), (*oracle)[i]) << "frame " << i;
        }
        EXPECT_EQ(read.keyFrames, entry["key_frames"].get<std::vector<int>>());
        // After the last frame the index stands one past it, which equals the frame count.
        EXPECT_EQ(reader->decoder.GetCurrentFrameIndex(), entry["frames"].get<int>());
        // H.264 movies must deliver a configuration with their frames, and the other codec must
        // not.
        EXPECT_EQ(IsH264(entry), !read.config.empty());
    }
}

TEST(QTDecSamples, H264FramesInStartCodeFormDecodeLikeTheMovie) {
    const fixtures::TempDir dir;
    for (const json& entry : MovSamples()) {
        if (!IsH264(entry)) {
            continue;
        }
        SCOPED_TRACE(entry["path"].get<std::string>());
        const auto reader = OpenSample(entry);
        const ReadFrames read = ReadAllFrames(reader->decoder);
        // The parameter sets have to come first, because a raw H.264 stream has no container to
        // carry them and the slices can't be decoded without them.
        std::vector<uint8_t> stream = qttest::AvcConfigAnnexB(read.config);
        ASSERT_FALSE(stream.empty());
        for (const auto& frame : read.frames) {
            qttest::AppendAnnexB(stream, frame);
        }
        ASSERT_TRUE(fixtures::WriteFileBytes(dir / "frames.h264", stream));
        const auto ours = fixtures::FfmpegFrameMd5(dir / "frames.h264", {"-f", "h264"});
        const auto movie = fixtures::FfmpegFrameMd5(SamplePath(entry));
        ASSERT_TRUE(ours && movie);
        // Checks that no frame was merged or dropped, which the comparison of digests alone would
        // not point out as clearly.
        EXPECT_EQ(ours->size(), read.frames.size());
        EXPECT_EQ(*ours, *movie);
    }
}

TEST(QTDecSamples, SoundComesAsOneSecondPerFrameAsFfmpegDecodesIt) {
    for (const json& entry : MovSamples()) {
        if (entry["audio_codec"].is_null()) {
            continue;
        }
        SCOPED_TRACE(entry["path"].get<std::string>());
        const auto reader = OpenSample(entry);
        const int channels = entry["channels"].get<int>();
        std::vector<uint32_t> sizes;
        const std::vector<int16_t> sound = ReadAllSound(reader->decoder, sizes);
        // Native 16-bit samples of one second each; only the last may be short.
        const auto second = static_cast<uint32_t>(2 * channels * reader->decoder.GetAudioFormat()->sampleRate);
        ASSERT_FALSE(sizes.empty());
        // Writing i + 1 < size leaves the last frame out and avoids the unsigned wrap of size - 1
        // on an empty list.
        for (size_t i = 0; i + 1 < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i], second);
        }
        EXPECT_LE(sizes.back(), second);
        const auto oracle = fixtures::FfmpegDecodeS16(SamplePath(entry));
        ASSERT_TRUE(oracle.has_value());
        // Counts single values across all channels, so two seconds of 8,000 Hz stereo are 32,000.
        EXPECT_EQ(sound.size(), static_cast<size_t>(channels * entry["sample_rate"].get<int>() *
                                                     entry["audio_seconds"].get<int>()));
        if (entry["audio_codec"] == "ima4") {
            // The library's IMA4 decoder parts from ffmpeg's after the first block.
            ASSERT_GE(sound.size(), 64u);
            ASSERT_GE(oracle->size(), 64u);
            EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + 64, oracle->begin()));
            EXPECT_EQ(sound.size(), oracle->size());
        } else {
            EXPECT_EQ(sound, *oracle);
        }
    }
}

// Each manifest entry holds the requested frame, the frame where the seek must land, and the
// second at which the sound must resume. Landing is on a key frame, so it can differ from the
// request. Sound and pictures have one seek between them, which is why both are read afterwards.
TEST(QTDecSamples, SeekLandsWhereTheManifestSays) {
    int seeks = 0;
    for (const json& entry : MovSamples()) {
        for (const json& seek : entry["seek"]) {
            SCOPED_TRACE(entry["path"].get<std::string>() + " to " + seek[0].dump());
            ++seeks;
            const auto reader = OpenSample(entry);
            QTDec& decoder = reader->decoder;
            MediaVideoFrame* frame = nullptr;
            // Moves the position off frame 0, so that a seek to the start has to do something.
            decoder.ReadNextVideoFrame(&frame);  // somewhere else first
            EXPECT_EQ(decoder.SeekVideo(seek[0].get<int>()), seek[1].get<int>());
            EXPECT_EQ(decoder.GetCurrentFrameIndex(), seek[1].get<int>());
            ASSERT_NE(decoder.ReadNextVideoFrame(&frame), nullptr);
            EXPECT_EQ(frame->frameIndex, seek[1].get<int>());
            EXPECT_NE(frame->flags & MEDIA_FRAME_KEY, 0u);
            decoder.ReleaseVideoFrame(frame);
            MediaAudioFrame* audio = nullptr;
            ASSERT_NE(decoder.ReadAudioFrame(&audio), nullptr);
            EXPECT_EQ(audio->ptsNs, seek[2].get<int64_t>() * kNsPerSecond);
            decoder.ReleaseAudioFrame(audio);
            // By now one frame and one second of sound have been read past the landing point, and
            // Rewind must still arrive at the same frame.
            EXPECT_EQ(decoder.Rewind(seek[0].get<int>()), seek[1].get<int>());
        }
    }
    // Without this, a manifest whose seek lists were all empty would pass unnoticed.
    EXPECT_GT(seeks, 0);
}

// Matches the end of the path, so the folder doesn't matter, and takes the first hit. A miss
// records a failure and gives an empty object.
json SampleNamed(const std::string& name) {
    for (const json& entry : MovSamples()) {
        if (entry["path"].get<std::string>().ends_with(name)) {
            return entry;
        }
    }
    ADD_FAILURE() << "no sample " << name;
    return json::object();
}

// After readFirst reads the next frame has index readFirst, so a case whose lands equals readFirst
// expects the skip to be ignored.
struct SkipCase {
    const char* sample;
    int readFirst;  // frames read before the skip
    int skip;
    int lands;      // index of the frame the skipping read gives
};

// GoogleTest finds this by argument lookup and uses it to describe a failing case; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.sample << " after " << c.readFirst << " skip " << c.skip; }

class QTDecSkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(QTDecSkipTest, SkippingReadLandsAsExpected) {
    const SkipCase& c = GetParam();
    const json entry = SampleNamed(c.sample);
    ASSERT_FALSE(entry.empty());
    const auto reader = OpenSample(entry);
    QTDec& decoder = reader->decoder;
    MediaVideoFrame* frame = nullptr;
    // These reads set the position and also show the reader the key frames it passes, from which
    // the H.264 cases get their key distance.
    for (int i = 0; i < c.readFirst; ++i) {
        ASSERT_NE(decoder.ReadNextVideoFrame(&frame), nullptr);
    }
    ASSERT_NE(decoder.ReadVideoFrame(&frame, c.skip), nullptr);
    EXPECT_EQ(frame->frameIndex, c.lands);
    decoder.ReleaseVideoFrame(frame);
}

// In the MJPEG movie 100 + 50 = 150 is cut to 119. In the H.264 movie 31 reads pass the keys at 0
// and 30, which gives a distance of 30. Skipping 40 from 31 aims at 71, and the next key is 90.
// Skipping 5 aims at 36, short of the key at 60, so frame 31 follows. Ten reads pass only the key
// at 0, too few for a distance.
INSTANTIATE_TEST_SUITE_P(
    Samples, QTDecSkipTest,
    ::testing::Values(SkipCase{"ff_mjpeg30.mov", 0, 5, 5},       // other codecs move by the skip
                      SkipCase{"ff_mjpeg30.mov", 100, 50, 119},  // at most to the last frame
                      SkipCase{"ff_h264_g30.mov", 31, 40, 90},   // past the next key frame: the key after the target
                      SkipCase{"ff_h264_g30.mov", 31, 5, 31},    // short of the next key frame: ignored
                      SkipCase{"ff_h264_g30.mov", 10, 40, 10},   // key distance not known yet: ignored
                      SkipCase{"ff_h264_g30.mov", 95, 30, 95}));  // target past the end: ignored

TEST(QTDecSamples, SkipOperationsAndTooSmallRecordsChangeNothing) {
    const auto reader = OpenSample(SampleNamed("ff_h264_sowt.mov"));
    QTDec& decoder = reader->decoder;
    EXPECT_EQ(decoder.SkipVideoFrames(10), nullptr);
    EXPECT_EQ(decoder.SkipAudioFrame(), nullptr);
    AviChunkPtr chunk;
    EXPECT_EQ(decoder.ReadNextChunkData(chunk), nullptr);
    EXPECT_EQ(decoder.ReadChunkDataByIndex(chunk, 0), nullptr);
    EXPECT_EQ(decoder.GetCurrentFrameIndex(), 0);

    uint8_t tiny[16] = {};
    MediaVideoFrame small{};
    small.data = tiny;
    small.capacity = sizeof(tiny);
    // A read into a fixed record fails when the frame doesn't fit, and it must not use the frame
    // up: the index stays 0 and a larger record can still get it.
    EXPECT_EQ(decoder.ReadVideoFrameInto(&small, 0), nullptr);
    EXPECT_EQ(decoder.GetCurrentFrameIndex(), 0);
    MediaAudioFrame smallAudio{};
    smallAudio.data = tiny;
    smallAudio.capacity = sizeof(tiny);
    EXPECT_EQ(decoder.ReadAudioFrameInto(&smallAudio), nullptr);

    // A record of the caller's that is too small is replaced.
    const MediaVideoFormat none{};
    // The pointer is passed by address so that the reader can put a larger record in its place.
    // Only the pointer as it stands after the call may be used and released.
    MediaVideoFrame* frame = MediaVideoFrameAlloc(&none, 8);
    ASSERT_NE(decoder.ReadVideoFrame(&frame, 0), nullptr);
    EXPECT_EQ(frame->frameIndex, 0);
    EXPECT_GE(frame->capacity, frame->size);
    decoder.ReleaseVideoFrame(frame);
}

// The getters give null or 0 and a seek gives -1, while a failed Open gives 1. A caller may query
// a reader before opening it or after a failed open.
TEST(QTDecSamples, ClosedReaderGivesNothing) {
    DiskFileIO stream;
    QTDec decoder(stream);
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_EQ(decoder.GetVideoFormat(), nullptr);
    EXPECT_EQ(decoder.GetAudioFormat(), nullptr);
    EXPECT_EQ(decoder.GetExtraInfo(), nullptr);
    EXPECT_EQ(decoder.GetFrameDuration(), 0);
    EXPECT_EQ(decoder.GetFrameCount(), 0);
    EXPECT_EQ(decoder.GetCurrentFrameIndex(), 0);
    EXPECT_EQ(decoder.SeekVideo(5), -1);
    MediaVideoFrame* frame = nullptr;
    EXPECT_EQ(decoder.ReadNextVideoFrame(&frame), nullptr);
    MediaAudioFrame* audio = nullptr;
    EXPECT_EQ(decoder.ReadAudioFrame(&audio), nullptr);
    EXPECT_EQ(decoder.Open(fixtures::SamplesDir() / "missing.mov", 1), 1);
    EXPECT_FALSE(decoder.IsOpen());
}

TEST(QTDecSamples, ReopeningAndClosingReleaseTheStream) {
    const json entry = SampleNamed("qt_h264_sowt.mov");
    DiskFileIO stream;
    QTDec decoder(stream);
    ASSERT_EQ(decoder.Open(SamplePath(entry), 1), 0);
    EXPECT_TRUE(stream.IsOpen());
    // There is no Close before this, so Open itself has to let go of the first movie. The codec
    // check below shows that the formats are those of the second.
    ASSERT_EQ(decoder.Open(SamplePath(SampleNamed("ff_mjpeg30.mov")), 1), 0);
    EXPECT_EQ(decoder.GetVideoFormat()->codecId, MEDIA_VIDEO_MJPEG);
    EXPECT_EQ(decoder.Close(), 0);
    // The stream belongs to the caller, yet closing the decoder closes it too.
    EXPECT_FALSE(stream.IsOpen());
}

// Tracks of the Windows ADPCM forms: tagged, but the library decodes neither.
TEST(QTDecSamples, SoundTheLibraryCannotDecodeCountsAsNone) {
    const fixtures::TempDir dir;
    struct Case {
        const char* codec;
        uint16_t tag;
    };
    for (const Case c : {Case{"adpcm_ima_wav", WAVE_FORMAT_IMA_ADPCM}, Case{"adpcm_ms", WAVE_FORMAT_ADPCM}}) {
        SCOPED_TRACE(c.codec);
        const auto file = dir / (std::string(c.codec) + ".mov");
        // One second at 10 pictures per second gives the 10 frames expected below, and a sine tone
        // fills the sound track in the codec under test.
        ASSERT_TRUE(fixtures::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=size=160x120:rate=10", "-f", "lavfi", "-i",
                                          "sine=sample_rate=8000", "-t", "1", "-c:v", "mjpeg", "-c:a", c.codec,
                                          "-f", "mov", file.string()})
                        .ok());
        DiskFileIO stream;
        QTDec decoder(stream);
        ASSERT_EQ(decoder.Open(file, 1), 0);
        // The track's tag is still reported, but no audio format is, so callers must go by the
        // audio format to learn whether sound can be read. The pictures are unaffected.
        EXPECT_EQ(decoder.GetAudioFormat(), nullptr);
        EXPECT_EQ(decoder.GetExtraInfo()->formatTag, c.tag);
        MediaAudioFrame* audio = nullptr;
        EXPECT_EQ(decoder.ReadAudioFrame(&audio), nullptr);
        EXPECT_EQ(decoder.GetFrameCount(), 10);
    }
}

// Each unit is a four-byte big-endian length followed by that many bytes. The low five bits of the
// first byte are the type and the two bits above the nal_ref_idc: 0x65 is type 5 with 3, and 0x41
// is type 1 with 2. A result of 0 means that no slice was found.
TEST(FindVclNalType, TellsTheFirstSlice) {
    struct Case {
        std::vector<uint8_t> frame;
        int type;
    };
    // In the SEI case the length 1 covers only the byte 0x06, so the search goes on at offset 5,
    // reads the length 2 there and finds 0x65. In the case with length 0x40, 64 bytes are claimed
    // but two remain, so the search ends with 0.
    const Case cases[] = {
        {{0, 0, 0, 2, 0x65, 0x88}, 5},                                   // IDR, nal_ref_idc 3
        {{0, 0, 0, 2, 0x05, 0x88}, 0},                                   // IDR with nal_ref_idc 0: no slice
        {{0, 0, 0, 2, 0x41, 0x9a}, 1},                                   // non-IDR slice
        {{0, 0, 0, 1, 0x06, 0, 0, 0, 2, 0x65, 0x88}, 5},                 // SEI first
        {{0, 0, 0, 2, 0x41, 0x9a, 0, 0, 0, 2, 0x65, 0x88}, 1},           // the first slice decides
        {{0, 0, 0, 0x40, 0x67, 0x42}, 0},                                // a length past the end
        {{0, 0, 0, 2}, 0},                                               // too short
        {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindVclNalType(c.frame), c.type);
    }
}

}  // namespace
}  // namespace qlx
