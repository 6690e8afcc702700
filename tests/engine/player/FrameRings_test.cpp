/*
 * Checks the index rings that carry frame records from a reader to the player, and the data ring
 * that holds their bytes. Pushes are limited by a count that depends on the speed index, and pops
 * can skip frames, by different rules for H.264 and MJPEG. Each pop moves the data ring's read end
 * past the frame it returns, which frees room for the writer. Skips that could not be carried out
 * as asked add to a drop counter that the next push can collect. The tests run on one thread, so
 * every expected count is exact.
 */
#include "engine/player/FrameRings.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/player/DataRing.h"
#include "formats/core/MediaFormat.h"

namespace qlx {
namespace {

// The record is zeroed first, so fields not set here, the data pointer among them, are null or
// zero. PushAll fills in the data where a test needs it.
MediaVideoFrame VideoRecord(int32_t frame, bool key, int32_t codec = MEDIA_VIDEO_H264) {
    MediaVideoFrame record{};
    record.format.codecId = codec;
    record.frameIndex = frame;
    record.flags = key ? MEDIA_FRAME_KEY : 0;
    record.size = 100;
    return record;
}

// A speed index with its queue limit and the level below which refilling starts again, which is
// half the limit in each case used here.
struct LimitCase {
    int32_t speedIndex;
    int32_t limit;
    int32_t refillMark;
};

class VideoLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(VideoLimits, FullAtTheLimitRefillsBelowTheMark) {
    const LimitCase c = GetParam();
    FrameRings rings;
    ASSERT_TRUE(rings.IsAllocated());
    for (int32_t i = 0; i < c.limit; ++i) {
        ASSERT_EQ(rings.PushVideoIndex(VideoRecord(i + 1, true), c.speedIndex, nullptr), kPushTaken) << i;
    }
    EXPECT_TRUE(rings.IsRefilling());
    // The refused push is what ends refilling; reaching the limit alone does not. The refused
    // record is not stored.
    EXPECT_EQ(rings.PushVideoIndex(VideoRecord(1, true), c.speedIndex, nullptr), kPushFull);
    EXPECT_FALSE(rings.IsRefilling());
    EXPECT_EQ(rings.GetVideoCount(), c.limit);

    MediaVideoFrame out{};
    while (rings.GetVideoCount() > c.refillMark) {
        ASSERT_NE(rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264), nullptr);
    }
    // With a limit of 300 and a mark of 150, this push finds exactly 150 records and does not
    // restart refilling. It leaves 151, the two pops leave 149, and the next push finds fewer than
    // 150 and restarts it.
    EXPECT_EQ(rings.PushVideoIndex(VideoRecord(1, true), c.speedIndex, nullptr), kPushTaken);
    EXPECT_FALSE(rings.IsRefilling()) << "not yet below the mark";
    rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264);
    rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264);
    EXPECT_EQ(rings.PushVideoIndex(VideoRecord(1, true), c.speedIndex, nullptr), kPushTaken);
    EXPECT_TRUE(rings.IsRefilling());
}

INSTANTIATE_TEST_SUITE_P(Speeds, VideoLimits,
                         ::testing::Values(LimitCase{4, 300, 150}, LimitCase{8, 1500, 750}, LimitCase{0, 300, 150},
                                           LimitCase{5, 600, 300}));

TEST(FrameRings, AudioLimitScalesWithSpeed) {
    // Pairs of speed index and audio limit: the limit stays at 10 for indexes 1 and 4, then rises
    // to 30 at 6 and 50 at 8.
    for (const auto& [speed, limit] : {std::pair{4, 10}, std::pair{1, 10}, std::pair{6, 30}, std::pair{8, 50}}) {
        FrameRings rings;
        MediaAudioFrame record{};
        for (int i = 0; i < limit; ++i) {
            ASSERT_EQ(rings.PushAudioIndex(record, speed), kPushTaken);
        }
        EXPECT_EQ(rings.PushAudioIndex(record, speed), kPushFull) << "speed " << speed;
        EXPECT_EQ(rings.GetAudioCount(), limit);
    }
}

TEST(FrameRings, AudioPopMovesTheReadEndPastTheUserRecord) {
    FrameRings rings;
    MediaAudioFrame record{};
    record.data = rings.AudioData().Start() + 1000;
    record.size = 4096;
    // The user record lies directly behind the audio data, so the read end must land 1000 + 4096 +
    // 30 = 5126 bytes from the start. Stopping at 5096 would leave those 30 bytes unreleased.
    record.userSize = 30;
    rings.PushAudioIndex(record, 4);
    MediaAudioFrame out{};
    ASSERT_NE(rings.PopAudioIndex(&out), nullptr);
    EXPECT_EQ(rings.AudioData().ReadEnd(), rings.AudioData().Start() + 1000 + 4096 + 30);
    EXPECT_EQ(rings.PopAudioIndex(&out), nullptr);
}

// Pushes records, each with its own slot of data in the video ring.
void PushAll(FrameRings& rings, const std::vector<MediaVideoFrame>& records) {
    for (MediaVideoFrame record : records) {
        record.data = rings.VideoData().Start() + record.frameIndex * 100;
        ASSERT_EQ(rings.PushVideoIndex(record, 4, nullptr), kPushTaken);
    }
}

