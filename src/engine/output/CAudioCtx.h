#pragma once
// The per-channel sound output the engine owner keeps beside each video
// output. Nothing feeds it (the player plays through MyAudio), so it makes no
// sound device of its own: it gets one only when a device is handed to it.
// Its segment writing is MyAudio's with the start format fixed, stopping at
// any speed but normal, and muted while the speed is not normal.

#include <cstdint>
#include <memory>

#include "engine/output/AudioBuffer.h"
#include "engine/output/AudioSegmentWriter.h"
#include "engine/player/FrameDescriptor.h"
#include "platform/Event.h"

namespace qlx {

class CAudioCtx {
public:
    // device: where OpenDevice makes the buffer (not owned), null for none.
    explicit CAudioCtx(AudioDevice* device = nullptr) : m_device(device) {}
    ~CAudioCtx();
    CAudioCtx(const CAudioCtx&) = delete;
    CAudioCtx& operator=(const CAudioCtx&) = delete;

    // Makes the buffer of the start format when there is a device and no
    // buffer yet; false without one.
    bool OpenDevice();
    int Process(const _frame_t& frame, uint32_t* clockMs);
    void Reset();
    void SetVolume(int32_t hundredthsOfDecibel) { m_volume = hundredthsOfDecibel; }
    bool HasBuffer() const { return m_buffer != nullptr; }
    bool IsPlaying() const { return m_writer.IsPlaying(); }

private:
    AudioDevice* m_device;
    int32_t m_volume = kVolumeFull;
    AudioSegmentWriter m_writer;
    AutoResetEvent m_event;
    std::unique_ptr<AudioBuffer> m_buffer;
};

}  // namespace qlx
