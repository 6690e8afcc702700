#pragma once
// The engine's clock helpers.

#include <cstdint>

namespace qlx {

// The monotonic clock in nanoseconds (64-bit, does not wrap).
uint64_t GetTickCountNs() noexcept;

// (seconds x 1,000,000 + microseconds) x 1000.
constexpr int64_t TimevalToNs(int64_t seconds, int64_t microseconds) noexcept {
    return (seconds * 1'000'000 + microseconds) * 1000;
}

// The local wall-clock time as seconds since 1970 (local fields converted back
// with daylight saving left to the C library) and microseconds (whole
// milliseconds x 1000). Returns 0.
int GetLocalTimeval(int64_t& seconds, int64_t& microseconds) noexcept;

}  // namespace qlx
