// The video output against ffmpeg: decoded pictures equal its framemd5, scaled
// pictures its area scaler; the caption boxes of the field pictures; the
// messages of each frame; refreshes that never decode.

#include "engine/output/CVideoCtx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "engine/output/BitmapFontRenderer.h"
#include "engine/output/COverlayController.h"
#include "engine/output/GpsValEntry.h"
#include "engine/output/MemoryPresentTarget.h"
#include "engine/output/TimeCaption.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/H264Stream.h"
#include "VideoTestSupport.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

using test::FakeVideoOwner;

// Renders single H.264 and MJPEG frames through a CVideoCtx and checks both ends of its work. The
// owner's OSD hook sees the decoded picture while a frame is being drawn, and its MD5 is compared
// with ffmpeg's; the memory target keeps what was presented, which is compared with ffmpeg's
// scaled picture. The fake owner also supplies the display settings and collects the posted
// messages. Most tests call Output first, which makes a new target and output, then Render, and
// some go on to Refresh, which shows the kept picture again. Render gives 0 when the frame yields
// a picture and 1 when it does not.
constexpr PixelSize kScreen{1920, 1080};
constexpr int64_t kCaptionTime = 1700000000;  // 2023/11/14  22:13:20 in UTC

// The frame only points at the bytes, so the vector must stay alive and keep its size until Render
// returns. Position 0, the default, marks the first frame of a file, the one on which the output
// picks its decoder. Fields not set here, such as the GPS state, keep their defaults.
_frame_t VideoFrame(std::vector<uint8_t>& bytes, int32_t ftype, int32_t position = 0) {
    _frame_t frame;
    frame.data = bytes.data();
    frame.fsize = static_cast<uint32_t>(bytes.size());
    frame.ftype = ftype;
    frame.position = position;
    frame.time = kCaptionTime;
    frame.speed = 1;
    return frame;
}

// Byte-wise equality of a presented picture and ffmpeg's, or a PSNR above 40 dB
// (the scalers' SIMD and C paths may round a few values apart).
void ExpectLikeFfmpeg(const Surface& shown, const std::vector<uint8_t>& reference) {
    // The size check also requires rows without padding, since the reference is compared as one
    // block. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(static_cast<std::size_t>(shown.Pitch()) * shown.Height(), reference.size());
    if (std::memcmp(shown.Bits(), reference.data(), reference.size()) == 0) return;
    EXPECT_GT(test::BgraPsnr(reference, shown), 40.0);
}

class VideoOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests may take ffmpeg for
        // granted.
        if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    }

    // The output bound to a view of the client size.
    CVideoCtx& Output(PixelSize client, PixelSize screen = kScreen) {
        target = std::make_unique<MemoryPresentTarget>(client, screen);
        output = std::make_unique<CVideoCtx>(owner, 0);
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // reference, so this is an EXPECT.
        EXPECT_TRUE(output->OpenDisplay(target.get()));
        return *output;
    }

    // The stream is encoded on the first call and shared by later tests of the same run. Tests
    // copy units[0].bytes before they render, because some of them overwrite the bytes afterwards.
    // It has a single frame, so that unit decodes without any other.
    static fixtures::H264Stream& Idr720p() {
        static std::optional<fixtures::H264Stream> stream = [] {
            fixtures::H264Options options;
            options.width = 1280;
            options.height = 720;
            options.frames = 1;
            options.pattern = "testsrc2";
            options.four_byte_start_codes = true;
            return fixtures::MakeH264Stream(options);
        }();
        EXPECT_TRUE(stream.has_value());
        return *stream;
    }

    // Members are destroyed in reverse order, so the output goes first, before the target it
    // presents to and the owner it was made with.
    fixtures::TempDir dir;
    FakeVideoOwner owner;
    std::unique_ptr<MemoryPresentTarget> target;
    std::unique_ptr<CVideoCtx> output;
};

