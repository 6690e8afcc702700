// Window handles as message targets: posting never blocks, sending waits for the
// handler, delivery keeps the order, and payloads are owned by the message.

#include "platform/QueuedMessageTarget.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/WindowHandle.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace qlx {
namespace {

// Sends window messages through WindowHandle to two kinds of target. The recording target notes
// each message with its thread and answers sends itself, so tests can inspect or wait for what
// arrived. The queued target holds messages until its owner thread dispatches them, and a Send
// from another thread blocks until its message has been handled or the target is closed. Threads
// that use a target are joined before the test reads their final results.
constexpr uint32_t kWaitMs = 10000;

// A plain record for the payload test, which changes the original after posting it.
struct GpsRecord {
    int32_t index;
    double latitude;
};

TEST(WindowMessages, NumbersOfTheEngineRange)
{
    EXPECT_EQ(WM_KV_PLAY_END, 0x1F58u);
    EXPECT_EQ(WM_KV_GPS_UPDATE, 0x1F5Fu);
    EXPECT_EQ(WM_KV_CARD_REMOVED, 0x1F6Bu);
    EXPECT_EQ(WM_KV_EVENT_MARK, 0x1F6Du);
    EXPECT_EQ(WM_KV_SNAPSHOT_DONE, 0x1F6Eu);
    // The difference between the last and first number is 22, so the range spans 23 numbers with
    // both ends.
    EXPECT_EQ(WM_KV_LAST - WM_KV_FIRST, 22u);
}

TEST(WindowHandle, EmptyHandleReachesNoWindow)
{
    const WindowHandle none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.Post(WM_KV_POSITION, 0, 5));
    // Without a target there is nobody to answer, so Send gives 0 and does not wait.
    EXPECT_EQ(none.Send(WM_KV_JOB_PROGRESS), 0);
}

TEST(WindowHandle, CopiesShareTheTarget)
{
    auto target = std::make_shared<RecordingMessageTarget>();
    const WindowHandle a(target);
    const WindowHandle b = a;
    // Handles are equal when they share a target. The last check shows that a second target of the
    // same kind makes a different handle.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.Post(WM_KV_LENGTH, 7, 300));
    EXPECT_TRUE(a.Post(WM_KV_FILE_START, 7, 0));
    EXPECT_EQ(target->Ids(), (std::vector<uint32_t>{WM_KV_LENGTH, WM_KV_FILE_START}));
    EXPECT_NE(a, WindowHandle(std::make_shared<RecordingMessageTarget>()));
}

