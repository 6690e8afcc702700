// The reader thread: reads frames from the reader's decoder straight into the
// data rings and announces each by a record in an index ring, about one second
// ahead at the current speed, and goes on into the next file of the list once
// the prefetch thread has opened it in the spare decoder.

#include <algorithm>
#include <array>

#include "engine/player/PaxLock.h"
#include "engine/player/PlayCtrl.h"
#include "engine/player/PlayPacing.h"
#include "formats/core/MediaDecoderInstance.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

// Works in passes: each reads at most one audio and one video record into the data rings, then
// offers them to the index rings. A record that is not taken stays pending in ReaderLoop and
// blocks further reads of its kind. The pushes and the measured read rate set how many frames the
// next video read asks the decoder to skip. After taking the spare decoder at the end of a file,
// the thread holds the next prefetch back until the main thread has consumed the switch.
constexpr size_t kRateHistory = 20;
constexpr int64_t kRateWindowMs = 1000;
constexpr int64_t kPollMs = 1;
constexpr int64_t kSwitchPollMs = 10;

}  // namespace

// Lives on the reader thread's stack and is handed by reference from step to step, so its fields
// need no lock.
struct PlayCtrl::ReaderLoop {
    MediaDecoderInstance* decoder = nullptr;
    int32_t recordIndex = 0;  // the list index written into every record
    int32_t speed = kNormalSpeed;
    bool waitingForSwitch = false;

    // The last file's picture and rate, to tell when the pacing must start over.
    int32_t lastRate = -1;
    int32_t lastWidth = -1;
    int32_t lastHeight = -1;
    int32_t frameRate = 0;
    int32_t rateTarget = 0;

    std::array<int32_t, kRateHistory> history{};
    size_t historyNext = 0;
    int64_t measureStartNs = 0;
    int32_t measureStartFrame = -1;
    bool firstMeasurement = true;
    int32_t lastFrameNo = 0;

    // 0 also means not yet chosen: ReadCurrentFile fills it in after the first rate measurement at
    // a speed.
    int32_t extraSkip = 0;
    int32_t skipEach = 0;
    int32_t everyN = 0;
    int32_t countdown = 0;
    // Frames the next video read should skip; PushPending clears it in each pass and the rest of
    // the pass builds it up again.
    int64_t skip = 0;
    int32_t dropped = 0;

    bool videoEnded = false;
    bool audioEnded = false;
    MediaVideoFrame video{};
    bool videoPending = false;
    MediaAudioFrame audio{};
    bool audioPending = false;
};

int PlayCtrl::ReaderRun() {
    ReaderLoop loop;
    loop.recordIndex = m_nCurIndex.load();
    loop.speed = m_nSpeed.load();
    loop.decoder = m_pReaderDecoder.load();
    if (loop.decoder == nullptr) {
        m_nReaderReady.store(READER_FINISHED);
        return 0;
    }
    m_rings.FlushRings();
    if (m_nOpenKind.load() == PLAY_OPEN_LIST) {
        RequestPrefetch(false);
    }
    loop.measureStartNs = m_clock.NowNs();
    for (;;) {
        BeginReaderFile(loop);
        const bool ended = ReadCurrentFile(loop);
        // After a normal end nothing is pending, because an end is seen only by a read and a
        // pending record blocks reads. This drops what a stop request left behind.
        loop.videoPending = false;
        loop.audioPending = false;
        // The prefetch state is still IDLE here, since the prefetch waits for the switch. Without
        // this wait MoveToNextFile would take IDLE for a missing file and skip an entry.
        if (loop.waitingForSwitch) {
            // The next file was read to its end before the main thread reached it.
            while (m_bSwitchConsumed.load() == 0 && !ReaderThread().IsStopRequested()) {
                m_clock.SleepMs(kSwitchPollMs);
            }
            if (m_bSwitchConsumed.exchange(0) != 0) {
                RequestPrefetch(true);
            }
            loop.waitingForSwitch = false;
        }
        if (!ended || m_nOpenKind.load() != PLAY_OPEN_LIST || !MoveToNextFile(loop)) {
            break;
        }
    }
    FinishReader();
    return 0;
}