TEST_F(VideoOutputTest, H264PictureDecodesAndScalesAsFfmpegDoes) {
    fixtures::H264Stream& stream = Idr720p();
    const auto md5 = fixtures::FfmpegFrameMd5(stream.file, {"-f", "h264"});
    ASSERT_TRUE(md5 && md5->size() == 1);
    struct Case {
        PixelSize client;
        PixelSize output;
        PixelRect dest;
    };
    // In the second case the width decides: 800 * 720 / 1280 = 450 rows. The 150 rows left over
    // are split evenly, so the picture lies between rows 75 and 525.
    const Case cases[] = {
        {{1280, 720}, {1280, 720}, {0, 0, 1280, 720}},
        {{800, 600}, {800, 450}, {0, 75, 800, 525}},
    };
    for (const Case& c : cases) {
        CVideoCtx& video = Output(c.client);
        std::string decodedMd5;
        // The hook refers to this pass's decodedMd5, so each pass has to set its own before it
        // renders.
        owner.SetOsdHook([&](Surface&, const _frame_t&, PixelSize, const AVFrame& decoded) {
            decodedMd5 = fixtures::PictureMd5(decoded);
        });
        std::vector<uint8_t> bytes = stream.units[0].bytes;
        ASSERT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 0);
        EXPECT_EQ(decodedMd5, (*md5)[0]);
        EXPECT_EQ(owner.OsdSize(), c.output) << "the text goes by the scaler's output";
        EXPECT_EQ(owner.ScalerSize(), c.output);
        EXPECT_EQ(video.ResolutionCode(), kRes1280x720);
        const auto presentations = target->Presentations();
        // Every pass has a new target, so exactly one presentation belongs to this Render.
        ASSERT_EQ(presentations.size(), 1u);
        EXPECT_EQ(presentations[0].dest, c.dest);
        const auto reference = test::FfmpegScaledBgra(stream.file, "h264", c.output.width, c.output.height);
        ASSERT_TRUE(reference);
        ExpectLikeFfmpeg(target->LastPicture(), *reference);
    }
}

TEST_F(VideoOutputTest, SurfaceSmallerThanTheOutputIsMadeLarger) {
    fixtures::H264Stream& stream = Idr720p();
    // The screen is given as 320 x 200 while the scaler has to write 800 x 450. The comparison
    // with ffmpeg then shows that the picture arrives whole, not cut to the smaller size.
    CVideoCtx& video = Output({800, 600}, {320, 200});
    std::vector<uint8_t> bytes = stream.units[0].bytes;
    ASSERT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 0);
    EXPECT_GE(video.OffscreenSurface().Width(), 800);
    EXPECT_GE(video.OffscreenSurface().Height(), 450);
    const auto reference = test::FfmpegScaledBgra(stream.file, "h264", 800, 450);
    ASSERT_TRUE(reference);
    ExpectLikeFfmpeg(target->LastPicture(), *reference);
}

struct CaptionCase {
    PixelSize size;
    PixelSize client;        // a view the scaler fills at the picture's own size
    std::vector<int> boxes;  // left edges of the caption boxes
};

// googletest finds this by the type's namespace and prints the size in its messages instead of the
// raw bytes of the parameter.
void PrintTo(const CaptionCase& c, std::ostream* out) { *out << c.size.width << "x" << c.size.height; }

class CaptionTest : public VideoOutputTest, public ::testing::WithParamInterface<CaptionCase> {};

