/*
 * Decodes and encodes video through FFDecoder and FFEncoder and checks the results against the
 * ffmpeg and ffprobe programs. Fixtures produce H.264 or MJPEG data; the decoded pictures are
 * hashed and compared with the hashes ffmpeg gives for the same file. These tests are skipped
 * where the programs are missing, while the lifecycle and number tests run without them. A codec
 * goes through Init, then settings on the returned context, then Open, and only then takes packets
 * or pictures.
 */
#include "formats/core/FFCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/H264Stream.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace qlx {
namespace {

using fixtures::AccessUnit;

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

// Points the decoder's packet at one access unit or picture and decodes it.
AVFrame* Decode(FFDecoder& decoder, const std::vector<uint8_t>& bytes) {
    // The packet belongs to the decoder and merely points at the caller's bytes, so they must stay
    // alive through the call. The const_cast is there because AVPacket has no const data pointer.
    AVPacket* packet = decoder.GetPacket();
    packet->data = const_cast<uint8_t*>(bytes.data());
    packet->size = static_cast<int>(bytes.size());
    return decoder.DecodeVideo(packet);
}

// One decoder takes all the packets in order, since later pictures may be predicted from earlier
// ones. A packet without a picture adds a text entry, so the list keeps one entry for each packet
// and can't match a hash list by shifting.
std::vector<std::string> DecodeAll(AVCodecID id, const std::vector<std::vector<uint8_t>>& packets) {
    FFDecoder decoder;
    // EXPECT is used because ASSERT can't return from a function that has a result.
    EXPECT_NE(decoder.Init(id), nullptr);
    EXPECT_EQ(decoder.Open(), 0);
    std::vector<std::string> hashes;
    for (const auto& bytes : packets) {
        const AVFrame* frame = Decode(decoder, bytes);
        hashes.push_back(frame != nullptr ? fixtures::PictureMd5(*frame) : "no picture");
    }
    return hashes;
}

std::vector<std::vector<uint8_t>> Units(const fixtures::H264Stream& stream) {
    std::vector<std::vector<uint8_t>> units;
    for (const AccessUnit& unit : stream.units) units.push_back(unit.bytes);
    return units;
}

struct H264Case {
    const char* name;
    fixtures::H264Options options;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(const H264Case& c, std::ostream* os) { *os << c.name; }

class FFDecoderH264 : public testing::TestWithParam<H264Case> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the body can rely on both programs.
        if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    }
};

// Each access unit gives its picture at once, and the pictures are the ones
// ffmpeg's own decoding of the stream hashes.
TEST_P(FFDecoderH264, PicturesMatchFfmpegFrameMd5) {
    const auto stream = fixtures::MakeH264Stream(GetParam().options);
    ASSERT_TRUE(stream);
    const auto first = fixtures::FfmpegFrameMd5(stream->file, {"-f", "h264"}, 1);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    const auto expected = fixtures::FfmpegFrameMd5(stream->file, {"-f", "h264"});
    ASSERT_TRUE(expected);
    // One hash for each access unit is the ground for the comparison below, where each packet must
    // give its own picture without delay.
    ASSERT_EQ(expected->size(), stream->units.size());

    const auto ours = DecodeAll(AV_CODEC_ID_H264, Units(*stream));
    EXPECT_EQ(ours.front(), first->front());
    EXPECT_EQ(ours, *expected);
}

// Options not named keep their defaults. The 12-picture case with a group length of 5 goes on past
// the end of a group, and 176 by 144 is 11 by 9 macroblocks, odd both ways. The last argument
// turns each case's name into the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    FFCodec, FFDecoderH264,
    testing::Values(H264Case{"vga", {}},
                    H264Case{"fourByteStartCodesShortGop", {.frames = 12, .gop = 5, .four_byte_start_codes = true}},
                    H264Case{"d1WithSei",
                             {.width = 720, .height = 480, .frames = 6, .pattern = "testsrc2", .strip_sei = false}},
                    H264Case{"oddMacroblocks", {.width = 176, .height = 144, .frames = 8, .gop = 4}}),
    [](const testing::TestParamInfo<H264Case>& info) { return std::string(info.param.name); });

class FFCodecOracle : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    }
    fixtures::TempDir dir;
};

