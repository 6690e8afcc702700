#pragma once
// Secondary buffers on VirtualAudioDevice (the play cursor moves with a
// ClockSource), for tests: each buffer gets a device of its size and byte
// rate; every unlocked segment lands in the device's log. The newest buffer's
// device stays reachable here to drive skew and cursor jumps.

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/output/AudioBuffer.h"
#include "platform/ClockSource.h"
#include "platform/VirtualAudioDevice.h"

namespace qlx {

class VirtualAudioBackend final : public AudioDevice {
public:
    explicit VirtualAudioBackend(ClockSource& clock);

    std::unique_ptr<AudioBuffer> CreateBuffer(const AudioBufferFormat& format, uint32_t bytes) override;

    // The device of the newest buffer, null before the first.
    std::shared_ptr<VirtualAudioDevice> Device() const;
    // The format and volume of the newest buffer.
    AudioBufferFormat LastFormat() const;
    int32_t LastVolume() const;
    int BuffersCreated() const;
    // The next n buffer creations fail (a device that refuses the format).
    void FailNextCreates(int n);

    struct BufferState;

private:
    ClockSource& m_clock;
    mutable std::mutex m_lock;
    std::shared_ptr<BufferState> m_last;
    int m_created = 0;
    int m_failures = 0;
};

}  // namespace qlx