TEST(FrameRings, H264SkipMarksOnlyTheFramesBeforeAKeyFrame) {
    // The second lead starts two slots before the end of the ring, so records 11 and 12 fill the
    // last slots and 13 to 15 continue at the front. Marking has to follow them across the wrap.
    for (const int32_t lead : {0, kVideoIndexRecords - 2}) {
        SCOPED_TRACE(lead);
        FrameRings rings;
        MediaVideoFrame out{};
        // Move the ring's indexes so that the queue below wraps after 1499.
        for (int32_t i = 0; i < lead; ++i) {
            rings.PushVideoIndex(VideoRecord(1, true), 8, nullptr);
            rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264);
        }
        PushAll(rings, {VideoRecord(11, false), VideoRecord(12, false), VideoRecord(13, false),
                        VideoRecord(14, false), VideoRecord(15, true)});
        // The skip does not change which record this pop returns. It marks 12, 13 and 14, which
        // can go because key frame 15 follows and decodes without them.
        ASSERT_NE(rings.PopVideoIndex(&out, 3, MEDIA_VIDEO_H264), nullptr);
        EXPECT_EQ(out.frameIndex, 11);
        EXPECT_EQ(rings.GetMarkedCount(), 3);
        ASSERT_NE(rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264), nullptr);
        EXPECT_EQ(out.frameIndex, 15) << "the marked records are passed over";
        EXPECT_EQ(rings.GetMarkedCount(), 0);
        EXPECT_EQ(rings.GetVideoCount(), 0);
        EXPECT_EQ(rings.VideoData().ReadEnd(), out.data + out.size);
        // Three skips were asked for and three records marked, so nothing is left over to count.
        EXPECT_EQ(rings.GetDropCounter(), 0);
    }
}

// A peek shows the records the next pops return, marked ones passed over, and
// takes nothing.
TEST(FrameRings, PeekShowsWhatThePopsWillReturn) {
    FrameRings rings;
    MediaVideoFrame out{};
    PushAll(rings, {VideoRecord(11, false), VideoRecord(12, false), VideoRecord(13, false),
                    VideoRecord(14, false), VideoRecord(15, true), VideoRecord(16, false)});
    ASSERT_NE(rings.PopVideoIndex(&out, 3, MEDIA_VIDEO_H264), nullptr);
    ASSERT_EQ(rings.GetMarkedCount(), 3);
    std::vector<int32_t> peeked;
    // Peek positions count unmarked records only: 0 gives 15, 1 gives 16 and 2 gives null, which
    // ends the loop.
    for (int32_t n = 0; rings.PeekVideoIndex(n, &out) != nullptr; ++n) peeked.push_back(out.frameIndex);
    EXPECT_EQ(peeked, (std::vector<int32_t>{15, 16}));
    // The count still includes the three marked records, besides 15 and 16.
    EXPECT_EQ(rings.GetVideoCount(), 5);
    ASSERT_NE(rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264), nullptr);
    EXPECT_EQ(out.frameIndex, 15);
    // Only 16 is left, at position 0, so position 1 is past the end.
    EXPECT_EQ(rings.PeekVideoIndex(1, &out), nullptr);
}

TEST(FrameRings, H264SkipWithoutAKeyFrameDropsNothing) {
    FrameRings rings;
    // Key frame 4 lies behind an MJPEG record, so the scan cannot use it. Marking frame 2 without
    // a key frame to resume from would leave later H.264 frames without their reference.
    PushAll(rings, {VideoRecord(1, false), VideoRecord(2, false), VideoRecord(3, true, MEDIA_VIDEO_MJPEG),
                    VideoRecord(4, true)});
    MediaVideoFrame out{};
    ASSERT_NE(rings.PopVideoIndex(&out, 2, MEDIA_VIDEO_H264), nullptr);
    EXPECT_EQ(out.frameIndex, 1);
    EXPECT_EQ(rings.GetMarkedCount(), 0) << "a record of another codec ends the scan";
    EXPECT_EQ(rings.GetDropCounter(), 2) << "the skip left over is counted";
    EXPECT_EQ(rings.GetVideoCount(), 3);
}

TEST(FrameRings, H264SkipNeverMarksAFilesFirstFrame) {
    FrameRings rings;
    // Index 0 is the first frame of the next file. It must come out of the second pop although a
    // skip of 3 would otherwise reach from it to key frame 2.
    PushAll(rings, {VideoRecord(5, false), VideoRecord(0, false), VideoRecord(1, false), VideoRecord(2, true)});
    MediaVideoFrame out{};
    ASSERT_NE(rings.PopVideoIndex(&out, 3, MEDIA_VIDEO_H264), nullptr);
    EXPECT_EQ(out.frameIndex, 5);
    ASSERT_NE(rings.PopVideoIndex(&out, 0, MEDIA_VIDEO_H264), nullptr);
    EXPECT_EQ(out.frameIndex, 0);
}