TEST_F(FFCodecOracle, MjpegPicturesMatchFfmpegFrameMd5) {
    // Covers two chroma layouts: halved both ways, and halved in width only.
    for (const AVPixelFormat format : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P}) {
        const auto frames = fixtures::MakeMjpegFrames({.width = 320, .height = 240, .frames = 5, .pixel_format = format});
        ASSERT_TRUE(frames);
        const auto file = dir / "v.mjpeg";
        ASSERT_TRUE(fixtures::WriteMjpegFile(file, *frames));
        const auto expected = fixtures::FfmpegFrameMd5(file, {"-f", "mjpeg"});
        ASSERT_TRUE(expected);
        // The format's name tells which round of the loop failed.
        EXPECT_EQ(DecodeAll(AV_CODEC_ID_MJPEG, *frames), *expected) << av_get_pix_fmt_name(format);
    }
}

// The snapshot's road: an H.264 picture converted to YUVJ422P and encoded with
// the snapshot's settings reads back in ffprobe as a JPEG of the same size.
TEST_F(FFCodecOracle, EncodedSnapshotReadsAsMjpegOfTheSameSize) {
    const auto stream = fixtures::MakeH264Stream({.frames = 1});
    ASSERT_TRUE(stream);
    FFDecoder decoder;
    ASSERT_NE(decoder.Init(AV_CODEC_ID_H264), nullptr);
    ASSERT_EQ(decoder.Open(), 0);
    // The frame is the decoder's and is not freed here. The decoder gets no further packet, so the
    // frame still holds this picture when sws_scale reads it.
    const AVFrame* frame = Decode(decoder, stream->units.front().bytes);
    ASSERT_NE(frame, nullptr);
    const int width = frame->width;
    const int height = frame->height;

    FFEncoder encoder;
    AVCodecContext* context = encoder.Init(AV_CODEC_ID_MJPEG);
    ASSERT_NE(context, nullptr);
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // Equal limits pin the quantiser to 1, so the encoder can't trade quality for size. These
    // settings have to be made before Open, which hands them to the library.
    context->qmin = 1;
    context->qmax = 1;
    context->bit_rate = 0;
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context->gop_size = 12;
    // 33333 / 1000000 of a second is about 30 pictures a second. The encoder needs a time base to
    // open even for a single picture.
    context->time_base = {33333, 1000000};
    ASSERT_EQ(encoder.Open(), 0);

    // Alignment 1 means rows without padding. This format takes two bytes a pixel, so 640 by 480
    // would need 614400.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUVJ422P, width, height, 1);
    std::vector<uint8_t> yuv(static_cast<size_t>(size));
    AVFrame* picture = encoder.GetFrame();
    // Sets only the plane pointers and row lengths; yuv keeps the memory and must outlive both
    // EncodeVideo calls below.
    ASSERT_GE(av_image_fill_arrays(picture->data, picture->linesize, yuv.data(), AV_PIX_FMT_YUVJ422P, width, height, 1),
              0);
    // Source and target have the same size, so only the pixel format changes.
    SwsContextPtr scaler(sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                        AV_PIX_FMT_YUVJ422P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    ASSERT_TRUE(scaler);
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, picture->data, picture->linesize);

    std::vector<uint8_t> jpeg(static_cast<size_t>(width) * height * 3);
    const int bytes = encoder.EncodeVideo(picture, jpeg.data(), static_cast<int>(jpeg.size()) - 8);
    ASSERT_GT(bytes, 0);
    jpeg.resize(static_cast<size_t>(bytes));
    const auto file = dir / "snapshot.jpg";
    ASSERT_TRUE(fixtures::WriteFileBytes(file, jpeg));
    const auto probed = fixtures::FfprobeStream(file, {"codec_name", "width", "height", "pix_fmt"});
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->at("codec_name"), "mjpeg");
    EXPECT_EQ(probed->at("width"), std::to_string(width));
    EXPECT_EQ(probed->at("height"), std::to_string(height));
    EXPECT_EQ(probed->at("pix_fmt"), "yuvj422p");

    // Too small an output buffer is an error, not a cut picture.
    std::vector<uint8_t> small(16);
    EXPECT_LT(encoder.EncodeVideo(picture, small.data(), static_cast<int>(small.size())), 0);
}

