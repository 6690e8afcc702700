/*
 * Keeps the player's compressed frames in two data rings, each with a circular index of records,
 * one for video and one for audio. Pushes add a record under that stream's lock; pops copy the
 * oldest one out and move the data ring's read end, which gives the reader space again. When
 * playback has to skip, MJPEG frames are simply passed over, while H.264 frames are marked ahead
 * of time in front of a key frame and passed over when they reach the front. Skips that marking
 * could not cover build up in a drop counter, which the next accepted video push hands back.
 */
#include "engine/player/FrameRings.h"

#include <algorithm>
#include <new>

#include "engine/player/PaxLock.h"
#include "engine/player/PlayPacing.h"
#include "formats/core/MediaFormat.h"

namespace qlx {
namespace {

int32_t NextVideo(int32_t index) noexcept {
    return index + 1 == kVideoIndexRecords ? 0 : index + 1;
}

int32_t PrevVideo(int32_t index) noexcept {
    return index == 0 ? kVideoIndexRecords - 1 : index - 1;
}

int32_t NextAudio(int32_t index) noexcept {
    return index + 1 == kAudioIndexRecords ? 0 : index + 1;
}

bool IsKey(const MediaVideoFrame& record) noexcept {
    return (record.flags & MEDIA_FRAME_KEY) != 0;
}

}  // namespace

// Allocation failures leave null pointers instead of throwing. The push methods use the index
// arrays unchecked, so IsAllocated must be tested first.
FrameRings::FrameRings() noexcept
    : m_videoData(kVideoRingBytes, kVideoRingMargin),
      m_audioData(kAudioRingBytes, kAudioRingMargin),
      m_video(new (std::nothrow) MediaVideoFrame[kVideoIndexRecords]),
      m_audio(new (std::nothrow) MediaAudioFrame[kAudioIndexRecords]) {
    ResetRings();
}

bool FrameRings::IsAllocated() const noexcept {
    return m_videoData.IsAllocated() && m_audioData.IsAllocated() && m_video && m_audio;
}

// Old records stay in their slots but are unreachable with a count of 0. This also moves the
// reader's write pointer, a plain pointer, so the reader must not be writing a frame meanwhile.
void FrameRings::ResetVideoLocked() noexcept {
    m_videoWrite = 0;
    m_videoRead = 0;
    m_videoCount.store(0, std::memory_order_release);
    m_markedCount = 0;
    m_dropCounter = 0;
    m_videoData.Reset();
}

void FrameRings::ResetAudioLocked() noexcept {
    m_audioWrite = 0;
    m_audioRead = 0;
    m_audioCount.store(0, std::memory_order_release);
    m_audioData.Reset();
}

// Takes no locks, so no other thread may be using the rings.
void FrameRings::ResetRings() noexcept {
    ResetVideoLocked();
    ResetAudioLocked();
    if (m_video) {
        std::fill_n(m_video.get(), kVideoIndexRecords, MediaVideoFrame{});
    }
    if (m_audio) {
        std::fill_n(m_audio.get(), kAudioIndexRecords, MediaAudioFrame{});
    }
}

void FrameRings::FlushRings() {
    // Video before audio: code that needs both locks has to keep this order, or two threads could
    // block each other.
    const PaxLock video(m_videoLock);
    const PaxLock audio(m_audioLock);
    ResetVideoLocked();
    ResetAudioLocked();
}

int FrameRings::PushVideoIndex(const MediaVideoFrame& record, int32_t speedIndex, int32_t* dropped) {
    const PaxLock lock(m_videoLock);
    if (dropped != nullptr) {
        *dropped = 0;
    }
    const int32_t m = SpeedMultiplier(speedIndex);
    const int32_t count = m_videoCount.load(std::memory_order_relaxed);
    // m_refill goes on below the low mark and off only when a push finds the queue full; between
    // the two it keeps its state, so it does not flicker.
    if (!m_refill.load(std::memory_order_relaxed) && count < m * kVideoRefillMark) {
        m_refill.store(true, std::memory_order_release);
    }
    // The second test protects the circular index when the speed multiplier raises the first limit
    // beyond its size. A refused push leaves the drop counter as it is for the next accepted one.
    if (count >= m * kVideoQueueLimit || count >= kVideoIndexRecords) {
        m_refill.store(false, std::memory_order_release);
        return kPushFull;
    }
    if (dropped != nullptr) {
        *dropped = m_dropCounter;
    }
    m_video[m_videoWrite] = record;
    m_dropCounter = 0;
    m_videoWrite = NextVideo(m_videoWrite);
    m_videoCount.store(count + 1, std::memory_order_release);
    return kPushTaken;
}

int FrameRings::PushAudioIndex(const MediaAudioFrame& record, int32_t speedIndex) {
    const PaxLock lock(m_audioLock);
    const int32_t count = m_audioCount.load(std::memory_order_relaxed);
    if (count >= SpeedMultiplier(speedIndex) * kAudioQueueLimit || count >= kAudioIndexRecords) {
        return kPushFull;
    }
    m_audio[m_audioWrite] = record;
    m_audioWrite = NextAudio(m_audioWrite);
    m_audioCount.store(count + 1, std::memory_order_release);
    return kPushTaken;
}

// Needs the lock and at least one queued record.
void FrameRings::TakeVideoLocked(MediaVideoFrame* out) {
    *out = m_video[m_videoRead];
    m_videoRead = NextVideo(m_videoRead);
    m_videoCount.fetch_sub(1, std::memory_order_acq_rel);
    // Everything up to the end of this record, its own data included, now counts as free for the
    // reader.
    m_videoData.SetReadEnd(out->data + out->size);
}

MediaVideoFrame* FrameRings::PopVideoIndex(MediaVideoFrame* out, int64_t skip, int32_t currentCodec) {
    const PaxLock lock(m_videoLock);
    if (m_videoCount.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    if (currentCodec != MEDIA_VIDEO_H264) {
        return PopMjpegLocked(out, skip);
    }
    return PopH264Locked(out, skip, currentCodec);
}

// Looks at the nth unmarked record, counted from 0, without moving the read end, so its data stays
// reserved.
MediaVideoFrame* FrameRings::PeekVideoIndex(int32_t n, MediaVideoFrame* out) {
    const PaxLock lock(m_videoLock);
    const int32_t count = m_videoCount.load(std::memory_order_relaxed);
    int32_t index = m_videoRead;
    for (int32_t i = 0; i < count; ++i, index = NextVideo(index)) {
        if (m_video[index].dropMark != 0) {
            continue;
        }
        if (n-- == 0) {
            *out = m_video[index];
            return out;
        }
    }
    return nullptr;
}

MediaVideoFrame* FrameRings::PopMjpegLocked(MediaVideoFrame* out, int64_t skip) {
    // A file's first frame is never passed over: the main thread switches files on it.
    int64_t taken = 0;
    // Takes skip + 1 records and returns the last: with skip 2, two are overwritten in out and the
    // third stays. It ends early when the queue runs empty or a file's first frame turns up.
    do {
        TakeVideoLocked(out);
        ++taken;
    } while (taken <= skip && m_videoCount.load(std::memory_order_relaxed) > 0 && out->frameIndex != 0);
    if (skip > 0) {
        // The cap keeps the 64-bit skip within the range of the cast.
        m_dropCounter += static_cast<int32_t>(std::min<int64_t>(skip, kVideoIndexRecords));
    }
    return out;
}

// Marks up to need frames for dropping and returns how many are still owed. Frames just before a
// key frame are chosen because decoding restarts at the key, so later frames do not depend on
// them.
int64_t FrameRings::MarkBeforeKeyLocked(int64_t need, int32_t currentCodec) {
    const int32_t count = m_videoCount.load(std::memory_order_relaxed);
    int32_t keyIndex = -1;
    int64_t before = 0;  // unmarked non-key records before the key frame found
    int64_t unmarked = 0;
    int32_t index = m_videoRead;
    for (int32_t i = 0; i < count; ++i, index = NextVideo(index)) {
        const MediaVideoFrame& record = m_video[index];
        if (record.dropMark != 0) {
            continue;
        }
        if (record.format.codecId != currentCodec) {
            break;
        }
        if (IsKey(record)) {
            keyIndex = index;
            before = unmarked;
            // The first key frame with enough frames before it will do; failing that, the scan
            // ends with the last key frame of this codec.
            if (before >= need) {
                break;
            }
            continue;
        }
        ++unmarked;
    }
    if (keyIndex < 0 || before < 1) {
        return need;
    }
    index = keyIndex;
    // Walks back at most before slots, the key's own included. For key, P, P, P, key with need 1,
    // before is 3: the key is passed, the last P is marked and need falls to 0.
    for (int64_t i = 0; i < before && need > 0; ++i, index = PrevVideo(index)) {
        MediaVideoFrame& record = m_video[index];
        // Key frames stay because others depend on them, and so does a file's frame 0.
        if (!IsKey(record) && record.dropMark == 0 && record.frameIndex != 0) {
            record.dropMark = 1;
            ++m_markedCount;
            --need;
        }
    }
    return need;
}

MediaVideoFrame* FrameRings::PopH264Locked(MediaVideoFrame* out, int64_t skip, int32_t currentCodec) {
    // Marks left by earlier pops count towards this skip: with skip 5 and 3 still marked, only 2
    // more are needed.
    int64_t need = skip - m_markedCount;
    if (need > 0) {
        need = MarkBeforeKeyLocked(need, currentCodec);
    }
    bool taken = false;
    while (m_videoCount.load(std::memory_order_relaxed) > 0) {
        MediaVideoFrame& record = m_video[m_videoRead];
        if (record.dropMark != 0) {
            // Passed over without reading; the read end stays at the record popped before.
            m_videoRead = NextVideo(m_videoRead);
            m_videoCount.fetch_sub(1, std::memory_order_acq_rel);
            --m_markedCount;
            continue;
        }
        TakeVideoLocked(out);
        taken = true;
        break;
    }
    // All remaining records were marked, so the queue is now empty.
    if (!taken) {
        return nullptr;
    }
    if (out->format.codecId != currentCodec) {
        m_markedCount = 0;
    }
    if (need > 0) {
        m_dropCounter += static_cast<int32_t>(std::min<int64_t>(need, kVideoIndexRecords));
    }
    return out;
}

MediaAudioFrame* FrameRings::PopAudioIndex(MediaAudioFrame* out) {
    const PaxLock lock(m_audioLock);
    const int32_t count = m_audioCount.load(std::memory_order_relaxed);
    if (count == 0) {
        return nullptr;
    }
    *out = m_audio[m_audioRead];
    m_audioRead = NextAudio(m_audioRead);
    m_audioCount.store(count - 1, std::memory_order_release);
    // The userSize bytes count as part of the record; without them the read end would stop short
    // of its end.
    m_audioData.SetReadEnd(out->data + out->size + out->userSize);
    return out;
}

int32_t FrameRings::GetMarkedCount() {
    // The count is a plain integer that pops change under this lock.
    const PaxLock lock(m_videoLock);
    return m_markedCount;
}

int32_t FrameRings::GetDropCounter() {
    const PaxLock lock(m_videoLock);
    return m_dropCounter;
}

}  // namespace qlx
