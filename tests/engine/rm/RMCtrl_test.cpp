// The engine owner on its own: source text, snapshot names and requests, the
// on-screen text drawn into a surface, the source rectangle, the outputs it
// makes and the messages it posts.

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/output/CAudioCtx.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "engine/player/CABuffer2.h"
#include "engine/player/CVBuffer2.h"
#include "engine/rm/BitmapTextPainter.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/SnapshotNames.h"
#include "engine/rm/SourceUrl.h"
#include "fixtures/Command.h"
#include "fixtures/TempDir.h"
#include "formats/core/FFDecoder.h"
#include "formats/core/FFPtr.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;

// A decoded picture of a flat grey, as a decoder would hand it over.
AvFramePtr GreyPicture(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    // Format, width and height must be set before av_frame_get_buffer, which works out the plane
    // sizes from them. The result is checked with EXPECT because ASSERT macros only work in
    // functions that return void.
    AvFramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // The conditional applies to the whole "or": the luma plane, and every plane of a 4:2:2
        // picture, has the full height, while 4:2:0 chroma has half. A 64x48 YUV420P picture gets
        // 48 luma rows and 24 rows in each chroma plane.
        const int rows = plane == 0 || format == AV_PIX_FMT_YUVJ422P ? height : height / 2;
        for (int y = 0; y < rows; ++y) {
            // Each row is filled over its whole linesize, padding included, so no byte is left
            // undefined whatever alignment the library chose. Chroma at 128 is neutral, which
            // makes the picture grey.
            std::memset(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane], plane == 0 ? 120 : 128,
                        static_cast<size_t>(frame->linesize[plane]));
        }
    }
    return frame;
}

// Only the time and the GPS state are set here; a test that needs a position or a speed fills
// those fields in itself. The default state is "no fix", so a plain frame brings no position into
// a written picture.
_frame_t FrameAt(std::time_t time, int32_t gpsState = FRAME_GPS_NO_FIX) {
    _frame_t frame;
    frame.time = time;
    frame.gpsState = gpsState;
    return frame;
}

// Pixels of a surface in the owner's green.
int GreenPixels(const Surface& surface, const PixelRect& area) {
    // Right and bottom are exclusive, and only an exact colour match counts, so a blended edge
    // pixel would not be included. The area is not clipped here, so callers pass one that lies
    // inside the surface.
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            count += surface.PixelAt(x, y) == kOsdGreen ? 1 : 0;
        }
    }
    return count;
}

TEST(SourceUrl, KindAndRemainder) {
    struct Case {
        std::u16string text;
        int32_t kind;
        std::string remainder;
    };
    const Case cases[] = {
        {u"car2://192.168.1.20:8080", SOURCE_KIND_CAR2, "192.168.1.20:8080"},
        {u"http://host/stream", SOURCE_KIND_OTHER, "host/stream"},
        {u"CAR2://host", SOURCE_KIND_OTHER, "host"},
        {u"car2:/host", SOURCE_KIND_OTHER, "car2:/host"},
        // Without "://" the whole text is the remainder.
        {u"abcdef", SOURCE_KIND_OTHER, "abcdef"},
        {u"", SOURCE_KIND_OTHER, ""},
        {u"car2://\u00e9t\u00e9", SOURCE_KIND_CAR2, "\xc3\xa9t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        const ParsedSourceUrl parsed = ParseSourceUrlText(c.text);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.remainder, c.remainder);
    }
}

// The remainder is limited in bytes, not characters. After 258 letters the first U+00E9 would take
// bytes 259 and 260; it is dropped whole instead of leaving a lone C3 at the end, and what follows
// it is dropped too.
TEST(SourceUrl, RemainderKeepsWholeCharactersWithinItsLimit) {
    const std::u16string text = u"car2://" + std::u16string(258, u'a') + u"\u00e9\u00e9";
    const ParsedSourceUrl parsed = ParseSourceUrlText(text);
    EXPECT_EQ(parsed.remainder, std::string(258, 'a'));
}

TEST(RMCtrlSource, SetSourceUrlTrimsAndParses) {
    RMCtrl owner;
    EXPECT_EQ(owner.SetSourceUrl(u"  car2://cam \t"), SOURCE_KIND_CAR2);
    EXPECT_EQ(owner.GetSourceUrl(), u"car2://cam");
    EXPECT_EQ(owner.GetSourceRemainder(), "cam");
    EXPECT_EQ(owner.SetSourceUrl(u"folder"), SOURCE_KIND_OTHER);
    EXPECT_EQ(owner.GetSourceRemainder(), "folder");
}

// The suffix is added unless the name already ends in .jpg, in upper, lower or mixed case, and an
// accepted suffix keeps its spelling. A name that is nothing but ".jpg" counts as having no
// extension, so it becomes ".jpg.jpg", also behind a folder.
TEST(SnapshotNames, FileNames) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"a", "a.jpg"},
        {"a.jpg", "a.jpg"},
        {".jpg", ".jpg.jpg"},
        {"shot.jpg.bak", "shot.jpg.bak.jpg"},
        {"x.jpgx", "x.jpgx.jpg"},
        {"/tmp/dir/shot", "/tmp/dir/shot.jpg"},
        {"/tmp/dir/.jpg", "/tmp/dir/.jpg.jpg"},
        {"shot.JPG", "shot.JPG"},
        {"a.Jpg", "a.Jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotFilePath(c.text), fs::path(c.written)) << c.text;
    }
}

