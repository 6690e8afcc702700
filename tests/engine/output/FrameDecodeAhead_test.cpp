#include "engine/output/FrameDecodeAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace qlx {
namespace {

const int kSource = 0;

// Frames match by key, so one position must give an equal key each time: position 3 gives
// 120,000,000 as the last field. The LL literal makes the product 64-bit, as 32 bits would
// overflow from position 54 on.
FrameKey Key(int32_t position) { return {&kSource, position, position * 40'000'000LL}; }

// The frame only points into bytes, so the vector must stay unchanged until Queue or DecodeHere
// has returned.
_frame_t Frame(std::vector<uint8_t>& bytes, int32_t position) {
    _frame_t frame;
    frame.data = bytes.data();
    frame.fsize = static_cast<uint32_t>(bytes.size());
    frame.position = position;
    return frame;
}

// A decode that notes the first byte of each frame it is given and makes a
// picture whose width is that byte (none for 0).
struct NotingDecode {
    std::mutex lock;
    std::vector<int> seen;

    DecodedPicture operator()(const _frame_t& frame) {
        const int first = frame.fsize > 0 ? frame.data[0] : -1;
        {
            const std::lock_guard guard(lock);
            seen.push_back(first);
        }
        DecodedPicture decoded;
        decoded.newCodec = frame.position == 0;
        if (first > 0) {
            decoded.picture.reset(av_frame_alloc());
            decoded.picture->width = first;
        }
        return decoded;
    }
};

TEST(FrameDecodeAhead, PicturesComeByKeyInOrderFromCopiesOfTheBytes) {
    NotingDecode decode;
    // The mutex makes NotingDecode uncopyable, so the lambda refers to it. It is declared before
    // ahead and therefore outlives it.
    FrameDecodeAhead ahead([&decode](const _frame_t& frame) { return decode(frame); });
    std::vector<uint8_t> bytes(16);
    for (int32_t position : {0, 1, 2, 3}) {
        bytes.assign(16, static_cast<uint8_t>(position == 2 ? 0 : 10 + position));
        ahead.Queue(Frame(bytes, position), Key(position));
    }
    bytes.assign(16, 0xEE);  // the caller's bytes may go at once
    EXPECT_EQ(ahead.Count(), 4u);

    auto first = ahead.Take(Key(0));
    ASSERT_TRUE(first && first->picture);
    EXPECT_EQ(first->picture->width, 10);
    EXPECT_TRUE(first->newCodec);
    auto third = ahead.Take(Key(2));
    ASSERT_TRUE(third) << "frame 1 passed over";
    EXPECT_FALSE(third->picture) << "the frame gave no picture";
    auto fourth = ahead.Take(Key(3));
    ASSERT_TRUE(fourth && fourth->picture);
    EXPECT_EQ(fourth->picture->width, 13);
    EXPECT_EQ(ahead.Count(), 0u);
    const std::lock_guard guard(decode.lock);
    EXPECT_EQ(decode.seen, (std::vector<int>{10, 11, 0, 13})) << "every frame decoded once, in order";
}

TEST(FrameDecodeAhead, AKeyNotQueuedOrDroppedDropsEverythingAndLeavesTheDecoderIdle) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> decoding{0};
    FrameDecodeAhead ahead([&](const _frame_t& frame) {
        if (frame.position == 5) {
            started.set_value();
            released.wait();
        }
        ++decoding;
        return DecodedPicture{};
    });
    std::vector<uint8_t> bytes(4, 1);
    ahead.Queue(Frame(bytes, 5), Key(5));
    ahead.Queue(Frame(bytes, 6), Key(6));
    // Without this wait, Drop could run before frame 5 reaches the decoder, and the count of 1
    // below would depend on timing.
    started.get_future().wait();
    ahead.Drop();
    EXPECT_EQ(ahead.Count(), 1u) << "the decode under way";
    // Take runs on a second thread so that it can wait for frame 5's decode while this thread goes
    // on to release it.
    auto taker = std::async(std::launch::async, [&ahead] { return ahead.Take(Key(9)); });
    release.set_value();
    EXPECT_FALSE(taker.get());
    EXPECT_EQ(ahead.Count(), 0u);
    EXPECT_EQ(decoding.load(), 1) << "frame 6 was dropped before its decode";
    EXPECT_FALSE(ahead.Take(Key(5))) << "dropped while it was decoded";
}

TEST(FrameDecodeAhead, AFrameDecodedHereComesByItsKey) {
    NotingDecode decode;
    FrameDecodeAhead ahead([&decode](const _frame_t& frame) { return decode(frame); });
    std::vector<uint8_t> bytes(8, 21);
    ahead.DecodeHere(Frame(bytes, 1), Key(1));
    {
        const std::lock_guard guard(decode.lock);
        EXPECT_EQ(decode.seen, (std::vector<int>{21})) << "decoded before DecodeHere returns";
    }
    bytes.assign(8, 22);
    ahead.Queue(Frame(bytes, 2), Key(2));
    auto first = ahead.Take(Key(1));
    ASSERT_TRUE(first && first->picture);
    EXPECT_EQ(first->picture->width, 21);
    auto second = ahead.Take(Key(2));
    ASSERT_TRUE(second && second->picture);
    EXPECT_EQ(second->picture->width, 22);
}

}  // namespace
}  // namespace qlx
