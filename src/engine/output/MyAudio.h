#pragma once
// The engine's sound output: one secondary buffer of 60 one-second segments
// that loops. The player hands it each audio frame of the current recording;
// it decodes the frame into the next segment, starts the buffer at the first
// frame after a reset and reports the milliseconds of sound queued ahead of the
// play cursor, which the player uses as its audio clock. The player mutes and
// rewinds it on pause, stop, end, seek and speed changes, and sets the format
// of each file whose sound differs.
//
// Threads: Process runs on the player's main thread, Reset and SetFormat where
// the player raises its events, SetVolume on the user-interface thread; one
// lock keeps them apart (none of them waits for anything else).
//
// Without a sound device the buffer cannot be made: Process gives -1 with a
// clock of 0, and playback runs on without sound.

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/output/AudioBuffer.h"
#include "engine/output/AudioSegmentWriter.h"
#include "engine/player/FrameDescriptor.h"
#include "platform/Event.h"

namespace qlx {

// Bytes of one second of the start format (16-bit mono at 8080 Hz).
inline constexpr uint32_t DSB8_NOTIFY_SIZE = 16160;
inline constexpr uint32_t kAudioSegmentCount = 60;

class MyAudio {
public:
    // device outlives the output.
    explicit MyAudio(AudioDevice& device);
    ~MyAudio();
    MyAudio(const MyAudio&) = delete;
    MyAudio& operator=(const MyAudio&) = delete;

    // The process-wide output on the SDL device.
    static MyAudio& Instance();

    // Makes the buffer of the current format when there is none.
    bool Init();
    // 0 or -1; clockMs (when given) gets the audio clock, 0 when not playing.
    int Process(const _frame_t& frame, uint32_t* clockMs);
    // Stops, rewinds and mutes the buffer; the next frame starts it again.
    void Reset();
    bool SetVolume(int32_t hundredthsOfDecibel);
    // tagAndChannels: the wave format's first word (tag low, channels high).
    // The buffer is made again when tag, channels, rate or (decoded) bits differ.
    bool SetFormat(uint32_t tagAndChannels, uint32_t rate, uint16_t bits);
    // Reset, then the buffer released.
    void Release();

    bool HasBuffer() const;
    bool IsPlaying() const;
    uint32_t WritePosition() const;
    uint32_t WrapPosition() const;
    uint32_t SegmentSize() const;
    uint16_t FormatTag() const;
    AudioBufferFormat BufferFormat() const;
    int32_t Volume() const;

private:
    std::unique_ptr<AudioBuffer> CreateBuffer();
    void ResetLocked();
    AudioSegmentLayout Layout() const { return {m_segmentSize, m_segmentCount}; }

    AudioDevice& m_device;
    mutable std::mutex m_lock;
    AudioSegmentWriter m_writer;
    int32_t m_volume = kVolumeFull;
    uint16_t m_tag;
    uint16_t m_channels;
    uint32_t m_rate;
    uint16_t m_bits;
    AutoResetEvent m_event;  // the position notifications; nothing waits on it
    std::unique_ptr<AudioBuffer> m_buffer;
    uint32_t m_segmentSize = DSB8_NOTIFY_SIZE;
    uint32_t m_segmentCount = kAudioSegmentCount;
};

}  // namespace qlx
