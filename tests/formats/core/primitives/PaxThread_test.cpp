// The PaxThread base: start waits until Run runs, stop waits for the end, several
// bases in one object, and the fixed start/stop and destruction races.

#include "formats/core/PaxThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Event.h"

namespace qlx {
namespace {

constexpr uint32_t kWaitMs = 10000;

// Runs until asked to stop, counting its runs; Hold keeps Run from entering.
class Worker : public PaxThread<Worker> {
public:
    ~Worker() override { Stop(); }

    std::atomic<int> runs{0};
    std::atomic<int> statesSeenInRun{-1};
    ManualResetEvent mayEnter{true};
    bool returnAtOnce = false;

protected:
    int Run(PaxThread<Worker>* self) override {
        EXPECT_EQ(self, static_cast<PaxThread<Worker>*>(this));
        mayEnter.Wait(kWaitMs);
        ++runs;
        statesSeenInRun = GetState();
        while (!returnAtOnce && !IsStopRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

TEST(PaxThread, StartWaitsUntilRunRuns)
{
    Worker worker;
    EXPECT_EQ(worker.GetState(), PAX_THREAD_NOT_STARTED);
    EXPECT_FALSE(worker.IsAlive());
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(worker.GetState(), PAX_THREAD_RUNNING);
    EXPECT_TRUE(worker.IsAlive());
    worker.Stop();
    EXPECT_FALSE(worker.IsAlive());
    EXPECT_EQ(worker.GetState(), PAX_THREAD_FINISHED);
    EXPECT_EQ(worker.statesSeenInRun.load(), PAX_THREAD_RUNNING);
}

TEST(PaxThread, StartAndStopCases)
{
    struct Case {
        const char* name;
        bool startFirst;       // a thread is running before the call
        bool callStart;        // else Stop
        int expectedRuns;
        bool stopRequestAfter;
    };
    const Case cases[] = {
        // Start on a running thread returns true and starts nothing.
        {"start while running", true, true, 1, false},
        // Stop on a dead thread returns at once and leaves the stop request as it was.
        {"stop when never started", false, false, 0, false},
        {"stop after stop", true, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Worker worker;
        if (c.startFirst) {
            ASSERT_TRUE(worker.Start());
        }
        if (c.callStart) {
            EXPECT_TRUE(worker.Start());
            EXPECT_TRUE(worker.StartNoWait());
        } else {
            worker.Stop();
            worker.Stop();
        }
        worker.Stop();
        EXPECT_EQ(worker.runs.load(), c.expectedRuns);
        EXPECT_EQ(worker.IsStopRequested(), c.stopRequestAfter || c.startFirst);
    }
}

TEST(PaxThread, StopRightAfterStartNoWaitIsNotLost)
{
    for (int i = 0; i < 200; ++i) {
        Worker worker;
        ASSERT_TRUE(worker.StartNoWait());
        worker.Stop();  // before or after the thread got going: it ends either way
        EXPECT_FALSE(worker.IsAlive());
        EXPECT_LE(worker.runs.load(), 1);
    }
}

TEST(PaxThread, StopBeforeRunEnteredIsKept)
{
    Worker worker;
    worker.mayEnter.Reset();
    ASSERT_TRUE(worker.StartNoWait());
    EXPECT_TRUE(worker.IsAlive());  // alive from the start, so Stop waits for it
    std::thread stopper([&] { worker.Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    worker.mayEnter.Set();
    stopper.join();
    EXPECT_EQ(worker.runs.load(), 1);
    EXPECT_FALSE(worker.IsAlive());
}

TEST(PaxThread, ARunThatReturnedCanBeStartedAgain)
{
    Worker worker;
    worker.returnAtOnce = true;
    ASSERT_TRUE(worker.Start());
    while (worker.IsAlive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(worker.GetState(), PAX_THREAD_FINISHED);
    ASSERT_TRUE(worker.Start());
    worker.Stop();
    EXPECT_EQ(worker.runs.load(), 2);
}

std::atomic<uintptr_t> g_exitArgument{0};

void OnExit(uintptr_t argument) {
    g_exitArgument = argument;
}

TEST(PaxThread, ExitCallbackGetsItsArgument)
{
    Worker worker;
    worker.m_exitCallback = OnExit;
    worker.m_exitArgument = 0x5A5A;
    ASSERT_TRUE(worker.Start());
    worker.Stop();
    EXPECT_EQ(g_exitArgument.load(), 0x5A5Au);
}

// One object with three thread bases, each with its own body, as the player has.
class ThreeThreads : public PaxThread<ThreeThreads>, public PaxThread<int>, public PaxThread<char> {
public:
    ~ThreeThreads() override {
        PaxThread<char>::Stop();
        PaxThread<int>::Stop();
        PaxThread<ThreeThreads>::Stop();
    }
    std::atomic<int> mainRuns{0};
    std::atomic<int> prefetchRuns{0};
    std::atomic<int> readerRuns{0};

protected:
    int Run(PaxThread<ThreeThreads>* self) override { return Loop(self, mainRuns); }
    int Run(PaxThread<int>* self) override { return Loop(self, prefetchRuns); }
    int Run(PaxThread<char>* self) override { return Loop(self, readerRuns); }

private:
    static int Loop(PaxThreadBase* self, std::atomic<int>& runs) {
        ++runs;
        while (!self->IsStopRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

TEST(PaxThread, SeveralBasesInOneObjectRunApart)
{
    ThreeThreads object;
    ASSERT_TRUE(object.PaxThread<ThreeThreads>::Start());
    ASSERT_TRUE(object.PaxThread<char>::Start());
    EXPECT_FALSE(object.PaxThread<int>::IsAlive());
    object.PaxThread<char>::Stop();
    EXPECT_TRUE(object.PaxThread<ThreeThreads>::IsAlive());
    EXPECT_FALSE(object.PaxThread<char>::IsAlive());
    ASSERT_TRUE(object.PaxThread<int>::Start());
    object.PaxThread<ThreeThreads>::Stop();
    object.PaxThread<int>::Stop();
    EXPECT_EQ(object.mainRuns.load(), 1);
    EXPECT_EQ(object.prefetchRuns.load(), 1);
    EXPECT_EQ(object.readerRuns.load(), 1);
}

// A thread that stops itself only asks: it cannot wait for its own end.
class SelfStopper : public PaxThread<SelfStopper> {
public:
    ~SelfStopper() override { Stop(); }
    std::atomic<bool> askedItself{false};

protected:
    int Run(PaxThread<SelfStopper>*) override {
        Stop();
        askedItself = IsStopRequested();
        return 0;
    }
};

TEST(PaxThread, StopOnItsOwnThreadDoesNotHang)
{
    SelfStopper thread;
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    EXPECT_TRUE(thread.askedItself.load());
}

// Destroyed with its thread alive: its Run touches nothing but the base.
class Forgotten : public PaxThread<Forgotten> {
public:
    explicit Forgotten(std::atomic<bool>& ended) : m_ended(ended) {}
    std::atomic<bool> inRun{false};

protected:
    int Run(PaxThread<Forgotten>*) override {
        std::atomic<bool>& ended = m_ended;  // read while the whole object still lives
        inRun = true;
        while (!IsStopRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ended = true;
        return 0;
    }

private:
    std::atomic<bool>& m_ended;
};

TEST(PaxThread, ALiveBaseDestroyedPrintsThePanicAndJoins)
{
    std::atomic<bool> ended{false};
    testing::internal::CaptureStdout();
    {
        auto thread = std::make_unique<Forgotten>(ended);
        ASSERT_TRUE(thread->Start());
        while (!thread->inRun) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Panic: ~PaxThread() alive \n");
    EXPECT_TRUE(ended.load());  // the destructor waited for the thread
}

TEST(PaxThread, ThreadCounterTexts)
{
    testing::internal::CaptureStdout();
    PaxThreadBase::LogEnter();
    PaxThreadBase::LogEnter();
    PaxThreadBase::LogLeave();
    PaxThreadBase::LogLeave();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PaxThread::threadFunc enter , thread count 1\n"
              "PaxThread::threadFunc enter , thread count 2\n"
              "PaxThread::threadFunc leave , thread count 1\n"
              "PaxThread::threadFunc leave , thread count 0\n");
}

}  // namespace
}  // namespace qlx
