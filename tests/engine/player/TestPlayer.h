#pragma once
// A concrete player for the core's tests (clip ids must equal list indexes): it records every frame and event it
// is handed with the clock time, the thread and the frame's identity, checks
// each frame's data against its pattern, and feeds the audio to a
// TestAudioOutput whose clock it returns. Like the engine's media player it
// resets the audio output on pause, stop, end, a position event and a speed
// other than normal.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ScriptedDecoder.h"
#include "TestAudioOutput.h"
#include "engine/player/PlayCtrl.h"
#include "formats/core/PaxThread.h"
#include "platform/ClockSource.h"

namespace qlx::test {

struct PlayRecord {
    // Ahead: a frame handed ahead of its due time; AheadDropped: those frames
    // will not come.
    enum Kind { Video, Audio, Event, Ahead, AheadDropped };
    Kind kind = Event;
    int64_t clockNs = 0;
    int32_t code = 0;    // events
    int32_t value = 0;   // events with a 32-bit value
    const void* pointer = nullptr;  // PLAY_EVENT_DECODER_READY: the decoder
    int32_t frame = 0;   // video frame index
    int64_t ptsNs = 0;
    int32_t listIndex = 0;
    const MediaDecoderInstance* decoder = nullptr;
    uint32_t size = 0;
    bool intact = true;  // the data holds its frame's pattern
    bool silent = false; // audio handed over without data
    bool here = false;   // Ahead: to be decoded on the calling thread
    std::thread::id thread;
};

class TestPlayer final : public PlayCtrl {
public:
    using RenderDelay = std::function<int64_t(const MediaVideoFrame&)>;
    using LatencyShift = std::function<int64_t(const MediaAudioFrame&)>;

    using FrameSink = std::function<void(const MediaVideoFrame&)>;

    // Plays through two scripted decoders of the library.
    TestPlayer(ClockSource& clock, ClipLibrary& library)
        : TestPlayer(clock, std::make_unique<ScriptedDecoder>(library, clock),
                     std::make_unique<ScriptedDecoder>(library, clock)) {}
    TestPlayer(ClockSource& clock, std::unique_ptr<MediaDecoderInstance> decoder0,
               std::unique_ptr<MediaDecoderInstance> decoder1)
        : PlayCtrl(clock), m_decoder0(std::move(decoder0)), m_decoder1(std::move(decoder1)), m_audio(clock) {
        SetDecoders(m_decoder0.get(), m_decoder1.get());
    }
    ~TestPlayer() override { Close(); }

    const MediaDecoderInstance* Decoder(int slot) const { return slot == 0 ? m_decoder0.get() : m_decoder1.get(); }

    // Sees every video frame handed over, on the thread that hands it.
    void SetFrameSink(FrameSink sink) {
        const std::lock_guard lock(m_lock);
        m_frameSink = std::move(sink);
    }
    TestAudioOutput& AudioOutput() { return m_audio; }

    // Clock milliseconds OnVideoFrame takes for a frame (a slow output).
    void SetRenderDelay(RenderDelay delay) {
        const std::lock_guard lock(m_lock);
        m_renderDelay = std::move(delay);
    }
    // Milliseconds added to the audio clock reported for a record.
    void SetLatencyShift(LatencyShift shift) {
        const std::lock_guard lock(m_lock);
        m_latencyShift = std::move(shift);
    }
    // The next time the event is raised, its thread waits there until Release.
    void HoldAt(int32_t code) {
        const std::lock_guard lock(m_lock);
        m_holdCode = code;
        m_held = false;
    }
    bool WaitHeld(int timeoutMs = 60000) {
        return WaitFor([this](const std::vector<PlayRecord>&) { return m_held; }, timeoutMs);
    }
    void Release() {
        {
            const std::lock_guard lock(m_lock);
            m_holdCode = 0;
        }
        m_changed.notify_all();
    }

    std::vector<PlayRecord> Records() {
        const std::lock_guard lock(m_lock);
        return m_records;
    }
    void ClearRecords() {
        const std::lock_guard lock(m_lock);
        m_records.clear();
    }

    // Waits (in real time, never holding the clock) until the records satisfy done.
    bool WaitFor(const std::function<bool(const std::vector<PlayRecord>&)>& done, int timeoutMs = 60000) {
        const OutsideWait outside(Clock());
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_records); });
    }
    bool WaitForEvent(int32_t code, int count = 1, int timeoutMs = 60000) {
        return WaitFor([&](const std::vector<PlayRecord>& records) { return CountEvents(records, code) >= count; },
                       timeoutMs);
    }

    static int CountEvents(const std::vector<PlayRecord>& records, int32_t code) {
        int count = 0;
        for (const PlayRecord& record : records) {
            count += record.kind == PlayRecord::Event && record.code == code ? 1 : 0;
        }
        return count;
    }

    bool AnyThreadAlive() {
        return static_cast<PaxThread<PlayCtrl>&>(*this).IsAlive() || static_cast<PaxThread<int>&>(*this).IsAlive() ||
               static_cast<PaxThread<char>&>(*this).IsAlive();
    }

