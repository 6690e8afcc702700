/*
 * Turns audio frames into one-second segments of a looping buffer and keeps the write position
 * ahead of the play cursor. For each frame a caller runs Measure, then WriteSegment, then Start if
 * the buffer is not playing. Measure reads the clock or rewinds, so that the same frame lands in
 * segment 0. The write position, wrap position and playing flag carry over between frames without
 * a lock.
 */
#include "engine/output/AudioSegmentWriter.h"

#include <algorithm>
#include <cstring>

#include "formats/core/ImaAdpcm.h"
#include "formats/core/MediaWaveFormat.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr uint64_t kMsPerSecond = 1000;

// segmentBytes must not be zero. The product is taken in 64 bits because more than 4294967 bytes
// times 1000 would overflow 32.
uint32_t QueuedMs(uint64_t bytes, uint32_t segmentBytes) {
    return static_cast<uint32_t>(bytes * kMsPerSecond / segmentBytes);
}

void Silence(std::span<uint8_t> bytes, const AudioBuffer& buffer) {
    std::fill(bytes.begin(), bytes.end(), buffer.Format().SilenceByte());
}

}  // namespace

// With ten segments of 1000 bytes, write 1000, play 8000 and wrap 10000 leave 2000 bytes before
// the wrap and 1000 after it: 3000 ms. Write 7000 and play 1000 are 6000 apart, more than the half
// of 5000, and ask for a restart.
AudioQueueState MeasureQueued(uint32_t write, uint32_t play, uint32_t wrap, const AudioSegmentLayout& layout) {
    AudioQueueState state;
    const uint32_t half = layout.Total() / 2;
    if (write < play) {
        // The writer wrapped and the cursor not yet, unless it overtook the writer.
        if (wrap == 0 || play <= half) {
            state.restart = true;
            state.overtaken = true;
            return state;
        }
        state.clockMs = QueuedMs(uint64_t{wrap} - play + write, layout.segmentBytes);
        return state;
    }
    if (write - play > half) {
        state.restart = true;
        return state;
    }
    // Both positions are on the same lap, so the old wrap position is dropped; a later write below
    // play then counts as overtaken.
    state.clearWrap = true;
    state.clockMs = QueuedMs(write - play, layout.segmentBytes);
    return state;
}

uint32_t FillSegment(std::span<uint8_t> segment, const _frame_t& frame, const AudioSegmentSource& source) {
    if (frame.data == nullptr) return 0;
    const std::span<const uint8_t> input(frame.data, frame.fsize);
    switch (source.tag) {
    case WAVE_FORMAT_PCM:
        if (input.size() != segment.size()) return 0;
        std::memcpy(segment.data(), input.data(), input.size());
        return static_cast<uint32_t>(input.size());
    case WAVE_FORMAT_IMA_ADPCM: {
        const int produced = ConvertImaAdpcm(input, segment, kImaDecode, kRecorderBlockAlign,
                                             source.bits == 16 ? kImaSample16 : 0, source.bits == 8 ? 1 : 0, 0,
                                             static_cast<int>(source.rate));
        return produced > 0 ? static_cast<uint32_t>(produced) : 0;
    }
    default:
        // Other codings (MS ADPCM among them) are not decoded here.
        return 0;
    }
}

void AudioSegmentWriter::Reset() {
    m_playing = false;
    m_write = 0;
    m_wrap = 0;
}

void AudioSegmentWriter::StopAndRewind(AudioBuffer& buffer) {
    buffer.Stop();
    Reset();
    buffer.SetCurrentPosition(0);
}

