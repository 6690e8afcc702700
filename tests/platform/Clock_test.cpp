// Monotonic clocks, sleeps and the local-time conversions.

#include "platform/Clock.h"
#include "platform/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qlx {
namespace {

TEST(Clock, MonotonicAndConsistent)
{
    const uint64_t ns0 = MonotonicNs();
    const uint64_t ms = TickCountMs();
    const uint64_t ns1 = MonotonicNs();
    EXPECT_LE(ns0, ns1);
    EXPECT_LE(ns0 / kNsPerMs, ms);
    EXPECT_LE(ms, ns1 / kNsPerMs);
    // Counted in 64 bits: the system's boot time alone is past any 32-bit millisecond wrap
    // on a long-running machine, and nanoseconds are far past 2^32 after 5 seconds.
    static_assert(sizeof(MonotonicNs()) == 8 && sizeof(TickCountMs()) == 8);
}

TEST(Clock, SleepLastsAtLeastItsTime)
{
    constexpr uint32_t kSleepMs = 20;
    const uint64_t start = MonotonicNs();
    SleepMs(kSleepMs);
    EXPECT_GE(MonotonicNs() - start, kSleepMs * kNsPerMs);
    SleepMs(0);  // yields only
}

TEST(LocalTime, FieldsRoundTripInTheTestZone)
{
    // This program runs no other thread, so it may set its own zone.
    ASSERT_EQ(::setenv("TZ", "UTC0", 1), 0);
    ::tzset();
    const std::time_t times[] = {0, 86399, 951782400 /* 2000-02-29 */, 1700000000, 4102444800 /* 2100-01-01 */};
    for (const std::time_t t : times) {
        SCOPED_TRACE(t);
        const auto local = LocalFields(t);
        const auto utc = UtcFields(t);
        ASSERT_TRUE(local && utc);
        EXPECT_EQ(local->tm_hour, utc->tm_hour);
        EXPECT_EQ(local->tm_mday, utc->tm_mday);
        EXPECT_EQ(LocalFieldsToTime(*local), t);
    }
}

TEST(LocalTime, DaylightSavingIsLeftToTheLibrary)
{
    ASSERT_EQ(::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), 0);
    ::tzset();
    const struct {
        std::time_t t;
        int hour;  // local
    } cases[] = {
        {1704110400, 13},  // 2024-01-01 12:00 UTC, winter: UTC+1
        {1719835200, 14},  // 2024-07-01 12:00 UTC, summer: UTC+2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        auto local = LocalFields(c.t);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->tm_hour, c.hour);
        local->tm_isdst = 0;  // a stale flag does not shift the result
        EXPECT_EQ(LocalFieldsToTime(*local), c.t);
    }
    ASSERT_EQ(::setenv("TZ", "UTC0", 1), 0);
    ::tzset();
}

TEST(LocalTime, WallClockIsNow)
{
    const std::time_t before = std::time(nullptr);
    const WallClock now = WallClockNow();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(now.seconds, before);
    EXPECT_LE(now.seconds, after);
    EXPECT_GE(now.milliseconds, 0);
    EXPECT_LT(now.milliseconds, 1000);
}

}  // namespace
}  // namespace qlx