// Number 0 means the first picture of that second and adds nothing to the name; 1 adds "-1" before
// the extension. The folder may be given with or without a trailing slash.
TEST(SnapshotNames, ByTimeJoinsFolderAndName) {
    EXPECT_EQ(SnapshotByTimePath("/tmp/shots", "20240517-12-00-03", 0), fs::path("/tmp/shots/20240517-12-00-03.jpg"));
    EXPECT_EQ(SnapshotByTimePath("/tmp/shots/", "20240517-12-00-03", 1),
              fs::path("/tmp/shots/20240517-12-00-03-1.jpg"));
}

// A path of more than 34 characters is cut to ".." and its last 34. Here 40 characters lose the
// leading "/home/", which leaves 34, and the two dots make 36.
TEST(SnapshotNames, MessageLine) {
    const std::string path40 = "/home/user/pictures/2024/snapshot-01.jpg";
    ASSERT_EQ(path40.size(), 40u);
    const std::u16string line = SnapshotMessageLine(path40);
    EXPECT_EQ(line.size(), 36u);
    EXPECT_EQ(line, u".." + std::u16string(u"/user/pictures/2024/snapshot-01.jpg").substr(1));
    EXPECT_EQ(SnapshotMessageLine("/tmp/a.jpg"), u"/tmp/a.jpg");
    // The boundary itself: 34 characters pass unchanged, while 35 are already shortened. The
    // 35-character path loses one "x" and gains two dots, so the line ends up one character longer
    // than the path.
    const std::string path34(34, 'x');
    EXPECT_EQ(SnapshotMessageLine(path34).size(), 34u);
    EXPECT_EQ(SnapshotMessageLine(path34 + "y"), u".." + std::u16string(33, u'x') + u"y");
}

// GoogleTest builds a new fixture for each test, so every test starts with an owner that has no
// request pending and with its own folder. Within one test the surface is shared by all draws and
// keeps earlier text until the test fills it.
class RMCtrlSnapshot : public ::testing::Test {
protected:
    RMCtrl m_owner;
    fixtures::TempDir m_dir;
    Surface m_surface{640, 480};
    AvFramePtr m_picture = GreyPicture(64, 48);

    // Draws go to channel 0 only, so a request made for both channels is never answered by channel
    // 1 in these tests. The picture is read from the member at each call, which lets a test swap
    // it between draws.
    void Draw(const _frame_t& frame, int32_t speedCode = kSpeedCodeNormal, PixelSize output = {640, 480}) {
        m_owner.DrawOsd(0, m_surface, frame, speedCode, output, *m_picture);
    }
};

