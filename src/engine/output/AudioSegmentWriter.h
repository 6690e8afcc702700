#pragma once
// The writer side of a secondary buffer of N one-second segments of S bytes:
// each audio frame becomes the next segment, written at the write position,
// which wraps to 0 when the next segment would not fit (the wrap position then
// keeps where it wrapped). Before each frame the play cursor gives the audio
// clock, the milliseconds of sound queued ahead of it; a cursor that overtook
// the writer, or a writer more than half the buffer ahead, restarts playback
// from segment 0 with the frame being written.

#include <cstdint>

#include "engine/output/AudioBuffer.h"
#include "engine/player/FrameDescriptor.h"

namespace qlx {

struct AudioSegmentLayout {
    uint32_t segmentBytes = 0;  // S: one second of PCM
    uint32_t segmentCount = 0;  // N
    uint32_t Total() const { return segmentBytes * segmentCount; }
};

// What the frames decode from: the wave format tag, and the PCM they become.
struct AudioSegmentSource {
    uint16_t tag = 0;
    uint16_t bits = 16;
    uint32_t rate = 0;
};

// The clock check of a playing buffer with write position W, play cursor P and
// wrap position.
struct AudioQueueState {
    bool restart = false;
    bool overtaken = false;  // the restart's reason: the cursor passed the writer
    bool clearWrap = false;
    uint32_t clockMs = 0;
};
AudioQueueState MeasureQueued(uint32_t write, uint32_t play, uint32_t wrap, const AudioSegmentLayout& layout);

// Decodes the frame into one segment: PCM frames of exactly one segment are
// copied, IMA ADPCM frames decoded (never more than the segment), others give
// nothing. Returns the bytes produced.
uint32_t FillSegment(std::span<uint8_t> segment, const _frame_t& frame, const AudioSegmentSource& source);

class AudioSegmentWriter {
public:
    enum class WriteResult { Written, Skipped, Failed };

    // Steps before the write: rewinds a stopped buffer, or measures a playing
    // one (restarting it when the cursor is lost). 0, or -1 when the buffer fails.
    int Measure(AudioBuffer& buffer, const AudioSegmentLayout& layout, uint32_t* clockMs);
    // Writes the frame's segment. A frame without sound data writes a segment
    // of silence and is Skipped; a segment that does not decode whole plays as
    // silence.
    WriteResult WriteSegment(AudioBuffer& buffer, const AudioSegmentLayout& layout, const _frame_t& frame,
                             const AudioSegmentSource& source);
    // Starts a stopped buffer from 0 (with the volume when given): 0 or -1.
    int Start(AudioBuffer& buffer, const int32_t* volume);
    // Positions 0, not playing.
    void Reset();

    bool IsPlaying() const { return m_playing; }
    uint32_t WritePosition() const { return m_write; }
    uint32_t WrapPosition() const { return m_wrap; }

private:
    void Advance(const AudioSegmentLayout& layout);
    void StopAndRewind(AudioBuffer& buffer);
    void WriteSilence(AudioBuffer& buffer, const AudioSegmentLayout& layout);

    uint32_t m_write = 0;
    uint32_t m_wrap = 0;
    bool m_playing = false;
};

}  // namespace qlx