int AudioSegmentWriter::Measure(AudioBuffer& buffer, const AudioSegmentLayout& layout, uint32_t* clockMs) {
    // While stopped, each call goes back to segment 0. clockMs stays untouched here and on a
    // restart, so the caller sets its default first.
    if (!m_playing) {
        m_write = 0;
        m_wrap = 0;
        if (buffer.SetCurrentPosition(0) != 0) {
            DebugPrint("CAudioCtx::Process SetCurrentPosition failed \n");
            return -1;
        }
        return 0;
    }
    uint32_t play = 0;
    if (buffer.GetCurrentPosition(play) != 0) {
        StopAndRewind(buffer);
        DebugPrint("CAudioCtx::Process GetCurrentPosition failed \n");
        return -1;
    }
    const AudioQueueState state = MeasureQueued(m_write, play, m_wrap, layout);
    if (state.restart) {
        if (state.overtaken) {
            DebugPrint("CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos %u > current pos %u ,  diff %u\n",
                       play, m_write, play - m_write);
        } else {
            DebugPrint("CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos %u > play pos %u too much , "
                       "diff %u\n",
                       m_write, play, m_write - play);
        }
        // Comes after the messages, which need the old write position. The cleared playing flag
        // makes the caller start again once the frame is written.
        StopAndRewind(buffer);
        return 0;
    }
    if (state.clearWrap) m_wrap = 0;
    if (clockMs != nullptr) *clockMs = state.clockMs;
    return 0;
}

// Wraps early enough that a locked range stays in one piece. With four segments of 1000 bytes,
// 2000 becomes 3000 and stays; 3000 becomes 4000, kept as the wrap position while writing returns
// to 0.
void AudioSegmentWriter::Advance(const AudioSegmentLayout& layout) {
    m_write += layout.segmentBytes;
    if (m_write + layout.segmentBytes > layout.Total()) {
        m_wrap = m_write;
        m_write = 0;
    }
}

void AudioSegmentWriter::WriteSilence(AudioBuffer& buffer, const AudioSegmentLayout& layout) {
    AudioLock lock;
    if (buffer.Lock(m_write, layout.segmentBytes, lock) == 0) {
        Silence(lock.first, buffer);
        Silence(lock.second, buffer);
        buffer.Unlock(lock);
    }
    Advance(layout);
}

AudioSegmentWriter::WriteResult AudioSegmentWriter::WriteSegment(AudioBuffer& buffer, const AudioSegmentLayout& layout,
                                                                 const _frame_t& frame,
                                                                 const AudioSegmentSource& source) {
    // The type test holds for PCM sources too: their frames must also carry ft_imaadpcm.
    if (frame.fsize < 1 || frame.ftype != ft_imaadpcm || frame.data == nullptr) {
        DebugPrint("CAudioCtx::Process audio data ????? afrm.fsize %u < 1 || afrm.ftype %d != ft_imaadpcm  \n",
                   frame.fsize, frame.ftype);
        // Silence, not whatever the segment held a minute ago.
        WriteSilence(buffer, layout);
        return WriteResult::Skipped;
    }
    AudioLock lock;
    // A failure leaves the write position alone, so the next frame tries the same segment.
    if (buffer.Lock(m_write, layout.segmentBytes, lock) != 0) {
        DebugPrint("CAudioCtx::Process2 DSERR_BUFFERLOST \n");
        return WriteResult::Failed;
    }
    if (!lock.second.empty() || lock.first.size() < layout.segmentBytes) {
        buffer.Unlock(lock);
        DebugPrint("CAudioCtx::Process m_pDSBuf8->Unlock continue\n");
        return WriteResult::Failed;
    }
    // A short decode may have filled part of the segment, so all of it is silenced. It still
    // counts as written, keeping one second per frame.
    if (FillSegment(lock.first, frame, source) != layout.segmentBytes) {
        Silence(lock.first, buffer);
        DebugPrint("CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n");
    }
    buffer.Unlock(lock);
    Advance(layout);
    return WriteResult::Written;
}

int AudioSegmentWriter::Start(AudioBuffer& buffer, const int32_t* volume) {
    // Playback begins where the first segment was just written; m_write already points past it.
    buffer.SetCurrentPosition(0);
    if (volume != nullptr) buffer.SetVolume(*volume);
    if (buffer.Play() == 0) {
        m_playing = true;
        DebugPrint("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
        return 0;
    }
    m_write = 0;
    m_wrap = 0;
    DebugPrint("CAudioCtx::Process Start to play failed XXX \n");
    return -1;
}

}  // namespace qlx
