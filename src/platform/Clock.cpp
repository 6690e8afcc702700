/*
 * Reads CLOCK_MONOTONIC and derives the millisecond tick from it by whole division, so 1,999,999
 * ns is still tick 1; sleeps go to the standard thread library.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace qlx {

uint64_t MonotonicNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t TickCountMs() noexcept {
    return MonotonicNs() / kNsPerMs;
}

void SleepMs(uint32_t ms) noexcept {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace qlx
