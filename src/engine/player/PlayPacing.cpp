/*
 * Turns presentation times, speed factors and queue counts into waits, skips and read targets,
 * keeping no state between calls. Factors above 1 mean slow play, so times are multiplied by the
 * factor and frame counts divided by it. Conversions to integers cut towards zero, and the skip
 * rules build on that.
 */
#include "engine/player/PlayPacing.h"

#include <algorithm>

namespace qlx {
namespace {

constexpr int32_t kCorrectionSeconds = 8;
constexpr int32_t kCorrectionBias = 10;
constexpr int32_t kMinReadRate = 10;

}  // namespace

double SpeedFactor(int32_t speedIndex) noexcept {
    // Guards the table look-up, so any index is accepted.
    if (speedIndex < 0 || speedIndex >= kSpeedCount) {
        return kSpeedFactors[kNormalSpeed];
    }
    return kSpeedFactors[static_cast<std::size_t>(speedIndex)];
}

int32_t SpeedMultiplier(int32_t speedIndex) noexcept {
    return speedIndex < kNormalSpeed ? 1 : speedIndex - (kNormalSpeed - 1);
}

int64_t ScaledNs(int64_t ptsNs, double f) noexcept {
    return static_cast<int64_t>(static_cast<double>(ptsNs) * f);
}

int64_t DueNs(int64_t ptsNs, double f, int64_t elapsedNs) noexcept {
    return ScaledNs(ptsNs, f) - elapsedNs;
}

int64_t LateSkip(int64_t dueNs, int64_t frameDurationNs, double f) noexcept {
    const int64_t period = ScaledNs(frameDurationNs, f);
    if (dueNs >= 0 || period <= 0) {
        return 0;
    }
    // 100 ms late with a 33 ms period drops 3 records; less than one period late drops none.
    return -(dueNs / period);
}

int32_t MjpegSkipLimit(double f) noexcept {
    return 1 - static_cast<int32_t>(-1.0 / f);
}

bool StallNeedsReseek(bool stalled, int32_t frameIndex, int64_t skip, int32_t frameRate, double f) noexcept {
    // The halving is in integers: 25 frames per second at factor 0.5 gives 12 / 0.5, so the skip
    // must exceed 24.
    return stalled && frameIndex > 1 && static_cast<double>(skip) > (frameRate / 2) / f;
}

FrameWait EarlyFrameWait(int64_t dueNs, int64_t framePeriodNs) noexcept {
    const int64_t waitMs = dueNs / kNsPerMillisecond;
    // At least 1 ms, so a zero or tiny period still yields a real sleep.
    const int64_t capMs = std::max<int64_t>(1, framePeriodNs / kNsPerMillisecond);
    if (waitMs <= 0) {
        return {};
    }
    return waitMs > capMs ? FrameWait{capMs, false} : FrameWait{waitMs, true};
}

int64_t AudioDelayMs(int64_t dueNs, double f) noexcept {
    const int64_t scale = ScaledNs(kNsPerMillisecond, f);
    return scale > 0 ? dueNs / scale : 0;
}

bool AudioTooEarly(int64_t dueNs, double f) noexcept {
    return static_cast<double>(dueNs) >= f * static_cast<double>(kAudioLeadNs);
}

int32_t RateTarget(int32_t frameRate, double f) noexcept {
    return static_cast<int32_t>(frameRate / f);
}

int32_t RateTargetForSpeed(int32_t frameRate, int32_t speedIndex) noexcept {
    return RateTarget(frameRate, SpeedFactor(speedIndex < kNormalSpeed ? kNormalSpeed : speedIndex));
}

int32_t ExtraSkip(double f) noexcept {
    return -1 - static_cast<int32_t>(-1.0 / f);
}

int32_t CorrectedReadRate(int32_t historyAverage, int32_t videoCount, int32_t rateTarget) noexcept {
    int32_t rate = historyAverage;
    if (rateTarget > 0) {
        const int32_t seconds = videoCount / rateTarget;
        // 45 frames queued at a target of 30 count as 1 second, turning an average of 30 into 21.
        if (seconds < kCorrectionSeconds) {
            rate = rate - kCorrectionBias + seconds;
        }
    }
    return rate < kMinReadRate + 1 ? kMinReadRate : rate;
}

ReadSkips DecideReadSkips(int32_t readRate, int32_t frameRate) noexcept {
    ReadSkips skips;
    if (readRate <= 0) {
        return skips;
    }
    // At 30 frames per second, a read rate of 10 gives skipEach = 30 / 10 + 1 = 4.
    if (readRate < frameRate / 2) {
        skips.skipEach = frameRate / readRate + 1;
    } else if (readRate < frameRate) {
        // The branch condition keeps this divisor above zero.
        skips.everyN = frameRate / (frameRate - readRate);
    }
    return skips;
}

}  // namespace qlx
