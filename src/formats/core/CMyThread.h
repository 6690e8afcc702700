#pragma once
// The thread base of the per-channel outputs and the clip worker.
//
// Start sets the running flag and starts Run on a new thread; Stop clears the
// flag and waits up to a time-out. A thread that outlives the time-out is not
// killed: it stays joinable, Stop reports it (log and false), and the next Stop,
// Start or the destructor joins it. Run should poll IsRunning().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qlx {

class CMyThread {
public:
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // Running flag = 1 and a new thread running Run; false when none could be
    // made. A thread still kept from before is joined first when it has ended,
    // else kept (true, nothing new started).
    virtual bool Start();
    // Running flag = 0, then waits up to timeoutMs for the thread. False, after
    // logging "<ASSERT>: someone thread death waiting...", when it did not end.
    virtual bool Stop(uint32_t timeoutMs);
    virtual int Run() = 0;
    // Sleeps up to ms milliseconds, returning early once the running flag is clear.
    virtual void SleepWhileRunning(uint32_t ms);

    // The thread entry: Run and its result.
    static int ThreadProc(CMyThread* object);

    bool IsRunning() const noexcept { return m_running.load(); }
    // A thread is kept (its handle set).
    bool IsActive() const noexcept { return m_active.load(); }

protected:
    CMyThread() = default;
    // Sets or clears the running flag and wakes SleepWhileRunning.
    void SetRunning(bool running);

private:
    bool WaitEnded(uint32_t timeoutMs);
    void JoinIfEnded();
    bool IsOwnThread();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_active{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = true;       // under m_lock
    std::thread::id m_runner;  // under m_lock: the thread running Run, noted by itself
    std::thread m_thread;
};

}  // namespace qlx