// A request is marked on both channels and blocks further ones until a channel has drawn. The
// first channel to draw frees the owner for the next request; it does not wait for the other one.
TEST_F(RMCtrlSnapshot, RequestNeedsATextAndIsTakenOnce) {
    EXPECT_EQ(m_owner.SnapShot(false, 0, 255, ""), 0);
    EXPECT_FALSE(m_owner.IsOsdRequested(0));
    EXPECT_EQ(m_owner.SnapShot(false, 0, 255, m_dir / "one"), 1);
    EXPECT_TRUE(m_owner.IsOsdRequested(0));
    EXPECT_TRUE(m_owner.IsOsdRequested(1));
    // Neither channel has drawn a frame yet.
    EXPECT_EQ(m_owner.SnapShot(false, 0, 255, m_dir / "two"), 0);
    // The file is written during the draw itself, which is why it can be looked for right after
    // the call.
    Draw(FrameAt(1715947200));
    EXPECT_TRUE(fs::exists(m_dir / "one.jpg"));
    EXPECT_FALSE(m_owner.IsOsdRequested(0));
    EXPECT_TRUE(m_owner.IsSnapShotDone(0));
    // Channel 0 drew: a new request is taken.
    EXPECT_EQ(m_owner.SnapShot(false, 0, 255, m_dir / "two"), 1);
    Draw(FrameAt(1715947200));
    EXPECT_TRUE(fs::exists(m_dir / "two.jpg"));
    // By name, the picture shows no message.
    EXPECT_FALSE(m_owner.IsSnapShotMessageShown());
}

TEST_F(RMCtrlSnapshot, TheWrittenFileIsReportedAndACancelDropsTheRequest) {
    auto target = std::make_shared<RecordingMessageTarget>();
    m_owner.SetNotifyWindow(WindowHandle(target), 5);
    ASSERT_EQ(m_owner.SnapShot(false, 0, 255, m_dir / "shot"), 1);
    Draw(FrameAt(1715947200));
    const auto messages = target->Messages();
    // This has to hold before the search below is used: with one such message known to exist, the
    // iterator found cannot be the end of the list.
    ASSERT_EQ(target->CountOf(WM_KV_SNAPSHOT_DONE), 1u);
    const auto done = std::find_if(messages.begin(), messages.end(),
                                   [](const WindowMessage& m) { return m.message == WM_KV_SNAPSHOT_DONE; });
    EXPECT_EQ(done->lParam, 1);
    // Checked with ASSERT so that a missing payload ends the test here instead of being
    // dereferenced on the next line.
    ASSERT_NE(PayloadOf<fs::path>(*done), nullptr);
    EXPECT_EQ(*PayloadOf<fs::path>(*done), m_dir / "shot.jpg");

    // Cancelling before any draw clears the mark on both channels, so the next frame writes
    // nothing and posts no second message. It also lifts the block on new requests, although no
    // channel has drawn since.
    ASSERT_EQ(m_owner.SnapShot(false, 0, 255, m_dir / "dropped"), 1);
    m_owner.CancelSnapShot();
    EXPECT_FALSE(m_owner.IsOsdRequested(0));
    EXPECT_FALSE(m_owner.IsOsdRequested(1));
    Draw(FrameAt(1715947201));
    EXPECT_FALSE(fs::exists(m_dir / "dropped.jpg"));
    EXPECT_EQ(target->CountOf(WM_KV_SNAPSHOT_DONE), 1u);
    // A new request is taken at once.
    EXPECT_EQ(m_owner.SnapShot(false, 0, 255, m_dir / "again"), 1);
}

