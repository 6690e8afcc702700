// The QuickTime writer, checked with ffmpeg and ffprobe: H.264 from start-code
// access units with our "avcC", key-frame tables, sound, the colour-model and
// chroma paths, the recorder's box behind "ftyp", and the start-code conversion.

#include "formats/qt/QTEnc.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/H264Stream.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/core/DiskFileIO.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QTDec.h"
#include "formats/qt/QTFilePatch.h"
#include "formats/qt/QtTestOracle.h"
#include "formats/qt/RMTCodec.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::RunCommand;

// Writes small movies from generated pictures, sound and H.264 units, then has the ffmpeg tools or
// the project's own reader open them and compares the result with the input. The usual path is a
// format and a codec description passed to Open, one write call per frame, then Close, and only
// after that is the file examined. Helpers build the descriptions and frames, list key packets and
// walk the top-level boxes. Other tests look at bytes directly: the start-code conversion is
// compared with exact output, and the box insertion with the unchanged file. Refused and failed
// calls are checked for the state they leave behind.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Copies exactly four characters without a terminator, so shorter codes need padding, as in "raw "
// with its space. The remaining fields are zero, which leaves the colour model and chroma
// conversion off until a test turns them on.
QTVideoCodecDesc VideoCodec(const char* compressor) {
    QTVideoCodecDesc codec{};
    std::memcpy(codec.compressor, compressor, 4);
    return codec;
}

// With encode at 0 the samples are handed over as already being in the compressor's form; with 1
// the library converts them.
QTAudioCodecDesc AudioCodec(const char* compressor, bool encode) {
    QTAudioCodecDesc codec{};
    std::memcpy(codec.compressor, compressor, 4);
    codec.encode = encode ? 1 : 0;
    return codec;
}

// The record is allocated for exactly these bytes and owned by the returned pointer. The key flag
// is whatever the caller says, whether or not the bytes hold a key picture.
MediaVideoFramePtr Frame(const MediaVideoFormat& format, std::span<const uint8_t> bytes, bool key) {
    MediaVideoFramePtr frame(MediaVideoFrameAlloc(&format, static_cast<uint32_t>(bytes.size())));
    std::memcpy(frame->data, bytes.data(), bytes.size());
    frame->flags = key ? MEDIA_FRAME_KEY : 0;
    return frame;
}

// Key flags of the video packets as ffprobe reads the movie's tables.
std::vector<int> KeyPackets(const std::filesystem::path& file) {
    const auto packets = fixtures::FfprobePackets(file, {"flags"}, {"-select_streams", "v:0"});
    std::vector<int> keys;
    if (packets) {
        for (size_t i = 0; i < packets->size(); ++i) {
            // ffprobe marks a key packet with K in its flags text. If ffprobe fails, the list
            // stays empty.
            if ((*packets)[i].at("flags").find('K') != std::string::npos) {
                keys.push_back(static_cast<int>(i));
            }
        }
    }
    return keys;
}

// Jumps from box to box by the size in each header and never looks inside one, so the result shows
// the order of the boxes in the file.
std::vector<uint32_t> TopLevelTypes(const std::filesystem::path& file) {
    DiskFileIO stream;
    std::vector<uint32_t> types;
    // The stream's Open returns 0 on failure, the reverse of the writer's and the reader's Open,
    // where 0 is success.
    if (stream.Open(*PathToUtf16(file), u"rb") == 0) {
        return types;
    }
    const int64_t length = stream.Position(FILEIO_LENGTH);
    // A header takes eight bytes, so the walk ends when fewer remain.
    for (int64_t at = 0; length - at >= 8;) {
        uint8_t head[16] = {};
        if (!ReadAt(stream, at, std::span(head, 8))) {
            break;
        }
        uint64_t size = LoadBE32(head);
        // A size of 1 means that the real size follows the type as a 64-bit number. If that can't
        // be read, size stays 1 and the check below ends the walk.
        if (size == 1 && ReadAt(stream, at + 8, std::span(head + 8, 8))) {
            size = LoadBE64(head + 8);
        }
        // No box is smaller than its header. Stopping here also prevents an endless loop on size
        // 0, which would never advance.
        if (size < 8) {
            break;
        }
        types.push_back(LoadBE32(head + 4));
        at += static_cast<int64_t>(size);
    }
    return types;
}

