/*
 * Plays sound rings through SDL, opening one SDL device for each buffer over a shared session that
 * owns the audio subsystem. CreateBuffer checks the format, starts the session and opens the
 * device, whose callback runs from then on whether or not the buffer plays. Sound enters through
 * Commit on the caller's thread and leaves through Fill on SDL's audio thread, and the ring lock
 * keeps the two apart. Fill also advances the cursor, signals crossed notification offsets and
 * scales its output by the volume.
 */
#include "engine/output/SdlAudioDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/output/AudioVolume.h"
#include "engine/output/StagedAudioBuffer.h"
#include "platform/DebugLog.h"

namespace qlx {

// SDL's audio subsystem for the process: initialised at the first buffer,
// switched to the dummy driver when no device of the chosen driver opens,
// closed when the last holder goes (the device and every buffer hold it).
class SdlAudioSession {
public:
    SdlAudioSession() = default;
    // The buffers share ownership of the session, so this runs only after the last of them has
    // closed its device.
    ~SdlAudioSession() {
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioSession(const SdlAudioSession&) = delete;
    SdlAudioSession& operator=(const SdlAudioSession&) = delete;

    // True when the subsystem runs (on some driver).
    bool Start() {
        const std::lock_guard lock(m_lock);
        // SDL counts subsystem starts. One start per session keeps the single quit in the
        // destructor balanced.
        if (m_initialised) return true;
        // SIGINT and SIGTERM stay the program's: SDL would turn them into a quit
        // event that nothing reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            m_initialised = true;
            return true;
        }
        DebugPrint("DirectSound: SDL audio init failed (%s)\n", SDL_GetError());
        // The mutex is not recursive, so this calls the Locked helper directly rather than
        // FallBack, which would deadlock.
        return SwitchToFallbackLocked();
    }

    // Re-initialises on the dummy driver; false when already on it or it fails.
    bool FallBack() {
        const std::lock_guard lock(m_lock);
        return SwitchToFallbackLocked();
    }

    std::string Driver() const {
        const std::lock_guard lock(m_lock);
        const char* name = m_initialised ? SDL_GetCurrentAudioDriver() : nullptr;
        return name != nullptr ? name : "";
    }

private:
    // The caller holds m_lock. Returning false when the dummy driver already runs tells Open that
    // a second attempt has no other driver to use.
    bool SwitchToFallbackLocked() {
        const char* current = m_initialised ? SDL_GetCurrentAudioDriver() : nullptr;
        if (current != nullptr && std::strcmp(current, SdlAudioDevice::kFallbackDriver) == 0) return false;
        // SDL picks its driver while the subsystem starts, so a running one must be shut down
        // before the new hint can count.
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // Cleared before the new start, so that a failure leaves the session marked as stopped and
        // a later Start tries again.
        m_initialised = false;
        // The hint overrides SDL_AUDIODRIVER from the environment.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, SdlAudioDevice::kFallbackDriver, SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            DebugPrint("DirectSound: SDL dummy audio failed (%s)\n", SDL_GetError());
            return false;
        }
        m_initialised = true;
        DebugPrint("DirectSound: no sound device, playing silently\n");
        return true;
    }

    // Mutable so that the const Driver can lock it too.
    mutable std::mutex m_lock;
    bool m_initialised = false;
};

namespace {

constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kPreferredCallbackMs = 25;
constexpr uint32_t kLongestCallbackMs = 200;
constexpr uint16_t kDummyCallbackSamples = 512;

// The ring played by one SDL device. Hand-off: Unlock copies a whole segment in
// under m_ringLock; the callback (SDL's audio thread) copies out under the same
// lock and clears what it played.
class SdlAudioBuffer final : public StagedAudioBuffer {
public:
    SdlAudioBuffer(std::shared_ptr<SdlAudioSession> session, const AudioBufferFormat& format, uint32_t bytes)
        : StagedAudioBuffer(format, bytes), m_session(std::move(session)), m_ring(bytes, format.SilenceByte()) {}

    // The device must close in this body: the callback uses the ring and its lock, and members are
    // destroyed only after the body ends.
    ~SdlAudioBuffer() override {
        // Waits for a running callback; none runs afterwards.
        if (m_device != 0) SDL_CloseAudioDevice(m_device);
    }