// Pixels differ from ffmpeg's picture only inside the caption boxes, and the
// boxes hold the caption.
TEST_P(CaptionTest, OnlyTheCaptionBoxesChange) {
    const CaptionCase& c = GetParam();
    // The same MJPEG bytes go to ffmpeg as a file and to Render as a frame, so any difference
    // between the two pictures comes from the output, above all from the caption.
    auto picture = test::FfmpegMjpegPicture(dir, c.size.width, c.size.height);
    ASSERT_TRUE(picture);
    const auto file = dir / "field.mjpeg";
    ASSERT_TRUE(fixtures::WriteFileBytes(file, *picture));
    const auto reference = test::FfmpegScaledBgra(file, "mjpeg", c.size.width, c.size.height);
    ASSERT_TRUE(reference);

    // The decoded picture carries the frame's time in the built-in font at each
    // box: text pixels white, their background neighbours black.
    const TextMask mask = BitmapFontRenderer::Instance().Render(FormatCaptionTime(kCaptionTime),
                                                                 COverlayController::PresetFont(0));
    const int boxWidth = mask.width;
    // The caption is placed by the rows of the decoded picture, counted from its bottom, not by
    // the height of the view.
    const int top = c.size.height - kCaptionRowsAboveBottom;
    // -1 means that the hook never ran. The hook sets it to 0 and then counts wrong pixels, so the
    // check for 0 after Render also fails when no picture was decoded.
    int wrongLuma = -1;
    owner.SetOsdHook([&](Surface&, const _frame_t&, PixelSize, const AVFrame& decoded) {
        wrongLuma = 0;
        for (const int left : c.boxes) {
            for (int r = 0; r < mask.height; ++r) {
                for (int x = 0; x < mask.width; ++x) {
                    // Rows are linesize bytes apart, which can be more than the picture's width.
                    // Plane 0 holds the luma, where the text is 0xFF and its edge 0x00.
                    const uint8_t luma = decoded.data[0][(top + r) * decoded.linesize[0] + left + x];
                    // A pixel is near text when it or one of its eight neighbours is text. At the
                    // border this asks the mask about positions one pixel outside it, which must
                    // count as not text. Box pixels farther from the text are not checked here.
                    bool nearText = false;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) nearText = nearText || mask.IsText(x + dx, r + dy);
                    }
                    if (mask.IsText(x, r)) {
                        wrongLuma += luma != 0xFF;
                    } else if (nearText) {
                        wrongLuma += luma != 0x00;
                    }
                }
            }
        }
    });
    CVideoCtx& video = Output(c.client);
    ASSERT_EQ(video.Render(VideoFrame(*picture, ft_mjpeg)), 0);
    EXPECT_EQ(wrongLuma, 0);
    const Surface shown = target->LastPicture();
    ASSERT_EQ(shown.Size(), c.size);

    // The left and top edges belong to a box, the right and bottom ones do not. All boxes share
    // the same 16 rows and differ only in their left edge.
    auto inBox = [&](int x, int y) {
        if (y < top || y >= top + 16) return false;
        for (const int left : c.boxes) {
            if (x >= left && x < left + boxWidth) return true;
        }
        return false;
    };
    // Changes are counted for each box separately, so a box left without its caption cannot hide
    // behind the changes in the other.
    std::vector<int> changed(c.boxes.size(), 0);
    int outside = 0;
    for (int y = 0; y < shown.Height(); ++y) {
        for (int x = 0; x < shown.Width(); ++x) {
            const uint8_t* ours = shown.Row(y) + x * 4;
            const uint8_t* theirs = reference->data() + (static_cast<std::size_t>(y) * c.size.width + x) * 4;
            // Outside the boxes the bytes must be equal, without the PSNR allowance of
            // ExpectLikeFfmpeg: the scaler keeps the picture's own size here.
            if (std::memcmp(ours, theirs, 4) == 0) continue;
            if (!inBox(x, y)) {
                ++outside;
                continue;
            }
            for (std::size_t b = 0; b < c.boxes.size(); ++b) {
                if (x >= c.boxes[b] && x < c.boxes[b] + boxWidth) ++changed[b];
            }
        }
    }
    EXPECT_EQ(outside, 0);
    for (std::size_t b = 0; b < c.boxes.size(); ++b) EXPECT_GT(changed[b], 100) << "box at " << c.boxes[b];
    // A text pixel is white: the "2" that starts the caption has its top row lit.
    EXPECT_EQ(shown.PixelAt(c.boxes[0] + 2, top), 0xFFFFFFu);
}

// The 1440 wide picture has a box in each 720 pixel half, at 420 and at 720 + 420 = 1140. The 720
// wide ones are shown in a view twice their height, 288 rows in 576, yet the presented source must
// still be 720 x 288.
INSTANTIATE_TEST_SUITE_P(FieldPictures, CaptionTest,
                         ::testing::Values(CaptionCase{{1440, 240}, {1440, 240}, {1140, 420}},
                                           CaptionCase{{720, 288}, {720, 576}, {420}},
                                           CaptionCase{{720, 240}, {720, 480}, {420}}));

TEST_F(VideoOutputTest, MjpegWithoutCaptionDecodesAsFfmpegDoes) {
    auto picture = test::FfmpegMjpegPicture(dir, 1280, 480);
    ASSERT_TRUE(picture);
    const auto file = dir / "wide.mjpeg";
    ASSERT_TRUE(fixtures::WriteFileBytes(file, *picture));
    const auto md5 = fixtures::FfmpegFrameMd5(file, {"-f", "mjpeg"});
    ASSERT_TRUE(md5 && !md5->empty());
    CVideoCtx& video = Output({1280, 480});
    std::string decodedMd5;
    owner.SetOsdHook([&](Surface&, const _frame_t&, PixelSize, const AVFrame& decoded) {
        decodedMd5 = fixtures::PictureMd5(decoded);
    });
    ASSERT_EQ(video.Render(VideoFrame(*picture, ft_mjpeg)), 0);
    // Captions are written into the decoded picture before the hook sees it, so an MD5 equal to
    // ffmpeg's also shows that this size gets none.
    EXPECT_EQ(decodedMd5, (*md5)[0]);
    const auto reference = test::FfmpegScaledBgra(file, "mjpeg", 1280, 480);
    ASSERT_TRUE(reference);
    ExpectLikeFfmpeg(target->LastPicture(), *reference);
}

