/*
 * Implements the lock and unlock half of a sound ring without touching the ring itself. Lock hands
 * out a staging area, and Unlock passes the whole of it to the derived class's Commit.
 * NotifyCrossed is meant for the playing side, which reports each stretch it has consumed.
 */
#include "engine/output/StagedAudioBuffer.h"

#include <algorithm>

namespace qlx {
namespace {

constexpr uint16_t kMaxChannels = 8;
constexpr uint32_t kMaxSampleRate = 384000;

}  // namespace

bool AudioBufferFormat::IsValid() const {
    return (bitsPerSample == 8 || bitsPerSample == 16) && channels >= 1 && channels <= kMaxChannels &&
           sampleRate >= 1 && sampleRate <= kMaxSampleRate;
}

StagedAudioBuffer::StagedAudioBuffer(const AudioBufferFormat& format, uint32_t bytes)
    : m_format(format), m_size(bytes) {}

uint32_t StagedAudioBuffer::AlignToBlock(uint32_t offset) const {
    // The minimum of 1 avoids dividing by zero.
    const uint32_t block = std::max<uint32_t>(m_format.BlockAlign(), 1);
    return offset / block * block;
}

int StagedAudioBuffer::Lock(uint32_t offset, uint32_t bytes, AudioLock& lock) {
    lock = {};
    if (m_locked || offset >= m_size || bytes == 0 || bytes > m_size) return -1;
    // Starts as silence, so bytes the caller leaves unwritten play as silence, not as older sound.
    m_staging.assign(bytes, m_format.SilenceByte());
    // With a ring of 1000, locking 300 bytes at 800 gives spans of 200 and 100, which lie back to
    // back in the staging area.
    const uint32_t head = std::min(bytes, m_size - offset);
    lock.first = std::span<uint8_t>(m_staging.data(), head);
    if (head < bytes) lock.second = std::span<uint8_t>(m_staging.data() + head, bytes - head);
    m_lockOffset = offset;
    m_locked = true;
    return 0;
}

int StagedAudioBuffer::Unlock(const AudioLock& lock) {
    // Accepts only the lock handed out last, recognised by its address.
    if (!m_locked || lock.first.data() != m_staging.data()) return -1;
    m_locked = false;
    Commit(m_lockOffset, m_staging);
    return 0;
}

int StagedAudioBuffer::SetVolume(int32_t hundredthsOfDecibel) {
    m_volume = std::clamp(hundredthsOfDecibel, kVolumeMute, kVolumeFull);
    return 0;
}

int StagedAudioBuffer::SetNotificationPositions(std::span<const uint32_t> offsets, Event* event) {
    // Checked before anything is stored, so one bad offset leaves the previous list in force.
    for (const uint32_t offset : offsets) {
        if (offset >= m_size) return -1;
    }
    const std::lock_guard lock(m_notifyLock);
    m_notifications.assign(offsets.begin(), offsets.end());
    m_notifyEvent = event;
    return 0;
}

void StagedAudioBuffer::NotifyCrossed(uint32_t from, uint32_t bytes) {
    if (bytes == 0) return;
    const std::lock_guard lock(m_notifyLock);
    if (m_notifyEvent == nullptr) return;
    for (const uint32_t offset : m_notifications) {
        // Distance from the old cursor forward to the offset, around the ring.
        const uint32_t ahead = offset >= from ? offset - from : m_size - from + offset;
        // The starting offset counts and the end does not, so adjoining stretches report an offset
        // once. With size 1000, from 900 and 300 bytes, offset 100 is 200 ahead and fires; offset
        // 200 is 300 ahead and waits for the next call.
        if (ahead < bytes) {
            m_notifyEvent->Set();
            return;
        }
    }
}

}  // namespace qlx