TEST_F(FFCodecOracle, PacketWithoutPictureGivesNullAndDecodingGoesOn) {
    const auto stream = fixtures::MakeH264Stream({.frames = 3});
    ASSERT_TRUE(stream);
    const auto expected = fixtures::FfmpegFrameMd5(stream->file, {"-f", "h264"});
    ASSERT_TRUE(expected);
    // The first unit's parameter sets alone, then its picture slice alone.
    std::vector<uint8_t> parameterSets;
    std::vector<uint8_t> slice;
    for (const auto nal : fixtures::SplitNalUnits(stream->units.front().bytes)) {
        // Everything but the IDR slice goes into parameterSets. Each unit gets a start code again,
        // which the decoder needs to find where it begins.
        auto& target = fixtures::NalUnitType(nal) == fixtures::kNalIdrSlice ? slice : parameterSets;
        target.insert(target.end(), {0, 0, 0, 1});
        target.insert(target.end(), nal.begin(), nal.end());
    }
    FFDecoder decoder;
    ASSERT_NE(decoder.Init(AV_CODEC_ID_H264), nullptr);
    ASSERT_EQ(decoder.Open(), 0);
    // The parameter sets give no picture but stay with the decoder; the slice sent next can't be
    // decoded without them.
    EXPECT_EQ(Decode(decoder, parameterSets), nullptr);
    const AVFrame* frame = Decode(decoder, slice);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(fixtures::PictureMd5(*frame), expected->at(0));

    // Draining finds nothing held back; a packet after the drain decodes again.
    EXPECT_EQ(decoder.DecodeVideo(nullptr), nullptr);
    // In libavcodec a drained context takes no more packets until it is flushed, so this passes
    // only if the wrapper brings it out of that state. The first unit holds an IDR picture and
    // needs no earlier one.
    frame = Decode(decoder, stream->units.front().bytes);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(fixtures::PictureMd5(*frame), expected->at(0));
}

TEST(FFCodecLifecycle, OpenWithoutInitFails) {
    FFDecoder decoder;
    EXPECT_EQ(decoder.Open(), -1);
    // The packet can be had before Init, and decoding without an open codec gives null.
    EXPECT_EQ(decoder.DecodeVideo(decoder.GetPacket()), nullptr);
    FFEncoder encoder;
    EXPECT_EQ(encoder.Open(), -1);
    uint8_t out[16];
    EXPECT_LT(encoder.EncodeVideo(nullptr, out, sizeof out), 0);
    // An id without a codec gives no context, so the Open after it fails as if Init had not been
    // called.
    EXPECT_EQ(decoder.Init(AV_CODEC_ID_NONE), nullptr);
    EXPECT_EQ(decoder.Open(), -1);
}

