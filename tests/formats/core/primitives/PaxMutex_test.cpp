// The event-based locks: released by any thread, not recursive, and the shared
// lock of one owner tag.

#include "formats/core/PaxFrontMutex.h"
#include "formats/core/PaxMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qlx {
namespace {

// Polls a flag for up to 10 s.
bool Eventually(const std::atomic<bool>& flag) {
    // Ends as soon as the flag is set, so a passing test waits only as long as the other thread
    // needs.
    for (int i = 0; i < 10000 && !flag; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reads the flag once more, so that a change during the last sleep still counts.
    return flag;
}

// True when flag stays clear for a while: the other thread is blocked.
bool StaysClear(const std::atomic<bool>& flag) {
    // This check errs in one direction only: a thread that is slow to start can hide a broken
    // lock, but a correct lock does not fail it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !flag;
}

// Unlocking from a thread that does not hold the lock is undefined for std::mutex; here it is part
// of the contract.
TEST(PaxMutex, AnotherThreadMayUnlock)
{
    PaxMutex lock;
    lock.Lock();
    std::thread other([&] { lock.Unlock(); });
    other.join();
    lock.Lock();  // free again
    lock.Unlock();
    EXPECT_EQ(lock.GetCount(), 0);
}

TEST(PaxMutex, ASecondLockOnTheSameThreadBlocks)
{
    PaxMutex lock;
    std::atomic<bool> first{false};
    std::atomic<bool> second{false};
    std::thread holder([&] {
        lock.Lock();
        first = true;
        lock.Lock();  // not recursive: waits until someone unlocks
        second = true;
        lock.Unlock();
    });
    ASSERT_TRUE(Eventually(first));
    EXPECT_TRUE(StaysClear(second));
    // Unlocks on behalf of the blocked holder. Its second Lock then returns, and its own Unlock
    // leaves the lock free.
    lock.Unlock();
    EXPECT_TRUE(Eventually(second));
    holder.join();
}

// The counter is a plain int, so two threads inside at once could lose an increment and leave the
// total below 4 x 2000 = 8000.
TEST(PaxMutex, ExcludesOtherThreads)
{
    PaxMutex lock;
    int shared = 0;  // guarded by lock only
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::lock_guard guard(lock);
                ++shared;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(shared, kThreads * kRounds);
}

TEST(PaxMutex, NameIsCutTo63Characters)
{
    PaxMutex lock;
    EXPECT_EQ(lock.GetName(), "");
    lock.SetName(std::string(100, 'n'));
    EXPECT_EQ(lock.GetName(), std::string(63, 'n'));
    // 64 characters is the shortest name that gets cut, and the constructor cuts it just as
    // SetName does.
    PaxFrontMutex front(std::string(64, 'f'));
    EXPECT_EQ(front.GetName(), std::string(63, 'f'));
}

// A second holder gets in only with the same tag and a shared request; a different tag or an
// exclusive request has to wait until the holders are gone.
TEST(PaxFrontMutex, WhoMayJoinTheHolders)
{
    struct Case {
        const char* name;
        uint8_t heldTag;
        uint8_t tag;
        bool exclusive;
        bool joins;
    };
    const Case cases[] = {
        {"same tag, shared", 1, 1, false, true},
        {"same tag, exclusive", 1, 1, true, false},
        {"other tag, shared", 1, 2, false, false},
        {"other tag, exclusive", 1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaxFrontMutex lock;
        lock.Lock(c.heldTag, false);
        std::atomic<bool> got{false};
        std::thread other([&] {
            lock.Lock(c.tag, c.exclusive);
            got = true;
        });
        if (c.joins) {
            EXPECT_TRUE(Eventually(got));
            // Both threads hold the lock now. The Unlock below gives back one hold and leaves the
            // other.
            EXPECT_EQ(lock.GetHolderCount(), 2);
            lock.Unlock();
        } else {
            EXPECT_TRUE(StaysClear(got));
            // A waiting thread is not counted as a holder.
            EXPECT_EQ(lock.GetHolderCount(), 1);
            lock.Unlock();  // the last holder lets the waiter in
            EXPECT_TRUE(Eventually(got));
        }
        other.join();
        // The other thread has ended without unlocking, yet its hold remains. The Unlock below
        // gives it back from this thread.
        EXPECT_EQ(lock.GetHolderCount(), 1);
        lock.Unlock();
        EXPECT_EQ(lock.GetHolderCount(), 0);
    }
}

// Two shared locks from one thread count as two holds, so tag 9 still waits after the first Unlock
// and gets in only after the second.
TEST(PaxFrontMutex, WaitsForTheLastOfSeveralHolders)
{
    PaxFrontMutex lock;
    lock.Lock(7, false);
    lock.Lock(7, false);
    std::atomic<bool> got{false};
    std::thread other([&] {
        lock.Lock(9, false);
        got = true;
        lock.Unlock();
    });
    EXPECT_TRUE(StaysClear(got));
    lock.Unlock();
    EXPECT_TRUE(StaysClear(got));
    std::thread unlocker([&] { lock.Unlock(); });  // any thread may unlock
    unlocker.join();
    EXPECT_TRUE(Eventually(got));
    other.join();
}

TEST(PaxFrontMutex, SharedAndExclusiveHoldersNeverMix)
{
    PaxFrontMutex lock;
    // Counts the threads inside for each tag. The counters are atomic so that they can be read
    // while a faulty lock lets threads overlap.
    std::atomic<int> inside[3] = {0, 0, 0};
    std::atomic<bool> mixed{false};
    std::vector<std::thread> threads;
    // Two threads share each of tags 0 and 1; tag 2 always locks exclusively.
    const uint8_t tags[] = {0, 0, 1, 1, 2};
    for (const uint8_t tag : tags) {
        threads.emplace_back([&, tag] {
            for (int i = 0; i < 300; ++i) {
                lock.Lock(tag, tag == 2);
                // Counted up after Lock and down before Unlock, so a counter is above zero only
                // while its tag holds the lock. In any other order, correct locking could be
                // reported as mixed.
                ++inside[tag];
                for (uint8_t other = 0; other < 3; ++other) {
                    if (other != tag && inside[other] > 0) {
                        mixed = true;
                    }
                }
                // Tags 0 and 1 may have two threads inside at once; the exclusive tag may have
                // just one.
                if (tag == 2 && inside[tag] > 1) {
                    mixed = true;
                }
                --inside[tag];
                lock.Unlock();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(mixed.load());
    EXPECT_EQ(lock.GetHolderCount(), 0);
}

}  // namespace
}  // namespace qlx