// params is appended directly to an existing x264 parameter list, so text that isn't empty has to
// begin with a colon, as ":slices=4" does.
struct H264Case {
    const char* name;
    const char* profile;
    const char* params;  // more x264 parameters
};

void PrintTo(const H264Case& c, std::ostream* os) { *os << c.name; }

class QTEncH264Test : public ::testing::TestWithParam<H264Case> {};

TEST_P(QTEncH264Test, AccessUnitsBecomeAMovieThatDecodesLikeTheStream) {
    const H264Case& c = GetParam();
    const fixtures::TempDir dir;
    const auto source = dir / "source.h264";
    // The settings make the expected result fixed. Delimiters (aud=1) let the stream be cut into
    // access units, no B-frames keeps decoding order equal to display order, and a group of 12
    // without scene cuts puts the key frames at 0, 12 and 24.
    ASSERT_TRUE(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=320x240:rate=25", "-frames:v", "30", "-c:v", "libx264", "-profile:v",
                            c.profile, "-bf", "0", "-g", "12", "-threads", "1", "-pix_fmt", "yuv420p", "-x264-params",
                            std::string("aud=1:scenecut=0") + c.params, "-f", "h264", source.string()})
                    .ok());
    const auto units = qttest::SplitAtDelimiters(*fixtures::ReadFileBytes(source));
    ASSERT_EQ(units.size(), 30u);

    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_H264, kWidth, kHeight, 0};
    const QTVideoCodecDesc codec = VideoCodec("avc1");
    const auto movie = dir / "out.mov";
    // The rate is given in thousandths of a frame per second, so 25000 is 25.
    ASSERT_EQ(writer.Open(movie, 0, &format, &codec, 25000, nullptr, nullptr, nullptr), 0);
    for (size_t i = 0; i < units.size(); ++i) {
        // No frame is flagged as key, not even the IDR ones, so the key table checked at the end
        // can come only from the units themselves.
        const MediaVideoFramePtr frame = Frame(format, units[i], false);
        // The first unit holds the parameter sets and is passed with 0 so that the configuration
        // gets built from it; later units pass 1 to keep that one.
        ASSERT_EQ(writer.WriteH264Frame(frame.get(), i == 0 ? 0 : 1), 0) << i;
    }
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_FALSE(stream.IsOpen());

    EXPECT_EQ(qttest::CountVideoFrames(movie), 30);
    // Profile and level must survive the move into the movie's configuration, which replaces the
    // parameter sets of the stream.
    EXPECT_EQ(qttest::StreamField(movie, "v:0", "profile"), qttest::StreamField(source, "v:0", "profile"));
    EXPECT_EQ(qttest::StreamField(movie, "v:0", "level"), qttest::StreamField(source, "v:0", "level"));
    const auto ours = fixtures::FfmpegFrameMd5(movie);
    const auto theirs = fixtures::FfmpegFrameMd5(source, {"-f", "h264"});
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs);
    EXPECT_EQ(KeyPackets(movie), (std::vector<int>{0, 12, 24}));
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Streams, QTEncH264Test,
                         ::testing::Values(H264Case{"baseline", "baseline", ""}, H264Case{"main", "main", ""},
                                           H264Case{"high", "high", ""},
                                           H264Case{"high_four_slices", "high", ":slices=4"}),
                         [](const auto& info) { return std::string(info.param.name); });

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The inputs mix three-byte and four-byte start codes, since both may occur within one unit.
// Delimiters are dropped, parameter sets go to the configuration, and slices and SEI stay in the
// output with a four-byte length in front.
TEST(QTEncConvertAnnexB, KeepsSlicesAndSeiAndBuildsTheConfiguration) {
    const Bytes aud = {0, 0, 0, 1, 0x09, 0xF0};
    const Bytes sps = {0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
    const Bytes sps2 = {0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0xDB};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    const Bytes sei = {0, 0, 1, 0x06, 0x05, 0x01, 0x80};
    const Bytes idr = {0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x00};  // trailing zeros: padding
    const Bytes idr2 = {0, 0, 0, 1, 0x65, 0xB8, 0x41};
    const Bytes slice = {0, 0, 1, 0x41, 0x9A, 0x02};
    // 0x05 is type 5 with nal_ref_idc 0, while 0x65 above is type 5 with 3. Only the latter counts
    // as a slice to keep.
    const Bytes idrNoRef = {0, 0, 1, 0x05, 0x88, 0x84};
    struct Case {
        const char* name;
        Bytes unit;
        // 0 asks for a configuration from the unit's parameter sets. With 1 they are still removed
        // from the output but otherwise ignored.
        int configBuilt;
        Bytes output;
        Bytes config;  // after the call, from an empty one
    };
    // In the first case the SEI becomes length 4 and its bytes, and the IDR length 3, as its two
    // trailing zeros are cut. The configuration starts with version 1 and the three bytes after
    // 0x67, then 0xFF for four-byte lengths and 0xE1 for one sequence set. Two sets give 0xE2, and
    // the three bytes still come from the first, with 0x1E and not 0x1F. A unit without a slice
    // gives no output but can still supply the configuration.
    const Case cases[] = {
        {"first unit", Cat({aud, sps, pps, sei, idr}), 0,
         Bytes{0, 0, 0, 4, 0x06, 0x05, 0x01, 0x80, 0, 0, 0, 3, 0x65, 0x88, 0x84},
         Bytes{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 6, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 1, 0, 4, 0x68, 0xCE, 0x38,
               0x80}},
        {"two sequence sets", Cat({sps, sps2, pps, idr}), 0, Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84},
         Bytes{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE2, 0, 6, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0, 5, 0x67, 0x42, 0xC0,
               0x1F, 0xDB, 1, 0, 4, 0x68, 0xCE, 0x38, 0x80}},
        {"configuration built already", Cat({aud, sps, pps, idr}), 1, Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84}, Bytes{}},
        {"every slice of the unit", Cat({aud, idr, idr2}), 1,
         Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0, 0, 3, 0x65, 0xB8, 0x41}, Bytes{}},
        {"non-IDR slice", Cat({aud, slice}), 1, Bytes{0, 0, 0, 3, 0x41, 0x9A, 0x02}, Bytes{}},
        {"IDR without reference: nothing", Cat({aud, idrNoRef}), 1, Bytes{}, Bytes{}},
        {"parameter sets only: nothing", Cat({sps, pps, sei}), 0, Bytes{},
         Bytes{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 6, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 1, 0, 4, 0x68, 0xCE, 0x38,
               0x80}},
        {"no start code", Bytes{0x65, 0x88, 0x84}, 0, Bytes{}, Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new writer because the configuration is kept inside it and would carry
        // over. The conversion needs no open movie.
        DiskFileIO stream;
        QTEnc writer(stream);
        const auto output = writer.ConvertAnnexB(c.unit, c.configBuilt);
        EXPECT_EQ(Bytes(output.begin(), output.end()), c.output);
        EXPECT_EQ(Bytes(writer.GetCodecConfig().begin(), writer.GetCodecConfig().end()), c.config);
    }
}

