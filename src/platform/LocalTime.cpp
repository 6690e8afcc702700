/*
 * Wraps the C library's time calls, using the reentrant forms that fill a caller's buffer, so
 * threads do not share a static result.
 */
#include "platform/LocalTime.h"

#include <cerrno>

namespace qlx {

WallClock WallClockNow() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return WallClock{now.tv_sec, static_cast<int32_t>(now.tv_nsec / 1'000'000)};
}

std::optional<std::tm> LocalFields(std::time_t seconds) noexcept {
    std::tm fields{};
    if (localtime_r(&seconds, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::tm> UtcFields(std::time_t seconds) noexcept {
    std::tm fields{};
    if (gmtime_r(&seconds, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::time_t> LocalFieldsToTime(std::tm fields) noexcept {
    // The fields are a private copy, which mktime may normalise: 32 January becomes 1 February and
    // is not refused.
    fields.tm_isdst = -1;
    // A successful mktime need not clear errno, so a stale value could turn a valid -1 into a
    // failure.
    errno = 0;
    const std::time_t result = std::mktime(&fields);
    // -1 is also 1969-12-31 23:59:59 UTC; errno tells the failure apart.
    if (result == static_cast<std::time_t>(-1) && errno != 0) {
        return std::nullopt;
    }
    return result;
}

}  // namespace qlx
