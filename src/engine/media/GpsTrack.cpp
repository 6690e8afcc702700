/*
 * Matches video frames with GPS samples through one cursor: Apply moves it forward during
 * playback, Replace searches again from the start after a seek.
 */
#include "engine/media/GpsTrack.h"

#include <utility>

namespace qlx {

void GpsTrack::Assign(std::vector<_GpsValEntry> entries) {
    m_entries = std::move(entries);
    m_cursor = 0;
}

void GpsTrack::Clear() {
    m_entries.clear();
    m_cursor = 0;
}

void GpsTrack::TakeValues(const _GpsValEntry& entry, _frame_t& frame) noexcept {
    // Without a fix only the state is written; the frame keeps the position values it came with.
    if (entry.valid == 1) {
        frame.gpsState = FRAME_GPS_FIX;
        frame.latitude = entry.latitude;
        frame.longitude = entry.longitude;
        frame.speedKmh = entry.speed;
        frame.heading = entry.heading;
    } else {
        frame.gpsState = FRAME_GPS_NO_FIX;
    }
}

void GpsTrack::Apply(int32_t frameIndex, _frame_t& frame) {
    if (m_entries.empty()) {
        frame.gpsState = FRAME_GPS_NO_FIX;
        return;
    }
    if (frameIndex < m_entries[m_cursor].index) {
        frame.gpsState = FRAME_GPS_NONE;
        return;
    }
    // With samples at 0, 30 and 60 and the cursor on the first, frame 45 takes 0, then 30, and
    // leaves the cursor on 60. Frame 46 then gets FRAME_GPS_NONE.
    for (;;) {
        const _GpsValEntry& entry = m_entries[m_cursor];
        TakeValues(entry, frame);
        if (IsLast()) {
            // With the last sample at 300, frame 360 keeps its state and 361 loses the fix. The
            // subtraction is done in 64 bits so that it cannot overflow.
            if (static_cast<int64_t>(frameIndex) - entry.index > kGpsHoldFrames) {
                frame.gpsState = FRAME_GPS_NO_FIX;
            }
            return;
        }
        ++m_cursor;
        if (frameIndex < m_entries[m_cursor].index) {
            return;
        }
    }
}

void GpsTrack::Replace(int32_t position, _frame_t& frame) {
    if (m_entries.empty()) {
        return;
    }
    m_cursor = 0;
    // Unlike Apply, this picks the sample ahead: position 45 among 0, 30 and 60 takes 60.
    while (m_entries[m_cursor].index < position && !IsLast()) {
        ++m_cursor;
    }
    const _GpsValEntry& entry = m_entries[m_cursor];
    TakeValues(entry, frame);
    if (IsLast() && static_cast<int64_t>(position) - entry.index > kGpsHoldFrames) {
        frame.gpsState = FRAME_GPS_NO_FIX;
    }
}

}  // namespace qlx
