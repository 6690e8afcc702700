// The frame records: buffer capacities, the reference count, growing an audio
// record, and the RAII holders.

#include "formats/core/MediaFrame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qlx {
namespace {

// Pins the rule that capacity is the larger of the payload size and width x height x 3. The
// picture counts only when both dimensions are positive and at most kMediaMaxDimension. For
// example, 640 x 480 x 3 is 921600 and beats a payload of 1000, while 16 x 16 x 3 is 768 and loses
// to 5000.
TEST(MediaVideoFrame, CapacityIsTheLargerOfSizeAndPicture)
{
    const struct {
        const char* name;
        int32_t width;
        int32_t height;
        uint32_t size;
        uint32_t capacity;
    } cases[] = {
        {"VGA", 640, 480, 1000, 640 * 480 * 3},
        {"payload larger than the picture", 16, 16, 5000, 5000},
        {"no width", 0, 480, 100, 100},
        {"negative height", 640, -480, 100, 100},
        {"widest", kMediaMaxDimension, 2, 0, kMediaMaxDimension * 2 * 3},
        {"too wide", kMediaMaxDimension + 1, 2, 7, 7},
        {"too high", 2, kMediaMaxDimension + 1, 7, 7},
        // 32-bit math would wrap: 70000 x 70000 x 3 is above 2^32.
        {"huge", 70000, 70000, 9, 9},
        {"empty", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaVideoFormat format{MEDIA_VIDEO_H264, c.width, c.height, 0};
        // The holder releases the record at the end of each pass, also when an ASSERT leaves the
        // test early.
        MediaVideoFramePtr frame(MediaVideoFrameAlloc(&format, c.size));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->capacity, c.capacity);
        EXPECT_EQ(frame->size, c.size);
        // This holds for the empty case too: a capacity of 0 still gives a non-null data pointer.
        ASSERT_NE(frame->data, nullptr);
        // The whole capacity is ours and zeroed (ASan checks the bound).
        for (uint32_t i = 0; i < c.capacity; i += 4096) {
            EXPECT_EQ(frame->data[i], 0);
        }
        // With a capacity of 0, the unsigned capacity - 1 would wrap to 4294967295, so the last
        // byte is read only when there is one.
        if (c.capacity > 0) {
            EXPECT_EQ(frame->data[c.capacity - 1], 0);
        }
        EXPECT_EQ(frame->format.codecId, MEDIA_VIDEO_H264);
        EXPECT_EQ(frame->format.width, c.width);
    }
}

TEST(MediaVideoFrame, FreshRecordIsZeroedWithOneReference)
{
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, 320, 240, 0};
    // A raw pointer instead of a holder, so that the test itself gives back the single reference.
    MediaVideoFrame* frame = MediaVideoFrameAlloc(&format, 10);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->refCount, 1);
    EXPECT_EQ(frame->release, &MediaVideoFrameFree);
    EXPECT_EQ(frame->configSize, 0u);
    EXPECT_EQ(frame->config, nullptr);
    EXPECT_EQ(frame->listIndex, 0);
    EXPECT_EQ(frame->decoder, nullptr);
    EXPECT_EQ(frame->ptsNs, 0);
    EXPECT_EQ(frame->frameIndex, 0);
    EXPECT_EQ(frame->flags, 0u);
    EXPECT_EQ(frame->dropMark, 0);
    MediaVideoFrameRelease(frame);  // frees it (ASan reports a leak otherwise)

    // Without a format there is no picture to make room for, so the payload size of 3 alone sets
    // the capacity.
    MediaVideoFramePtr none(MediaVideoFrameAlloc(nullptr, 3));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->format.codecId, MEDIA_VIDEO_NONE);
    EXPECT_EQ(none->capacity, 3u);
}

int g_released = 0;
// Takes the place of MediaVideoFrameFree as the release function, so it has to free the record
// itself or the record would leak.
void CountRelease(MediaVideoFrame* frame) {
    ++g_released;
    MediaVideoFrameFree(frame);
}

