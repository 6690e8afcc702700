#pragma once
// A sound device without hardware: a looping byte buffer whose play cursor moves
// with a ClockSource at the buffer's byte rate while it plays. A skew factor and
// cursor jumps stand for a device clock that runs off or skips; every write is
// logged with the time it was made, so tests can check what would have sounded.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/ClockSource.h"

namespace qlx {

class VirtualAudioDevice {
public:
    struct Segment {
        uint32_t offset;
        int64_t clockNs;  // when it was written
        std::vector<uint8_t> bytes;
    };

    // bufferBytes and bytesPerSecond must be above 0; blockAlign 0 counts as 1.
    VirtualAudioDevice(ClockSource& clock, uint32_t bufferBytes, uint32_t bytesPerSecond,
                       uint32_t blockAlign) noexcept;

    uint32_t Size() const noexcept { return m_size; }
    uint32_t BytesPerSecond() const noexcept { return m_bytesPerSecond; }

    // Starts looping from the current cursor; playing already changes nothing.
    void Play();
    void Stop();
    bool IsPlaying();

    // The play cursor now, a byte offset below Size(), on a block boundary.
    uint32_t Cursor();
    void SetCursor(uint32_t offset);

    // Cursor speed relative to the nominal byte rate (1.0 exact), from now on.
    void SetSkew(double skew);
    // Moves the cursor by bytes (either way), as a device that skips or repeats.
    void Jump(int64_t bytes);

    // Copies bytes into the buffer at offset, wrapping at its end, and logs them.
    void Write(uint32_t offset, std::span<const uint8_t> bytes);

    std::vector<Segment> Segments();
    std::vector<uint8_t> Contents();

private:
    // Under m_lock.
    uint32_t CursorAt(int64_t nowNs) const;
    void Rebase(int64_t nowNs);

    ClockSource& m_clock;
    const uint32_t m_size;
    const uint32_t m_bytesPerSecond;
    const uint32_t m_blockAlign;

    std::mutex m_lock;
    std::vector<uint8_t> m_buffer;
    std::vector<Segment> m_segments;
    bool m_playing = false;
    double m_skew = 1.0;
    uint32_t m_baseCursor = 0;  // the cursor at m_baseNs
    int64_t m_baseNs = 0;
};

}  // namespace qlx