TEST(QTEnc, UnitWithoutSliceIsNotWritten) {
    const fixtures::TempDir dir;
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_H264, kWidth, kHeight, 0};
    const QTVideoCodecDesc codec = VideoCodec("avc1");
    ASSERT_EQ(writer.Open(dir / "empty.mov", 0, &format, &codec, 25000, nullptr, nullptr, nullptr), 0);
    const MediaVideoFramePtr frame = Frame(format, Bytes{0, 0, 0, 1, 0x09, 0xF0}, true);
    // The result 1 means that nothing was written, as opposed to 0 for success and -1 for an
    // error. The key flag set on the frame makes no difference, and the movie can still be closed
    // and opened with zero frames.
    EXPECT_EQ(writer.WriteH264Frame(frame.get(), 1), 1);
    EXPECT_EQ(writer.Close(), 0);
    DiskFileIO reader;
    QTDec decoder(reader);
    ASSERT_EQ(decoder.Open(dir / "empty.mov", 1), 0);
    EXPECT_EQ(decoder.GetFrameCount(), 0);
}

// H.264 frames enter the key-frame table by their flag (the remux test below).
TEST(QTEnc, EveryJpegFrameIsAKeyFrame) {
    const fixtures::TempDir dir;
    fixtures::MjpegOptions options;
    options.frames = 6;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    ASSERT_TRUE(pictures.has_value());
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, kWidth, kHeight, 0};
    const QTVideoCodecDesc codec = VideoCodec("jpeg");
    const auto movie = dir / "jpeg.mov";
    ASSERT_EQ(writer.Open(movie, 0, &format, &codec, 10000, nullptr, nullptr, nullptr), 0);
    for (const auto& picture : *pictures) {
        // Passed without the key flag, so the expected list shows that the writer doesn't rely on
        // it for JPEG.
        const MediaVideoFramePtr frame = Frame(format, picture, false);
        ASSERT_EQ(writer.WriteVideoFrame(frame.get()), 0);
    }
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(KeyPackets(movie), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The reader's frames carry the "avcC"; written again they make the same movie.
TEST(QTEnc, FramesOfTheReaderRemuxWithTheirConfiguration) {
    const fixtures::TempDir dir;
    std::optional<std::filesystem::path> source;
    for (const auto& entry : qttest::QtMovSamples()) {
        if (entry["path"].get<std::string>().ends_with("ff_h264_sowt.mov")) {
            source = fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    ASSERT_TRUE(source.has_value());
    DiskFileIO input;
    QTDec decoder(input);
    ASSERT_EQ(decoder.Open(*source, 1), 0);
    DiskFileIO output;
    QTEnc writer(output);
    const QTVideoCodecDesc codec = VideoCodec("avc1");
    // The reader gives whole frames per second and the writer takes thousandths, hence the factor
    // of 1000. The format is passed straight from the reader, which must stay open while it is
    // used.
    ASSERT_EQ(writer.Open(dir / "remux.mov", 0, decoder.GetVideoFormat(), &codec,
                          static_cast<uint32_t>(decoder.GetFrameRate() * 1000), nullptr, nullptr, nullptr),
              0);
    MediaVideoFrame* frame = nullptr;
    while (decoder.ReadNextVideoFrame(&frame) != nullptr) {
        // These frames have length prefixes already, so they go through the plain write call and
        // not the one that converts start codes.
        ASSERT_EQ(writer.WriteVideoFrame(frame), 0);
    }
    decoder.ReleaseVideoFrame(frame);
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(fixtures::FfmpegFrameMd5(dir / "remux.mov"), fixtures::FfmpegFrameMd5(*source));
    EXPECT_EQ(KeyPackets(dir / "remux.mov"), KeyPackets(*source));
}

struct SoundCase {
    const char* compressor;
    bool encode;
    int channels;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.compressor << (c.encode ? " encoded " : " raw ") << c.channels; }

class QTEncSoundTest : public ::testing::TestWithParam<SoundCase> {};

// Writes two seconds of tone and reads them back. Compressors that only store samples must return
// them exactly, while ima4 is allowed a small average error.
TEST_P(QTEncSoundTest, SamplesComeBackThroughFfmpeg) {
    const SoundCase& c = GetParam();
    constexpr int kRate = 8000;
    const fixtures::TempDir dir;
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaAudioFormat audio{c.channels == 1 ? MEDIA_AUDIO_S16LE_MONO : MEDIA_AUDIO_S16LE_STEREO, kRate};
    const QTAudioCodecDesc codec = AudioCodec(c.compressor, c.encode);
    const auto movie = dir / "sound.mov";
    // Null video format and codec make a movie with sound only.
    ASSERT_EQ(writer.Open(movie, 0, nullptr, nullptr, 0, &audio, &codec, nullptr), 0);
    std::vector<int16_t> written;
    for (int second = 0; second < 2; ++second) {
        std::vector<int16_t> samples(static_cast<size_t>(kRate * c.channels));
        for (size_t i = 0; i < samples.size(); ++i) {
            // Dividing the index by the channel count gives both values of a stereo pair the same
            // time, and adding second * kRate continues the wave across the frame boundary. In
            // stereo, i = 5 in the second frame is time 8002 / 8000.
            const double t = static_cast<double>(second * kRate + static_cast<int>(i) / c.channels) / kRate;
            // The first channel carries 300 Hz and the second 500 Hz, so swapped or merged
            // channels would show in the comparison.
            samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (300.0 + 200.0 * (i % c.channels)) * t));
        }
        const auto bytes = static_cast<uint32_t>(samples.size() * 2);
        MediaAudioFramePtr frame(MediaAudioFrameAlloc(&audio, bytes, bytes));
        std::memcpy(frame->data, samples.data(), bytes);
        ASSERT_EQ(writer.WriteAudioFrame(frame.get()), 0);
        written.insert(written.end(), samples.begin(), samples.end());
    }
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(qttest::StreamField(movie, "a:0", "codec_tag_string"), c.compressor);
    EXPECT_EQ(qttest::StreamField(movie, "a:0", "channels"), std::to_string(c.channels));
    const auto decoded = fixtures::FfmpegDecodeS16(movie);
    ASSERT_TRUE(decoded.has_value());
    // Holds for ima4 too: its packets carry 64 samples, and 16,000 samples fill exactly 250 of
    // them, so no padding is added.
    ASSERT_EQ(decoded->size(), written.size());
    if (std::string(c.compressor) != "ima4") {
        EXPECT_EQ(*decoded, written);
        return;
    }
    double error = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        error += std::abs((*decoded)[i] - written[i]);
    }
    // The mean difference per sample is held against a wave of amplitude 8,000, so 200 is 2.5
    // percent of the peak.
    EXPECT_LT(error / static_cast<double>(written.size()), 200.0);  // ADPCM is lossy, not noise
}