void PlayCtrl::BeginReaderFile(ReaderLoop& loop) {
    const MediaVideoFormat* format = loop.decoder->GetVideoFormat();
    const int32_t width = format != nullptr ? format->width : 0;
    const int32_t height = format != nullptr ? format->height : 0;
    loop.frameRate = loop.decoder->GetFrameRate();
    // A file with the same rate and size keeps the measured history. Otherwise the history is
    // filled with the nominal rate, so that the average does not start from zeros.
    if (loop.frameRate != loop.lastRate || width != loop.lastWidth || height != loop.lastHeight) {
        loop.rateTarget = RateTarget(loop.frameRate, SpeedFactor(loop.speed));
        loop.history.fill(loop.frameRate);
        loop.extraSkip = 0;
        loop.lastRate = loop.frameRate;
        loop.lastWidth = width;
        loop.lastHeight = height;
    }
    loop.videoEnded = false;
    loop.audioEnded = false;
    loop.skip = 0;
}

bool PlayCtrl::ReadCurrentFile(ReaderLoop& loop) {
    while (!ReaderThread().IsStopRequested()) {
        if (loop.videoEnded && loop.audioEnded) {
            return true;
        }
        if (const int32_t speed = m_nSpeed.load(); speed != loop.speed) {
            loop.speed = speed;
            // Slow speeds count as normal here: 30 frames per second at index 0 gives a target of
            // 30, not 30 / 5 = 6.
            loop.rateTarget = RateTargetForSpeed(loop.frameRate, speed);
            loop.measureStartNs = m_clock.NowNs();
            loop.firstMeasurement = true;
            loop.extraSkip = 0;
        }
        bool busy = ReadAudio(loop);
        busy = ReadVideo(loop) || busy;
        busy = PushPending(loop) || busy;
        m_nReaderReady.store(READER_RUNNING);
        if (m_bSwitchConsumed.load() != 0) {
            if (m_nOpenKind.load() == PLAY_OPEN_LIST) {
                RequestPrefetch(true);
            }
            m_bSwitchConsumed.store(0);
            loop.waitingForSwitch = false;
        }
        loop.skip += loop.skipEach;
        // With more than the target queued, the reader does not stop but slows to one pass per
        // nap, and leaves the dropped and extra skips out of the next read.
        if (m_rings.GetVideoCount() > loop.rateTarget) {
            m_clock.SleepMs(kPollMs);
            continue;
        }
        // Fast speeds start to skip only after one full measurement. At slow speeds the value is
        // -1, which ReadVideo treats as no skip unless other skips outweigh it.
        if (!loop.firstMeasurement && loop.extraSkip == 0) {
            loop.extraSkip = ExtraSkip(SpeedFactor(loop.speed));
        }
        loop.skip += loop.dropped;
        loop.skip += loop.extraSkip;
        if (!busy) {
            // Both rings full or out of room: poll, do not spin.
            m_clock.SleepMs(kPollMs);
        }
    }
    return false;
}

// Called when Advance reports that the ring must wrap. False means a stop request came first: the
// ring is not wrapped, and the callers give up the record they have just read.
bool PlayCtrl::WaitToWrap(DataRing& ring) {
    while (!ring.CanWrap()) {
        if (ReaderThread().IsStopRequested()) {
            return false;
        }
        m_clock.SleepMs(kPollMs);
    }
    ring.Wrap();
    return true;
}

bool PlayCtrl::ReadAudio(ReaderLoop& loop) {
    DataRing& ring = m_rings.AudioData();
    if (loop.audioPending || loop.audioEnded || !ring.HasRoom()) {
        return false;
    }
    MediaAudioFrame record{};
    record.data = ring.WritePointer();
    record.capacity = static_cast<uint32_t>(ring.Margin());
    MediaAudioFrame* read = nullptr;
    {
        // The lock covers the decoder call alone, so the naps in WaitToWrap do not hold it.
        const PaxLock lock(m_decoderLock);
        read = loop.decoder->ReadAudioFrameInto(&record);
    }
    if (read == nullptr) {
        loop.audioEnded = true;
        return true;
    }
    // Added in 64 bits, because two 32-bit sizes could wrap to a small sum and pass the check
    // below.
    const uint64_t used = uint64_t{record.size} + record.userSize;
    if (record.data != ring.WritePointer() || used > ring.Margin()) {
        DebugPrint("PlayCtrl::ReaderRun - audio frame of %u bytes does not lie in the ring, skipped\n", record.size);
        // The write position has not moved, so the next read reuses this space. True counts as
        // work done and spares the pass its nap.
        return true;
    }
    if (ring.Advance(static_cast<size_t>(used)) && !WaitToWrap(ring)) {
        return true;
    }
    record.listIndex = loop.recordIndex;
    record.decoder = loop.decoder;
    loop.audio = record;
    loop.audioPending = true;
    return true;
}