// The name comes from the frame's time, not from the clock. Two pictures of the same second give
// "name.jpg" and "name-1.jpg"; the frame one second later starts again without a number.
TEST_F(RMCtrlSnapshot, SameTimeByTimeCountsOn) {
    const std::time_t time = 1715947203;
    // The expected names are built with SnapshotTimeText, so the test does not have to spell out a
    // date.
    const std::string name = SnapshotTimeText(time);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(m_owner.SnapShot(true, 0, 255, m_dir.path()), 1);
    Draw(FrameAt(time));
    ASSERT_EQ(m_owner.SnapShot(true, 0, 255, m_dir.path()), 1);
    Draw(FrameAt(time));
    ASSERT_EQ(m_owner.SnapShot(true, 0, 255, m_dir.path()), 1);
    Draw(FrameAt(time + 1));
    EXPECT_TRUE(fs::exists(m_dir / (name + ".jpg")));
    EXPECT_TRUE(fs::exists(m_dir / (name + "-1.jpg")));
    EXPECT_TRUE(fs::exists(m_dir / (SnapshotTimeText(time + 1) + ".jpg")));
}

TEST_F(RMCtrlSnapshot, MessageShowsTheShortenedPathForSixtyOneFrames) {
    // A folder that makes the written path longer than 34 characters.
    const fs::path folder = m_dir / "a-folder-with-a-long-name";
    fs::create_directories(folder);
    ASSERT_EQ(m_owner.SnapShot(true, 0, 255, folder), 1);
    const std::time_t time = 1715947203;
    Draw(FrameAt(time));
    const fs::path written = folder / (SnapshotTimeText(time) + ".jpg");
    ASSERT_TRUE(fs::exists(written));
    // Guards the comparison below: with a path of 34 characters or fewer there would be no leading
    // dots to look for.
    ASSERT_GT(written.native().size(), 34u);
    EXPECT_TRUE(m_owner.IsSnapShotMessageShown());

    // The first line is ".." and the path's last 34 characters, in green.
    Surface expected(640, 480);
    BitmapTextPainter painter;
    TextPlacement at;
    at.x = 20;
    at.y = 20;
    at.picture = {640, 480};
    painter.DrawText(expected, at, SnapshotMessageLine(written), TextFont{kMessageTenthsSmall, false}, kOsdGreen);
    // Counts the compared pixels, since a mask without any green would let the loop pass without
    // testing anything.
    int checked = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (expected.PixelAt(x, y) == kOsdGreen) {
                EXPECT_EQ(m_surface.PixelAt(x, y), kOsdGreen) << x << "," << y;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(SnapshotMessageLine(written).substr(0, 2), u"..");

    // The draw that wrote the file was frame 1, so this loop covers frames 2 to 60 and the message
    // must stay up throughout. The draw after the loop is frame 61, the last one, and ends it.
    for (int frame = 2; frame <= 60; ++frame) {
        Draw(FrameAt(time));
        ASSERT_TRUE(m_owner.IsSnapShotMessageShown()) << frame;
    }
    Draw(FrameAt(time));
    EXPECT_FALSE(m_owner.IsSnapShotMessageShown());
    // The surface still holds the text of earlier draws. It is cleared first so that any green
    // found afterwards can only come from frame 62.
    m_surface.Fill(0);
    Draw(FrameAt(time));
    EXPECT_EQ(GreenPixels(m_surface, {0, 0, 640, 100}), 0);
}

// The reset ends the message at once, after a single frame, without the remaining draws that would
// otherwise use it up.
TEST_F(RMCtrlSnapshot, ResetDropsTheMessage) {
    ASSERT_EQ(m_owner.SnapShot(true, 0, 255, m_dir.path()), 1);
    Draw(FrameAt(1715947203));
    ASSERT_TRUE(m_owner.IsSnapShotMessageShown());
    m_owner.ResetSnapShotMessage();
    EXPECT_FALSE(m_owner.IsSnapShotMessageShown());
}

TEST_F(RMCtrlSnapshot, FixFrameCarriesExifThatExiftoolReads) {
    if (!fixtures::HaveProgram("exiftool")) {
        GTEST_SKIP() << "exiftool missing";
    }
    struct Case {
        int32_t gpsState;
        bool exif;
    };
    // State 0 keeps values of an earlier frame: only a fix writes them.
    const Case cases[] = {{FRAME_GPS_FIX, true}, {FRAME_GPS_NONE, false}, {FRAME_GPS_NO_FIX, false}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own file, gps0 to gps2, so that a picture from an
        // earlier case cannot satisfy a later check.
        const fs::path path = m_dir / ("gps" + std::to_string(n++));
        _frame_t frame = FrameAt(1715947203, c.gpsState);
        // All three cases carry the same position, so the GPS state alone decides whether it
        // reaches the file.
        frame.latitude = 31.5;
        frame.longitude = -33.25;
        frame.speedKmh = 45.6;
        // This replaces the fixture's small picture, and its 320x240 size is what both tools must
        // report below. It is a 4:2:2 format, unlike the 4:2:0 default.
        m_picture = GreyPicture(320, 240, AV_PIX_FMT_YUVJ422P);
        ASSERT_EQ(m_owner.SnapShot(false, 0, 255, path), 1);
        Draw(frame);
        const fs::path file = path.string() + ".jpg";
        ASSERT_TRUE(fs::exists(file));
        // With -n the values are plain numbers and -s3 leaves out the tag names, one value to a
        // line. A missing tag prints nothing, so a file without a position gives only the two size
        // lines. Exif keeps the hemisphere apart from the number, so reading -33.25 shows that the
        // western reference was written as well.
        const auto result = fixtures::RunCommand({"exiftool", "-n", "-s3", "-GPSLatitude", "-GPSLongitude",
                                                  "-ImageWidth", "-ImageHeight", file.string()});
        ASSERT_TRUE(result.ok());
        if (c.exif) {
            EXPECT_EQ(result.text(), "31.5\n-33.25\n320\n240\n");
        } else {
            EXPECT_EQ(result.text(), "320\n240\n");
        }
        // The file decodes as a picture of the frame's size.
        const auto probe = fixtures::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                                 "-of", "csv=p=0", file.string()});
        EXPECT_EQ(probe.text(), "mjpeg,320,240\n");
    }
}

