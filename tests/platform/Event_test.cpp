// Events with auto and manual reset, time-outs and wake-ups across threads;
// critical sections that re-enter.

#include "platform/CriticalSection.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qlx {
namespace {

// Exercises the events first on one thread, where polls with a zero time-out make the results
// exact, and then with waiters on other threads. Auto-reset events must let one waiter through and
// clear themselves, manual-reset events must stay set until Reset. The last test checks that a
// critical section counts its entries per thread and opens to others only after as many leaves.
// Results from other threads are read after a join or through an atomic.
constexpr uint32_t kShortWaitMs = 50;
// An upper limit for waits that should succeed. They return as soon as the event is set, so the
// full 10 seconds pass only in a failing run.
constexpr uint32_t kLongWaitMs = 10000;

TEST(Event, SetsAndWaitsOnOneThread)
{
    // Each case makes its Set calls first and its waits after them. Auto, set at creation, with
    // two waits: the first takes the signal, the second finds nothing, so one pass is expected and
    // the event ends unset.
    struct Case {
        const char* name;
        Event::ResetMode mode;
        bool initiallySet;
        int sets;
        int waits;
        int expectedPasses;
        bool setAfterwards;
    };
    const Case cases[] = {
        {"auto, unset", Event::ResetMode::Auto, false, 0, 1, 0, false},
        {"auto, set at creation", Event::ResetMode::Auto, true, 0, 2, 1, false},
        // Set twice stays set once: one waiter passes, not two.
        {"auto, set twice", Event::ResetMode::Auto, false, 2, 2, 1, false},
        {"manual, set once", Event::ResetMode::Manual, false, 1, 3, 3, true},
        {"manual, set at creation", Event::ResetMode::Manual, true, 0, 2, 2, true},
        {"manual, unset", Event::ResetMode::Manual, false, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event(c.mode, c.initiallySet);
        for (int i = 0; i < c.sets; ++i) {
            event.Set();
        }
        int passes = 0;
        for (int i = 0; i < c.waits; ++i) {
            // A time-out of 0 polls without blocking, so on a single thread the number of passes
            // does not depend on timing.
            passes += event.Wait(0) ? 1 : 0;
        }
        EXPECT_EQ(passes, c.expectedPasses);
        EXPECT_EQ(event.IsSet(), c.setAfterwards);
    }
}

TEST(Event, ManualResetStaysUntilReset)
{
    // Created set, and two waits in a row pass because neither one clears it.
    ManualResetEvent event(true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, WaitTimesOut)
{
    AutoResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(kShortWaitMs));
    // Only the lower bound is checked; a busy machine may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortWaitMs));
}

TEST(Event, SetOnAnotherThreadWakesTheWaiter)
{
    AutoResetEvent event;
    std::thread setter([&] {
        // The delay gives the main thread time to block first. If it is late the test still
        // passes, because the event stays set until a wait takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_TRUE(event.Wait(kLongWaitMs));
    EXPECT_FALSE(event.IsSet());  // taken by the waiter
    setter.join();
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet)
{
    AutoResetEvent event;
    constexpr int kWaiters = 4;
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(kLongWaitMs)) {
                ++passed;
            }
        });
    }
    // Releases the waiters one at a time. The inner loop gives up after 10000 sleeps of 1 ms, so a
    // lost wake-up fails the check instead of hanging here.
    for (int i = 0; i < kWaiters; ++i) {
        event.Set();
        // Wait for that one to pass before the next Set, so no Set meets a set event.
        for (int spin = 0; passed.load() <= i && spin < 10000; ++spin) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Checks both directions: fewer than i + 1 means a lost Set, more means that one Set let
        // two waiters through.
        EXPECT_EQ(passed.load(), i + 1);
    }
    for (auto& t : waiters) {
        t.join();
    }
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    ManualResetEvent event;
    constexpr int kWaiters = 4;
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] { passed += event.Wait(kLongWaitMs) ? 1 : 0; });
    }
    // One Set is enough for all four, even for a thread that reaches Wait later, since the event
    // stays set.
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(passed.load(), kWaiters);
}

TEST(CriticalSection, ReentersOnItsThreadAndExcludesOthers)
{
    CriticalSection section;
    section.Enter();
    section.Enter();  // the outputs re-enter their own section
    // The third entry on this thread, so three Leave calls are needed below.
    EXPECT_TRUE(section.TryEnter());
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = section.TryEnter(); });
    // otherGotIt is a plain bool; the join makes it correct to read here and to hand to the next
    // thread.
    other.join();
    EXPECT_FALSE(otherGotIt);
    section.Leave();
    section.Leave();
    section.Leave();
    std::thread after([&] {
        // Blocks until the section is free, so a missing Leave above would hang the test here. It
        // also shows that the section works with the standard lock guard.
        const std::lock_guard lock(section);
        otherGotIt = true;
    });
    after.join();
    EXPECT_TRUE(otherGotIt);
}

}  // namespace
}  // namespace qlx
