// The event marks: one due mark per video frame, in order, and a full queue
// that refuses and counts instead of overwriting.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/EventMarkQueue.h"

namespace qlx {
namespace {

// Each test drives its own queue through Push, which takes a time and a record, and TakeDue, which
// takes the current time and gives back at most one mark. A record carries its tag in the first
// and last byte, so comparing whole records shows both which mark came out and that its bytes
// arrived intact.
std::vector<uint8_t> Record(uint8_t tag) {
    return {tag, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0, tag};
}

TEST(EventMarkQueue, TwoRecordsOfOneSecondAreDueOnePerFrame) {
    EventMarkQueue marks;
    ASSERT_TRUE(marks.Push(1'000'000'000, Record(1)));
    ASSERT_TRUE(marks.Push(1'000'000'000, Record(2)));
    EXPECT_FALSE(marks.TakeDue(999'999'999)) << "not due before its time";
    const auto first = marks.TakeDue(1'000'000'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->record, Record(1));
    // Both marks share one time, so the second stays queued until the next call, 33'333'333 later.
    const auto second = marks.TakeDue(1'033'333'333);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->record, Record(2));
    EXPECT_FALSE(marks.TakeDue(INT64_MAX));
}

TEST(EventMarkQueue, AFullQueueRefusesAndCountsTheNewMark) {
    EventMarkQueue marks;
    for (size_t i = 0; i < kEventMarkCapacity; ++i) {
        ASSERT_TRUE(marks.Push(static_cast<int64_t>(i), Record(static_cast<uint8_t>(i))));
    }
    // The loop has used up the capacity, so this push is the first one without room.
    EXPECT_FALSE(marks.Push(1000, Record(0xEE)));
    EXPECT_EQ(marks.Overflows(), 1u);
    for (size_t i = 0; i < kEventMarkCapacity; ++i) {
        const auto mark = marks.TakeDue(INT64_MAX);
        ASSERT_TRUE(mark) << i;
        EXPECT_EQ(mark->record, Record(static_cast<uint8_t>(i))) << "no mark overwritten";
    }
    EXPECT_FALSE(marks.TakeDue(INT64_MAX));
    // Taking makes room again, and the ring goes round.
    EXPECT_TRUE(marks.Push(5, Record(7)));
    EXPECT_EQ(marks.TakeDue(5)->record, Record(7));
}

TEST(EventMarkQueue, ClearDropsPendingMarksAndTheCount) {
    EventMarkQueue marks;
    marks.Push(0, Record(1));
    marks.Clear();
    EXPECT_EQ(marks.Count(), 0u);
    EXPECT_EQ(marks.Overflows(), 0u);
    // INT64_MAX makes any queued mark due, so an empty result means nothing is left.
    EXPECT_FALSE(marks.TakeDue(INT64_MAX));
}

}  // namespace
}  // namespace qlx