// The folder is not checked when the request is made, so it is accepted and fails only at the
// draw. The failed attempt still uses it up: "done" says that the channel has handled the request,
// not that a file exists.
TEST_F(RMCtrlSnapshot, FailedWriteShowsNoMessage) {
    // A folder that does not exist.
    ASSERT_EQ(m_owner.SnapShot(true, 0, 255, m_dir / "missing" / "folder"), 1);
    Draw(FrameAt(1715947203));
    EXPECT_FALSE(m_owner.IsSnapShotMessageShown());
    EXPECT_TRUE(m_owner.IsSnapShotDone(0));
    EXPECT_FALSE(m_owner.IsOsdRequested(0));
}

// The rectangles allow a small margin around the text: 640 - 60 - 1 = 579 on the left, 16 - 1 = 15
// at the top. With the left half shown, the picture's right edge is at 320, so the text starts
// near 260. Turned by 180 degrees, row 15 becomes 480 - 15 = 465 as the lower bound.
TEST(RMCtrlOsd, SpeedText) {
    struct Case {
        int32_t code;
        bool aborted;
        int32_t mode;
        bool rotate;
        PixelRect drawnIn;  // empty: nothing drawn
    };
    // The text of 16.8 points (22 pixels) starts 60 pixels from the picture's
    // right edge, 16 rows down.
    const Case cases[] = {
        {kSpeedCodeNormal, false, kDisplayWhole, false, {}},
        {3, true, kDisplayWhole, false, {}},
        {3, false, kDisplayWhole, false, {579, 15, 640, 16 + 24 + 2}},
        {9, false, kDisplayWhole, false, {579, 15, 640, 16 + 24 + 2}},
        {6, false, kDisplayLeftHalf, false, {259, 15, 320, 16 + 24 + 2}},
        // Turned: the text sits mirrored at the bottom left.
        {3, false, kDisplayWhole, true, {0, 480 - 16 - 24 - 2, 62, 480 - 15}},
    };
    for (const Case& c : cases) {
        // A new owner for each case, so that a pause or a rotation does not carry over into the
        // next one.
        RMCtrl owner;
        owner.SetSurfaceSize({640, 480});
        owner.SetDisplayMode(c.mode);
        owner.SetRotate180(c.rotate);
        if (c.aborted) {
            // Pausing is how the test raises the abort flag, and with it set no speed text is
            // drawn even for a code that otherwise shows one.
            owner.SetPause(true);
        }
        Surface surface(640, 480);
        const AvFramePtr picture = GreyPicture(64, 48);
        owner.DrawOsd(0, surface, FrameAt(0), c.code, {640, 480}, *picture);
        const int all = GreenPixels(surface, {0, 0, 640, 480});
        if (c.drawnIn.IsEmpty()) {
            EXPECT_EQ(all, 0) << c.code;
        } else {
            EXPECT_GT(all, 0) << c.code;
            // Equal counts mean that no green pixel lies outside the expected rectangle; the check
            // before it rules out that both are zero.
            EXPECT_EQ(GreenPixels(surface, c.drawnIn), all) << c.code << " mode " << c.mode;
        }
    }
}

