// The frame hand-over: each frame the core hands on is copied once into the
// data area of channel 0's queue (used as a ring), described by the player's
// video or audio descriptor and given to the output (buffered mode) or queued.
//
// Hand-off: the descriptor points into the queue's area, which the queue owns;
// the output reads it during Render / Process (buffered mode) or gets a copy of
// the descriptor from the queue. A write cursor that reaches the wrap mark goes
// back to the area's start, so a frame's bytes stay until the cursor comes round.

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/MyAudio.h"
#include "engine/player/CABuffer2.h"
#include "engine/player/CVBuffer2.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

constexpr int32_t kNormalSpeed = 4;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// The queued mode holds at most this many seconds of frames per speed step.
constexpr int32_t kQueuedSeconds = 5;
constexpr int32_t kQueuedVideoRate = 30;

// The queued mode's speed multiple: index - 3 at the fast speeds, else 1.
int32_t QueueSpeedFactor(int32_t speedIndex) noexcept {
    return speedIndex > kNormalSpeed ? speedIndex - 3 : 1;
}

int32_t VideoFrameType(const MediaVideoFrame& frame) noexcept {
    return frame.format.codecId == MEDIA_VIDEO_H264 ? ft_h264 : ft_mjpeg;
}

FrameKey AheadKeyOf(const MediaVideoFrame& frame) noexcept {
    return {frame.decoder, frame.frameIndex, frame.ptsNs};
}

}  // namespace

int64_t MediaPlayCtrl::VideoFrameTime(const MediaVideoFrame& frame) const noexcept {
    return m_tStartTime + frame.ptsNs / kNsPerSecond;
}

// Copies size bytes to the cursor (or to the area's start when they would pass
// the area's end) and advances the cursor; the bytes' place, or null for a
// frame larger than the area. Without an area the descriptor points at the
// frame's own bytes, which stay valid while the output renders it.
uint8_t* MediaPlayCtrl::StageFrame(uint8_t*& cursor, uint8_t* base, uint32_t wrap, uint32_t areaBytes,
                                   const uint8_t* data, uint32_t size) {
    if (base == nullptr || cursor == nullptr) {
        return const_cast<uint8_t*>(data);
    }
    if (size > areaBytes) {
        DebugPrint("MediaPlayCtrl - a frame of %u bytes does not fit the queue area \n", size);
        return nullptr;
    }
    if (static_cast<size_t>(cursor - base) + size > areaBytes) {
        cursor = base;
    }
    uint8_t* place = cursor;
    if (size > 0 && data != nullptr) {
        std::memcpy(place, data, size);
    }
    cursor += size;
    if (static_cast<size_t>(cursor - base) >= wrap) {
        cursor = base;
    }
    return place;
}

int MediaPlayCtrl::OnVideoFrame(MediaVideoFrame* frame) {
    const int32_t mode = GetMode();
    if (mode == PLAY_MODE_QUEUED) {
        if (m_pVideoQueue == nullptr) {
            return 0;
        }
        if (m_pVideoQueue->Count() > kQueuedSeconds * kQueuedVideoRate * QueueSpeedFactor(GetSpeed())) {
            return 1;
        }
    }
    m_videoFrame.ftype = VideoFrameType(*frame);
    m_videoFrame.fsize = frame->size;
    m_videoFrame.data = StageFrame(m_pVideoWrite, m_pVideoQueue != nullptr ? m_pVideoQueue->GetBase() : nullptr,
                                   kVideoStagingWrap, kVideoQueueAreaBytes, frame->data, frame->size);
    m_videoFrame.time = VideoFrameTime(*frame);
    m_videoFrame.position = frame->frameIndex;
    m_videoFrame.extraSize = frame->configSize;
    m_videoFrame.extraData = frame->config;
    PostDueMark(frame->ptsNs);
    m_videoFrame.speed = m_pOwner != nullptr ? m_pOwner->GetSpeedCode() : 1;
    m_gps.Apply(frame->frameIndex, m_videoFrame);
    if (m_videoFrame.data != nullptr) {
        if (mode == PLAY_MODE_BUFFERED) {
            if (m_pVideoOutput != nullptr) {
                m_pVideoOutput->Render(m_videoFrame, AheadKeyOf(*frame));
            }
        } else if (m_pVideoQueue != nullptr) {
            m_pVideoQueue->Put(&m_videoFrame);
        }
    }
    m_nLastPosition = frame->frameIndex;
    return 0;
}

