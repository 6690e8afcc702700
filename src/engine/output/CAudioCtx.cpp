/*
 * Plays the frames of one channel through an AudioSegmentWriter with a fixed segment layout and
 * source format. OpenDevice has to make the buffer before Process can write to it. Process stops
 * the sound at any speed but normal; otherwise it measures, writes and, when needed, starts
 * playback.
 */
#include "engine/output/CAudioCtx.h"

#include <vector>

#include "engine/output/MyAudio.h"
#include "engine/output/VideoOutputOwner.h"
#include "formats/core/ImaAdpcm.h"
#include "formats/core/MediaWaveFormat.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr AudioSegmentLayout kStartLayout{DSB8_NOTIFY_SIZE, kAudioSegmentCount};
constexpr AudioSegmentSource kStartSource{WAVE_FORMAT_IMA_ADPCM, 16, kRecorderSampleRate};

}  // namespace

CAudioCtx::~CAudioCtx() {
    Reset();
    m_buffer.reset();
}

bool CAudioCtx::OpenDevice() {
    if (m_buffer) return true;
    if (m_device == nullptr) return false;
    m_buffer = m_device->CreateBuffer(AudioBufferFormat{1, kRecorderSampleRate, 16}, kStartLayout.Total());
    if (!m_buffer) {
        DebugPrint("CAudioCtx: can't create DirectSound Object...\n");
        return false;
    }
    std::vector<uint32_t> notifications;
    for (uint32_t i = 0; i < kStartLayout.segmentCount; ++i) {
        // Each notification lies in the middle of a segment, so the event fires with half a second
        // of that segment left to play.
        notifications.push_back(kStartLayout.segmentBytes * i + kStartLayout.segmentBytes / 2);
    }
    m_buffer->SetNotificationPositions(notifications, &m_event);
    return true;
}

int CAudioCtx::Process(const _frame_t& frame, uint32_t* clockMs) {
    if (clockMs != nullptr) *clockMs = 0;
    if (!m_buffer) {
        DebugPrint("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    if (frame.speed != kSpeedCodeNormal) {
        // Only the first frame at another speed stops the buffer; later ones return at once with
        // the clock at 0.
        if (m_writer.IsPlaying()) Reset();
        return 0;
    }
    if (m_writer.Measure(*m_buffer, kStartLayout, clockMs) != 0) return -1;
    switch (m_writer.WriteSegment(*m_buffer, kStartLayout, frame, kStartSource)) {
    case AudioSegmentWriter::WriteResult::Failed:
        return -1;
    // Returns before Start, so a frame without sound does not start a stopped buffer.
    case AudioSegmentWriter::WriteResult::Skipped:
        return 0;
    case AudioSegmentWriter::WriteResult::Written:
        break;
    }
    // Only normal speed gets here: the segment sounds at the kept volume.
    m_buffer->SetVolume(m_volume);
    // The volume is already set, so Start gets none. Setting it after each written segment also
    // undoes the mute left by Reset.
    if (!m_writer.IsPlaying()) return m_writer.Start(*m_buffer, nullptr);
    return 0;
}

void CAudioCtx::Reset() {
    m_writer.Reset();
    if (!m_buffer) return;
    m_buffer->SetVolume(kVolumeMute);
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
}

}  // namespace qlx
