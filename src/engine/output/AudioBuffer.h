#pragma once
// The sound output's secondary buffer: a looping ring of PCM bytes that a
// device plays from its play cursor, written by locking a range, filling it and
// unlocking it. What is unlocked sounds when the cursor reaches it; a position
// notification signals an event when the cursor passes its offset.
//
// One writer thread (the player's main thread) locks, unlocks and moves the
// cursor; volume changes may come from any thread.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/Event.h"

namespace qlx {

// PCM in the device's own byte order (little-endian), 8-bit unsigned or
// 16-bit signed samples, channels interleaved.
struct AudioBufferFormat {
    uint16_t channels = 1;
    uint32_t sampleRate = 8080;
    uint16_t bitsPerSample = 16;

    uint16_t BlockAlign() const { return static_cast<uint16_t>(bitsPerSample / 8 * channels); }
    uint32_t BytesPerSecond() const { return BlockAlign() * sampleRate; }
    // The byte that plays as silence.
    uint8_t SilenceByte() const { return bitsPerSample == 8 ? 0x80 : 0x00; }
    bool IsValid() const;
};

// Volumes in hundredths of a decibel: 0 full, kVolumeMute and below silent.
inline constexpr int32_t kVolumeFull = 0;
inline constexpr int32_t kVolumeMute = -10000;

// A locked range: up to two spans, the second when the range wraps.
struct AudioLock {
    std::span<uint8_t> first;
    std::span<uint8_t> second;
};

class AudioBuffer {
public:
    virtual ~AudioBuffer() = default;

    virtual uint32_t Size() const = 0;
    virtual const AudioBufferFormat& Format() const = 0;

    // 0 with the spans covering bytes at offset; -1 when the range does not fit
    // the buffer or a lock is already held.
    virtual int Lock(uint32_t offset, uint32_t bytes, AudioLock& lock) = 0;
    // Commits what was written into the locked spans; -1 without a lock.
    virtual int Unlock(const AudioLock& lock) = 0;

    // Plays looping from the cursor; stopping keeps the cursor.
    virtual int Play() = 0;
    virtual int Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual int GetCurrentPosition(uint32_t& playCursor) = 0;
    virtual int SetCurrentPosition(uint32_t offset) = 0;
    virtual int SetVolume(int32_t hundredthsOfDecibel) = 0;
    virtual int32_t Volume() const = 0;
    // Signals event each time the cursor passes one of the offsets.
    virtual int SetNotificationPositions(std::span<const uint32_t> offsets, Event* event) = 0;

protected:
    AudioBuffer() = default;
    AudioBuffer(const AudioBuffer&) = default;
    AudioBuffer& operator=(const AudioBuffer&) = default;
};

// Makes buffers on one sound device.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Null when the device cannot play the format (or there is no device).
    virtual std::unique_ptr<AudioBuffer> CreateBuffer(const AudioBufferFormat& format, uint32_t bytes) = 0;

protected:
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = default;
    AudioDevice& operator=(const AudioDevice&) = default;
};

}  // namespace qlx
