/*
 * Runs a derived class's Run on one std::thread and lets other threads ask it to end and wait for
 * that with a time limit. Start launches ThreadProc, which notes its own id, calls Run and then
 * marks the end; Stop clears the running flag and waits for that mark before joining. Flag, end
 * mark and runner id change under one mutex, and one condition variable announces both the cleared
 * flag and the end.
 */
#include "formats/core/CMyThread.h"

#include <chrono>

#include "platform/DebugLog.h"
#include "platform/Thread.h"

namespace qlx {

CMyThread::~CMyThread() {
    SetRunning(false);
    if (IsOwnThread()) {
        m_thread.detach();  // destroyed by its own Run: nothing can wait for it
    } else if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CMyThread::IsOwnThread() {
    const std::lock_guard lock(m_lock);
    return !m_ended && m_runner == std::this_thread::get_id();
}

void CMyThread::SetRunning(bool running) {
    {
        // The flag is atomic, yet it changes under the lock: otherwise SleepWhileRunning could
        // test it, miss the notify and sleep out its full time.
        const std::lock_guard lock(m_lock);
        m_running = running;
    }
    m_changed.notify_all();
}

void CMyThread::JoinIfEnded() {
    bool ended = false;
    {
        const std::lock_guard lock(m_lock);
        ended = m_ended;
    }
    if (ended && m_thread.joinable()) {
        m_thread.join();
        m_active = false;
    }
}

bool CMyThread::Start() {
    if (IsOwnThread()) {
        SetRunning(true);
        return true;  // Run restarting itself keeps running
    }
    JoinIfEnded();
    SetRunning(true);
    if (m_thread.joinable()) {
        return true;  // the thread from before still runs
    }
    {
        // Cleared before the thread exists. Done afterwards, it could wipe out the end mark of a
        // Run that returned at once, and WaitEnded would then time out.
        const std::lock_guard lock(m_lock);
        m_ended = false;
    }
    if (!TryStartThread(m_thread, [this] { ThreadProc(this); })) {
        const std::lock_guard lock(m_lock);
        m_ended = true;
        return false;
    }
    m_active = true;
    return true;
}

int CMyThread::ThreadProc(CMyThread* object) {
    {
        const std::lock_guard lock(object->m_lock);
        object->m_runner = std::this_thread::get_id();
    }
    const int result = object->Run();
    {
        const std::lock_guard lock(object->m_lock);
        object->m_ended = true;
        object->m_runner = std::thread::id();
    }
    object->m_changed.notify_all();
    return result;
}

bool CMyThread::WaitEnded(uint32_t timeoutMs) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended; });
}

bool CMyThread::Stop(uint32_t timeoutMs) {
    SetRunning(false);
    if (IsOwnThread()) {
        return false;  // a thread cannot wait for itself
    }
    if (!m_thread.joinable()) {
        return true;
    }
    if (!WaitEnded(timeoutMs)) {
        DebugPrint("<ASSERT>: someone thread death waiting...\n");
        return false;
    }
    m_thread.join();
    m_active = false;
    return true;
}

void CMyThread::SleepWhileRunning(uint32_t ms) {
    std::unique_lock lock(m_lock);
    // SetRunning(false) wakes the wait at once.
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running; });
}

}  // namespace qlx
