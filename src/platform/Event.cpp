/*
 * A mutex guards one flag and a condition variable carries the wake-up: Set raises the flag, and a
 * waiter in auto-reset mode lowers it again before giving up the lock, so two waiters cannot
 * consume the same Set.
 */
#include "platform/Event.h"

#include <chrono>

namespace qlx {

Event::Event(ResetMode mode, bool signalled) : m_autoReset(mode == ResetMode::Auto), m_signalled(signalled) {}

void Event::Set() noexcept {
    {
        const std::lock_guard lock(m_lock);
        if (m_signalled) {
            return;
        }
        m_signalled = true;
    }
    if (m_autoReset) {
        m_changed.notify_one();
    } else {
        m_changed.notify_all();
    }
}

void Event::Reset() noexcept {
    const std::lock_guard lock(m_lock);
    m_signalled = false;
}

bool Event::IsSet() const noexcept {
    const std::lock_guard lock(m_lock);
    return m_signalled;
}

bool Event::Wait(uint32_t timeoutMs) noexcept {
    std::unique_lock lock(m_lock);
    // Tested before sleeping and after each wake-up, so an earlier Set is not missed and a
    // spurious wake-up is ignored.
    const auto signalled = [this] { return m_signalled; };
    if (timeoutMs == kWaitInfinite) {
        m_changed.wait(lock, signalled);
    } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
        return false;
    }
    if (m_autoReset) {
        m_signalled = false;
    }
    return true;
}

}  // namespace qlx
