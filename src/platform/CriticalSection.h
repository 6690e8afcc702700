#pragma once
// A critical section: a recursive lock, so that an output may re-enter its own
// lock from a call it makes while holding it. Usable with std::lock_guard.

#include <mutex>

namespace qlx {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_lock.lock(); }
    // False when another thread holds the section.
    bool TryEnter() noexcept { return m_lock.try_lock(); }
    void Leave() noexcept { m_lock.unlock(); }

    // BasicLockable / Lockable spelling.
    void lock() { Enter(); }
    bool try_lock() noexcept { return TryEnter(); }
    void unlock() noexcept { Leave(); }

private:
    std::recursive_mutex m_lock;
};

}  // namespace qlx
