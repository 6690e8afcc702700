/*
 * Checks the player's pacing arithmetic with fixed inputs, so no clock, thread or decoder takes
 * part. Times are in nanoseconds unless a name ends in Ms, and a negative due time means the frame
 * or sound is late. The tests share only constants and can run in any order; the tables put rows
 * on both sides of a limit where rounding or a threshold decides.
 */
#include "engine/player/PlayPacing.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

constexpr int64_t kMs = 1'000'000;
// Rounded down on purpose of the arithmetic: 100 ms divided by it is just over 3, while 33'333'334
// would give just under 3 and truncate to 2.
constexpr int64_t kFrame30 = 33'333'333;

struct FactorCase {
    int32_t speedIndex;
    int32_t mjpegLimit;
    // In these rows this is mjpegLimit less 2, so it is -1 below index 4, the normal speed.
    int32_t extraSkip;
    int32_t multiplier;
    int32_t rateTarget;  // 30 fps, after a speed change
};

TEST(PlayPacing, SpeedTables) {
    const FactorCase cases[] = {
        {0, 1, -1, 1, 30}, {1, 1, -1, 1, 30}, {2, 1, -1, 1, 30}, {3, 1, -1, 1, 30}, {4, 2, 0, 1, 30},
        {5, 3, 1, 2, 60},  {6, 4, 2, 3, 90},  {7, 5, 3, 4, 120}, {8, 6, 4, 5, 150},
    };
    for (const FactorCase& c : cases) {
        // The checks below carry no message of their own, so this names the failing row.
        SCOPED_TRACE(c.speedIndex);
        const double f = SpeedFactor(c.speedIndex);
        EXPECT_EQ(MjpegSkipLimit(f), c.mjpegLimit);
        EXPECT_EQ(ExtraSkip(f), c.extraSkip);
        EXPECT_EQ(SpeedMultiplier(c.speedIndex), c.multiplier);
        EXPECT_EQ(RateTargetForSpeed(30, c.speedIndex), c.rateTarget);
    }
    // At the reader's start the slow speeds read one slowed second.
    EXPECT_EQ(RateTarget(30, SpeedFactor(0)), 6);
    // Indexes run from 0 to 8; one outside on either side falls back to normal speed.
    EXPECT_EQ(SpeedFactor(9), 1.0);
    EXPECT_EQ(SpeedFactor(-1), 1.0);
}

struct LateCase {
    int64_t dueNs;
    double f;
    // Whole frame periods of lateness, each scaled by f: 100 ms late at 2.0 is 100 / 66.7 = 1.5,
    // so 1.
    int64_t skip;
};

TEST(PlayPacing, LateSkip) {
    const LateCase cases[] = {
        {0, 1.0, 0},
        {5 * kMs, 1.0, 0},
        {-10 * kMs, 1.0, 0},
        {-34 * kMs, 1.0, 1},
        {-100 * kMs, 1.0, 3},
        {-100 * kMs, 0.5, 6},
        {-100 * kMs, 2.0, 1},
    };
    for (const LateCase& c : cases) {
        EXPECT_EQ(LateSkip(c.dueNs, kFrame30, c.f), c.skip) << c.dueNs << " at " << c.f;
    }
    // A zero frame duration must give no skip, not a division by zero.
    EXPECT_EQ(LateSkip(-100 * kMs, 0, 1.0), 0);
}

TEST(PlayPacing, StallReseekNeedsHalfASecondOfLatenessAfterAStall) {
    EXPECT_TRUE(StallNeedsReseek(true, 2, 16, 30, 1.0));
    EXPECT_FALSE(StallNeedsReseek(true, 2, 15, 30, 1.0));
    EXPECT_FALSE(StallNeedsReseek(false, 2, 100, 30, 1.0));
    EXPECT_FALSE(StallNeedsReseek(true, 1, 100, 30, 1.0));
    // At half speed a frame counts for half as long, so the limit doubles from 15 frames to 30,
    // itself still excluded.
    EXPECT_TRUE(StallNeedsReseek(true, 50, 31, 30, 0.5));
    EXPECT_FALSE(StallNeedsReseek(true, 50, 30, 30, 0.5));
}

TEST(PlayPacing, EarlyFramesSleepTheWholeWaitUpToOnePeriod) {
    struct Case {
        int64_t dueNs;
        int64_t periodNs;
        int64_t sleepMs;
        // False means the sleep was cut short and the frame's due time must be worked out again.
        bool showAfter;
    };
    const Case cases[] = {
        {33 * kMs, 33 * kMs, 33, true},     // a frame period ahead: shown when due
        {2 * kMs + 999, 33 * kMs, 2, true},  // whole milliseconds
        {999'999, 33 * kMs, 0, true},        // under a millisecond: shown now
        {0, 33 * kMs, 0, true},
        {-5 * kMs, 33 * kMs, 0, true},       // late
        {300 * kMs, 33 * kMs, 33, false},    // after a clock correction: looked at again
        {5 * kMs, 0, 1, false},              // no known period: a millisecond at a time
    };
    for (const Case& c : cases) {
        const FrameWait wait = EarlyFrameWait(c.dueNs, c.periodNs);
        EXPECT_EQ(wait.sleepMs, c.sleepMs) << c.dueNs;
        EXPECT_EQ(wait.showAfter, c.showAfter) << c.dueNs;
    }
}

TEST(PlayPacing, AudioRules) {
    EXPECT_EQ(AudioDelayMs(1000 * kMs, 1.0), 1000);
    EXPECT_EQ(AudioDelayMs(-40 * kMs, 1.0), -40);
    EXPECT_TRUE(AudioTooEarly(2500 * kMs, 1.0));
    EXPECT_FALSE(AudioTooEarly(2500 * kMs - 1, 1.0));
    // At 5.0, 12000 ms of media pass in 2400 ms, under the 2500 ms limit.
    EXPECT_FALSE(AudioTooEarly(12000 * kMs, 5.0));
    EXPECT_EQ(AudioDriftMs(650, 250), 400);
    EXPECT_TRUE(DriftNeedsReseek(400));
    // The sign is ignored, and exactly 300 is still tolerated.
    EXPECT_TRUE(DriftNeedsReseek(-301));
    EXPECT_FALSE(DriftNeedsReseek(300));
    EXPECT_FALSE(DriftNeedsReseek(250));
}

TEST(PlayPacing, ReadRateDecisions) {
    struct Case {
        int32_t average, videoCount, target, corrected, skipEach, everyN;
    };
    const Case cases[] = {
        {30, 31, 30, 21, 0, 3},    // one second queued: the average is marked down
        {30, 300, 30, 30, 0, 0},   // ten seconds queued: no correction
        {12, 0, 30, 10, 4, 0},     // slow: never below 10, skip before every read
        {40, 0, 0, 40, 0, 0},      // no target: no correction
    };
    for (const Case& c : cases) {
        const int32_t corrected = CorrectedReadRate(c.average, c.videoCount, c.target);
        EXPECT_EQ(corrected, c.corrected);
        // Takes the corrected rate, not the average, so the first row's skips follow from 21
        // against 30.
        const ReadSkips skips = DecideReadSkips(corrected, 30);
        EXPECT_EQ(skips.skipEach, c.skipEach) << c.average;
        EXPECT_EQ(skips.everyN, c.everyN) << c.average;
    }
}

}  // namespace
}  // namespace qlx
