#pragma once
// An audio output for the player core's tests, working as the engine's sound
// output does: one-second segments written one after the other into a looping
// buffer of 60 segments, started at the first segment after a reset, and an
// audio clock of the milliseconds queued ahead of the play cursor. The buffer
// is a VirtualAudioDevice, so its cursor moves with the test's clock.

#include <cstdint>
#include <vector>

#include "platform/VirtualAudioDevice.h"

namespace qlx::test {

inline constexpr uint32_t kSegmentBytes = 16160;  // one second of 16-bit mono at 8080 Hz
inline constexpr uint32_t kSegmentCount = 60;

class TestAudioOutput {
public:
    struct Written {
        int32_t listIndex;
        int64_t ptsNs;
        int64_t clockNs;
    };

    explicit TestAudioOutput(ClockSource& clock)
        : m_clock(clock), m_device(clock, kSegmentBytes * kSegmentCount, kSegmentBytes, 2) {}

    VirtualAudioDevice& Device() { return m_device; }

    // Writes one second of sound for the record; clockMs gets the sound queued
    // ahead of the cursor before it. 0, or -1 without data.
    int Process(int32_t listIndex, int64_t ptsNs, uint32_t& clockMs) {
        clockMs = 0;
        if (!m_playing) {
            m_write = 0;
            m_wrap = 0;
            m_device.SetCursor(0);
        } else if (!QueuedAhead(clockMs)) {
            ++m_restarts;
            m_device.Stop();
            m_playing = false;
            m_write = 0;
            m_wrap = 0;
            m_device.SetCursor(0);
            clockMs = 0;
        }
        std::vector<uint8_t> segment(kSegmentBytes, 0);
        segment[0] = static_cast<uint8_t>(listIndex);
        segment[1] = static_cast<uint8_t>(ptsNs / 1'000'000'000);
        m_device.Write(m_write, segment);
        m_written.push_back(Written{listIndex, ptsNs, m_clock.NowNs()});
        m_write += kSegmentBytes;
        if (m_write + kSegmentBytes > kSegmentBytes * kSegmentCount) {
            m_wrap = m_write;
            m_write = 0;
        }
        if (!m_playing) {
            m_device.SetCursor(0);
            m_device.Play();
            m_playing = true;
            ++m_starts;
        }
        return 0;
    }

    void Reset() {
        m_playing = false;
        m_write = 0;
        m_wrap = 0;
        m_device.Stop();
        m_device.SetCursor(0);
    }

    const std::vector<Written>& WrittenRecords() const { return m_written; }
    int Restarts() const { return m_restarts; }
    int Starts() const { return m_starts; }

private:
    // False when the cursor has overtaken the writer or fallen too far behind.
    bool QueuedAhead(uint32_t& clockMs) {
        const uint32_t total = kSegmentBytes * kSegmentCount;
        const uint32_t cursor = m_device.Cursor();
        if (m_write < cursor) {
            if (m_wrap == 0 || cursor <= total / 2) {
                return false;
            }
            clockMs = static_cast<uint32_t>(uint64_t{m_wrap - cursor + m_write} * 1000 / kSegmentBytes);
            return true;
        }
        if (m_write - cursor > total / 2) {
            return false;
        }
        m_wrap = 0;
        clockMs = static_cast<uint32_t>(uint64_t{m_write - cursor} * 1000 / kSegmentBytes);
        return true;
    }

    ClockSource& m_clock;
    VirtualAudioDevice m_device;
    bool m_playing = false;
    uint32_t m_write = 0;
    uint32_t m_wrap = 0;
    int m_restarts = 0;
    int m_starts = 0;
    std::vector<Written> m_written;
};

}  // namespace qlx::test