bool PlayCtrl::ReadVideo(ReaderLoop& loop) {
    DataRing& ring = m_rings.VideoData();
    if (loop.videoPending || loop.videoEnded || !ring.HasRoom()) {
        return false;
    }
    const MediaVideoFormat* format = loop.decoder->GetVideoFormat();
    // H.264 frames depend on the ones before: they are never skipped in the decoder.
    const bool h264 = m_nCurrentCodec.load() == MEDIA_VIDEO_H264 ||
                      (format != nullptr && format->codecId == MEDIA_VIDEO_H264);
    const int readSkip = h264 || loop.skip <= 0 ? 0 : static_cast<int>(std::min<int64_t>(loop.skip, kVideoIndexRecords));
    MediaVideoFrame record{};
    record.data = ring.WritePointer();
    record.capacity = static_cast<uint32_t>(ring.Margin());
    MediaVideoFrame* read = nullptr;
    {
        const PaxLock lock(m_decoderLock);
        read = loop.decoder->ReadVideoFrameInto(&record, readSkip);
    }
    if (read == nullptr) {
        loop.videoEnded = true;
        return true;
    }
    // Taken before the checks below, so a frame that cannot be held still counts towards the read
    // rate.
    loop.lastFrameNo = record.frameIndex;
    if (loop.measureStartFrame < 0) {
        loop.measureStartFrame = loop.lastFrameNo;
    }
    if (record.data != ring.WritePointer() || record.size > ring.Margin() ||
        (record.size == 0 && record.frameIndex != 0)) {
        // Larger than the ring's room (the decoder left it empty) or not in the
        // ring; a file's first frame is kept, empty, to mark where the file starts.
        DebugPrint("PlayCtrl::ReaderRun - video frame %d (%u bytes) cannot be held, skipped\n", record.frameIndex,
                   record.size);
        return true;
    }
    if (ring.Advance(record.size) && !WaitToWrap(ring)) {
        return true;
    }
    record.listIndex = loop.recordIndex;
    record.decoder = loop.decoder;
    loop.video = record;
    loop.videoPending = true;
    return true;
}

bool PlayCtrl::PushPending(ReaderLoop& loop) {
    bool pushed = false;
    // The read before this call has already used the old value.
    loop.skip = 0;
    if (loop.audioPending && m_rings.PushAudioIndex(loop.audio, loop.speed) == kPushTaken) {
        loop.audioPending = false;
        pushed = true;
    }
    MeasureReadRate(loop);
    loop.dropped = 0;
    if (loop.videoPending && m_rings.PushVideoIndex(loop.video, loop.speed, &loop.dropped) == kPushTaken) {
        if (loop.speed > kNormalSpeed && loop.everyN > 0) {
            // With everyN at 3, the countdown goes 2, 1, 0 over three pushed frames, and the third
            // one asks for a single skip and starts the count again.
            if (--loop.countdown <= 0) {
                loop.skip = 1;
                loop.countdown = loop.everyN;
            }
        } else if (loop.skipEach > 0) {
            loop.skip = loop.skipEach;
        }
        loop.videoPending = false;
        pushed = true;
    }
    return pushed;
}

