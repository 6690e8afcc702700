#include "platform/VirtualClock.h"

#include <algorithm>
#include <thread>

namespace qlx {
namespace {

constexpr int64_t kNsPerMilli = 1'000'000;

// The clock the calling thread paces on, its key, how deep it is in waits
// outside the clock, and its join in progress.
struct PacedThread {
    const VirtualClock* clock = nullptr;
    const void* key = nullptr;
    int outsideDepth = 0;
    bool joining = false;
    VirtualClock::Joiner joiner;
};
thread_local PacedThread t_paced;

}  // namespace

VirtualClock::VirtualClock(int64_t startNs) noexcept : m_nowNs(startNs) {}

int64_t VirtualClock::NowNs() {
    return m_nowNs.load(std::memory_order_acquire);
}

bool VirtualClock::CallerIsPaced() const noexcept {
    return t_paced.clock == this && t_paced.outsideDepth == 0;
}

void VirtualClock::SleepMs(int64_t ms) {
    if (ms <= 0) {
        Yield();
        return;
    }
    std::unique_lock lock(m_lock);
    Sleeper self{m_nowNs.load(std::memory_order_relaxed) + ms * kNsPerMilli, CallerIsPaced(), false};
    m_sleepers.push_back(&self);
    if (self.paced) {
        --m_running;
    }
    AdvanceIfIdle();
    m_woken.wait(lock, [&self] { return self.woken; });
}

void VirtualClock::Yield() {
    std::this_thread::yield();
}

void VirtualClock::Join(const void* key) noexcept {
    const std::lock_guard lock(m_lock);
    ++m_running;
    if (key != nullptr) {
        m_present.insert(key);
    }
}

void VirtualClock::Unjoin(const void* key) noexcept {
    const std::lock_guard lock(m_lock);
    if (key != nullptr) {
        m_present.erase(key);
    }
    --m_running;
    AdvanceIfIdle();
}

void VirtualClock::Adopt(const void* key) noexcept {
    t_paced = PacedThread{this, key, 0, false, {}};
}

void VirtualClock::Leave() noexcept {
    if (t_paced.clock != this) {
        return;
    }
    const bool wasRunning = t_paced.outsideDepth == 0;
    const void* key = t_paced.key;
    t_paced = PacedThread{};
    const std::lock_guard lock(m_lock);
    if (key != nullptr) {
        m_present.erase(key);
        if (const auto joiner = m_joiners.find(key); joiner != m_joiners.end() && wasRunning) {
            // The waiter runs on in this thread's place.
            joiner->second->handedOver = true;
            m_joiners.erase(joiner);
            return;
        }
    }
    if (wasRunning) {
        --m_running;
    }
    AdvanceIfIdle();
}

void VirtualClock::BeginOutsideWait() noexcept {
    if (t_paced.clock != this || t_paced.outsideDepth++ > 0) {
        return;
    }
    const std::lock_guard lock(m_lock);
    --m_running;
    AdvanceIfIdle();
}

void VirtualClock::EndOutsideWait() noexcept {
    if (t_paced.clock != this || t_paced.outsideDepth == 0 || --t_paced.outsideDepth > 0) {
        return;
    }
    const std::lock_guard lock(m_lock);
    ++m_running;
}

void VirtualClock::BeginJoin(const void* key) noexcept {
    if (!CallerIsPaced() || t_paced.joining) {
        return;
    }
    t_paced.joining = true;
    t_paced.joiner = Joiner{};
    const std::lock_guard lock(m_lock);
    // A thread that has left already ends without needing time: keep running.
    if (key == nullptr || m_present.count(key) == 0 || m_joiners.count(key) != 0) {
        return;
    }
    m_joiners[key] = &t_paced.joiner;
    t_paced.joiner.waiting = true;
    --m_running;
    AdvanceIfIdle();
}

void VirtualClock::EndJoin(const void* key) noexcept {
    if (t_paced.clock != this || !t_paced.joining) {
        return;
    }
    t_paced.joining = false;
    const std::lock_guard lock(m_lock);
    Joiner& joiner = t_paced.joiner;
    if (joiner.waiting && !joiner.handedOver) {
        // The waited-for thread did not end as a paced thread: rejoin.
        if (const auto it = m_joiners.find(key); it != m_joiners.end() && it->second == &joiner) {
            m_joiners.erase(it);
        }
        ++m_running;
    }
}

void VirtualClock::Advance(int64_t ns) {
    const std::lock_guard lock(m_lock);
    m_nowNs.store(m_nowNs.load(std::memory_order_relaxed) + std::max<int64_t>(ns, 0),
                  std::memory_order_release);
    WakeDue();
}

int VirtualClock::RunningThreads() {
    const std::lock_guard lock(m_lock);
    return m_running;
}

int VirtualClock::SleepingThreads() {
    const std::lock_guard lock(m_lock);
    return static_cast<int>(m_sleepers.size());
}

void VirtualClock::WakeDue() {
    const int64_t now = m_nowNs.load(std::memory_order_relaxed);
    bool any = false;
    std::erase_if(m_sleepers, [&](Sleeper* sleeper) {
        if (sleeper->wakeNs > now) {
            return false;
        }
        // Counted as running from this moment, so that time cannot run on
        // before the woken thread has been scheduled.
        sleeper->woken = true;
        if (sleeper->paced) {
            ++m_running;
        }
        any = true;
        return true;
    });
    if (any) {
        m_woken.notify_all();
    }
}

void VirtualClock::AdvanceIfIdle() {
    // Each round wakes at least one sleeper; waking threads that are not paced
    // leaves time free to run on to the next deadline.
    while (m_running == 0 && !m_sleepers.empty()) {
        const auto earliest = std::min_element(m_sleepers.begin(), m_sleepers.end(),
            [](const Sleeper* a, const Sleeper* b) { return a->wakeNs < b->wakeNs; });
        m_nowNs.store(std::max(m_nowNs.load(std::memory_order_relaxed), (*earliest)->wakeNs),
                      std::memory_order_release);
        WakeDue();
    }
}

}  // namespace qlx