// The H.264 frame at position 0 selects the decoder. The MJPEG frame at position 5 still goes to
// that decoder and fails; the same bytes at position 0 bring in the MJPEG decoder and succeed.
// Type 99 at position 0 has no decoder and fails too.
TEST_F(VideoOutputTest, DecoderFollowsTheFirstFrameOfEachFile) {
    fixtures::H264Stream& stream = Idr720p();
    auto picture = test::FfmpegMjpegPicture(dir, 640, 480);
    ASSERT_TRUE(picture);
    CVideoCtx& video = Output({640, 480});
    std::vector<uint8_t> h264 = stream.units[0].bytes;
    ASSERT_EQ(video.Render(VideoFrame(h264, ft_h264)), 0);
    EXPECT_EQ(video.Render(VideoFrame(*picture, ft_mjpeg, 5)), 1) << "not a first frame: the H.264 decoder stays";
    ASSERT_EQ(video.Render(VideoFrame(*picture, ft_mjpeg, 0)), 0);
    EXPECT_EQ(video.ResolutionCode(), kRes640x480);
    EXPECT_EQ(video.Render(VideoFrame(h264, 99, 0)), 1) << "no decoder for another type";
}

// The position message comes first and carries the frame's position, 12 here; the GPS state
// decides whether a second one follows. State 7 matches none of the named states and adds nothing.
// Without a fix the update is still posted, but with valid 0, and then only its index and valid
// flag are checked.
TEST_F(VideoOutputTest, PositionAndGpsMessagesOfEachFrame) {
    fixtures::H264Stream& stream = Idr720p();
    CVideoCtx& video = Output({640, 360});
    struct Case {
        int32_t state;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {FRAME_GPS_NONE, {WM_KV_POSITION}},
        {FRAME_GPS_FIX, {WM_KV_POSITION, WM_KV_GPS_UPDATE}},
        {FRAME_GPS_NO_FIX, {WM_KV_POSITION, WM_KV_GPS_UPDATE}},
        {FRAME_GPS_CLEAR, {WM_KV_POSITION, WM_KV_GPS_CLEAR}},
        {7, {WM_KV_POSITION}},
    };
    std::vector<uint8_t> bytes = stream.units[0].bytes;
    for (const Case& c : cases) {
        owner.ClearMessages();
        _frame_t frame = VideoFrame(bytes, ft_h264, 12);
        frame.gpsState = c.state;
        frame.latitude = 31.5;
        frame.longitude = -33.25;
        frame.speedKmh = 45.6;
        frame.heading = 270;
        video.Render(frame);
        const auto messages = owner.Messages();
        std::vector<uint32_t> ids;
        for (const auto& m : messages) ids.push_back(m.message);
        EXPECT_EQ(ids, c.ids) << "state " << c.state;
        EXPECT_EQ(messages[0].lParam, 12);
        if (c.state == FRAME_GPS_FIX || c.state == FRAME_GPS_NO_FIX) {
            const auto* entry = PayloadOf<_GpsValEntry>(messages[1]);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->index, 12);
            EXPECT_EQ(entry->valid, c.state == FRAME_GPS_FIX ? 1 : 0);
            if (c.state == FRAME_GPS_FIX) {
                // The values are compared exactly, since they should pass from the frame into the
                // payload without any arithmetic.
                EXPECT_EQ(entry->latitude, 31.5);
                EXPECT_EQ(entry->longitude, -33.25);
                EXPECT_EQ(entry->speed, 45.6);
                EXPECT_EQ(entry->heading, 270);
            }
        }
    }
    // A frame that gives no picture still reports where it is.
    owner.ClearMessages();
    std::vector<uint8_t> garbage(100, 0);
    _frame_t broken = VideoFrame(garbage, ft_h264, 13);
    // The size is set to 0 after VideoFrame took it from the vector, so the frame counts as empty
    // although its pointer is valid. Both its position and its GPS update must still be posted.
    broken.fsize = 0;
    broken.gpsState = FRAME_GPS_NO_FIX;
    EXPECT_EQ(video.Render(broken), 1);
    EXPECT_EQ(owner.Messages().size(), 2u);
}

