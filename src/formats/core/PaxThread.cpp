/*
 * Runs a derived class's body on its own thread and lets others start, stop and wait for it.
 * Launch marks the control block alive and creates the thread; threadFunc then moves the state to
 * running, calls the body and the exit callback, and finally clears alive. Start, Stop and the
 * destructor wait on the condition variable for those changes. The control block is shared, so it
 * outlives whichever side ends first.
 */
#include "formats/core/PaxThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/Thread.h"

namespace qlx {
namespace {

std::atomic<int> g_threadCount{0};

}  // namespace

struct PaxThreadBase::Control {
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{false};
    std::atomic<int32_t> state{PAX_THREAD_NOT_STARTED};
    std::thread::id thread;  // under lock
    std::mutex lock;
    std::condition_variable changed;

    void SetState(int32_t value) {
        {
            // Changing the value under the lock keeps a waiter from testing its condition just
            // before the change and then sleeping through the notification.
            const std::lock_guard guard(lock);
            state = value;
        }
        changed.notify_all();
    }

    void SetAlive(bool value) {
        {
            const std::lock_guard guard(lock);
            alive = value;
        }
        changed.notify_all();
    }
};

PaxThreadBase::PaxThreadBase() : m_control(std::make_shared<Control>()) {}

PaxThreadBase::~PaxThreadBase() {
    if (m_control->alive) {
        std::fputs("Panic: ~PaxThread() alive \n", stdout);
        std::fflush(stdout);
        m_control->stop = true;
        if (IsOwnThread()) {
            // A thread cannot join itself, and destroying a std::thread that is still joinable
            // ends the process, so it is detached.
            m_thread.detach();
            return;
        }
        std::unique_lock lock(m_control->lock);
        const bool ended = m_control->changed.wait_for(lock, std::chrono::milliseconds(kPaxThreadDestroyWaitMs),
                                                       [this] { return !m_control->alive; });
        lock.unlock();
        if (!ended) {
            std::fputs("Panic: ~PaxThread() thread does not end, left running \n", stdout);
            std::fflush(stdout);
            m_thread.detach();
            return;
        }
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Tells whether the caller is this base's thread. The noted id is empty before threadFunc stores
// it and after the run ends, so no caller matches then.
bool PaxThreadBase::IsOwnThread() const noexcept {
    // The id the thread noted itself: m_thread may still be being assigned.
    const std::lock_guard lock(m_control->lock);
    return m_control->thread == std::this_thread::get_id();
}

void PaxThreadBase::JoinEnded() {
    if (!IsOwnThread() && m_thread.joinable()) {
        m_thread.join();
    }
}

bool PaxThreadBase::Launch() {
    Control& control = *m_control;
    if (control.alive) {
        return true;
    }
    // Reset before the new run, otherwise the wait in Start would see FINISHED from the last run
    // and return at once.
    control.state = PAX_THREAD_NOT_STARTED;
    // The last run's thread may have ended without being joined; m_thread has to be joined before
    // it can take a new one.
    JoinEnded();
    // Marked before the thread exists, so that a Stop from now on is kept.
    control.stop = false;
    control.SetAlive(true);
    // The callback and its argument are copied here, so changing the members later affects only
    // the next launch.
    const bool started = TryStartThread(m_thread, [control = m_control, this, callback = m_exitCallback,
                                                   argument = m_exitArgument] {
        threadFunc(control, this, callback, argument);
    });
    if (!started) {
        control.SetAlive(false);
    }
    return started;
}

bool PaxThreadBase::StartNoWait() {
    return Launch();
}

bool PaxThreadBase::Start() {
    if (m_control->alive) {
        return true;
    }
    if (!Launch()) {
        return false;
    }
    std::unique_lock lock(m_control->lock);
    // A very short run may already be finished when this wakes; any state other than NOT_STARTED
    // counts as started.
    m_control->changed.wait(lock, [this] { return m_control->state != PAX_THREAD_NOT_STARTED || !m_control->alive; });
    return true;
}

void PaxThreadBase::Stop() {
    Control& control = *m_control;
    if (control.alive) {
        control.stop = true;
        if (IsOwnThread()) {
            return;  // the thread cannot wait for itself; Run sees the request
        }
        std::unique_lock lock(control.lock);
        control.changed.wait(lock, [&control] { return !control.alive; });
    }
    JoinEnded();
}

void PaxThreadBase::RequestStop() noexcept {
    m_control->stop = true;
}

bool PaxThreadBase::IsStopRequested() const noexcept {
    return m_control->stop;
}

bool PaxThreadBase::IsAlive() const noexcept {
    return m_control->alive;
}

int32_t PaxThreadBase::GetState() const noexcept {
    return m_control->state;
}

// After RunThread returns, only the control block and the copied arguments are used, not base. The
// callback runs while alive is still set, so Stop waits for it too, and a Start from inside it
// launches nothing.
int PaxThreadBase::threadFunc(const std::shared_ptr<Control>& control, PaxThreadBase* base, ExitCallback callback,
                              uintptr_t argument) {
    {
        const std::lock_guard lock(control->lock);
        control->thread = std::this_thread::get_id();
    }
    control->SetState(PAX_THREAD_RUNNING);
    base->RunThread();
    if (callback != nullptr) {
        callback(argument);
    }
    {
        const std::lock_guard lock(control->lock);
        control->thread = std::thread::id();
        // State is set before alive, so whoever sees alive false for this run also sees FINISHED.
        control->state = PAX_THREAD_FINISHED;
        control->alive = false;
    }
    control->changed.notify_all();
    return 0;
}

void PaxThreadBase::LogEnter() {
    const int count = ++g_threadCount;
    std::printf("PaxThread::threadFunc enter , thread count %d\n", count);
}

void PaxThreadBase::LogLeave() {
    const int count = --g_threadCount;
    std::printf("PaxThread::threadFunc leave , thread count %d\n", count);
}

}  // namespace qlx
