#pragma once
// The GPS list of the current file and its cursor, against which the player
// matches each video frame it hands on.
//
// Only the player's main thread moves the cursor while playing; the list is
// replaced when a file becomes current (on the main thread at a switch, or on
// the caller's thread once the core has stopped), so no lock is taken.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/output/GpsValEntry.h"
#include "engine/player/FrameDescriptor.h"

namespace qlx {

// A sample's values are kept for this many frames past its index when it is the last.
inline constexpr int32_t kGpsHoldFrames = 60;

class GpsTrack {
public:
    // The new list, with the cursor on its first entry.
    void Assign(std::vector<_GpsValEntry> entries);
    void Clear();
    bool Empty() const noexcept { return m_entries.empty(); }
    const std::vector<_GpsValEntry>& Entries() const noexcept { return m_entries; }
    size_t Cursor() const noexcept { return m_cursor; }

    // The GPS state and values of the video frame with this index: no list 2;
    // before the sample at the cursor 0 (values unchanged); else the last sample
    // whose index is not above the frame's (1 fix, 2 none), and 2 more than 60
    // frames past the last sample. The cursor only moves forward.
    void Apply(int32_t frameIndex, _frame_t& frame);

    // After a seek to position: the cursor on the first entry at or past it (or
    // the last), the frame's state and values from that entry.
    void Replace(int32_t position, _frame_t& frame);

private:
    static void TakeValues(const _GpsValEntry& entry, _frame_t& frame) noexcept;
    bool IsLast() const noexcept { return m_cursor + 1 >= m_entries.size(); }

    std::vector<_GpsValEntry> m_entries;
    size_t m_cursor = 0;
};

}  // namespace qlx