TEST_F(VideoOutputTest, RefreshShowsTheKeptPictureWithoutDecodingOrPosting) {
    fixtures::H264Stream& stream = Idr720p();
    CVideoCtx& video = Output({800, 600});
    std::vector<uint8_t> bytes = stream.units[0].bytes;
    ASSERT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 0);
    const uint64_t first = target->Presentations().back().hash;
    // The queue reuses the frame's bytes: a refresh must not read them.
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    owner.ClearMessages();
    ASSERT_TRUE(video.Refresh());
    EXPECT_TRUE(owner.Messages().empty());
    ASSERT_EQ(target->PresentCount(), 2u);
    EXPECT_EQ(target->Presentations().back().hash, first);

    // A refresh takes the current settings: the turned picture.
    VideoOutputSettings turned;
    turned.rotate180 = true;
    owner.Set(turned);
    // The upright picture is taken before the second refresh, because LastPicture then gives the
    // turned one. A half turn swaps opposite corners: top left shows the old bottom right, top
    // right the old bottom left.
    const Surface upright = target->LastPicture();
    ASSERT_TRUE(video.Refresh());
    const Surface shown = target->LastPicture();
    EXPECT_EQ(shown.PixelAt(0, 0), upright.PixelAt(upright.Width() - 1, upright.Height() - 1));
    EXPECT_EQ(shown.PixelAt(shown.Width() - 1, 0), upright.PixelAt(0, upright.Height() - 1));

    video.ForgetLastFrame();
    EXPECT_FALSE(video.Refresh());
    // One Render and two refreshes make three presentations; the refused refresh adds none.
    EXPECT_EQ(target->PresentCount(), 3u);
}

// Frames decoded ahead change nothing on screen; the Render of one shows it
// without reading its bytes again and passes over those prepared before it; a
// Render of a frame not prepared drops them all and decodes.
TEST_F(VideoOutputTest, FramesDecodedAheadAreShownByTheirOwnRender) {
    fixtures::H264Options options;
    options.frames = 3;
    options.pattern = "testsrc2";
    options.four_byte_start_codes = true;
    const auto stream = fixtures::MakeH264Stream(options);
    ASSERT_TRUE(stream && stream->units.size() == 3u);
    const auto md5 = fixtures::FfmpegFrameMd5(stream->file, {"-f", "h264"});
    ASSERT_TRUE(md5 && md5->size() == 3u);
    CVideoCtx& video = Output({640, 480});
    std::string decodedMd5;
    owner.SetOsdHook([&](Surface&, const _frame_t&, PixelSize, const AVFrame& decoded) {
        decodedMd5 = fixtures::PictureMd5(decoded);
    });
    std::vector<std::vector<uint8_t>> bytes;
    for (const auto& unit : stream->units) bytes.push_back(unit.bytes);
    const int source = 0;
    // A key joins the address of source, the position and a time derived from it, so position 2
    // gives 66,666,666. Render finds a prepared picture by this key, not by the frame's own
    // position field.
    const auto key = [&](int32_t position) { return FrameKey{&source, position, position * 33'333'333LL}; };
    ASSERT_EQ(video.Render(VideoFrame(bytes[0], ft_h264, 0), key(0)), 0);
    const uint64_t first = target->Presentations().back().hash;

    owner.ClearMessages();
    // The frames are prepared in stream order, since a later H.264 picture may be predicted from
    // an earlier one.
    video.Prepare(VideoFrame(bytes[1], ft_h264, 1), key(1));
    video.Prepare(VideoFrame(bytes[2], ft_h264, 2), key(2));
    EXPECT_EQ(video.PreparedCount(), 2u);
    EXPECT_TRUE(owner.Messages().empty());
    EXPECT_EQ(target->PresentCount(), 1u);
    ASSERT_TRUE(video.Refresh());
    EXPECT_EQ(target->Presentations().back().hash, first) << "a refresh shows the picture on screen";

    // With the bytes overwritten, the right MD5 for frame 2 can only come from the picture decoded
    // ahead.
    for (auto& frame : bytes) std::fill(frame.begin(), frame.end(), 0xEE);
    ASSERT_EQ(video.Render(VideoFrame(bytes[2], ft_h264, 2), key(2)), 0) << "frame 1 passed over";
    EXPECT_EQ(decodedMd5, (*md5)[2]);
    // The first message is already frame 2's, so the frame passed over did not report a position.
    EXPECT_EQ(owner.Messages().front().lParam, 2);
    EXPECT_EQ(video.PreparedCount(), 0u);

    // Prepared, then dropped for the key frame a seek lands on.
    bytes.assign(1, stream->units[0].bytes);
    video.Prepare(VideoFrame(bytes[0], ft_h264, 0), key(0));
    // The frame is the one just prepared but its key is that of position 30, so nothing prepared
    // matches. The prepared picture is dropped and the frame decoded anew, which is why its bytes
    // had to be restored above.
    ASSERT_EQ(video.Render(VideoFrame(bytes[0], ft_h264, 0), key(30)), 0);
    EXPECT_EQ(decodedMd5, (*md5)[0]);
    EXPECT_EQ(video.PreparedCount(), 0u);
}

