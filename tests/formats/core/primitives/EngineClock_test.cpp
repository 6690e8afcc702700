// The engine's clock helpers and the case-blind text comparison.

#include "formats/core/EngineClock.h"
#include "formats/core/StrCaseCompare.h"

#include <gtest/gtest.h>

#include <ctime>

namespace qlx {
namespace {

TEST(EngineClock, TimevalToNs)
{
    const struct {
        int64_t seconds;
        int64_t microseconds;
        int64_t ns;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 1'000'000'000},
        {0, 1, 1000},
        {1'700'000'000, 999'999, 1'700'000'000'999'999'000},
        {-1, 0, -1'000'000'000},  // seconds are signed
        {-1, 500'000, -500'000'000},
        {static_cast<int32_t>(0xFFFFFFFF), 0, -1'000'000'000},  // a 32-bit -1 sign-extends
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimevalToNs(c.seconds, c.microseconds), c.ns) << c.seconds << " " << c.microseconds;
    }
    static_assert(TimevalToNs(2, 3) == 2'000'003'000);
}

TEST(EngineClock, TickCountNsIsMonotonicAnd64Bit)
{
    const uint64_t a = GetTickCountNs();
    const uint64_t b = GetTickCountNs();
    EXPECT_LE(a, b);
    static_assert(sizeof(GetTickCountNs()) == 8);
}

TEST(EngineClock, LocalTimevalIsNow)
{
    int64_t seconds = -1;
    int64_t microseconds = -1;
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(GetLocalTimeval(seconds, microseconds), 0);
    const std::time_t after = std::time(nullptr);
    // The local fields converted back give the same instant in any zone.
    // std::time reads the kernel's coarse clock, which may lag the fine one by a tick.
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after + 1);
    EXPECT_GE(microseconds, 0);
    EXPECT_LT(microseconds, 1'000'000);
    EXPECT_EQ(microseconds % 1000, 0);  // whole milliseconds
}

TEST(StrCaseCompare, LowersBeforeComparing)
{
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"", "", 0},
        {"PICT0001.AVI", "pict0001.avi", 0},
        {"abc", "ABD", -1},
        {"b", "A", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"[", "a", -1},  // '[' sits between 'Z' and 'a': lowered 'A' is 'a'
        {"\xe9", "\xc9", 1},  // bytes above ASCII compare as they are
    };
    for (const auto& c : cases) {
        const int r = StrCaseCompare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
    EXPECT_EQ(StrCaseCompare("a", "C"), 'a' - 'c');
}

}  // namespace
}  // namespace qlx
