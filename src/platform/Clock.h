#pragma once
// Monotonic clocks and sleeps. Both clocks count from an arbitrary start (the
// system's boot) and never wrap or jump with the wall clock.

#include <cstdint>

namespace qlx {

inline constexpr uint64_t kNsPerMs = 1'000'000;

// CLOCK_MONOTONIC in nanoseconds.
uint64_t MonotonicNs() noexcept;

// The tick count: CLOCK_MONOTONIC in whole milliseconds, 64-bit.
uint64_t TickCountMs() noexcept;

// Sleeps at least ms milliseconds (0 yields).
void SleepMs(uint32_t ms) noexcept;

}  // namespace qlx
