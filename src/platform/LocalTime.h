#pragma once
// Local and UTC calendar fields. Conversions of local fields back to a time
// leave daylight saving to the C library (tm_isdst = -1).

#include <cstdint>
#include <ctime>
#include <optional>

namespace qlx {

struct WallClock {
    std::time_t seconds = 0;  // since 1970, UTC
    int32_t milliseconds = 0;
};

// CLOCK_REALTIME, in seconds and whole milliseconds.
WallClock WallClockNow() noexcept;

// localtime_r / gmtime_r; none when the time cannot be represented.
std::optional<std::tm> LocalFields(std::time_t seconds) noexcept;
std::optional<std::tm> UtcFields(std::time_t seconds) noexcept;

// mktime of the fields read as local time, with tm_isdst = -1; none when the
// C library cannot represent them.
std::optional<std::time_t> LocalFieldsToTime(std::tm fields) noexcept;

}  // namespace qlx
