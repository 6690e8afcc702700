/*
 * Runs real threads against a clock whose time moves only through the sleeps and advances of its
 * users. A thread that counts as paced holds time still while it runs; once the paced threads all
 * sleep, wait outside or have left, time jumps to the earliest deadline. A starting thread's share
 * is counted by Join on the creating thread, taken over by Adopt in the new one and given back by
 * Leave.
 */
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qlx {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(VirtualClock, PacedThreadsWakeExactlyWhenAllSleep) {
    VirtualClock clock;
    std::vector<int64_t> woke(3, -1);
    std::vector<std::thread> threads;
    const int64_t sleeps[] = {30, 10, 20};
    for (int i = 0; i < 3; ++i) {
        clock.Join(nullptr);  // all counted before any of them runs
    }
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            clock.Adopt(nullptr);
            clock.SleepMs(sleeps[i]);
            // Each thread writes its own element, and the main thread reads them only after
            // joining, so no lock is needed.
            woke[static_cast<size_t>(i)] = clock.NowNs();
            clock.Leave();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Time stops at 10, 20 and 30 ms in turn. The values are exact because a woken thread holds
    // time until it has read the clock.
    EXPECT_EQ(woke[0], 30 * kMs);
    EXPECT_EQ(woke[1], 10 * kMs);
    EXPECT_EQ(woke[2], 20 * kMs);
    EXPECT_EQ(clock.RunningThreads(), 0);
}

TEST(VirtualClock, TimeStandsWhileAPacedThreadRuns) {
    VirtualClock clock;
    PacedScope hold(clock);
    std::atomic<int64_t> woke{-1};
    std::thread sleeper([&] {
        clock.SleepMs(5);  // not paced: it waits for time to reach its deadline
        woke = clock.NowNs();
    });
    // This is real time, not clock time: it gives the sleeper room to reach its wait while the
    // hold keeps the clock at 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woke.load(), -1);
    EXPECT_EQ(clock.NowNs(), 0);
    clock.SleepMs(7);  // the holder sleeps: time runs to the first deadline
    sleeper.join();
    // The sleeper does not hold time: it may read it after time ran on.
    EXPECT_GE(woke.load(), 5 * kMs);
    EXPECT_LE(woke.load(), 7 * kMs);
    EXPECT_EQ(clock.NowNs(), 7 * kMs);
}

TEST(VirtualClock, OutsideWaitLetsTimePass) {
    VirtualClock clock;
    PacedScope hold(clock);
    clock.Join(nullptr);
    std::thread paced([&] {
        clock.Adopt(nullptr);
        clock.SleepMs(40);
        clock.Leave();
    });
    {
        // A holder blocked in a plain join would still count as running, so time would stay at 0
        // and the 40 ms sleep would never end.
        const OutsideWait outside(clock);
        paced.join();
    }
    EXPECT_EQ(clock.NowNs(), 40 * kMs);
}

TEST(VirtualClock, AJoinedThreadHandsItsShareToTheWaiter) {
    VirtualClock clock;
    PacedScope hold(clock);
    // Only the addresses matter, as keys that tell the two threads apart; the equal values play no
    // part.
    const int target = 0;
    const int other = 0;
    clock.Join(&target);
    std::thread ending([&] {
        clock.Adopt(&target);
        clock.SleepMs(30);
        clock.Leave();
    });
    clock.Join(&other);
    std::thread sleeper([&] {
        clock.Adopt(&other);
        clock.SleepMs(1000);
        clock.Leave();
    });
    {
        const PacedJoin join(clock, &target);
        ending.join();
    }
    // Without the hand-over time would have run on to the other sleeper's wake-up.
    EXPECT_EQ(clock.NowNs(), 30 * kMs);
    clock.SleepMs(1);
    EXPECT_EQ(clock.NowNs(), 31 * kMs);
    {
        const PacedJoin join(clock, &other);
        sleeper.join();
    }
    // The sleeper began its sleep at time 0, so it wakes at 1000 ms, not 1000 ms after the 31
    // reached above.
    EXPECT_EQ(clock.NowNs(), 1000 * kMs);
    EXPECT_EQ(clock.RunningThreads(), 1);
}

TEST(VirtualClock, AdvanceWakesDueSleepers) {
    VirtualClock clock(100 * kMs);
    PacedScope hold(clock);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.SleepMs(50);
        woke = true;
    });
    // The deadline must be set before time moves: from 100 ms it is 150, so the advance to 149
    // leaves the sleeper waiting and the next one wakes it.
    while (clock.SleepingThreads() == 0) {
        std::this_thread::yield();
    }
    clock.Advance(49 * kMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(woke.load());
    clock.Advance(1 * kMs);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock.NowNs(), 150 * kMs);
}

}  // namespace
}  // namespace qlx