    bool Open() {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(Format().sampleRate);
        // IsValid admits only 8 and 16 bits, so anything but 8 is 16 here. 8-bit samples are
        // unsigned and 16-bit samples are signed little-endian.
        want.format = Format().bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(Format().channels);
        want.samples = SdlAudioDevice::CallbackSamples(Format().sampleRate, m_session->Driver());
        want.callback = &SdlAudioBuffer::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The null name picks the default output. The final 0 allows no format changes, which Fill
        // depends on because it copies ring bytes out unconverted.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0 && m_session->FallBack()) {
            // The driver has changed, so the callback size is worked out again; on the dummy
            // driver it becomes 512.
            want.samples = SdlAudioDevice::CallbackSamples(Format().sampleRate, m_session->Driver());
            m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        if (m_device == 0) {
            DebugPrint("DirectSound: create buffer failed (%s)\n", SDL_GetError());
            return false;
        }
        // The device runs from now on; the callback plays silence until Play.
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    // Sets only the flag and leaves the cursor alone, so playback after Stop resumes where it
    // halted. The callback sees the change on its next run.
    int Play() override {
        m_playing = true;
        return 0;
    }

    int Stop() override {
        m_playing = false;
        return 0;
    }

    bool IsPlaying() const override { return m_playing; }

    // While playing, the cursor moves once per callback by the whole callback length, so it
    // advances in steps and marks what SDL has taken, not what has been heard.
    int GetCurrentPosition(uint32_t& playCursor) override {
        playCursor = m_cursor;
        return 0;
    }

    int SetCurrentPosition(uint32_t offset) override {
        if (offset >= Size()) return -1;
        // Without the lock, a Fill in progress could overwrite the new position with its own end
        // cursor.
        const std::lock_guard lock(m_ringLock);
        m_cursor = AlignToBlock(offset);
        return 0;
    }

protected:
    // Copies in up to two parts around the ring's end. With a ring of 1000 bytes, 300 bytes at
    // offset 800 put 200 at the end and 100 at the start. Lock has already ensured that the offset
    // lies inside the ring and that the segment is no longer than the ring.
    void Commit(uint32_t offset, std::span<const uint8_t> bytes) override {
        const std::lock_guard lock(m_ringLock);
        const uint32_t head = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), Size() - offset);
        std::memcpy(m_ring.data() + offset, bytes.data(), head);
        std::memcpy(m_ring.data(), bytes.data() + head, bytes.size() - head);
    }

private:
    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        static_cast<SdlAudioBuffer*>(self)->Fill(stream, static_cast<uint32_t>(std::max(length, 0)));
    }

    void Fill(uint8_t* stream, uint32_t length) {
        const uint8_t silence = Format().SilenceByte();
        // While stopped, the cursor stands still, the ring keeps its contents and no notification
        // fires.
        if (!m_playing) {
            std::memset(stream, silence, length);
            return;
        }
        uint32_t cursor = 0;
        {
            const std::lock_guard lock(m_ringLock);
            cursor = m_cursor;
            uint32_t done = 0;
            // Each pass ends at the ring's end or at the end of the request. With a ring of 1000,
            // cursor 900 and length 300, it copies 100, then 200, and ends at cursor 200. A
            // request longer than the ring reads the silence left by the first lap.
            while (done < length) {
                const uint32_t chunk = std::min(length - done, Size() - cursor);
                std::memcpy(stream + done, m_ring.data() + cursor, chunk);
                std::memset(m_ring.data() + cursor, silence, chunk);
                done += chunk;
                cursor = (cursor + chunk) % Size();
            }
            // Needs the old cursor, so it comes before the store below. It takes the notification
            // lock while the ring lock is held; code that needs both must keep that order.
            NotifyCrossed(m_cursor, length);
            m_cursor = cursor;
        }
        // Scales the output copy, not the ring, so a new volume also applies to sound already
        // committed. It needs no ring data and runs after the lock is released.
        ApplyVolume(std::span<uint8_t>(stream, length), Format().bitsPerSample, Volume());
    }

    std::shared_ptr<SdlAudioSession> m_session;
    SDL_AudioDeviceID m_device = 0;
    std::mutex m_ringLock;
    std::vector<uint8_t> m_ring;
    // Atomic because GetCurrentPosition reads it without the ring lock; writes happen under that
    // lock.
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<bool> m_playing{false};
};

}  // namespace

SdlAudioDevice::SdlAudioDevice() : m_session(std::make_shared<SdlAudioSession>()) {}

SdlAudioDevice::~SdlAudioDevice() = default;

SdlAudioDevice& SdlAudioDevice::Instance() {
    static SdlAudioDevice device;
    return device;
}

std::unique_ptr<AudioBuffer> SdlAudioDevice::CreateBuffer(const AudioBufferFormat& format, uint32_t bytes) {
    // A whole number of blocks keeps a sample frame from being split where the ring wraps. IsValid
    // comes first, so the remainder is taken only for an accepted format.
    if (!format.IsValid() || bytes == 0 || bytes % format.BlockAlign() != 0) {
        DebugPrint("DirectSound: wave format is not supported\n");
        return nullptr;
    }
    if (!m_session->Start()) {
        DebugPrint("DirectSound: the IDirectSound8::Initialize() method has not been called or has not been called "
                   "successfully before other methods were called\n");
        return nullptr;
    }
    auto buffer = std::make_unique<SdlAudioBuffer>(m_session, format, bytes);
    // On failure the buffer is destroyed here with device id 0, so there is no device to close.
    if (!buffer->Open()) return nullptr;
    DebugPrint("DirectSound: create buffer ok\n");
    return buffer;
}

std::string SdlAudioDevice::DriverName() const { return m_session->Driver(); }

// Tries 25 ms and longer until the duration holds a whole number of samples: 48000 Hz gives 1200
// at 25 ms, 44100 Hz gives 1323 at 30 ms, and 11025 Hz gives 441 at 40 ms.
uint16_t SdlAudioDevice::CallbackSamples(uint32_t sampleRate, const std::string& driver) {
    if (driver == kFallbackDriver) return kDummyCallbackSamples;
    for (uint32_t ms = kPreferredCallbackMs; ms <= kLongestCallbackMs; ++ms) {
        if (static_cast<uint64_t>(sampleRate) * ms % kMsPerSecond == 0) {
            return static_cast<uint16_t>(std::min<uint64_t>(uint64_t{sampleRate} * ms / kMsPerSecond, 0xFFFF));
        }
    }
    // Reached when no duration up to 200 ms fits, as with 11111 Hz, which gives 277 after rounding
    // down. The lower bound matters for rates under 40 Hz, which would otherwise give 0.
    return static_cast<uint16_t>(std::clamp<uint32_t>(sampleRate * kPreferredCallbackMs / kMsPerSecond, 1, 0xFFFF));
}

}  // namespace qlx