void MediaPlayCtrl::OnVideoAhead(const MediaVideoFrame& frame, bool here) {
    if (GetMode() != PLAY_MODE_BUFFERED || m_pVideoOutput == nullptr || frame.size == 0) {
        return;
    }
    // The output copies the bytes (still in the ring: the record is not popped).
    _frame_t ahead;
    ahead.ftype = VideoFrameType(frame);
    ahead.data = frame.data;
    ahead.fsize = frame.size;
    ahead.position = frame.frameIndex;
    ahead.extraSize = frame.configSize;
    ahead.extraData = frame.config;
    m_pVideoOutput->Prepare(ahead, AheadKeyOf(frame), here);
}

void MediaPlayCtrl::DropVideoAhead() {
    if (m_pVideoOutput != nullptr) {
        m_pVideoOutput->DropPrepared();
    }
}

// At most one due mark per video frame; the message owns the record's copy.
void MediaPlayCtrl::PostDueMark(int64_t ptsNs) {
    std::optional<EventMark> mark = m_marks.TakeDue(ptsNs);
    if (!mark) {
        return;
    }
    uint32_t audioChunk = 0;
    if (mark->record.size() >= sizeof audioChunk) {
        std::memcpy(&audioChunk, mark->record.data(), sizeof audioChunk);
    }
    Post(WM_KV_EVENT_MARK, static_cast<intptr_t>(audioChunk), std::move(mark->record));
}

int MediaPlayCtrl::OnAudioFrame(MediaAudioFrame* frame, uint32_t* latencyMs) {
    // A record offered again (the output was not ready) carries the same user record.
    const bool offeredAgain = frame->ptsNs == m_nLastMarkPts && frame->userData == m_pLastMarkData;
    if (frame->userSize >= 1 && frame->userData != nullptr && !offeredAgain) {
        m_marks.Push(frame->ptsNs, {frame->userData, std::min(frame->userSize, kMediaAudioUserRoom)});
        m_nLastMarkPts = frame->ptsNs;
        m_pLastMarkData = frame->userData;
    }
    if (frame->data == nullptr) {
        return 0;
    }
    const int32_t mode = GetMode();
    if (mode == PLAY_MODE_QUEUED) {
        if (m_pAudioQueue == nullptr) {
            return 0;
        }
        if (m_pAudioQueue->Count() > kQueuedSeconds * QueueSpeedFactor(GetSpeed())) {
            return 1;
        }
    }
    if (frame->format.formatCode == MEDIA_AUDIO_NONE) {
        return -1;
    }
    m_audioFrame.data = StageFrame(m_pAudioWrite, m_pAudioQueue != nullptr ? m_pAudioQueue->GetBase() : nullptr,
                                   kAudioStagingWrap, kAudioQueueAreaBytes, frame->data, frame->size);
    m_audioFrame.fsize = frame->size;
    m_audioFrame.ftype = ft_imaadpcm;
    m_audioFrame.time = frame->ptsNs;
    m_audioFrame.speed = m_pOwner != nullptr ? m_pOwner->GetSpeedCode() : 1;
    if (m_audioFrame.data == nullptr) {
        return 0;
    }
    if (mode == PLAY_MODE_BUFFERED) {
        return m_pAudio != nullptr ? m_pAudio->Process(m_audioFrame, latencyMs) : 0;
    }
    if (m_pAudioQueue != nullptr) {
        m_pAudioQueue->Put(&m_audioFrame);
    }
    return 0;
}

}  // namespace qlx
