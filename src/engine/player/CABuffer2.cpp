/*
 * Put appends a copy of the descriptor and may then hold the producer back; Get copies out the
 * front frame, and TakesFirst decides whether it also leaves the list. The wait starts at 15
 * queued frames and ends at 10 or fewer, so the producer works in bursts instead of waking for
 * every frame. The count left after each Get goes into the shared counters, where the video queue
 * reads it for its own wait.
 */
#include "engine/player/CABuffer2.h"

#include <mutex>

#include "platform/DebugLog.h"

namespace qlx {
namespace {

// The producer waits from this many queued frames on.
constexpr int32_t kAudioWaitCount = 15;
// The consumer releases the producer at this many queued frames or fewer.
constexpr int32_t kAudioReleaseCount = 10;
constexpr int32_t kFirstSlowSpeedCode = 6;
constexpr int32_t kLastSlowSpeedCode = 9;
// Speed code c hands each frame out c - 4 times.
constexpr int32_t kRepeatBase = 4;

}  // namespace

CABuffer2::CABuffer2(FrameQueueCounters& counters) : CBuffer2(counters) {
    m_counters.lastAudioCount.store(0, std::memory_order_release);
}

bool CABuffer2::Reset(_frame_t* out) {
    const std::lock_guard lock(m_section);
    // Clearing and opening under one lock keeps a Put from slipping in between.
    m_frames.clear();
    return OpenLocked(out);
}

bool CABuffer2::Open(_frame_t* out) {
    const std::lock_guard lock(m_section);
    return OpenLocked(out);
}

bool CABuffer2::Put(_frame_t* frame) {
    bool mustWait = false;
    {
        const std::lock_guard lock(m_section);
        if (frame == nullptr || IsClosed()) {
            return false;
        }
        const auto count = static_cast<int32_t>(m_frames.size());
        if (count >= kAudioQueueMaxCount) {
            DebugPrint("clear audio buffer: %d\n", count);
            return false;
        }
        m_frames.push_back(*frame);
        frame->fsize = 0;
        // The frame is already queued here, so Put gives true even after a wait. With 14 frames
        // held, this one makes 15 and the producer waits.
        mustWait = m_blocking && count + 1 >= kAudioWaitCount;
    }
    if (mustWait) {
        WaitForRoom("CABuffer2:WaitForSingleObject(m_evn_sync, INFINITE)\n");
    }
    return true;
}

// Runs under the queue's lock. With speed code 8 a frame goes out 8 - 4 = 4 times: the first call
// stores 3 and keeps the frame, the next two count down to 1, and the fourth stores 0 and lets it
// go. While a countdown runs, the speed code passed in is ignored.
bool CABuffer2::TakesFirst(int32_t previousSpeedCode) {
    const int32_t repeat = m_counters.audioRepeat.load(std::memory_order_relaxed);
    if (repeat != 0) {
        if (repeat <= 1) {
            m_counters.audioRepeat.store(0, std::memory_order_relaxed);
            return true;
        }
        m_counters.audioRepeat.store(repeat - 1, std::memory_order_relaxed);
        return false;
    }
    if (previousSpeedCode < kFirstSlowSpeedCode || previousSpeedCode > kLastSlowSpeedCode) {
        return true;
    }
    m_counters.lastSlowSpeed.store(previousSpeedCode, std::memory_order_relaxed);
    const int32_t times = previousSpeedCode - kRepeatBase;
    if (times > 1) {
        m_counters.audioRepeat.store(times - 1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool CABuffer2::Get(_frame_t* out) {
    bool release = false;
    bool blocking = false;
    {
        const std::lock_guard lock(m_section);
        if (!m_frames.empty()) {
            // Has to come before the copy below, which overwrites out->speed with the queued
            // frame's own code.
            const bool take = TakesFirst(out->speed);
            *out = m_frames.front();
            if (take) {
                m_frames.pop_front();
            }
            m_readMark = reinterpret_cast<uintptr_t>(out->data) >= m_lowerBound ? 1 : 0;
        } else {
            // Copying the write mark keeps a closed queue closed and an open one open.
            m_readMark = m_writeMark;
            out->data = nullptr;
            out->fsize = 0;
            out->ftype = ft_none;
        }
        const auto count = static_cast<int32_t>(m_frames.size());
        m_counters.lastAudioCount.store(count, std::memory_order_release);
        blocking = m_blocking;
        release = blocking && count <= kAudioReleaseCount;
    }
    if (release) {
        DebugPrint("CABuffer2::SetEvent = %d\n", blocking ? 1 : 0);
        m_evn_sync.Set();
    }
    return out->data != nullptr;
}

uint8_t* CABuffer2::GetBase() {
    const std::lock_guard lock(m_section);
    return m_area.get();
}

}  // namespace qlx