TEST(RecordingMessageTarget, RecordsPostsAndSendsInOrder)
{
    auto target = std::make_shared<RecordingMessageTarget>();
    target->SetSendResult(42);
    const WindowHandle window(target);
    EXPECT_TRUE(window.Post(WM_KV_JOB_PROGRESS, 1, 0));
    EXPECT_EQ(window.Send(WM_KV_JOB_PROGRESS, 1, 0), 42);
    // From here the handler answers in place of the fixed result. Its 21 * 2 happens to be 42 as
    // well, so the next check expects the same number by another route.
    target->SetSendHandler([](const WindowMessage& m) { return m.lParam * 2; });
    EXPECT_EQ(window.Send(WM_KV_DOCK_TOGGLE, 165, 21), 42);
    EXPECT_TRUE(window.Post(WM_KV_JOB_DONE, 1, 0));

    const auto records = target->Records();
    ASSERT_EQ(records.size(), 4u);
    // In the order of the calls above: post, send, send, post.
    const std::array<bool, 4> sent{false, true, true, false};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].sent, sent[i]) << i;
        // The thread noted is the one that made the call, here the test's own for all four.
        EXPECT_EQ(records[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(records[2].message.wParam, 165u);
    // Counts posts and sends together: one of each was made with this message.
    EXPECT_EQ(target->CountOf(WM_KV_JOB_PROGRESS), 2u);
}

TEST(RecordingMessageTarget, WaitsForTheNthMessageFromAnotherThread)
{
    auto target = std::make_shared<RecordingMessageTarget>();
    const WindowHandle window(target);
    // The handle is captured by value, so the thread works with its own copy.
    std::thread engine([window] {
        for (intptr_t position = 0; position < 5; ++position) {
            window.Post(WM_KV_POSITION, 0, position);
        }
        window.Post(WM_KV_PLAY_END);
    });
    // The last argument counts matches from 0, so 2 asks for the third position message, the one
    // with lParam 2. It works whether that message has already arrived or is still to come.
    const auto third = target->WaitFor(WM_KV_POSITION, kWaitMs, 2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->lParam, 2);
    EXPECT_TRUE(target->WaitFor(WM_KV_PLAY_END, kWaitMs));
    engine.join();
    // Five positions and one play-end make 6. This is exact only after the join, and it is why
    // index 5 and a count of 7 below must time out.
    EXPECT_EQ(target->Count(), 6u);
    // Time-outs: a message that never comes.
    EXPECT_FALSE(target->WaitFor(WM_KV_POSITION, 20, 5));
    EXPECT_FALSE(target->WaitFor(WM_KV_CARD_REMOVED, 20));
    EXPECT_FALSE(target->WaitForCount(7, 20));
}

TEST(RecordingMessageTarget, AGoneWindowTakesNothing)
{
    auto target = std::make_shared<RecordingMessageTarget>();
    target->SetSendResult(5);
    target->SetAccepting(false);
    const WindowHandle window(target);
    EXPECT_FALSE(window.Post(WM_KV_POSITION));
    // The fixed result 5 is not used: a target that accepts nothing answers 0 and records nothing.
    EXPECT_EQ(window.Send(WM_KV_JOB_PROGRESS), 0);
    EXPECT_EQ(target->Count(), 0u);
}

TEST(WindowMessage, PayloadIsAnOwnedCopy)
{
    auto target = std::make_shared<RecordingMessageTarget>();
    const WindowHandle window(target);
    {
        GpsRecord shown{12, 35.5};
        window.Post(WM_KV_GPS_UPDATE, 0, 0, shown);
        shown.latitude = -1.0;  // the sender reuses its record at once
    }
    auto table = std::make_shared<const std::vector<int16_t>>(std::vector<int16_t>{1, 2, 3});
    // The payload here is the shared pointer itself, so the message shares the table instead of
    // copying its samples.
    window.Post(WM_KV_GSENSOR_DATA, 0, 0, table);
    // Watches the table without keeping it alive, so after the reset below only the message can be
    // holding it.
    std::weak_ptr<const std::vector<int16_t>> watch = table;
    table.reset();  // the sender lets go; the message keeps the data alive

    const auto messages = target->Messages();
    ASSERT_EQ(messages.size(), 2u);
    const GpsRecord* gps = PayloadOf<GpsRecord>(messages[0]);
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->index, 12);
    EXPECT_EQ(gps->latitude, 35.5);
    EXPECT_EQ(PayloadOf<int>(messages[0]), nullptr);  // another type gives nothing
    // The type must be named exactly as it was posted, with the shared pointer and the const.
    const auto* kept = PayloadOf<std::shared_ptr<const std::vector<int16_t>>>(messages[1]);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ((**kept)[2], 3);
    EXPECT_FALSE(watch.expired());
}

TEST(QueuedMessageTarget, DeliversOnTheOwnerThreadInOrder)
{
    std::vector<intptr_t> seen;
    std::vector<std::thread::id> threads;
    // The handler runs on the thread that dispatches, so the two vectors are used by one thread
    // only and need no lock.
    auto target = std::make_shared<QueuedMessageTarget>([&](const WindowMessage& m) {
        seen.push_back(m.lParam);
        threads.push_back(std::this_thread::get_id());
        return 0;
    });
    const WindowHandle window(target);
    constexpr intptr_t kCount = 200;
    std::thread engine([window] {
        for (intptr_t i = 0; i < kCount; ++i) {
            EXPECT_TRUE(window.Post(WM_KV_POSITION, 0, i));
        }
    });
    // One call may deliver one message or several, so the loop goes by what was seen and not by
    // the number of calls. A time-out ends the test.
    while (static_cast<intptr_t>(seen.size()) < kCount) {
        ASSERT_TRUE(target->WaitAndDispatch(kWaitMs));
    }
    engine.join();
    for (intptr_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(threads[static_cast<std::size_t>(i)], std::this_thread::get_id());
    }
}