// At 352x288 the text starts 4 rows down instead of 16 but keeps its distance of 60 pixels from
// the right edge: 352 - 60 - 1 = 291 and 4 - 1 = 3 give the corner of the rectangle.
TEST(RMCtrlOsd, SmallSurfaceMovesTheSpeedTextUp) {
    RMCtrl owner;
    owner.SetSurfaceSize({352, 288});
    Surface surface(352, 288);
    const AvFramePtr picture = GreyPicture(64, 48);
    owner.DrawOsd(0, surface, FrameAt(0), 2, {352, 288}, *picture);
    const int all = GreenPixels(surface, {0, 0, 352, 288});
    EXPECT_GT(all, 0);
    EXPECT_EQ(GreenPixels(surface, {291, 3, 352, 4 + 24 + 2}), all);
}

// The source rectangle starts at the origin, keeps the full height and leaves out the last 5
// columns whatever the surface size: 1280 - 5 = 1275, 352 - 5 = 347.
TEST(RMCtrlOsd, SourceRectangle) {
    struct Case {
        PixelSize surface;
        PixelRect rect;
    };
    const Case cases[] = {
        {{1280, 720}, {0, 0, 1275, 720}},
        {{352, 288}, {0, 0, 347, 288}},
        {{720, 240}, {0, 0, 715, 240}},
        {{640, 480}, {0, 0, 635, 480}},
    };
    for (const Case& c : cases) {
        RMCtrl owner;
        owner.SetSurfaceSize(c.surface);
        EXPECT_EQ(owner.GetSourceRect(), c.rect);
    }
}

TEST(RMCtrlOutputs, InitMakesBothChannelsOnce) {
    int videoOutputs = 0;
    RMCtrl::OutputFactories factories = RMCtrl::DefaultFactories();
    // The default factory is copied out before its slot is overwritten, and the lambda holds that
    // copy by value. Calling through the slot instead would make the lambda call itself.
    auto video = factories.videoOutput;
    factories.videoOutput = [&videoOutputs, video](RMCtrl& owner, int channel) {
        ++videoOutputs;
        return video(owner, channel);
    };
    RMCtrl owner(factories);
    ASSERT_TRUE(owner.InitOutputs());
    // The second call succeeds without making anything again, which the count of 2, one video
    // output per channel, confirms.
    ASSERT_TRUE(owner.InitOutputs());
    EXPECT_EQ(videoOutputs, 2);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        ASSERT_NE(owner.GetVideoQueue(channel), nullptr);
        ASSERT_NE(owner.GetAudioQueue(channel), nullptr);
        ASSERT_NE(owner.GetVideoOutput(channel), nullptr);
        ASSERT_NE(owner.GetAudioOutput(channel), nullptr);
        EXPECT_EQ(owner.GetVideoQueue(channel)->GetMaxCount(), kOwnerVideoQueueLimit);
        EXPECT_EQ(owner.GetVideoQueue(channel)->GetChunkSize(), kQueueChunkBytes);
        EXPECT_NE(owner.GetVideoQueue(channel)->GetBase(), nullptr);
        EXPECT_EQ(owner.GetVideoOutput(channel)->Channel(), channel);
    }
    // Channels are numbered from 0, so 2 is past the end and gives null rather than another
    // channel's queue.
    EXPECT_EQ(owner.GetVideoQueue(2), nullptr);
}