protected:
    int OnVideoFrame(MediaVideoFrame* frame) override {
        RenderDelay delay;
        FrameSink sink;
        {
            const std::lock_guard lock(m_lock);
            delay = m_renderDelay;
            sink = m_frameSink;
        }
        if (delay) {
            Clock().SleepMs(delay(*frame));
        }
        if (sink) {
            sink(*frame);
        }
        PlayRecord record = Base(PlayRecord::Video);
        record.frame = frame->frameIndex;
        record.ptsNs = frame->ptsNs;
        record.listIndex = frame->listIndex;
        record.decoder = frame->decoder;
        record.size = frame->size;
        // Ring frames carry their list index; the test scripts give each clip its
        // list index as id. Frames shown outside play (no decoder) are not checked.
        record.intact = frame->decoder == nullptr ||
                        HasPattern(frame->data, frame->size, frame->listIndex, frame->frameIndex);
        Add(record);
        return 0;
    }

    void OnVideoAhead(const MediaVideoFrame& frame, bool here) override {
        PlayRecord record = Base(PlayRecord::Ahead);
        record.frame = frame.frameIndex;
        record.ptsNs = frame.ptsNs;
        record.listIndex = frame.listIndex;
        record.decoder = frame.decoder;
        record.size = frame.size;
        record.intact = HasPattern(frame.data, frame.size, frame.listIndex, frame.frameIndex);
        record.here = here;
        Add(record);
    }

    void DropVideoAhead() override { Add(Base(PlayRecord::AheadDropped)); }

    int OnAudioFrame(MediaAudioFrame* frame, uint32_t* latencyMs) override {
        PlayRecord record = Base(PlayRecord::Audio);
        record.ptsNs = frame->ptsNs;
        record.listIndex = frame->listIndex;
        record.decoder = frame->decoder;
        record.size = frame->size;
        record.silent = frame->data == nullptr;
        int result = 0;
        if (!record.silent) {
            uint32_t clockMs = 0;
            result = m_audio.Process(frame->listIndex, frame->ptsNs, clockMs);
            LatencyShift shift;
            {
                const std::lock_guard lock(m_lock);
                shift = m_latencyShift;
            }
            const int64_t shifted = static_cast<int64_t>(clockMs) + (shift ? shift(*frame) : 0);
            *latencyMs = static_cast<uint32_t>(shifted < 0 ? 0 : shifted);
        }
        Add(record);
        return result;
    }

    int OnEvent(int32_t code, void* data) override {
        PlayRecord record = Base(PlayRecord::Event);
        record.code = code;
        switch (code) {
        case PLAY_EVENT_DECODER_READY:
            record.pointer = data;
            break;
        case PLAY_EVENT_POSITION:
        case PLAY_EVENT_LENGTH:
        case PLAY_EVENT_FILE_INDEX:
        case PLAY_EVENT_SPEED:
            record.value = *static_cast<const int32_t*>(data);
            break;
        default:
            break;
        }
        // Every position event resets the sound, also one that repeats the frame
        // shown last: the loop's re-seeks to the current frame rely on it.
        const bool reset = code == PLAY_EVENT_PAUSED || code == PLAY_EVENT_STOPPED || code == PLAY_EVENT_END ||
                           code == PLAY_EVENT_POSITION || (code == PLAY_EVENT_SPEED && record.value != 4);
        if (reset) {
            m_audio.Reset();
        }
        Add(record);
        std::unique_lock lock(m_lock);
        if (m_holdCode == code) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_holdCode == 0; });
        }
        return 0;
    }

private:
    PlayRecord Base(PlayRecord::Kind kind) {
        PlayRecord record;
        record.kind = kind;
        record.clockNs = Clock().NowNs();
        record.thread = std::this_thread::get_id();
        return record;
    }
    void Add(const PlayRecord& record) {
        {
            const std::lock_guard lock(m_lock);
            m_records.push_back(record);
        }
        m_changed.notify_all();
    }

    std::unique_ptr<MediaDecoderInstance> m_decoder0;
    std::unique_ptr<MediaDecoderInstance> m_decoder1;
    TestAudioOutput m_audio;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<PlayRecord> m_records;
    RenderDelay m_renderDelay;
    FrameSink m_frameSink;
    LatencyShift m_latencyShift;
    int32_t m_holdCode = 0;
    bool m_held = false;
};

}  // namespace qlx::test
