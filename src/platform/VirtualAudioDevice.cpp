/*
 * Computes the play cursor from elapsed clock time instead of moving it step by step: CursorAt
 * adds the bytes played since m_baseNs to m_baseCursor. Stop, SetSkew and Jump call Rebase before
 * their change, so time already played keeps its old terms. CursorAt and Rebase rely on the caller
 * holding m_lock.
 */
#include "platform/VirtualAudioDevice.h"

#include <algorithm>
#include <cmath>

namespace qlx {
namespace {

constexpr double kNsPerSecond = 1e9;

}  // namespace

// Size and block are raised to at least 1 because the cursor arithmetic divides by them. m_buffer
// can use m_size because that is declared earlier.
VirtualAudioDevice::VirtualAudioDevice(ClockSource& clock, uint32_t bufferBytes,
                                       uint32_t bytesPerSecond, uint32_t blockAlign) noexcept
    : m_clock(clock),
      m_size(std::max<uint32_t>(bufferBytes, 1)),
      m_bytesPerSecond(std::max<uint32_t>(bytesPerSecond, 1)),
      m_blockAlign(std::max<uint32_t>(blockAlign, 1)),
      m_buffer(m_size, 0) {}

// With 1000 bytes per second, size 400, block 4, base 100 and 0.35 s played, 350 bytes round down
// to 348, and 448 wraps to 48.
uint32_t VirtualAudioDevice::CursorAt(int64_t nowNs) const {
    if (!m_playing) {
        return m_baseCursor;
    }
    const double played = static_cast<double>(nowNs - m_baseNs) * m_bytesPerSecond * m_skew / kNsPerSecond;
    auto bytes = static_cast<int64_t>(std::floor(played));
    bytes -= bytes % m_blockAlign;
    const int64_t position = (static_cast<int64_t>(m_baseCursor) + bytes) % m_size;
    // The remainder keeps the sign of a negative sum, as a negative skew can give.
    return static_cast<uint32_t>(position < 0 ? position + m_size : position);
}

void VirtualAudioDevice::Rebase(int64_t nowNs) {
    m_baseCursor = CursorAt(nowNs);
    m_baseNs = nowNs;
}

void VirtualAudioDevice::Play() {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    if (m_playing) {
        return;
    }
    // The cursor stood still at m_baseCursor, so only the time restarts; the pause does not count
    // as played.
    m_baseNs = now;
    m_playing = true;
}

void VirtualAudioDevice::Stop() {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    // Must come while m_playing is still true, or CursorAt would return the old base and lose what
    // was played.
    Rebase(now);
    m_playing = false;
}

bool VirtualAudioDevice::IsPlaying() {
    const std::lock_guard lock(m_lock);
    return m_playing;
}

uint32_t VirtualAudioDevice::Cursor() {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    return CursorAt(now);
}

void VirtualAudioDevice::SetCursor(uint32_t offset) {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    m_baseCursor = (offset % m_size) / m_blockAlign * m_blockAlign;
    m_baseNs = now;
}

void VirtualAudioDevice::SetSkew(double skew) {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    Rebase(now);
    m_skew = skew;
}

void VirtualAudioDevice::Jump(int64_t bytes) {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    Rebase(now);
    // The distance is cut to whole blocks towards zero: from cursor 4 with block 4 and size 400,
    // -10 moves by -8 to -4, which wraps to 396.
    int64_t position = (static_cast<int64_t>(m_baseCursor) + bytes - bytes % m_blockAlign) % m_size;
    if (position < 0) {
        position += m_size;
    }
    m_baseCursor = static_cast<uint32_t>(position);
}

void VirtualAudioDevice::Write(uint32_t offset, std::span<const uint8_t> bytes) {
    const int64_t now = m_clock.NowNs();
    const std::lock_guard lock(m_lock);
    uint32_t at = offset % m_size;
    for (const uint8_t byte : bytes) {
        m_buffer[at] = byte;
        at = at + 1 == m_size ? 0 : at + 1;
    }
    // The log keeps the whole span, even where one longer than the buffer has overwritten its own
    // start.
    m_segments.push_back(Segment{offset % m_size, now, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

std::vector<VirtualAudioDevice::Segment> VirtualAudioDevice::Segments() {
    const std::lock_guard lock(m_lock);
    return m_segments;
}

std::vector<uint8_t> VirtualAudioDevice::Contents() {
    const std::lock_guard lock(m_lock);
    return m_buffer;
}

}  // namespace qlx
