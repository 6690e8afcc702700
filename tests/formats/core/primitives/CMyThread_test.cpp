// The CMyThread base: start, stop with a time-out that does not kill, and the
// sleep that ends when the running flag is cleared.

#include "formats/core/CMyThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/DebugLog.h"
#include "platform/Event.h"

namespace qlx {
namespace {

constexpr uint32_t kWaitMs = 10000;

// Sleeps while running, as the clip worker's jobs do between recordings.
class Sleeper : public CMyThread {
public:
    ~Sleeper() override { Stop(kWaitMs); }
    std::atomic<int> runs{0};
    std::atomic<bool> sawRunning{false};

    int Run() override {
        ++runs;
        sawRunning = IsRunning();
        SleepWhileRunning(kWaitMs * 10);
        return 0;
    }
};

TEST(CMyThread, StartRunsAndStopEnds)
{
    Sleeper thread;
    EXPECT_FALSE(thread.IsActive());
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.IsActive());
    while (thread.runs.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The sleep of 100 s ends as soon as the flag is cleared.
    EXPECT_TRUE(thread.Stop(kWaitMs));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsActive());
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_TRUE(thread.sawRunning.load());
    EXPECT_TRUE(thread.Stop(0));  // nothing left to stop
    ASSERT_TRUE(thread.Start());  // and it can run again
    EXPECT_TRUE(thread.Stop(kWaitMs));
    EXPECT_EQ(thread.runs.load(), 2);
}

// Ignores the running flag until let go, like a job stuck in a long read.
class Stubborn : public CMyThread {
public:
    ~Stubborn() override {
        letGo.Set();
        Stop(kWaitMs);
    }
    ManualResetEvent letGo;
    std::atomic<bool> ended{false};

    int Run() override {
        letGo.Wait(kWaitMs);
        ended = true;
        return 0;
    }
};

TEST(CMyThread, StopTimeOutLogsAndKeepsTheThread)
{
    DebugLog::Instance().SetConsoleEnabled(true);
    Stubborn thread;
    ASSERT_TRUE(thread.Start());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(thread.Stop(20));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<ASSERT>: someone thread death waiting...\n");
    // Not killed: it is still there and ends by itself.
    EXPECT_TRUE(thread.IsActive());
    EXPECT_FALSE(thread.ended.load());
    thread.letGo.Set();
    EXPECT_TRUE(thread.Stop(kWaitMs));
    EXPECT_TRUE(thread.ended.load());
    EXPECT_FALSE(thread.IsActive());
}

TEST(CMyThread, DestructorJoinsAThreadThatOutlivedStop)
{
    std::atomic<bool>* ended = nullptr;
    {
        Stubborn thread;
        ended = &thread.ended;
        ASSERT_TRUE(thread.Start());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(thread.Stop(1));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ended->load());
    }
    // No crash and no thread left behind: the destructor let it go and joined.
    SUCCEED();
}

TEST(CMyThread, SleepWhileRunningSleepsItsTime)
{
    struct Idle : CMyThread {
        int Run() override { return 0; }
    } idle;
    // Not running: returns at once.
    const auto start = std::chrono::steady_clock::now();
    idle.SleepWhileRunning(kWaitMs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));

    Sleeper thread;
    ASSERT_TRUE(thread.Start());
    const auto sleepStart = std::chrono::steady_clock::now();
    thread.SleepWhileRunning(30);  // running: the whole time
    EXPECT_GE(std::chrono::steady_clock::now() - sleepStart, std::chrono::milliseconds(30));
    EXPECT_TRUE(thread.Stop(kWaitMs));
}

TEST(CMyThread, StartWhileRunningStartsNothing)
{
    Sleeper thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop(kWaitMs));
    EXPECT_EQ(thread.runs.load(), 1);
}

}  // namespace
}  // namespace qlx
