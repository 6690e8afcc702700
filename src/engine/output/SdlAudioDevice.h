#pragma once
// Secondary buffers played by SDL2 audio devices, one device per buffer. SDL
// converts the buffer's format to the device's own (no format change is asked
// of the device). The device's callback copies from the ring at the play
// cursor and leaves silence behind it, so a cursor that runs past what was
// written plays silence (never a minute-old segment) and keeps moving.
//
// Without a working sound device (no sound server, no card) the device falls
// back to SDL's dummy driver, which plays nothing but consumes in about real
// time: playback keeps its audio clock.

#include <memory>
#include <string>

#include "engine/output/AudioBuffer.h"

namespace qlx {

class SdlAudioSession;

class SdlAudioDevice final : public AudioDevice {
public:
    static constexpr const char* kFallbackDriver = "dummy";

    SdlAudioDevice();
    ~SdlAudioDevice() override;

    // The process-wide device of the engine's sound output.
    static SdlAudioDevice& Instance();

    std::unique_ptr<AudioBuffer> CreateBuffer(const AudioBufferFormat& format, uint32_t bytes) override;

    // The SDL driver in use ("" before the first buffer or without one).
    std::string DriverName() const;

    // Samples per device callback for a format on a driver: a whole number of
    // milliseconds (the disk driver then keeps real time), or a power of two on
    // the dummy driver, whose timing is closest with those.
    static uint16_t CallbackSamples(uint32_t sampleRate, const std::string& driver);

private:
    std::shared_ptr<SdlAudioSession> m_session;
};

}  // namespace qlx
