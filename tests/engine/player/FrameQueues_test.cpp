/*
 * Checks the contract of the video and audio frame queues between a producer calling Put and a
 * consumer calling Get. A queue must be initialised and then opened or reset before it takes
 * frames, and Close shuts it again. The tests cover refusal when closed, full or given the wrong
 * frame type, the repeated delivery of audio at some speed codes, and the blocking mode in which a
 * producer waits until the queue drains or closes. Both queues publish their fill level through a
 * shared FrameQueueCounters object, declared first so that it outlives them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/player/CABuffer2.h"
#include "engine/player/CVBuffer2.h"

namespace qlx {
namespace {

constexpr uint32_t kArea = 4096;
constexpr uint32_t kChunk = 262144;

// Builds a frame whose data pointer is a made-up, non-null address that differs by position. It
// must never be dereferenced; the tests look only at the descriptor.
_frame_t Descriptor(int32_t ftype, int32_t position, int32_t speed = 1) {
    _frame_t frame;
    frame.ftype = ftype;
    frame.position = position;
    frame.speed = speed;
    frame.fsize = 10;
    frame.data = reinterpret_cast<uint8_t*>(0x1000 + position);
    return frame;
}

TEST(FrameQueues, ClosedQueuesRefusePuts) {
    FrameQueueCounters counters;
    CVBuffer2 video(counters);
    CABuffer2 audio(counters);
    ASSERT_TRUE(video.Init(kArea, kChunk, false));
    ASSERT_TRUE(audio.Init(kArea, kChunk, false));
    _frame_t frame = Descriptor(ft_h264, 1);
    EXPECT_FALSE(video.Put(&frame)) << "closed until Open or Reset";
    _frame_t start;
    // Open also hands back a start descriptor, whose data points at the base of the queue's
    // memory.
    ASSERT_TRUE(video.Open(&start));
    EXPECT_EQ(start.data, video.GetBase());
    EXPECT_TRUE(video.Put(&frame));
    video.Close();
    EXPECT_FALSE(video.Put(&frame));
    // The frame accepted before Close no longer counts.
    EXPECT_EQ(video.Count(), 0);
    // The audio queue was initialised but never opened, so it is still closed here.
    _frame_t sound = Descriptor(ft_imaadpcm, 1);
    EXPECT_FALSE(audio.Put(&sound));
}

TEST(FrameQueues, EmptyGetGivesFalseAndNoData) {
    FrameQueueCounters counters;
    CVBuffer2 video(counters);
    CABuffer2 audio(counters);
    video.Init(kArea, kChunk, false);
    audio.Init(kArea, kChunk, false);
    _frame_t start;
    video.Reset(&start);
    audio.Reset(&start);
    for (CBuffer2* queue : {static_cast<CBuffer2*>(&video), static_cast<CBuffer2*>(&audio)}) {
        // The output starts with a type and a pointer set, so the checks below prove that a failed
        // Get clears them and does not merely leave them alone.
        _frame_t out = Descriptor(ft_h264, 3);
        EXPECT_FALSE(queue->Get(&out));
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.ftype, ft_none);
    }
}

TEST(FrameQueues, VideoTakesTheVideoFrameTypesInUse) {
    FrameQueueCounters counters;
    CVBuffer2 video(counters);
    video.Init(kArea, kChunk, false);
    _frame_t start;
    video.Reset(&start);
    _frame_t mjpeg = Descriptor(ft_mjpeg, 1);
    _frame_t h264 = Descriptor(ft_h264, 2);
    _frame_t sound = Descriptor(ft_imaadpcm, 3);
    EXPECT_TRUE(video.Put(&mjpeg));
    EXPECT_TRUE(video.Put(&h264));
    EXPECT_FALSE(video.Put(&sound));
    EXPECT_EQ(video.Count(), 2);
    _frame_t out;
    ASSERT_TRUE(video.Get(&out));
    EXPECT_EQ(out.position, 1);
    // Two frames were accepted and one taken, so the published level is 1.
    EXPECT_EQ(counters.lastVideoCount.load(), 1);
}

TEST(FrameQueues, FullQueuesRefuseTheNewFrameAndKeepTheirs) {
    FrameQueueCounters counters;
    CVBuffer2 video(counters);
    CABuffer2 audio(counters);
    video.Init(kArea, kChunk, false);
    audio.Init(kArea, kChunk, false);
    _frame_t start;
    video.Reset(&start);
    audio.Reset(&start);
    video.SetMaxCount(5);
    for (int32_t i = 0; i < 5; ++i) {
        _frame_t frame = Descriptor(ft_h264, i);
        ASSERT_TRUE(video.Put(&frame));
    }
    _frame_t extra = Descriptor(ft_h264, 5);
    EXPECT_FALSE(video.Put(&extra));
    EXPECT_EQ(video.Count(), 5);
    for (int32_t i = 0; i < kAudioQueueMaxCount; ++i) {
        // The descriptor is built anew for each Put because a successful Put zeroes the caller's
        // fsize.
        _frame_t frame = Descriptor(ft_imaadpcm, i);
        ASSERT_TRUE(audio.Put(&frame));
        EXPECT_EQ(frame.fsize, 0u) << "a queued frame's size is taken from the caller";
    }
    _frame_t lost = Descriptor(ft_imaadpcm, 120);
    EXPECT_FALSE(audio.Put(&lost));
    EXPECT_EQ(audio.Count(), kAudioQueueMaxCount);
    _frame_t out;
    ASSERT_TRUE(audio.Get(&out));
    // The refused frame displaced nothing: the oldest one still comes out first.
    EXPECT_EQ(out.position, 0);
}

TEST(FrameQueues, SlowSpeedsHandEachAudioFrameOutRepeatedly) {
    struct Case {
        int32_t speedCode;
        int times;
    };
    // Each pair is a speed code and how often one frame is handed out. Code 7 with frames 0 and 1
    // must give 0, 0, 0, 1, 1, 1 before Get reports an empty queue.
    for (const Case c : {Case{7, 3}, Case{6, 2}, Case{9, 5}, Case{1, 1}}) {
        SCOPED_TRACE(c.speedCode);
        // A new queue for each case keeps repeat state from leaking into the next.
        FrameQueueCounters counters;
        CABuffer2 audio(counters);
        audio.Init(kArea, kChunk, false);
        _frame_t start;
        audio.Reset(&start);
        for (int32_t i = 0; i < 2; ++i) {
            _frame_t frame = Descriptor(ft_imaadpcm, i, c.speedCode);
            audio.Put(&frame);
        }
        std::vector<int32_t> handed;
        _frame_t out;
        // The descriptor passed to Get carries the speed code too, as the queued frames do.
        out.speed = c.speedCode;
        while (audio.Get(&out)) {
            handed.push_back(out.position);
        }
        std::vector<int32_t> expected(static_cast<size_t>(c.times), 0);
        expected.insert(expected.end(), static_cast<size_t>(c.times), 1);
        EXPECT_EQ(handed, expected);
    }
}

TEST(FrameQueues, CloseReleasesABlockedProducer) {
    FrameQueueCounters counters;
    CABuffer2 audio(counters);
    // The last argument turns on the blocking mode; the tests that pass false fill the queue
    // without waiting.
    audio.Init(kArea, kChunk, true);
    _frame_t start;
    audio.Reset(&start);
    // Fourteen frames stay below the waiting point. One more from this thread would block the test
    // itself.
    for (int32_t i = 0; i < 14; ++i) {
        _frame_t frame = Descriptor(ft_imaadpcm, i);
        ASSERT_TRUE(audio.Put(&frame));
    }
    auto producer = std::async(std::launch::async, [&audio] {
        _frame_t frame = Descriptor(ft_imaadpcm, 14);
        return audio.Put(&frame);  // the 15th queued frame makes the producer wait
    });
    // The frame is counted before its producer waits, so a count of 15 shows that the Put has got
    // that far.
    while (audio.Count() < 15) {
        std::this_thread::yield();
    }
    // The short wait shows that the producer is blocked; the 30 seconds further down are only an
    // upper bound for its release.
    EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    audio.Close();
    ASSERT_EQ(producer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The waiting Put still succeeds, since its frame was queued before the close. Only later Puts
    // are refused.
    EXPECT_TRUE(producer.get());
    _frame_t frame = Descriptor(ft_imaadpcm, 15);
    EXPECT_FALSE(audio.Put(&frame));
}

TEST(FrameQueues, AudioGetReleasesTheProducerOnceDrained) {
    FrameQueueCounters counters;
    CABuffer2 audio(counters);
    audio.Init(kArea, kChunk, true);
    _frame_t start;
    audio.Reset(&start);
    for (int32_t i = 0; i < 14; ++i) {
        _frame_t frame = Descriptor(ft_imaadpcm, i);
        audio.Put(&frame);
    }
    auto producer = std::async(std::launch::async, [&audio] {
        _frame_t frame = Descriptor(ft_imaadpcm, 14);
        return audio.Put(&frame);
    });
    while (audio.Count() < 15) {
        std::this_thread::yield();  // the producer has queued its frame and waits
    }
    _frame_t out;
    // Four Gets leave 15 - 4 = 11 frames, which is not yet low enough. The fifth leaves 10 and
    // wakes the producer.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(audio.Get(&out));
    }
    EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
        << "eleven queued: still waiting";
    ASSERT_TRUE(audio.Get(&out));
    ASSERT_EQ(producer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(producer.get());
    EXPECT_EQ(counters.lastAudioCount.load(), 10);
}

}  // namespace
}  // namespace qlx
