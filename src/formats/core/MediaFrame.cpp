/*
 * Builds and frees the picture and sound records that carry media data. Each allocation makes one
 * block that holds the record and its buffer, and callers get only the record's address; growing
 * and freeing cast that address back to the block. Video records are counted and freed through
 * their release pointer when the count reaches zero, while audio records have a single owner and
 * are freed directly.
 */
#include "formats/core/MediaFrame.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qlx {
namespace {

constexpr uint64_t kBytesPerPixel = 3;

// The buffer a block owns. libstdc++'s unique_ptr is not standard-layout for
// clang, and the record-to-block cast below needs a standard-layout block.
class BlockBuffer {
public:
    BlockBuffer() = default;
    ~BlockBuffer() { delete[] bytes_; }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    // Takes the array over from the unique_ptr, freeing the one held before.
    BlockBuffer& operator=(std::unique_ptr<uint8_t[]> bytes) noexcept {
        reset(bytes.release());
        return *this;
    }
    void reset(uint8_t* bytes = nullptr) noexcept {
        delete[] bytes_;
        bytes_ = bytes;
    }
    uint8_t* get() const noexcept { return bytes_; }
    explicit operator bool() const noexcept { return bytes_ != nullptr; }

private:
    uint8_t* bytes_ = nullptr;
};

// A record made here with the buffer it owns; the record comes first, so the
// release and free functions find the block from the record's address.
struct VideoBlock {
    MediaVideoFrame frame;
    BlockBuffer buffer;
};

struct AudioBlock {
    MediaAudioFrame frame;
    BlockBuffer buffer;
};

// The casts in BlockOf hold only while the record sits at offset 0 of its block, which standard
// layout guarantees for a first member.
static_assert(std::is_standard_layout_v<VideoBlock>);
static_assert(std::is_standard_layout_v<AudioBlock>);

// Valid only for a record made by the matching Alloc function. A ring copy has no block around it,
// so the cast would reach memory that is not a BlockBuffer.
VideoBlock* BlockOf(MediaVideoFrame* frame) { return reinterpret_cast<VideoBlock*>(frame); }
AudioBlock* BlockOf(MediaAudioFrame* frame) { return reinterpret_cast<AudioBlock*>(frame); }

std::unique_ptr<uint8_t[]> ZeroedBuffer(uint32_t bytes) {
    // At least one byte, so that an empty record still has a data pointer.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[std::max<uint32_t>(bytes, 1)]());
}

}  // namespace

uint64_t MediaPictureBytes(const MediaVideoFormat& format) noexcept {
    if (format.width <= 0 || format.height <= 0 || format.width > kMediaMaxDimension ||
        format.height > kMediaMaxDimension) {
        return 0;
    }
    // Widened before multiplying, so the product is not formed in 32-bit signed arithmetic. 1920 x
    // 1080 gives 6220800.
    return static_cast<uint64_t>(format.width) * static_cast<uint64_t>(format.height) * kBytesPerPixel;
}

// The buffer covers both the coded data and a full picture at 3 bytes per pixel: 640 x 480 with
// size 1000 gets a capacity of 921600, while size stays 1000. A null format has zero dimensions,
// so there the capacity is just size.
MediaVideoFrame* MediaVideoFrameAlloc(const MediaVideoFormat* format, uint32_t size) noexcept {
    const MediaVideoFormat copied = format != nullptr ? *format : MediaVideoFormat{};
    // The picture bound fits 32 bits (8192 x 8192 x 3).
    const auto capacity = static_cast<uint32_t>(std::max<uint64_t>(size, MediaPictureBytes(copied)));
    std::unique_ptr<VideoBlock> block(new (std::nothrow) VideoBlock{});
    if (!block) {
        return nullptr;
    }
    block->buffer = ZeroedBuffer(capacity);
    // Returning here destroys the block through its unique_ptr, so a failed buffer leaves nothing
    // behind.
    if (!block->buffer) {
        return nullptr;
    }
    MediaVideoFrame& frame = block->frame;
    frame.format = copied;
    frame.size = size;
    frame.data = block->buffer.get();
    frame.capacity = capacity;
    frame.refCount = 1;
    frame.release = MediaVideoFrameFree;
    return &block.release()->frame;
}

void MediaVideoFrameRelease(MediaVideoFrame* frame) noexcept {
    // A cleared ring slot has count 0 and stops here, so it never reaches a release function.
    if (frame == nullptr || frame->refCount <= 0) {
        return;
    }
    if (--frame->refCount == 0 && frame->release != nullptr) {
        frame->release(frame);
    }
}

void MediaVideoFrameFree(MediaVideoFrame* frame) noexcept {
    if (frame != nullptr) {
        std::unique_ptr<VideoBlock> block(BlockOf(frame));
        block->buffer.reset();
    }
}

// Only overwrites the fields: data becomes null and nothing is freed.
void MediaVideoFrameClear(MediaVideoFrame* frame) noexcept {
    if (frame != nullptr) {
        *frame = MediaVideoFrame{};
    }
}

MediaAudioFrame* MediaAudioFrameAlloc(const MediaAudioFormat* format, uint32_t size, uint32_t room) noexcept {
    const uint32_t capacity = std::max(size, room);
    std::unique_ptr<AudioBlock> block(new (std::nothrow) AudioBlock{});
    if (!block) {
        return nullptr;
    }
    block->buffer = ZeroedBuffer(capacity);
    if (!block->buffer) {
        return nullptr;
    }
    MediaAudioFrame& frame = block->frame;
    if (format != nullptr) {
        frame.format = *format;
    }
    frame.size = size;
    frame.data = block->buffer.get();
    frame.capacity = capacity;
    return &block.release()->frame;
}

// Growing replaces the buffer, so pointers into the old one that callers kept outside the record
// become invalid. The record itself stays at its address.
bool MediaAudioFrameReserve(MediaAudioFrame* frame, uint32_t room) noexcept {
    if (frame == nullptr) {
        return false;
    }
    if (room <= frame->capacity) {
        return true;
    }
    AudioBlock* block = BlockOf(frame);
    std::unique_ptr<uint8_t[]> bigger = ZeroedBuffer(room);
    if (!bigger) {
        return false;
    }
    // Copies the whole old capacity, not just size, because a user record may lie behind the
    // payload. The bytes added beyond it stay zero.
    if (frame->data != nullptr && frame->capacity > 0) {
        std::memcpy(bigger.get(), frame->data, frame->capacity);
    }
    // A user record behind the payload moves with the buffer.
    if (frame->userData != nullptr && frame->data != nullptr && frame->userData >= frame->data &&
        frame->userData < frame->data + frame->capacity) {
        // With userData at data + 1000 the offset is 1000, and the pointer becomes the new buffer
        // + 1000. This has to come before the old buffer is freed below.
        frame->userData = bigger.get() + (frame->userData - frame->data);
    }
    block->buffer = std::move(bigger);
    frame->data = block->buffer.get();
    frame->capacity = room;
    return true;
}

void MediaAudioFrameFree(MediaAudioFrame* frame) noexcept {
    if (frame != nullptr) {
        std::unique_ptr<AudioBlock> block(BlockOf(frame));
    }
}

}  // namespace qlx
