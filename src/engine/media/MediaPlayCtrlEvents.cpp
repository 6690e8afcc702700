// The core's events turned into the main window's messages. At a seamless
// switch the main thread raises FILE_CLOSED, DECODER_READY, LENGTH and
// FILE_INDEX in this order, so the window sees GSENSOR_INFO (size 0),
// GSENSOR_INFO, GSENSOR_DATA, LENGTH, FILE_START, POSITION (0), PLAY_NEXT.

#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/MyAudio.h"
#include "engine/player/CABuffer2.h"
#include "engine/player/CVBuffer2.h"
#include "formats/core/MediaDecoderInstance.h"
#include "formats/core/MediaWaveFormat.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

constexpr int32_t kNormalSpeed = 4;
constexpr int32_t kFrames25 = 25;
constexpr int64_t kQueueWaitMs = 10;

// An event without data counts as the value 0.
int32_t ValueOf(const void* data) noexcept {
    return data != nullptr ? *static_cast<const int32_t*>(data) : 0;
}

}  // namespace

// The code decides what data points to: a decoder for DECODER_READY, an int32_t for the events
// read through ValueOf. The result is 0 except when the owner's abort flag is found set at SWITCH
// or END, which gives 1.
int MediaPlayCtrl::OnEvent(int32_t code, void* data) {
    const bool buffered = GetMode() == PLAY_MODE_BUFFERED;
    switch (code) {
    case PLAY_EVENT_DECODER_READY:
        OnDecoderReady(static_cast<MediaDecoderInstance*>(data));
        break;
    case PLAY_EVENT_FILE_CLOSED:
        OnFileClosed();
        break;
    case PLAY_EVENT_PAUSED:
    case PLAY_EVENT_STOPPED:
        // Only the buffered mode hands sound straight to the audio output, so only there is sound
        // dropped here.
        if (buffered) {
            ResetAudio();
        }
        ClearMarks();
        break;
    case PLAY_EVENT_END:
        return OnEnd();
    case PLAY_EVENT_POSITION:
        OnPosition(ValueOf(data));
        break;
    case PLAY_EVENT_LENGTH:
        Post(WM_KV_LENGTH, ValueOf(data));
        Post(WM_KV_FILE_START, 0);
        Post(WM_KV_POSITION, 0);
        break;
    case PLAY_EVENT_SWITCH:
        if (m_pOwner != nullptr) {
            if (GetMode() == PLAY_MODE_QUEUED) {
                // The result can be ignored, since the abort flag is asked again just below, which
                // also covers the modes that do not wait.
                WaitQueuesEmpty();
            }
            if (m_pOwner->IsAborted()) {
                return 1;
            }
        }
        break;
    case PLAY_EVENT_FILE_INDEX:
        Post(WM_KV_PLAY_NEXT, ValueOf(data));
        break;
    case PLAY_EVENT_SPEED:
        if (ValueOf(data) != kNormalSpeed) {
            ResetAudio();
        }
        break;
    default:
        break;
    }
    return 0;
}

void MediaPlayCtrl::OnDecoderReady(MediaDecoderInstance* decoder) {
    for (const int slot : {kDecoderA, kDecoderB}) {
        const Container container = ContainerOf(m_nContainerType, slot);
        // The null test matters: a slot whose allocation failed also has a null decoder and would
        // otherwise match, clearing m_pSideData.
        if (decoder != nullptr && container.decoder == decoder) {
            m_pSideData = container.sideData;
        }
    }
    const bool buffered = GetMode() == PLAY_MODE_BUFFERED;
    if (m_pOwner != nullptr) {
        m_pOwner->SetFrames25(decoder != nullptr && decoder->GetFrameRate() == kFrames25);
        // m_pVideoOutput is still the output of the preceding file here, and null for the first
        // one; it is fetched anew further down.
        if (buffered && m_pVideoOutput != nullptr) {
            m_pVideoOutput->ForgetLastFrame();
            m_pOwner->ResetSnapShotMessage();
        }
        TakeQueues();
    }
    const MediaWaveFormat* wave = decoder != nullptr ? decoder->GetExtraInfo() : nullptr;
    if (wave != nullptr && wave->formatTag != 0 && m_pAudio != nullptr) {
        // The format tag goes into the low 16 bits and the channel count above them: tag 17 with 2
        // channels gives 17 + 131072 = 131089.
        m_pAudio->SetFormat(uint32_t{wave->formatTag} | uint32_t{wave->channels} << 16, wave->samplesPerSec,
                            wave->bitsPerSample);
    }
    // Outside the buffered mode the pointer stays null, so DropVideoAhead, which tests nothing
    // else, has no effect there.
    m_pVideoOutput = nullptr;
    if (m_pOwner != nullptr) {
        if (buffered) {
            m_pVideoOutput = m_pOwner->GetVideoOutput(0);
            m_pCodecContext = m_pVideoOutput != nullptr ? m_pVideoOutput->GetCodecContext() : nullptr;
        } else {
            m_pOwner->ResumeOutputs();
        }
    }
    // The side-data loads come after m_pSideData has been switched to the new decoder's container,
    // since they serve the file that is now current.
    LoadGpsList();
    LoadGSensorData();
    LoadRecorderHeader();
    m_nLastPosition = 0;
    ClearMarks();
}

