/*
 * Puts the real monotonic clock behind ClockSource, overriding just time, sleep and yield, so the
 * bookkeeping of paced threads keeps its empty defaults.
 */
#include "platform/ClockSource.h"

#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace qlx {
namespace {

class SystemClockSource final : public ClockSource {
public:
    int64_t NowNs() override { return static_cast<int64_t>(MonotonicNs()); }

    void SleepMs(int64_t ms) override {
        if (ms <= 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    void Yield() override { std::this_thread::yield(); }
};

}  // namespace

ClockSource& SystemClock() noexcept {
    // Built on the first call; the language makes that initialisation thread-safe.
    static SystemClockSource clock;
    return clock;
}

}  // namespace qlx
