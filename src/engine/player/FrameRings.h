#pragma once
// The player's frame rings: the video and audio data rings that the reader
// thread reads frames into, and the index rings of fixed-size records that
// announce each frame to the main thread.
//
// Hand-off: the reader (producer) pushes a copy of each frame record whose data
// lies in a data ring; the main thread (consumer) pops the copies when the frames
// are due, and each pop frees the data up to the popped record's end. Overflow:
// a full index ring refuses the push (the reader offers the record again); the
// limits grow with the speed multiplier, so the reader keeps about as many
// seconds ahead at every speed. Each index ring has its own lock (the video one
// first when both are taken); counts are also readable outside the locks.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/player/DataRing.h"
#include "formats/core/MediaFrame.h"
#include "formats/core/PaxMutex.h"

namespace qlx {

inline constexpr size_t kVideoRingBytes = 104'857'600;
inline constexpr size_t kAudioRingBytes = 5'765'760;
inline constexpr size_t kVideoRingMargin = 2'359'296;
inline constexpr size_t kAudioRingMargin = 192'704;
inline constexpr int32_t kVideoIndexRecords = 1500;
inline constexpr int32_t kAudioIndexRecords = 50;
// Per unit of the speed multiplier: queued video records allowed, the count
// below which a refused reader may fill again, and queued audio records.
inline constexpr int32_t kVideoQueueLimit = 300;
inline constexpr int32_t kVideoRefillMark = 150;
inline constexpr int32_t kAudioQueueLimit = 10;

// PushVideoIndex / PushAudioIndex results.
inline constexpr int kPushTaken = 0;
inline constexpr int kPushFull = 1;

class FrameRings {
public:
    FrameRings() noexcept;
    FrameRings(const FrameRings&) = delete;
    FrameRings& operator=(const FrameRings&) = delete;

    // All rings were allocated.
    bool IsAllocated() const noexcept;

    DataRing& VideoData() noexcept { return m_videoData; }
    DataRing& AudioData() noexcept { return m_audioData; }

    // Empties everything: indexes, counts, marks, the drop counter, and both
    // data rings back to their start.
    void ResetRings() noexcept;
    // The same under the video ring lock, then the audio ring lock.
    void FlushRings();

    // Reader side. dropped (may be null) receives the frames the main thread
    // dropped since the last taken push.
    int PushVideoIndex(const MediaVideoFrame& record, int32_t speedIndex, int32_t* dropped);
    int PushAudioIndex(const MediaAudioFrame& record, int32_t speedIndex);

    // Main thread side: the next record, dropping up to skip records before it
    // as the current codec allows (motion JPEG: any record but a file's first
    // frame; H.264: only non-key records before a key frame). Null when empty.
    MediaVideoFrame* PopVideoIndex(MediaVideoFrame* out, int64_t skip, int32_t currentCodec);
    MediaAudioFrame* PopAudioIndex(MediaAudioFrame* out);
    // The n-th record a pop without skip would return after the next one
    // (0: the next), left in place; its data stays valid until it is popped.
    // Null when there are fewer.
    MediaVideoFrame* PeekVideoIndex(int32_t n, MediaVideoFrame* out);

    int32_t GetVideoCount() const noexcept { return m_videoCount.load(std::memory_order_acquire); }
    int32_t GetAudioCount() const noexcept { return m_audioCount.load(std::memory_order_acquire); }
    // Whether the reader may fill the video ring (cleared when it was full).
    bool IsRefilling() const noexcept { return m_refill.load(std::memory_order_acquire); }

    // For tests and traces.
    int32_t GetMarkedCount();
    int32_t GetDropCounter();

private:
    // Under the video ring lock.
    void ResetVideoLocked() noexcept;
    void ResetAudioLocked() noexcept;
    MediaVideoFrame* PopMjpegLocked(MediaVideoFrame* out, int64_t skip);
    MediaVideoFrame* PopH264Locked(MediaVideoFrame* out, int64_t skip, int32_t currentCodec);
    int64_t MarkBeforeKeyLocked(int64_t need, int32_t currentCodec);
    void TakeVideoLocked(MediaVideoFrame* out);

    PaxMutex m_audioLock;
    PaxMutex m_videoLock;
    DataRing m_videoData;
    DataRing m_audioData;

    std::unique_ptr<MediaVideoFrame[]> m_video;
    int32_t m_videoWrite = 0;
    int32_t m_videoRead = 0;
    std::atomic<int32_t> m_videoCount{0};
    int32_t m_markedCount = 0;
    int32_t m_dropCounter = 0;
    std::atomic<bool> m_refill{true};

    std::unique_ptr<MediaAudioFrame[]> m_audio;
    int32_t m_audioWrite = 0;
    int32_t m_audioRead = 0;
    std::atomic<int32_t> m_audioCount{0};
};

}  // namespace qlx