// "sowt" is little-endian and "twos" big-endian, so the latter needs its bytes swapped from the
// little-endian input. "sowt" is tried both ways, stored as given and sent through the encoder.
INSTANTIATE_TEST_SUITE_P(Compressors, QTEncSoundTest,
                         ::testing::Values(SoundCase{"sowt", false, 1}, SoundCase{"sowt", false, 2},
                                           SoundCase{"sowt", true, 2}, SoundCase{"twos", true, 1},
                                           SoundCase{"ima4", true, 1}));

// Rows of a packed colour model go through the library's codec; "raw " stores RGB.
TEST(QTEnc, ColourModelRowsAreEncodedByTheLibrary) {
    const fixtures::TempDir dir;
    constexpr int kW = 64;
    constexpr int kH = 48;
    DiskFileIO stream;
    QTEnc writer(stream);
    // The last field is the length of a row in bytes, 64 * 3 = 192 for packed RGB. A full picture
    // therefore needs 48 * 192 = 9,216 bytes.
    const MediaVideoFormat format{MEDIA_VIDEO_RGB24, kW, kH, kW * 3};
    QTVideoCodecDesc codec = VideoCodec("raw ");
    codec.useColorModel = 1;
    codec.colorModel = BC_RGB888;
    ASSERT_EQ(writer.Open(dir / "rgb.mov", 0, &format, &codec, 10000, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> md5s;
    for (int f = 0; f < 3; ++f) {
        Bytes rgb(kW * kH * 3);
        for (size_t i = 0; i < rgb.size(); ++i) {
            // The value wraps at 256, and the step of 40 per picture makes all three differ, so a
            // repeated or misplaced frame would be noticed.
            rgb[i] = static_cast<uint8_t>(i * 7 + f * 40);
        }
        md5s.push_back(qttest::Md5Hex(rgb));
        MediaVideoFramePtr frame = Frame(format, rgb, true);
        ASSERT_EQ(writer.WriteVideoFrame(frame.get()), 0);
        // The short frame has to be refused without leaving a frame in the movie: the list
        // compared at the end has only the three good pictures.
        frame->size = 10;  // fewer bytes than the rows need
        EXPECT_EQ(writer.WriteVideoFrame(frame.get()), -1);
    }
    ASSERT_EQ(writer.Close(), 0);
    const auto result = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", (dir / "rgb.mov").string(), "-pix_fmt",
                                    "rgb24", "-f", "framemd5", "-"});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(qttest::FrameMd5Column(result.text()), md5s);
}