TEST(MediaVideoFrame, ReleaseCallsTheReleaseFunctionOnceAtZero)
{
    g_released = 0;
    MediaVideoFrame* frame = MediaVideoFrameAlloc(nullptr, 8);
    ASSERT_NE(frame, nullptr);
    frame->release = CountRelease;
    // Stands for a second holder: the first release takes the count from 2 to 1 and calls nothing,
    // the second takes it to 0 and calls CountRelease.
    frame->refCount = 2;
    MediaVideoFrameRelease(frame);
    EXPECT_EQ(g_released, 0);
    MediaVideoFrameRelease(frame);
    EXPECT_EQ(g_released, 1);
    // Releasing null is allowed and does nothing. The count checked at the end of the test covers
    // this call as well.
    MediaVideoFrameRelease(nullptr);

    // A ring copy at zero is never released again.
    MediaVideoFrame slot{};
    // The slot lives on the stack with a reference count of 0. If the release function ran here,
    // it would try to free stack memory, so the count has to stay at 1.
    slot.release = CountRelease;
    MediaVideoFrameRelease(&slot);
    EXPECT_EQ(g_released, 1);
}

TEST(MediaVideoFrame, ClearZeroesARingSlot)
{
    MediaVideoFrame slot{};
    slot.size = 5;
    slot.flags = MEDIA_FRAME_KEY;
    slot.dropMark = 1;
    slot.ptsNs = 33'333'333;
    MediaVideoFrameClear(&slot);
    const MediaVideoFrame zero{};
    // Comparing the raw bytes covers each field of the record, including those this test does not
    // set.
    EXPECT_EQ(std::memcmp(&slot, &zero, sizeof slot), 0);
}

// The room is the total wanted, not an addition to the size: 16160 bytes with a room of 16160 +
// kMediaAudioUserRoom give exactly that room as capacity, and 100 bytes with room 0 give 100.
TEST(MediaAudioFrame, AllocationAndRoom)
{
    const MediaAudioFormat format{MEDIA_AUDIO_S16LE_MONO, 8080};
    const struct {
        uint32_t size;
        uint32_t room;
        uint32_t capacity;
    } cases[] = {
        {16160, 16160 + kMediaAudioUserRoom, 16160 + kMediaAudioUserRoom},
        {100, 0, 100},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        MediaAudioFramePtr frame(MediaAudioFrameAlloc(&format, c.size, c.room));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->capacity, c.capacity);
        EXPECT_EQ(frame->size, c.size);
        EXPECT_EQ(frame->format.formatCode, MEDIA_AUDIO_S16LE_MONO);
        EXPECT_EQ(frame->format.sampleRate, 8080);
        ASSERT_NE(frame->data, nullptr);
        EXPECT_EQ(frame->userData, nullptr);
        EXPECT_EQ(frame->userSize, 0u);
        if (c.capacity > 0) {
            frame->data[c.capacity - 1] = 1;  // the room is writable to its end
        }
    }
    MediaAudioFramePtr none(MediaAudioFrameAlloc(nullptr, 4, 0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->format.formatCode, MEDIA_AUDIO_NONE);  // "no format" to the player
    MediaAudioFrameFree(nullptr);
}

TEST(MediaAudioFrame, ReserveGrowsAndKeepsTheUserRecord)
{
    // The layout is 4 bytes of sound followed by 16 bytes for the user record, 20 in all.
    MediaAudioFramePtr frame(MediaAudioFrameAlloc(nullptr, 4, 4 + 16));
    ASSERT_NE(frame, nullptr);
    std::memcpy(frame->data, "abcd", 4);
    std::memcpy(frame->data + 4, "USER", 4);
    // The user record points into the same buffer as the sound, so it goes stale whenever the
    // buffer moves.
    frame->userData = frame->data + 4;
    frame->userSize = 16;

    // A request below the present capacity succeeds and does not shrink the buffer: 10 asked, 20
    // kept.
    ASSERT_TRUE(MediaAudioFrameReserve(frame.get(), 10));  // already large enough
    EXPECT_EQ(frame->capacity, 20u);
    ASSERT_TRUE(MediaAudioFrameReserve(frame.get(), 4000));
    EXPECT_EQ(frame->capacity, 4000u);
    EXPECT_EQ(std::memcmp(frame->data, "abcd", 4), 0);
    // The user pointer must keep its offset of 4 from the new data pointer, not its old address.
    EXPECT_EQ(frame->userData, frame->data + 4);
    EXPECT_EQ(std::memcmp(frame->userData, "USER", 4), 0);
    // The bytes gained by growing are zeroed up to the last one.
    EXPECT_EQ(frame->data[3999], 0);
    EXPECT_FALSE(MediaAudioFrameReserve(nullptr, 1));
}

}  // namespace
}  // namespace qlx