TEST_F(VideoOutputTest, RefreshDuringAFrameIsDropped) {
    fixtures::H264Stream& stream = Idr720p();
    CVideoCtx& video = Output({800, 600});
    std::vector<uint8_t> bytes = stream.units[0].bytes;
    ASSERT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 0);
    // Empty until the hook runs, which keeps a hook that was never called apart from a refresh
    // that was refused.
    std::optional<bool> refreshed;
    owner.SetOsdHook([&](Surface&, const _frame_t&, PixelSize, const AVFrame&) {
        // The user-interface thread asks while this frame is being drawn.
        refreshed = std::async(std::launch::async, [&] { return video.Refresh(); }).get();
    });
    ASSERT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 0);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_FALSE(*refreshed);
    EXPECT_EQ(target->PresentCount(), 2u);
}

TEST_F(VideoOutputTest, HiddenVideoDrawsNothingAndColourAdjustBrightens) {
    fixtures::H264Stream& stream = Idr720p();
    CVideoCtx& video = Output({640, 360});
    std::vector<uint8_t> bytes = stream.units[0].bytes;
    VideoOutputSettings hidden;
    hidden.videoVisible = false;
    owner.Set(hidden);
    // A hidden frame still counts as rendered: it is decoded and kept, only not presented. That is
    // why the Refresh after the settings are reset has a picture to show.
    ASSERT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 0);
    EXPECT_EQ(target->PresentCount(), 0u);

    owner.Set({});
    ASSERT_TRUE(video.Refresh());
    const Surface neutral = target->LastPicture();
    VideoOutputSettings brighter;
    brighter.brightness = 30;
    owner.Set(brighter);
    ASSERT_TRUE(video.Refresh());
    const Surface bright = target->LastPicture();
    auto sum = [](const Surface& s) {
        uint64_t total = 0;
        for (int y = 0; y < s.Height(); ++y) {
            // Pitch is in bytes and a pixel takes 4; the fourth byte is left out of the sum.
            for (int x = 0; x < s.Pitch(); x += 4) total += s.Row(y)[x] + s.Row(y)[x + 1] + s.Row(y)[x + 2];
        }
        return total;
    };
    EXPECT_GT(sum(bright), sum(neutral));
    owner.Set({});
    ASSERT_TRUE(video.Refresh());
    // Back at the default settings the picture must be exactly the neutral one. If brightness were
    // applied to the kept picture itself, the change would remain or add up with each refresh.
    EXPECT_EQ(MemoryPresentTarget::HashPixels(target->LastPicture().View()), MemoryPresentTarget::HashPixels(neutral.View()));
}

// The output is made here rather than by Output, which expects a target that opens. VideoFrame
// leaves the GPS state at its default, so the position is the only message.
TEST_F(VideoOutputTest, NoViewNoPicture) {
    CVideoCtx video(owner, 0);
    EXPECT_FALSE(video.OpenDisplay(nullptr));
    fixtures::H264Stream& stream = Idr720p();
    std::vector<uint8_t> bytes = stream.units[0].bytes;
    EXPECT_EQ(video.Render(VideoFrame(bytes, ft_h264)), 1);
    EXPECT_EQ(owner.Messages().size(), 1u) << "the position is posted all the same";
}

}  // namespace
}  // namespace qlx