// Only packed rows can be passed on with a colour model. The refusal comes from Open, before any
// frame is written, and leaves both the writer and the stream closed.
TEST(QTEnc, PlanarColourModelIsRefused) {
    const fixtures::TempDir dir;
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_YUV420P, 64, 48, 0};
    QTVideoCodecDesc codec = VideoCodec("jpeg");
    codec.useColorModel = 1;
    codec.colorModel = BC_YUV420P;
    EXPECT_EQ(writer.Open(dir / "planar.mov", 0, &format, &codec, 10000, nullptr, nullptr, nullptr), 1);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(stream.IsOpen());
}

// "yuv2" stores YUYV with signed chroma; ffmpeg gives the unsigned picture back.
TEST(QTEnc, ChromaConversionFlipsTheSignOfUAndV) {
    const fixtures::TempDir dir;
    constexpr int kW = 64;
    constexpr int kH = 48;
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_YUYV, kW, kH, kW * 2};
    QTVideoCodecDesc codec = VideoCodec("yuv2");
    codec.chromaConversion = 1;
    ASSERT_EQ(writer.Open(dir / "yuv2.mov", 0, &format, &codec, 10000, nullptr, nullptr, nullptr), 0);
    Bytes yuyv(kW * kH * 2);
    for (size_t i = 0; i < yuyv.size(); ++i) {
        // Even bytes are luma and odd bytes chroma. Chroma runs from 128 to 187, so flipping the
        // top bit turns 128 into 0, and a missing flip would change every chroma byte.
        yuyv[i] = static_cast<uint8_t>(i % 2 == 0 ? 16 + i % 200 : 128 + (i / 2) % 60);
    }
    const MediaVideoFramePtr frame = Frame(format, yuyv, true);
    ASSERT_EQ(writer.WriteVideoFrame(frame.get()), 0);
    ASSERT_EQ(writer.Close(), 0);
    const auto result = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", (dir / "yuv2.mov").string(),
                                    "-pix_fmt", "yuyv422", "-f", "framemd5", "-"});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(qttest::FrameMd5Column(result.text()), std::vector<std::string>{qttest::Md5Hex(yuyv)});
}

