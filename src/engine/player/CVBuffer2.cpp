/*
 * Queues video descriptors and paces their producer by the audio backlog rather than by the video
 * count alone. Put compares its own length with the count published by the last audio Get, and
 * waits if video is far ahead while enough audio is queued. Only this queue's own Get, Close or
 * Flush ends that wait; an audio Get merely updates the count that the next video Get looks at.
 */
#include "engine/player/CVBuffer2.h"

#include <mutex>

#include "platform/DebugLog.h"

namespace qlx {
namespace {

// The producer waits while the video queue holds this many frames per second of
// queued audio (plus two) and at least this much audio is queued.
constexpr int32_t kVideoPerAudio = 30;
constexpr int32_t kAudioSlack = 2;
constexpr int32_t kMinAudioForWait = 16;
// The consumer releases the producer once the audio queue has drained below this.
constexpr int32_t kAudioLowMark = 5;

}  // namespace

CVBuffer2::CVBuffer2(FrameQueueCounters& counters) : CBuffer2(counters) {}

bool CVBuffer2::Reset(_frame_t* out) {
    const std::lock_guard lock(m_section);
    m_frames.clear();
    return OpenLocked(out);
}

bool CVBuffer2::Open(_frame_t* out) {
    const std::lock_guard lock(m_section);
    return OpenLocked(out);
}

bool CVBuffer2::Put(_frame_t* frame) {
    bool mustWait = false;
    {
        const std::lock_guard lock(m_section);
        if (frame == nullptr || IsClosed() || !IsVideoFrameType(frame->ftype)) {
            return false;
        }
        // A refused frame leaves the caller's descriptor untouched, so it can be offered again.
        if (static_cast<int32_t>(m_frames.size()) >= m_maxCount) {
            DebugPrint("VideoBuffer: full (%d), frame refused\n", m_maxCount);
            return false;
        }
        m_frames.push_back(*frame);
        const int32_t audio = m_counters.lastAudioCount.load(std::memory_order_acquire);
        // With 16 audio frames the limit is (16 + 2) * 30 = 540, so the producer waits once the
        // 541st video frame is queued. With 15 or fewer it does not wait, however long the video
        // list is.
        mustWait = m_blocking && audio >= kMinAudioForWait &&
                   static_cast<int32_t>(m_frames.size()) > (audio + kAudioSlack) * kVideoPerAudio;
    }
    if (mustWait) {
        WaitForRoom("VideoBuffer:WaitForSingleObject(m_evn_sync, INFINITE)\n");
    }
    return true;
}

bool CVBuffer2::Get(_frame_t* out) {
    bool release = false;
    {
        const std::lock_guard lock(m_section);
        if (!m_frames.empty()) {
            *out = m_frames.front();
            m_frames.pop_front();
        } else {
            // Only data and ftype are cleared here; fsize and the rest of out keep their old
            // values, so callers must go by the result.
            m_readMark = m_writeMark;
            out->data = nullptr;
            out->ftype = ft_none;
        }
        m_counters.lastVideoCount.store(static_cast<int32_t>(m_frames.size()), std::memory_order_release);
        release = m_blocking && m_counters.lastAudioCount.load(std::memory_order_acquire) < kAudioLowMark;
    }
    if (release) {
        m_evn_sync.Set();
    }
    return out->data != nullptr;
}

uint8_t* CVBuffer2::GetBase() {
    const std::lock_guard lock(m_section);
    return m_area.get();
}

// Lowering the limit drops nothing already queued; Puts are refused until the list is shorter than
// the new limit. Zero or less refuses every frame.
void CVBuffer2::SetMaxCount(int32_t count) {
    const std::lock_guard lock(m_section);
    m_maxCount = count;
}

int32_t CVBuffer2::GetMaxCount() {
    const std::lock_guard lock(m_section);
    return m_maxCount;
}

}  // namespace qlx
