#pragma once
// The event marks of the current file: the user records that ride on audio
// frames, each due once the video reaches the record's audio time.
//
// Hand-off: the audio side pushes a copy of each record, the video side takes
// at most one due mark per frame and posts it (the message owns the copy).
// Overflow: a full queue (256 pending marks) refuses the new mark and counts it;
// no pending mark is overwritten. Both sides run on the player's main thread,
// and the queue is cleared only while the core is not playing, so there is no
// lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qlx {

inline constexpr size_t kEventMarkCapacity = 256;

struct EventMark {
    int64_t timeNs = 0;            // the audio frame's presentation time
    std::vector<uint8_t> record;   // the user record: its 12-byte head and its payload
};

class EventMarkQueue {
public:
    // False (and one more overflow) when the queue is full.
    bool Push(int64_t timeNs, std::span<const uint8_t> record);
    // The oldest mark when its time is at most ptsNs, taken off the queue.
    std::optional<EventMark> TakeDue(int64_t ptsNs);
    void Clear() noexcept;

    size_t Count() const noexcept { return m_count; }
    // Marks refused since the last Clear.
    uint32_t Overflows() const noexcept { return m_overflows; }

private:
    std::array<EventMark, kEventMarkCapacity> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
    uint32_t m_overflows = 0;
};

}  // namespace qlx
