#pragma once
// Decodes video frames ahead of their due time on a thread of its own, in the
// order they are queued, and hands each picture to whoever takes it by its key.
//
// Threads: Queue, Take and Drop come from the player's main thread; the decode
// function runs on the decoding thread (started at the first Queue) and must
// exclude other users of its decoder itself. Hand-off: Queue copies the frame's
// bytes, so the caller's may go at once; a taken picture belongs to the taker.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/player/FrameDescriptor.h"
#include "formats/core/FFPtr.h"

namespace qlx {

// Which frame of which source a picture is.
struct FrameKey {
    const void* source = nullptr;
    int32_t position = 0;
    int64_t ptsNs = 0;
    bool operator==(const FrameKey&) const = default;
};

struct DecodedPicture {
    AvFramePtr picture;     // null when the frame gave none
    bool newCodec = false;  // the frame opened a new decoder (a file's first)
};

class FrameDecodeAhead {
public:
    using Decode = std::function<DecodedPicture(const _frame_t& frame)>;

    // Frames queued and not taken beyond this drop the oldest.
    static constexpr std::size_t kMaxFrames = 8;

    explicit FrameDecodeAhead(Decode decode);
    // Waits for a decode under way.
    ~FrameDecodeAhead();
    FrameDecodeAhead(const FrameDecodeAhead&) = delete;
    FrameDecodeAhead& operator=(const FrameDecodeAhead&) = delete;

    // Queues a copy of the frame (its data and codec configuration).
    void Queue(const _frame_t& frame, const FrameKey& key);
    // Decodes the frame on the calling thread, for a later Take; what is queued
    // is dropped first and a decode under way waited for.
    void DecodeHere(const _frame_t& frame, const FrameKey& key);
    // The key's picture once decoded, the frames queued before it passed over.
    // Nothing without a key or when it was not queued (or was dropped): then
    // every frame queued is dropped and no decode is under way on return.
    std::optional<DecodedPicture> Take(const std::optional<FrameKey>& key);
    // Forgets every frame queued; a decode under way ends unused.
    void Drop();
    // Frames queued and not taken (waiting, decoding or decoded).
    std::size_t Count() const;

private:
    struct Job {
        FrameKey key;
        _frame_t frame;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> config;
    };
    struct Done {
        FrameKey key;
        DecodedPicture decoded;
    };

    void Run();
    // Under m_lock.
    std::size_t CountLocked() const;
    bool Pending(const FrameKey& key) const;
    void DropLocked();

    const Decode m_decode;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::optional<FrameKey> m_decoding;
    std::deque<Done> m_done;
    uint64_t m_generation = 0;  // moves on at each drop
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace qlx
