#pragma once
// A kernel-style event: signalled or not, released by any thread.
//
// An auto-reset event lets exactly one waiter through per Set and clears itself;
// a manual-reset event stays signalled until Reset and lets every waiter through.
// Setting a signalled event changes nothing: it stays signalled once (unlike a
// semaphore, whose count would grow).

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qlx {

// Wait without a time-out.
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

class Event {
public:
    enum class ResetMode { Auto, Manual };

    Event(ResetMode mode, bool signalled);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() noexcept;
    void Reset() noexcept;
    bool IsSet() const noexcept;

    // Waits until the event is signalled (an auto-reset event is then cleared).
    // False when the time-out (milliseconds, kWaitInfinite for none) passed first.
    bool Wait(uint32_t timeoutMs = kWaitInfinite) noexcept;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    const bool m_autoReset;
    bool m_signalled;
};

class AutoResetEvent : public Event {
public:
    explicit AutoResetEvent(bool signalled = false) : Event(ResetMode::Auto, signalled) {}
};

class ManualResetEvent : public Event {
public:
    explicit ManualResetEvent(bool signalled = false) : Event(ResetMode::Manual, signalled) {}
};

}  // namespace qlx