TEST(RMCtrlOutputs, FailedAllocationStopsAndKeepsWhatWasMade) {
    RMCtrl::OutputFactories factories = RMCtrl::DefaultFactories();
    // Counts calls over both InitOutputs runs: the first makes channel 0's queue, the second
    // fails, and the third, made by the later InitOutputs, succeeds.
    int audioQueues = 0;
    factories.audioQueue = [&audioQueues]() -> std::unique_ptr<CABuffer2> {
        // The second channel's audio queue cannot be made.
        return ++audioQueues == 2 ? nullptr : std::make_unique<CABuffer2>();
    };
    RMCtrl owner(factories);
    EXPECT_FALSE(owner.InitOutputs());
    EXPECT_NE(owner.GetVideoOutput(0), nullptr);
    EXPECT_NE(owner.GetAudioOutput(0), nullptr);
    // Shows the order of work: channel 0 is complete before channel 1 begins, and a channel's
    // video queue comes before its audio queue. The outputs come later, so the failure leaves
    // channel 1 with a video queue only.
    EXPECT_NE(owner.GetVideoQueue(1), nullptr);
    EXPECT_EQ(owner.GetAudioQueue(1), nullptr);
    EXPECT_EQ(owner.GetVideoOutput(1), nullptr);
    // A later call makes what is missing.
    EXPECT_TRUE(owner.InitOutputs());
    EXPECT_NE(owner.GetVideoOutput(1), nullptr);
}

TEST(RMCtrlMessages, PostCarriesTheOwnerAndThePayload) {
    RMCtrl owner;
    // Without a notify window there is nowhere to post to, and the call reports that with false.
    // This attempt does not appear in the records checked below.
    EXPECT_FALSE(owner.PostToOwner(WM_KV_POSITION, 5));
    auto target = std::make_shared<RecordingMessageTarget>();
    owner.SetNotifyWindow(WindowHandle(target), 77);
    EXPECT_EQ(owner.GetUserValue(), 77u);
    EXPECT_TRUE(owner.PostToOwner(WM_KV_POSITION, 5));
    EXPECT_TRUE(owner.PostToOwner(WM_KV_GSENSOR_INFO, 0, std::make_any<int>(9)));
    // Sending, unlike posting, waits for an answer, so the target is given one that can be
    // recognised in the return value.
    target->SetSendResult(42);
    EXPECT_EQ(owner.SendToOwner(WM_KV_JOB_PROGRESS, 0), 42);
    const auto records = target->Records();
    // Two posts and one send, in the order they were made; the indexes below rely on it.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message.wParam, owner.Handle());
    EXPECT_EQ(records[0].message.lParam, 5);
    ASSERT_NE(PayloadOf<int>(records[1].message), nullptr);
    EXPECT_EQ(*PayloadOf<int>(records[1].message), 9);
    EXPECT_TRUE(records[2].sent);
    // A window that takes no more messages: posting fails without blocking.
    target->SetAccepting(false);
    EXPECT_FALSE(owner.PostToOwner(WM_KV_POSITION, 6));
}

