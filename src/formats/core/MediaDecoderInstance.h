#pragma once
// The reader of one recording file, whatever its container: the AVI reader, the
// card-clip reader and the QuickTime reader implement it, the player and the clip
// worker read through it. One object is used by one thread at a time.
//
// Results: Open gives 0 on success and 1 on failure; frame reads give the frame
// record or null (end of data, read failure, missing chunk); times are signed
// 64-bit nanoseconds. No operation throws.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "formats/core/MediaFormat.h"
#include "formats/core/MediaFrame.h"
#include "formats/core/MediaWaveFormat.h"

namespace qlx {

// Largest payload a reading operation allocates for (frame buffers, chunk records).
inline constexpr uint32_t kMediaMaxChunkBytes = 32u << 20;

// One chunk of a movie list, as the chunk reads give it. For an audio chunk read
// by index the recorder's user record follows the payload in its file form
// ("USR1", 16-bit length, data) inside buffer; size counts the payload only.
struct AviChunkData {
    uint32_t fourcc = 0;
    uint32_t size = 0;            // payload bytes
    std::vector<uint8_t> buffer;  // its size is the record's room

    uint8_t* data() { return buffer.data(); }
    const uint8_t* data() const { return buffer.data(); }
};
using AviChunkPtr = std::unique_ptr<AviChunkData>;

class MediaDecoderInstance {
public:
    virtual ~MediaDecoderInstance() = default;

    // Closes an open file, then opens path. With parse 0 only the container tag is
    // read (enough for a card clip's recorder header). 0 on success, 1 on failure.
    virtual int Open(const std::filesystem::path& path, int parse) = 0;
    virtual bool IsOpen() const = 0;
    virtual int Close() = 0;
    // The file's formats; null while closed (audio: also when there is no audio).
    virtual const MediaVideoFormat* GetVideoFormat() const = 0;
    virtual const MediaAudioFormat* GetAudioFormat() const = 0;
    // The audio stream's wave format block; null while closed.
    virtual const MediaWaveFormat* GetExtraInfo() const = 0;

    // The next movie chunk of any media kind in file order, and the chunk of index
    // entry n. chunk is allocated when null and reused otherwise; the result is
    // chunk's record, or null at the end, on a failure or for a chunk that does
    // not fit kMediaMaxChunkBytes. Readers without chunk access give null.
    virtual AviChunkData* ReadNextChunkData(AviChunkPtr& chunk) = 0;
    virtual AviChunkData* ReadChunkDataByIndex(AviChunkPtr& chunk, uint32_t n) = 0;
    virtual void FreeChunkData(AviChunkPtr chunk) = 0;

    // The next video frame after passing over skip frames. The Into form fills the
    // caller's record within its capacity (null for a null record or buffer); the
    // other forms allocate the record when *frame is null, or replace a record too
    // small for the frame (releasing the caller's reference to it).
    virtual MediaVideoFrame* ReadVideoFrameInto(MediaVideoFrame* frame, int32_t skip) = 0;
    virtual MediaVideoFrame* ReadVideoFrame(MediaVideoFrame** frame, int32_t skip) = 0;
    virtual MediaVideoFrame* SkipVideoFrames(int32_t n) = 0;
    virtual MediaVideoFrame* ReadNextVideoFrame(MediaVideoFrame** frame) = 0;
    // The next audio frame (one second of sound for AVI), with the recorder's user
    // record behind the payload (userData, userSize) when one came with it.
    virtual MediaAudioFrame* ReadAudioFrameInto(MediaAudioFrame* frame) = 0;
    virtual MediaAudioFrame* ReadAudioFrame(MediaAudioFrame** frame) = 0;
    virtual MediaAudioFrame* SkipAudioFrame() = 0;
    // Drop one reference of a video record / free an audio record; null is ignored.
    virtual void ReleaseVideoFrame(MediaVideoFrame* frame) = 0;
    virtual void ReleaseAudioFrame(MediaAudioFrame* frame) = 0;

    // Nanoseconds per video frame; 0 while closed.
    virtual int64_t GetFrameDuration() const = 0;
    // Whole frames per second.
    virtual int32_t GetFrameRate() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    // Moves the reading to a video frame at or before frame (a key frame for
    // H.264) and the audio with it; the new frame counter, or -1.
    virtual int32_t SeekVideo(int32_t frame) = 0;
    virtual int32_t Rewind(int32_t frame) = 0;
    // Frame counter x frame duration.
    virtual int64_t GetPositionNs() const = 0;
    // Video frames delivered since the open or the last seek; 0 while closed.
    virtual int32_t GetCurrentFrameIndex() const = 0;

protected:
    MediaDecoderInstance() = default;
    MediaDecoderInstance(const MediaDecoderInstance&) = default;
    MediaDecoderInstance& operator=(const MediaDecoderInstance&) = default;
};

}  // namespace qlx