TEST(FFCodecLifecycle, InitTwiceClosesTheFirstCodec) {
    FFDecoder decoder;
    ASSERT_NE(decoder.Init(AV_CODEC_ID_H264), nullptr);
    ASSERT_EQ(decoder.Open(), 0);
    ASSERT_TRUE(decoder.IsOpened());
    // Replaces the first context, so a pointer kept from the earlier Init must not be used after
    // this.
    AVCodecContext* second = decoder.Init(AV_CODEC_ID_MJPEG);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(decoder.IsOpened());
    EXPECT_EQ(decoder.GetContext(), second);
    EXPECT_EQ(second->codec_id, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(decoder.Open(), 0);
    decoder.Close();
    EXPECT_EQ(decoder.GetContext(), nullptr);
    // Close drops the context as well, so opening again takes a new Init.
    EXPECT_EQ(decoder.Open(), -1);

    FFEncoder encoder;
    ASSERT_NE(encoder.Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_NE(encoder.Init(AV_CODEC_ID_MJPEG), nullptr);
    // Without a time base the library refuses the settings.
    EXPECT_EQ(encoder.Open(), -1);
}

TEST(FFCodecLifecycle, MjpegEncoderRefusesLimitedRangeYuv420p) {
    FFEncoder encoder;
    AVCodecContext* context = encoder.Init(AV_CODEC_ID_MJPEG);
    ASSERT_NE(context, nullptr);
    context->width = 64;
    context->height = 48;
    context->time_base = {1, 30};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    EXPECT_EQ(encoder.Open(), -1);
    // A new Init gives a fresh context, so all the settings are made again. The pixel format is
    // the only one that differs: the same plane layout, but full range, which the MJPEG encoder
    // accepts.
    context = encoder.Init(AV_CODEC_ID_MJPEG);
    context->width = 64;
    context->height = 48;
    context->time_base = {1, 30};
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    EXPECT_EQ(encoder.Open(), 0);
}

TEST(FFCodecLifecycle, FillPictureLaysPlanesOverTheBuffer) {
    FFDecoder decoder;
    AVCodecContext* context = decoder.Init(AV_CODEC_ID_H264);
    ASSERT_NE(context, nullptr);
    // FillPicture takes its plane layout from the context's pixel format and works without Open.
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // 64 * 48 = 3072 luma bytes plus two chroma planes of 32 * 24 = 768 make 4608. The planes must
    // start at 0, 3072 and 3840.
    std::vector<uint8_t> buffer(64 * 48 * 3 / 2);
    const AVFrame* picture = decoder.FillPicture(buffer.data(), 64, 48);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->data[0], buffer.data());
    EXPECT_EQ(picture->data[1], buffer.data() + 64 * 48);
    EXPECT_EQ(picture->data[2], buffer.data() + 64 * 48 + 32 * 24);
    EXPECT_EQ(picture->linesize[0], 64);
    EXPECT_EQ(picture->linesize[1], 32);
    // A zero or negative width, a null buffer or a context without a pixel format gives null
    // rather than a picture with unusable planes.
    EXPECT_EQ(decoder.FillPicture(buffer.data(), 0, 48), nullptr);
    EXPECT_EQ(decoder.FillPicture(buffer.data(), -64, 48), nullptr);
    EXPECT_EQ(decoder.FillPicture(nullptr, 64, 48), nullptr);
    context->pix_fmt = AV_PIX_FMT_NONE;
    EXPECT_EQ(decoder.FillPicture(buffer.data(), 64, 48), nullptr);
}

TEST(FFCodecLifecycle, CodecBagClosesBoth) {
    FFCodec codec;
    ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_H264), nullptr);
    ASSERT_NE(codec.Encoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    // The codecs go out of scope in different states, the decoder open and the encoder only
    // initialised.
    EXPECT_EQ(codec.Decoder().Open(), 0);
}

TEST(FFCodecNumbers, RecordNumbersMapToSymbolicIds) {
    struct Case {
        int record;
        AVCodecID id;
    };
    // The neighbours 27 and 7 must give no codec, so a mapping that is off by one or merely casts
    // the number would show.
    for (const Case c : {Case{28, AV_CODEC_ID_H264}, Case{8, AV_CODEC_ID_MJPEG}, Case{27, AV_CODEC_ID_NONE},
                         Case{7, AV_CODEC_ID_NONE}, Case{0, AV_CODEC_ID_NONE}, Case{-1, AV_CODEC_ID_NONE}}) {
        EXPECT_EQ(CodecIdFromRecord(c.record), c.id) << c.record;
        // The way back is checked only for known codecs, as several record numbers share
        // AV_CODEC_ID_NONE.
        if (c.id != AV_CODEC_ID_NONE) {
            EXPECT_EQ(RecordCodecFromId(c.id), c.record);
        }
    }
    // A codec the records don't know gives 0, which itself maps to AV_CODEC_ID_NONE.
    EXPECT_EQ(RecordCodecFromId(AV_CODEC_ID_MPEG4), 0);
}

TEST(FFCodecNumbers, LogLevelNames) {
    struct Case {
        int level;
        const char* name;
    };
    // Names match exact levels only: 20 lies between error and warning and is not rounded to
    // either. The trace level exists in the library but counts as unknown here.
    for (const Case c : {Case{AV_LOG_PANIC, "AV_LOG_PANIC"}, Case{AV_LOG_FATAL, "AV_LOG_FATAL"},
                         Case{AV_LOG_ERROR, "AV_LOG_ERROR"}, Case{AV_LOG_WARNING, "AV_LOG_WARNING"},
                         Case{AV_LOG_INFO, "AV_LOG_INFO"}, Case{AV_LOG_VERBOSE, "AV_LOG_VERBOSE"},
                         Case{AV_LOG_DEBUG, "AV_LOG_DEBUG"}, Case{AV_LOG_TRACE, "AV_LOG_UNKNOWN"},
                         Case{-8, "AV_LOG_UNKNOWN"}, Case{20, "AV_LOG_UNKNOWN"}}) {
        EXPECT_STREQ(FFLogLevelName(c.level), c.name) << c.level;
    }
}

}  // namespace
}  // namespace qlx
