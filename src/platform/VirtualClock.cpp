#include "platform/VirtualClock.h"

#include <algorithm>
#include <thread>

namespace qlx {
namespace {

constexpr int64_t kNsPerMilli = 1'000'000;

// The clock the calling thread paces on, and how deep it is in outside waits.
struct PacedThread {
    const VirtualClock* clock = nullptr;
    int outsideDepth = 0;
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

void VirtualClock::Join() noexcept {
    const std::lock_guard lock(m_lock);
    ++m_running;
}

void VirtualClock::Adopt() noexcept {
    t_paced = PacedThread{this, 0};
}

void VirtualClock::Leave() noexcept {
    if (t_paced.clock != this) {
        return;
    }
    const bool wasRunning = t_paced.outsideDepth == 0;
    t_paced = PacedThread{};
    const std::lock_guard lock(m_lock);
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
    if (m_running > 0 || m_sleepers.empty()) {
        return;
    }
    const auto earliest = std::min_element(m_sleepers.begin(), m_sleepers.end(),
        [](const Sleeper* a, const Sleeper* b) { return a->wakeNs < b->wakeNs; });
    m_nowNs.store(std::max(m_nowNs.load(std::memory_order_relaxed), (*earliest)->wakeNs),
                  std::memory_order_release);
    WakeDue();
}

}  // namespace qlx
