#pragma once
// The pacing rules of the player's main and reader threads as pure functions of
// their inputs, so that each rule can be checked on its own.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qlx {

inline constexpr int32_t kSpeedCount = 9;
inline constexpr int32_t kNormalSpeed = 4;
// Multiplies presentation times: index 0 plays at one fifth, index 8 at five times.
inline constexpr std::array<double, kSpeedCount> kSpeedFactors = {5, 4, 3, 2, 1, 0.5, 0.33, 0.25, 0.2};

inline constexpr int64_t kNsPerMillisecond = 1'000'000;
// Audio further ahead than this (times the factor) waits.
inline constexpr int64_t kAudioLeadNs = 2'500'000'000;
// An audio clock further off than this re-seeks.
inline constexpr int64_t kMaxAudioDriftMs = 300;
// The next file's first audio may go out this long before the current video ends.
inline constexpr int64_t kFirstAudioLeadMs = 500;

// The factor of a speed index (normal speed for an index out of range).
double SpeedFactor(int32_t speedIndex) noexcept;

// Ring limits scale with this: 1 up to normal speed, 2 to 5 at the fast speeds.
int32_t SpeedMultiplier(int32_t speedIndex) noexcept;

// Truncated ptsNs * f: a presentation time on the wall clock.
int64_t ScaledNs(int64_t ptsNs, double f) noexcept;

// Nanoseconds until a record is due (negative: late).
int64_t DueNs(int64_t ptsNs, double f, int64_t elapsedNs) noexcept;

// Records to drop after a late frame: -due / trunc(frame duration * f); 0 when
// the frame is not late or the duration is unknown.
int64_t LateSkip(int64_t dueNs, int64_t frameDurationNs, double f) noexcept;

// Motion JPEG pops drop at most this many records at once: 1 - trunc(-1 / f)
// (2 at normal speed; 3 to 6 at the fast speeds; 1 at the slow ones).
int32_t MjpegSkipLimit(double f) noexcept;

// After a video stall (no data for a pass) a frame this late re-seeks.
bool StallNeedsReseek(bool stalled, int32_t frameIndex, int64_t skip, int32_t frameRate, double f) noexcept;

// The sleep before an early frame: the whole wait in milliseconds (the frame
// is decoded ahead, so it is shown when due), but at most one frame period, after
// which the frame is looked at again instead of shown.
struct FrameWait {
    int64_t sleepMs = 0;
    bool showAfter = true;
};
FrameWait EarlyFrameWait(int64_t dueNs, int64_t framePeriodNs) noexcept;

// An audio record's due time in milliseconds of playback at factor f.
int64_t AudioDelayMs(int64_t dueNs, double f) noexcept;

// Audio this far ahead is left for a later pass.
bool AudioTooEarly(int64_t dueNs, double f) noexcept;

// The audio clock's drift against the video clock: positive when the sound runs late.
inline constexpr int64_t AudioDriftMs(int64_t latencyMs, int64_t audioDelayMs) noexcept {
    return latencyMs - audioDelayMs;
}

inline constexpr bool DriftNeedsReseek(int64_t driftMs) noexcept {
    return driftMs > kMaxAudioDriftMs || driftMs < -kMaxAudioDriftMs;
}

// Frames the reader reads ahead: one second at factor f.
int32_t RateTarget(int32_t frameRate, double f) noexcept;

// The reader's rate target after a speed change: the slow speeds read as
// normal speed.
int32_t RateTargetForSpeed(int32_t frameRate, int32_t speedIndex) noexcept;

// The reader's standing decoder skip at the fast speeds: -1 - trunc(-1 / f)
// (1 to 4 at the fast factors, 0 at normal speed, -1 at the slow ones).
int32_t ExtraSkip(double f) noexcept;

// The reader's read rate over the last windows, corrected for a short ring:
// the history average minus 10 plus the seconds queued when fewer than 8 are,
// never below 10.
int32_t CorrectedReadRate(int32_t historyAverage, int32_t videoCount, int32_t rateTarget) noexcept;

// What the reader asks of the decoder when it reads slower than the file plays.
struct ReadSkips {
    int32_t skipEach = 0;  // frames skipped before every read
    int32_t everyN = 0;    // one frame skipped every n reads (fast speeds)
};
ReadSkips DecideReadSkips(int32_t readRate, int32_t frameRate) noexcept;

}  // namespace qlx