// The worker posts once and then sends, and the send must not return before the owner has
// dispatched.
TEST(QueuedMessageTarget, SendWaitsForTheHandler)
{
    std::atomic<bool> handled{false};
    auto target = std::make_shared<QueuedMessageTarget>([&](const WindowMessage& m) {
        handled = true;
        return m.lParam + 1;
    });
    const WindowHandle window(target);
    std::atomic<intptr_t> result{0};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        window.Post(WM_KV_JOB_PROGRESS, 0, 1);
        result = window.Send(WM_KV_JOB_PROGRESS, 0, 41);
        returned = true;
    });
    // The sender stays blocked while the owner has not dispatched.
    while (target->PendingCount() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Gives a Send that wrongly returns early the time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    EXPECT_FALSE(handled);
    // Handles both in order. The post's result is dropped; the send gets 41 + 1 = 42.
    EXPECT_EQ(target->DispatchPending(), 2u);
    worker.join();
    EXPECT_EQ(result.load(), 42);
}

TEST(QueuedMessageTarget, SendOnTheOwnerThreadRunsAtOnce)
{
    int calls = 0;
    auto target = std::make_shared<QueuedMessageTarget>([&](const WindowMessage&) { return ++calls; });
    // The target was created on this thread. Queueing the message and waiting would block the only
    // thread that can dispatch it, so the handler runs directly and the queue stays empty.
    EXPECT_EQ(target->Send(WindowMessage{WM_KV_MAP_CLOSED, 0, 0, {}}), 1);
    EXPECT_EQ(target->PendingCount(), 0u);
}

TEST(QueuedMessageTarget, HandlerMayPostToItsOwnTarget)
{
    std::vector<uint32_t> seen;
    // Declared before it is assigned because the handler refers to it by reference and posts to it
    // later.
    std::shared_ptr<QueuedMessageTarget> target;
    target = std::make_shared<QueuedMessageTarget>([&](const WindowMessage& m) {
        seen.push_back(m.message);
        if (m.message == WM_KV_LENGTH) {
            target->Post(WindowMessage{WM_KV_FILE_START, 0, 0, {}});
        }
        return 0;
    });
    target->Post(WindowMessage{WM_KV_LENGTH, 0, 0, {}});
    // The message posted by the handler is left for the next call, so each call handles one. A
    // handler that keeps posting therefore cannot hold a single dispatch forever.
    EXPECT_EQ(target->DispatchPending(), 1u);
    EXPECT_EQ(target->DispatchPending(), 1u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_KV_LENGTH, WM_KV_FILE_START}));
}

TEST(QueuedMessageTarget, CloseReleasesAWaitingSender)
{
    auto target = std::make_shared<QueuedMessageTarget>([](const WindowMessage&) { return 7; });
    const WindowHandle window(target);
    // Starts at -1 so that the 0 given on closing differs both from no result and from the
    // handler's 7.
    std::atomic<intptr_t> result{-1};
    std::thread worker([&] { result = window.Send(WM_KV_JOB_PROGRESS); });
    // Close must come after the message is queued, otherwise the test would cover a send to a
    // closed target and not a waiting one.
    while (target->PendingCount() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    target->Close();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // After Close posts are refused and sends return 0 at once, as with an empty handle.
    EXPECT_FALSE(window.Post(WM_KV_POSITION));
    EXPECT_EQ(window.Send(WM_KV_POSITION), 0);
}

// What the Qt window does: Wake makes the owner thread dispatch.
class WakingTarget : public QueuedMessageTarget {
public:
    explicit WakingTarget(Handler handler) : QueuedMessageTarget(std::move(handler)) {}
    std::atomic<int> wakes{0};

protected:
    // Only counts and dispatches nothing, so the messages stay queued until the test asks for
    // them.
    void Wake() override { ++wakes; }
};

TEST(QueuedMessageTarget, WakeIsCalledForEveryMessage)
{
    WakingTarget target([](const WindowMessage&) { return 0; });
    target.Post(WindowMessage{WM_KV_POSITION, 0, 0, {}});
    target.Post(WindowMessage{WM_KV_POSITION, 0, 0, {}});
    // Two posts without a dispatch between them still give two wakes; they are not merged into
    // one.
    EXPECT_EQ(target.wakes.load(), 2);
    EXPECT_EQ(target.DispatchPending(), 2u);
}

}  // namespace
}  // namespace qlx
