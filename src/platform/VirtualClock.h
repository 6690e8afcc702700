#pragma once
// A clock that tests drive. Time stands still while any paced thread runs and
// jumps to the earliest wake-up as soon as every paced thread sleeps on the clock
// (or waits outside it), so threads that pace themselves see exactly the sleeps
// they asked for, however slowly the machine runs them. A paced thread that ends
// while another waits for it (BeginJoin) hands its share on to that waiter, so
// time does not run on before the waiter has seen the end. Advance moves time by
// hand. Threads that are not paced may sleep on it too: they wake when time
// reaches their deadline but never hold time back.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ClockSource.h"

namespace qlx {

class VirtualClock final : public ClockSource {
public:
    explicit VirtualClock(int64_t startNs = 0) noexcept;

    int64_t NowNs() override;
    void SleepMs(int64_t ms) override;
    void Yield() override;

    void Join(const void* key) noexcept override;
    void Unjoin(const void* key) noexcept override;
    void Adopt(const void* key) noexcept override;
    void Leave() noexcept override;
    void BeginOutsideWait() noexcept override;
    void EndOutsideWait() noexcept override;
    void BeginJoin(const void* key) noexcept override;
    void EndJoin(const void* key) noexcept override;

    // Moves time forward by ns (at least 0) and wakes the sleepers now due.
    void Advance(int64_t ns);
    // Paced threads that are neither asleep nor waiting outside the clock.
    int RunningThreads();
    // Threads asleep on the clock, paced or not.
    int SleepingThreads();

    // A paced thread waiting for the end of the thread its key names.
    struct Joiner {
        bool waiting = false;      // it gave up its share of running
        bool handedOver = false;   // the ended thread's share became its own
    };

private:
    struct Sleeper {
        int64_t wakeNs;
        bool paced;
        bool woken;
    };
    bool CallerIsPaced() const noexcept;
    // Under m_lock.
    void WakeDue();
    void AdvanceIfIdle();

    std::mutex m_lock;
    std::condition_variable m_woken;
    std::atomic<int64_t> m_nowNs;
    int m_running = 0;
    std::vector<Sleeper*> m_sleepers;
    std::set<const void*> m_present;            // keys of the paced threads alive
    std::map<const void*, Joiner*> m_joiners;   // by the key waited for
};

}  // namespace qlx
