#pragma once
// The counters that the frame queues of all channels share: the video
// producer's wait depends on how far the audio consumer has drained.

#include <atomic>
#include <cstdint>

namespace qlx {

struct FrameQueueCounters {
    std::atomic<int32_t> lastAudioCount{0};  // audio count seen at the last audio Get
    std::atomic<int32_t> lastVideoCount{0};  // video count seen at the last video Get
    std::atomic<int32_t> audioRepeat{0};     // hand-outs left of the current audio frame
    std::atomic<int32_t> lastSlowSpeed{0};   // the last slow speed code met
};

// The process-wide set.
FrameQueueCounters& SharedFrameQueueCounters() noexcept;

}  // namespace qlx