void PlayCtrl::MeasureReadRate(ReaderLoop& loop) {
    const int64_t now = m_clock.NowNs();
    // Moving the start to now makes the elapsed time 0, so the function returns below and a window
    // covers refilling time only.
    if (!m_rings.IsRefilling()) {
        // No measurement while the ring is full.
        loop.measureStartNs = now;
        loop.measureStartFrame = loop.lastFrameNo;
    }
    const double f = SpeedFactor(loop.speed);
    // Dividing by the factor gives playback time: at factor 0.5, 500 ms on the clock count as 1000
    // ms.
    const auto elapsedMs = static_cast<int64_t>(static_cast<double>(now - loop.measureStartNs) / f /
                                                static_cast<double>(kNsPerMillisecond));
    // Past this check at least one whole second has elapsed, so the division below cannot be by
    // zero.
    if (elapsedMs <= kRateWindowMs) {
        return;
    }
    const int64_t seconds = elapsedMs / kRateWindowMs;
    // Whole seconds are used: 60 frames in 2500 ms give 60 / 2 = 30.
    loop.history[loop.historyNext] = static_cast<int32_t>((loop.lastFrameNo - loop.measureStartFrame) / seconds);
    loop.historyNext = (loop.historyNext + 1) % kRateHistory;
    int64_t sum = 0;
    for (const int32_t rate : loop.history) {
        sum += rate;
    }
    // For example, an average of 29 with 30 frames queued and a target of 30 is corrected to 29 -
    // 10 + 1 = 20. At 30 frames per second that gives everyN = 30 / (30 - 20) = 3.
    const int32_t average = CorrectedReadRate(static_cast<int32_t>(sum / static_cast<int64_t>(kRateHistory)),
                                              m_rings.GetVideoCount(), loop.rateTarget);
    const ReadSkips skips = DecideReadSkips(average, loop.frameRate);
    loop.skipEach = skips.skipEach;
    loop.everyN = skips.everyN;
    loop.measureStartNs = now;
    loop.measureStartFrame = loop.lastFrameNo;
    loop.firstMeasurement = false;
}

// Waits until both index rings are drained; false means that a stop request came while records
// were still queued.
bool PlayCtrl::WaitRingsEmpty() {
    while (m_rings.GetVideoCount() != 0 || m_rings.GetAudioCount() != 0) {
        if (ReaderThread().IsStopRequested()) {
            return false;
        }
        m_clock.SleepMs(kPollMs);
    }
    return true;
}

bool PlayCtrl::MoveToNextFile(ReaderLoop& loop) {
    for (;;) {
        int32_t state = m_nPrefetchState.load();
        while (state == PREFETCH_REQUESTED || state == PREFETCH_WORKING) {
            if (ReaderThread().IsStopRequested()) {
                return false;
            }
            m_clock.SleepMs(kSwitchPollMs);
            state = m_nPrefetchState.load();
        }
        if (state == PREFETCH_READY) {
            m_nPrefetchState.store(PREFETCH_IDLE);
            // Of the two decoder slots, the one that is not current holds the prefetched file.
            const int32_t spare = m_nCurSlot.load() == 0 ? 1 : 0;
            MediaDecoderInstance* next = m_pDecoders[spare];
            if (next == nullptr || next->GetFrameCount() < 1) {
                return false;
            }
            loop.waitingForSwitch = true;
            loop.decoder = next;
            loop.recordIndex = m_nSlotIndex[spare].load();
            m_pReaderDecoder.store(next);
            return true;
        }
        // No next file, or it cannot be played: skip it and try the one after.
        const Segment segment = GetSegment();
        const int32_t current = m_nCurIndex.load();
        // A segment of several files goes round: with files 2 to 5, index 5 is followed by 2. Only
        // a one-file segment ends here, while a plain list ends at its last entry.
        const bool last = segment.on ? segment.first == segment.last : current >= ListSize() - 1;
        // The rings must drain before the index moves on, so that the queued records are played
        // before the events announce the skipped file.
        if (last || ReaderThread().IsStopRequested() || !WaitRingsEmpty()) {
            return false;
        }
        int32_t index = current + 1;
        if (segment.on && current >= segment.last) {
            index = segment.first;
        }
        m_nCurIndex.store(index);
        int32_t noFrames = 0;
        OnEvent(PLAY_EVENT_LENGTH, &noFrames);
        OnEvent(PLAY_EVENT_FILE_INDEX, &index);
        RequestPrefetch(true);
    }
}

void PlayCtrl::FinishReader() {
    // READER_FINISHED promises that all data was handed out, so it is stored last, after this
    // wait. A stop request cuts the wait short.
    WaitRingsEmpty();
    if (m_nPrefetchState.load() != PREFETCH_READY && PrefetchThread().IsAlive()) {
        StopThread(PrefetchThread());
    }
    m_nPrefetchState.store(PREFETCH_IDLE);
    m_nReaderReady.store(READER_FINISHED);
}

}  // namespace qlx
