#pragma once
// The part of a secondary buffer that both backends share: locks hand out a
// staging area that Unlock commits to the ring in one piece (so the device's
// reader never sees half a segment), the volume, and the position
// notifications crossed by a cursor move.

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/output/AudioBuffer.h"

namespace qlx {

class StagedAudioBuffer : public AudioBuffer {
public:
    uint32_t Size() const override { return m_size; }
    const AudioBufferFormat& Format() const override { return m_format; }
    int Lock(uint32_t offset, uint32_t bytes, AudioLock& lock) override;
    int Unlock(const AudioLock& lock) override;
    int SetVolume(int32_t hundredthsOfDecibel) override;
    int32_t Volume() const override { return m_volume; }
    int SetNotificationPositions(std::span<const uint32_t> offsets, Event* event) override;

protected:
    StagedAudioBuffer(const AudioBufferFormat& format, uint32_t bytes);

    // Copies bytes into the ring at offset, wrapping at its end.
    virtual void Commit(uint32_t offset, std::span<const uint8_t> bytes) = 0;
    // Signals the notification event when the cursor moved from `from` by
    // `bytes` across a notification offset. Safe from any one thread at a time.
    void NotifyCrossed(uint32_t from, uint32_t bytes);
    // Offsets kept on block boundaries.
    uint32_t AlignToBlock(uint32_t offset) const;

private:
    const AudioBufferFormat m_format;
    const uint32_t m_size;
    std::atomic<int32_t> m_volume{kVolumeFull};
    std::vector<uint8_t> m_staging;
    uint32_t m_lockOffset = 0;
    bool m_locked = false;
    std::mutex m_notifyLock;
    std::vector<uint32_t> m_notifications;
    Event* m_notifyEvent = nullptr;
};

}  // namespace qlx