TEST(QTEnc, RecorderBoxFollowsTheFileType) {
    const fixtures::TempDir dir;
    fixtures::MjpegOptions options;
    options.frames = 4;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    ASSERT_TRUE(pictures.has_value());
    RMTCodec codec;
    // The codec object is used as a writer here and as a reader further down. Each role is reached
    // through a reference to its own base, which settles which Open and Close are meant.
    QTEnc& writer = codec;
    const Bytes gps(64, 0x31);
    Bytes records;
    RMTCodec::AppendRecord(records, kQtRecordGps, gps);
    // Has to be set before Open, and it applies to the next movie only, as the end of this test
    // checks.
    writer.SetRecorderData(records);
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, kWidth, kHeight, 0};
    const QTVideoCodecDesc video = VideoCodec("jpeg");
    const auto movie = dir / "rmd1.mov";
    ASSERT_EQ(writer.Open(movie, 0, &format, &video, 10000, nullptr, nullptr, nullptr), 0);
    for (const auto& picture : *pictures) {
        ASSERT_EQ(writer.WriteVideoFrame(Frame(format, picture, true).get()), 0);
    }
    ASSERT_EQ(writer.Close(), 0);
    // The recorder's box is the "free" one: ordinary players skip that type, and the plain movie
    // below doesn't have it.
    EXPECT_EQ(TopLevelTypes(movie), (std::vector<uint32_t>{QtBoxType("ftyp"), QtBoxType("free"), QtBoxType("mdat"),
                                                           QtBoxType("moov")}));
    EXPECT_EQ(qttest::PacketMd5s(movie)->size(), pictures->size());
    // The box sits in front of the media data, so successful decoding shows that the movie's chunk
    // offsets allow for it.
    EXPECT_EQ(fixtures::FfmpegFrameMd5(movie)->size(), pictures->size());

    MediaDecoderInstance& reader = codec;
    ASSERT_EQ(reader.Open(movie, 1), 0);
    uint32_t size = 0;
    const RMDataPtr read = codec.ReadGpsData(size);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Bytes(read.get(), read.get() + size), gps);
    MediaVideoFrame* frame = nullptr;
    ASSERT_NE(reader.ReadNextVideoFrame(&frame), nullptr);
    // Reading the recorder data moved around in the same file, so a frame read afterwards must
    // still find its place.
    EXPECT_EQ(Bytes(frame->data, frame->data + frame->size), pictures->front());
    reader.ReleaseVideoFrame(frame);

    // The next movie of the same writer has no recorder data.
    ASSERT_EQ(writer.Open(dir / "plain.mov", 0, &format, &video, 10000, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(writer.WriteVideoFrame(Frame(format, pictures->front(), true).get()), 0);
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(TopLevelTypes(dir / "plain.mov"),
              (std::vector<uint32_t>{QtBoxType("ftyp"), QtBoxType("mdat"), QtBoxType("moov")}));
}

// Adding a child to the sample entry makes the movie header longer, which works without moving
// other data only if nothing follows it.
TEST(QTEnc, EntryChildNeedsTheMovieHeaderLast) {
    const fixtures::TempDir dir;
    fixtures::MjpegOptions options;
    options.frames = 2;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    ASSERT_TRUE(pictures.has_value());
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, kWidth, kHeight, 0};
    const QTVideoCodecDesc video = VideoCodec("jpeg");
    const auto movie = dir / "tail.mov";
    ASSERT_EQ(writer.Open(movie, 0, &format, &video, 10000, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(writer.WriteVideoFrame(Frame(format, pictures->front(), true).get()), 0);
    ASSERT_EQ(writer.Close(), 0);
    auto bytes = *fixtures::ReadFileBytes(movie);
    // An empty box of eight bytes, just a size and a type, is enough to stop "moov" from being
    // last.
    bytes.insert(bytes.end(), {0, 0, 0, 8, 's', 'k', 'i', 'p'});
    ASSERT_TRUE(fixtures::WriteFileBytes(movie, bytes));

    DiskFileIO file;
    ASSERT_NE(file.Open(*PathToUtf16(movie), u"rb+"), 0);
    const Bytes payload = {1, 2, 3};
    // The movie does have a "jpeg" entry, so this refusal is due to the box at the end; for "avc1"
    // there is no such entry either.
    EXPECT_FALSE(InsertQtEntryChild(file, QtBoxType("jpeg"), QtBoxType("test"), payload));
    EXPECT_FALSE(InsertQtEntryChild(file, QtBoxType("avc1"), QtBoxType("test"), payload));
    file.Close();
    // A refused insertion must leave the file exactly as it was, with nothing half written.
    EXPECT_EQ(*fixtures::ReadFileBytes(movie), bytes);

    // Cutting off the eight bytes restores the movie as written, and the same call that failed
    // above now succeeds.
    bytes.resize(bytes.size() - 8);
    ASSERT_TRUE(fixtures::WriteFileBytes(movie, bytes));
    ASSERT_NE(file.Open(*PathToUtf16(movie), u"rb+"), 0);
    EXPECT_TRUE(InsertQtEntryChild(file, QtBoxType("jpeg"), QtBoxType("test"), payload));
    file.Close();
    // The grown movie must still be readable, which requires the sizes of the boxes around the new
    // child to have grown with it.
    EXPECT_EQ(qttest::CountVideoFrames(movie), 1);
}

TEST(QTEnc, OpenFailuresLeaveTheWriterClosed) {
    const fixtures::TempDir dir;
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, kWidth, kHeight, 0};
    const QTVideoCodecDesc video = VideoCodec("jpeg");
    // The library's failure is reported on standard error, so the output is captured to check the
    // message and to keep it out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.Open(dir / "missing" / "x.mov", 0, &format, &video, 10000, nullptr, nullptr, nullptr), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("quicktime_open failed ("), std::string::npos);
    EXPECT_FALSE(writer.IsOpen());
    // A closed writer answers -1 before it looks at the frame, so the null pointer does no harm
    // here.
    EXPECT_EQ(writer.WriteVideoFrame(nullptr), -1);
    // Closing or flushing a writer that isn't open counts as success, so callers can clean up
    // after a failed Open without checking first.
    EXPECT_EQ(writer.Close(), 0);
    // A picture size of 0 by 0 is refused although the path could be written.
    const MediaVideoFormat empty{MEDIA_VIDEO_MJPEG, 0, 0, 0};
    EXPECT_EQ(writer.Open(dir / "x.mov", 0, &empty, &video, 10000, nullptr, nullptr, nullptr), 1);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.Flush(), 0);
}

}  // namespace
}  // namespace qlx
