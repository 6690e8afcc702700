/*
 * Each buffer shares its BufferState with the backend, which keeps the newest one in m_last, so a
 * caller can still query that device, format and volume after the buffer itself is gone. Staged
 * writes reach the device through Commit. Notifications have no thread of their own: they fire
 * only when GetCurrentPosition or Stop looks at the cursor, so a caller has to keep polling.
 */
#include "engine/output/VirtualAudioBackend.h"

#include <atomic>

#include "engine/output/StagedAudioBuffer.h"

namespace qlx {

struct VirtualAudioBackend::BufferState {
    std::shared_ptr<VirtualAudioDevice> device;
    AudioBufferFormat format;
    std::atomic<int32_t> volume{kVolumeFull};
};

namespace {

class VirtualAudioBuffer final : public StagedAudioBuffer {
public:
    // The base class is built before m_state, so state->format is read before the pointer is moved
    // away.
    VirtualAudioBuffer(std::shared_ptr<VirtualAudioBackend::BufferState> state, uint32_t bytes)
        : StagedAudioBuffer(state->format, bytes), m_state(std::move(state)) {}

    int Play() override {
        m_state->device->Play();
        return 0;
    }

    int Stop() override {
        // Looks at the cursor first, so that notifications crossed since the last look still fire
        // before the device stops.
        Observe();
        m_state->device->Stop();
        return 0;
    }

    bool IsPlaying() const override { return m_state->device->IsPlaying(); }

    int GetCurrentPosition(uint32_t& playCursor) override {
        playCursor = Observe();
        return 0;
    }

    int SetCurrentPosition(uint32_t offset) override {
        if (offset >= Size()) return -1;
        m_state->device->SetCursor(AlignToBlock(offset));
        // Taking the new cursor as already seen keeps the jump from counting as playback, which
        // would fire the notifications in between.
        m_seen = m_state->device->Cursor();
        return 0;
    }

    int SetVolume(int32_t hundredthsOfDecibel) override {
        StagedAudioBuffer::SetVolume(hundredthsOfDecibel);
        // Atomic, because LastVolume reads it under the backend's lock, which is not held here.
        m_state->volume = Volume();
        return 0;
    }

protected:
    void Commit(uint32_t offset, std::span<const uint8_t> bytes) override { m_state->device->Write(offset, bytes); }

private:
    // The cursor now; notifications between the last look and now fire here.
    uint32_t Observe() {
        const uint32_t cursor = m_state->device->Cursor();
        // A cursor behind the last one seen has wrapped: with 1000 bytes, going from 900 to 100
        // gives 1000 - 900 + 100 = 200. Full laps between two looks cannot be told apart from
        // none.
        const uint32_t moved = cursor >= m_seen ? cursor - m_seen : Size() - m_seen + cursor;
        NotifyCrossed(m_seen, moved);
        m_seen = cursor;
        return cursor;
    }

    std::shared_ptr<VirtualAudioBackend::BufferState> m_state;
    uint32_t m_seen = 0;
};

}  // namespace

VirtualAudioBackend::VirtualAudioBackend(ClockSource& clock) : m_clock(clock) {}

std::unique_ptr<AudioBuffer> VirtualAudioBackend::CreateBuffer(const AudioBufferFormat& format, uint32_t bytes) {
    const std::lock_guard lock(m_lock);
    // A planned failure is used up before the arguments are checked, so an invalid request
    // consumes one too.
    if (m_failures > 0) {
        --m_failures;
        return nullptr;
    }
    if (!format.IsValid() || bytes == 0 || bytes % format.BlockAlign() != 0) return nullptr;
    auto state = std::make_shared<BufferState>();
    state->device = std::make_shared<VirtualAudioDevice>(m_clock, bytes, format.BytesPerSecond(), format.BlockAlign());
    state->format = format;
    m_last = state;
    ++m_created;
    return std::make_unique<VirtualAudioBuffer>(std::move(state), bytes);
}

std::shared_ptr<VirtualAudioDevice> VirtualAudioBackend::Device() const {
    const std::lock_guard lock(m_lock);
    return m_last ? m_last->device : nullptr;
}

AudioBufferFormat VirtualAudioBackend::LastFormat() const {
    const std::lock_guard lock(m_lock);
    return m_last ? m_last->format : AudioBufferFormat{};
}

int32_t VirtualAudioBackend::LastVolume() const {
    const std::lock_guard lock(m_lock);
    return m_last ? m_last->volume.load() : kVolumeFull;
}

int VirtualAudioBackend::BuffersCreated() const {
    const std::lock_guard lock(m_lock);
    return m_created;
}

void VirtualAudioBackend::FailNextCreates(int n) {
    const std::lock_guard lock(m_lock);
    m_failures = n;
}

}  // namespace qlx