TEST(FrameRings, MjpegSkipStopsAtAFilesFirstFrame) {
    FrameRings rings;
    PushAll(rings, {VideoRecord(7, true, MEDIA_VIDEO_MJPEG), VideoRecord(8, true, MEDIA_VIDEO_MJPEG),
                    VideoRecord(0, true, MEDIA_VIDEO_MJPEG), VideoRecord(1, true, MEDIA_VIDEO_MJPEG),
                    VideoRecord(2, true, MEDIA_VIDEO_MJPEG)});
    MediaVideoFrame out{};
    // An MJPEG skip acts at once and marks nothing for later: 7 and 8 are discarded and frame 0 is
    // returned, although the skip of 5 would reach further. Frames 1 and 2 stay queued.
    ASSERT_NE(rings.PopVideoIndex(&out, 5, MEDIA_VIDEO_MJPEG), nullptr);
    EXPECT_EQ(out.frameIndex, 0);
    EXPECT_EQ(rings.GetDropCounter(), 5);
    EXPECT_EQ(rings.GetVideoCount(), 2);
    // The drop counter goes to the reader with its next push.
    int32_t dropped = -1;
    rings.PushVideoIndex(VideoRecord(3, true, MEDIA_VIDEO_MJPEG), 4, &dropped);
    EXPECT_EQ(dropped, 5);
    EXPECT_EQ(rings.GetDropCounter(), 0);
}

TEST(FrameRings, MjpegSkipTakesAtMostSkipPlusOne) {
    FrameRings rings;
    for (int32_t i = 1; i <= 6; ++i) {
        PushAll(rings, {VideoRecord(i, true, MEDIA_VIDEO_MJPEG)});
    }
    MediaVideoFrame out{};
    // A skip of 2 takes three records and returns the last, so frames 1 and 2 are gone and the
    // read end stands behind frame 3.
    ASSERT_NE(rings.PopVideoIndex(&out, 2, MEDIA_VIDEO_MJPEG), nullptr);
    EXPECT_EQ(out.frameIndex, 3);
    EXPECT_EQ(rings.VideoData().ReadEnd(), out.data + out.size);
    ASSERT_NE(rings.PopVideoIndex(&out, -1, MEDIA_VIDEO_MJPEG), nullptr);
    EXPECT_EQ(out.frameIndex, 4) << "a negative skip passes over nothing";
}

TEST(FrameRings, FlushEmptiesEverything) {
    FrameRings rings;
    PushAll(rings, {VideoRecord(1, false), VideoRecord(2, true)});
    rings.PushAudioIndex(MediaAudioFrame{}, 4);
    MediaVideoFrame out{};
    // Popping before the flush means that it has to reset used rings, not freshly built ones.
    rings.PopVideoIndex(&out, 5, MEDIA_VIDEO_H264);
    rings.FlushRings();
    EXPECT_EQ(rings.GetVideoCount(), 0);
    EXPECT_EQ(rings.GetAudioCount(), 0);
    EXPECT_EQ(rings.GetDropCounter(), 0);
    EXPECT_EQ(rings.GetMarkedCount(), 0);
    EXPECT_EQ(rings.VideoData().ReadEnd(), rings.VideoData().Start());
    EXPECT_EQ(rings.VideoData().WritePointer(), rings.VideoData().Start());
}

TEST(DataRing, WrapsAfterTheMarginOnceTheReadEndLeftTheFirstMargin) {
    // A ring of 1000 bytes with a margin of 100, the room that must stay free for the next frame.
    // Advance returns true once less than the margin is left before the end.
    DataRing ring(1000, 100);
    ASSERT_TRUE(ring.IsAllocated());
    EXPECT_TRUE(ring.HasRoom());
    EXPECT_FALSE(ring.Advance(850)) << "150 bytes left: the next frame still fits";
    EXPECT_TRUE(ring.Advance(60)) << "90 bytes left";
    EXPECT_FALSE(ring.CanWrap());
    // Wrapping sends the writer back to the start, so the first 100 bytes must already have been
    // read. A read end at 99 is one byte short; at 100 it is enough.
    ring.SetReadEnd(ring.Start() + 99);
    EXPECT_FALSE(ring.CanWrap());
    ring.SetReadEnd(ring.Start() + 100);
    EXPECT_TRUE(ring.CanWrap());
    ring.Wrap();
    EXPECT_EQ(ring.WritePointer(), ring.Start());
    EXPECT_FALSE(ring.HasRoom()) << "the unread frames start 100 bytes ahead: not more than the margin";
    ring.SetReadEnd(ring.Start() + 101);
    EXPECT_TRUE(ring.HasRoom());
    // The write pointer is now at 50 and the read end at 101, a gap of 51 bytes, which is below
    // the margin.
    ring.Advance(50);
    EXPECT_FALSE(ring.HasRoom());
    // With the read end at 40, behind the write pointer, no unread data lies ahead of the writer,
    // so the gap no longer limits it.
    ring.SetReadEnd(ring.Start() + 40);
    EXPECT_TRUE(ring.HasRoom()) << "the main thread has read everything before the write pointer";
}

}  // namespace
}  // namespace qlx