// Channel 0's queues, taken when the first file becomes current: their areas
// are the staging areas of the frames.
void MediaPlayCtrl::TakeQueues() {
    // The queues are taken once per player, so the write cursors run on across file changes
    // instead of returning to the start over frames that may still be waiting.
    if (m_bQueuesTaken) {
        return;
    }
    m_bQueuesTaken = true;
    m_pVideoQueue = m_pOwner->GetVideoQueue(0);
    m_pAudioQueue = m_pOwner->GetAudioQueue(0);
    if (m_pVideoQueue != nullptr) {
        m_pVideoQueue->Reset(&m_videoFrame);
        // Staging begins at the data pointer that the descriptor holds after Reset.
        m_pVideoWrite = m_videoFrame.data;
    }
    if (m_pAudioQueue != nullptr) {
        m_pAudioQueue->Reset(&m_audioFrame);
        m_pAudioWrite = m_audioFrame.data;
    }
}

void MediaPlayCtrl::OnFileClosed() {
    if (GetMode() == PLAY_MODE_BUFFERED && m_pVideoOutput != nullptr) {
        if (m_pOwner != nullptr) {
            m_pOwner->ResetSnapShotMessage();
        }
        m_pVideoOutput->ForgetLastFrame();
    }
    // Size 0 tells the window that the table it was given no longer applies; without a table there
    // is nothing to withdraw.
    if (m_pGSensorTable) {
        m_gsensorInfo.byteSize = 0;
        Post(WM_KV_GSENSOR_INFO, 0, m_gsensorInfo);
    }
}

int MediaPlayCtrl::OnEnd() {
    if (m_pOwner != nullptr) {
        // PLAY_END is posted only once the queued frames have been taken. An abort during the wait
        // returns 1 and skips the message and the clean-up below.
        if (!WaitQueuesEmpty()) {
            return 1;
        }
        Post(WM_KV_PLAY_END, 0);
    }
    if (GetMode() == PLAY_MODE_BUFFERED) {
        ResetAudio();
    }
    ClearMarks();
    return 0;
}

void MediaPlayCtrl::OnPosition(int32_t position) {
    // The sound queue is dropped even when the position stays: the core's drift
    // correction seeks to the frame just shown, and stale sound would drift again.
    if (GetMode() == PLAY_MODE_BUFFERED) {
        ResetAudio();
    }
    // m_nLastPosition is not updated here; OnVideoFrame sets it when a frame is handed on. After a
    // file change it is 0, so a position event of 0 posts nothing.
    if (position == m_nLastPosition) {
        return;
    }
    m_gps.Replace(position, m_videoFrame);
    Post(WM_KV_POSITION, position);
}

// Waits while channel 0's queues hold descriptors; false when the owner's abort
// flag broke the wait off.
bool MediaPlayCtrl::WaitQueuesEmpty() {
    // The caller must have checked m_pOwner for null. The abort flag is tested before the queues,
    // so an abort wins even when they are empty, and it is noticed within about one 10 ms sleep.
    for (;;) {
        if (m_pOwner->IsAborted()) {
            return false;
        }
        // A queue the owner did not provide counts as empty, so it cannot hold up the wait.
        const bool videoQueued = m_pVideoQueue != nullptr && m_pVideoQueue->Count() > 0;
        const bool audioQueued = m_pAudioQueue != nullptr && m_pAudioQueue->Count() > 0;
        if (!videoQueued && !audioQueued) {
            return true;
        }
        Clock().SleepMs(kQueueWaitMs);
    }
}

void MediaPlayCtrl::ResetAudio() {
    if (m_pAudio != nullptr) {
        m_pAudio->Reset();
    }
}

void MediaPlayCtrl::ClearMarks() noexcept {
    // The last-mark key is reset along with the queue; otherwise OnAudioFrame would take the same
    // record, met again after a seek, for a repeated offer and not queue its mark.
    m_marks.Clear();
    m_nLastMarkPts = INT64_MIN;
    m_pLastMarkData = nullptr;
}

}  // namespace qlx