TEST(RMCtrlSettings, StartValuesAndStores) {
    RMCtrl owner;
    // The settings are a copy taken at this moment. Later setter calls do not change it, so it has
    // to be fetched again before the new values are checked.
    VideoOutputSettings settings = owner.VideoSettings();
    EXPECT_FALSE(settings.rotate180);
    EXPECT_TRUE(settings.stretch);
    EXPECT_EQ(settings.displayMode, kDisplayWhole);
    EXPECT_TRUE(settings.videoVisible);
    EXPECT_EQ(owner.GetSpeedCode(), kSpeedCodeNormal);
    EXPECT_EQ(owner.GetPlayStateMirror(), kMirrorNone);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(owner.GetOsdFlags(), (std::array<int32_t, 2>{1, 1}));
    owner.SetKeepAspect(false);
    owner.SetRotate180(true);
    owner.SetColorAdjust(10, -20, 30);
    owner.SetVideoVisible(false);
    owner.SetSpeedCode(7);
    settings = owner.VideoSettings();
    EXPECT_FALSE(settings.stretch);
    EXPECT_TRUE(settings.rotate180);
    EXPECT_EQ(settings.brightness, 10);
    EXPECT_EQ(settings.contrast, -20);
    EXPECT_EQ(settings.saturation, 30);
    EXPECT_FALSE(settings.videoVisible);
    EXPECT_EQ(settings.speedCode, 7);
}

TEST(RMCtrlSettings, VolumeGoesToThePlayersSoundOutput) {
    // The order of these locals matters: the sound output uses the backend and the owner holds a
    // pointer to the sound output. Destruction runs in reverse, so each user goes before what it
    // uses.
    VirtualAudioBackend backend(SystemClock());
    MyAudio audio(backend);
    RMCtrl owner;
    owner.SetAudioOutput(&audio);
    // Channel 0's volume is stored in the owner and passed on to the sound output, while channel 1
    // keeps its starting value of 0.
    owner.SetVolume(0, -1800);
    EXPECT_EQ(owner.GetVolume(0), -1800);
    EXPECT_EQ(owner.GetVolume(1), 0);
    EXPECT_EQ(audio.Volume(), -1800);
}

TEST(RMCtrlSettings, PauseAndStopSetTheAbortFlag) {
    RMCtrl owner;
    // Needed for the last check, which reads channel 0's queue; the queues do not exist until the
    // outputs are made.
    ASSERT_TRUE(owner.InitOutputs());
    owner.SetPause(true);
    EXPECT_TRUE(owner.IsAborted());
    EXPECT_EQ(owner.GetPlayStateMirror(), kMirrorPaused);
    owner.ResumeOutputs();
    EXPECT_FALSE(owner.IsAborted());
    // Stopping raises the same abort flag as pausing, so only the play state mirror tells the two
    // apart.
    owner.StopOutputs();
    EXPECT_TRUE(owner.IsAborted());
    EXPECT_EQ(owner.GetPlayStateMirror(), kMirrorStopped);
    EXPECT_EQ(owner.GetVideoQueue(0)->Count(), 0);
}

// In the POSIX form of TZ the number is what must be added to local time to reach UTC, so the
// signs are reversed: "JST-9" lies 540 minutes ahead and "HST10" 600 behind. "IST-5:30" covers an
// offset that is not a whole hour: 330 minutes, or 19800 seconds.
TEST(RMCtrlSettings, TimeZoneOffsetAcrossMidnight) {
    struct Case {
        const char* zone;
        int32_t minutes;
    };
    // Zones whose day differs from UTC's for part of every day.
    const Case cases[] = {{"UTC0", 0}, {"JST-9", 540}, {"NZST-12", 720}, {"HST10", -600}, {"IST-5:30", 330}};
    const char* before = std::getenv("TZ");
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv calls in the loop.
    const std::string saved = before != nullptr ? before : "";
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        RMCtrl owner;
        // The call returns minutes and stores the offset as seconds, so both are checked. It runs
        // after tzset, which makes the C library read the changed variable.
        EXPECT_EQ(owner.UpdateTimeZoneOffset(), c.minutes) << c.zone;
        EXPECT_EQ(owner.GetTimeZoneOffsetSeconds(), c.minutes * 60);
    }
    ::setenv("TZ", saved.c_str(), 1);
    ::tzset();
}

}  // namespace
}  // namespace qlx
