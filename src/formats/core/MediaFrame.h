#pragma once
// The frame records the container readers make and the player hands on.
//
// A record is plain data: the player's rings copy records whose data point into
// the rings. A record made by MediaVideoFrameAlloc / MediaAudioFrameAlloc owns its
// data buffer until it is released or freed; one thread uses it at a time.
// Every read into a record must fit its capacity.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "formats/core/MediaFormat.h"

namespace qlx {

class MediaDecoderInstance;

// MediaVideoFrame::flags: a key frame.
inline constexpr uint32_t MEDIA_FRAME_KEY = 0x10;
// Widths and heights above this give a format no buffer size.
inline constexpr int32_t kMediaMaxDimension = 8192;
// Room an audio record needs behind its payload for the recorder's user record
// (a 12-byte head and up to 498 bytes).
inline constexpr uint32_t kMediaAudioUserRoom = 510;

struct MediaVideoFrame;
using MediaVideoRelease = void (*)(MediaVideoFrame* frame);

struct MediaVideoFrame {
    MediaVideoFormat format;
    uint32_t size = 0;         // bytes of data
    uint8_t* data = nullptr;
    uint32_t capacity = 0;     // bytes the data buffer holds
    uint32_t configSize = 0;   // codec configuration ("avcC" payload from QuickTime)
    const uint8_t* config = nullptr;
    int32_t listIndex = 0;     // left 0 by the readers; the player's list index
    MediaDecoderInstance* decoder = nullptr;  // left null by the readers; the player's decoder
    int64_t ptsNs = 0;         // presentation time
    int32_t frameIndex = 0;
    uint32_t reserved = 0;
    uint32_t flags = 0;        // MEDIA_FRAME_KEY
    uint8_t dropMark = 0;      // left 0 by the readers; 1 = dropped by the player
    int32_t refCount = 0;
    MediaVideoRelease release = nullptr;  // called when refCount drops to 0
    uint32_t reserved2 = 0;
};

struct MediaAudioFrame {
    MediaAudioFormat format;
    uint32_t size = 0;         // bytes of payload
    uint32_t reserved = 0;
    uint8_t* data = nullptr;
    int32_t listIndex = 0;     // left 0 by the readers; the player's list index
    uint8_t* userData = nullptr;  // the recorder's user record behind the payload, or null
    uint32_t userSize = 0;     // its length including its 12-byte head; 0 = none
    MediaDecoderInstance* decoder = nullptr;  // left null by the readers; the player's decoder
    int64_t ptsNs = 0;         // presentation time
    uint32_t capacity = 0;     // bytes the data buffer holds
};

static_assert(std::is_trivially_copyable_v<MediaVideoFrame>);
static_assert(std::is_trivially_copyable_v<MediaAudioFrame>);

// Bytes the format's picture takes at 3 bytes per pixel, or 0 when its width or
// height is not in 1..kMediaMaxDimension.
uint64_t MediaPictureBytes(const MediaVideoFormat& format) noexcept;

// A zeroed record with the format (null: none) and size, a zeroed buffer of
// max(size, MediaPictureBytes(format)) bytes, reference count 1 and the freeing
// release function; null when memory is short.
MediaVideoFrame* MediaVideoFrameAlloc(const MediaVideoFormat* format, uint32_t size) noexcept;
// Drops one reference; at zero calls the release function. Null is ignored, and
// a record already at zero is left alone.
void MediaVideoFrameRelease(MediaVideoFrame* frame) noexcept;
// Frees a record made by MediaVideoFrameAlloc: its buffer, then the record.
void MediaVideoFrameFree(MediaVideoFrame* frame) noexcept;
// Zeroes a record (a ring slot; never one that still owns a buffer).
void MediaVideoFrameClear(MediaVideoFrame* frame) noexcept;

// A zeroed record with the format's two words (null: none), payload size and a
// zeroed buffer of max(size, room) bytes, the data pointer at its start; null when
// memory is short. Readers ask for size + kMediaAudioUserRoom.
MediaAudioFrame* MediaAudioFrameAlloc(const MediaAudioFormat* format, uint32_t size, uint32_t room) noexcept;
// Makes a record made by MediaAudioFrameAlloc hold at least room bytes, keeping
// its contents; false (record unchanged) when memory is short.
bool MediaAudioFrameReserve(MediaAudioFrame* frame, uint32_t room) noexcept;
// Frees a record made by MediaAudioFrameAlloc. Null is ignored.
void MediaAudioFrameFree(MediaAudioFrame* frame) noexcept;

struct MediaVideoFrameReleaser {
    void operator()(MediaVideoFrame* frame) const noexcept { MediaVideoFrameRelease(frame); }
};
struct MediaAudioFrameDeleter {
    void operator()(MediaAudioFrame* frame) const noexcept { MediaAudioFrameFree(frame); }
};
using MediaVideoFramePtr = std::unique_ptr<MediaVideoFrame, MediaVideoFrameReleaser>;
using MediaAudioFramePtr = std::unique_ptr<MediaAudioFrame, MediaAudioFrameDeleter>;

}  // namespace qlx
