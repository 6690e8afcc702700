// The main thread's buffered loop: pacing audio and video from the rings, the
// audio-clock correction, dropping late frames, and the seamless switch.

#include <algorithm>
#include <deque>

#include "engine/player/PaxLock.h"
#include "engine/player/PlayCtrl.h"
#include "engine/player/PlayPacing.h"
#include "formats/core/MediaDecoderInstance.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

// At normal speed, when the next file's first frames are among this many
// records after the one at hand, the output decodes them ahead while the last
// ones wait, so that the next file's first frames, slow to decode (its first key
// frame and the large frames after it), are ready when due.
constexpr size_t kVideoAheadFrames = 4;

struct AheadKey {
    int32_t frameIndex = 0;
    int64_t ptsNs = 0;
    const MediaDecoderInstance* decoder = nullptr;

    static AheadKey Of(const MediaVideoFrame& record) { return {record.frameIndex, record.ptsNs, record.decoder}; }
    bool operator==(const AheadKey&) const = default;
};

}  // namespace

struct PlayCtrl::BufferLoop {
    int32_t speed = kNormalSpeed;
    double f = 1.0;
    bool firstAudioDone = false;
    bool audioWaiting = false;
    // The wall clock's zero: elapsed = now - offset.
    int64_t offsetNs = 0;

    MediaVideoFrame video{};  // the video record at hand
    bool haveVideo = false;
    bool videoAhead = false;  // handed to OnVideoAhead
    std::deque<AheadKey> ahead;  // records after it handed to OnVideoAhead, in order
    MediaAudioFrame audio{};  // the audio record pending
    bool haveAudio = false;

    // The video record popped last.
    int32_t lastFrameNo = 0;
    int64_t lastPtsNs = 0;
    MediaDecoderInstance* lastDecoder = nullptr;
    // Where the previous file's video ends on its clock, once a record of the
    // next file is popped: its last popped frame's time plus a frame period.
    int64_t previousEndNs = 0;

    int64_t frameDurationNs = 0;
    int64_t frameMs = 0;
    int32_t frameCount = 0;
    int32_t frameRate = 0;
    // The last pass found no video data.
    bool late = false;
    // Records the next pop drops.
    int64_t skip = 0;
};

int PlayCtrl::ProcessBufferMode() {
    BufferLoop loop;
    loop.speed = m_nSpeed.load();
    loop.f = SpeedFactor(loop.speed);
    loop.offsetNs = m_clock.NowNs();
    MediaDecoderInstance* decoder = m_pDecoder.load();
    if (decoder == nullptr) {
        m_nState.store(PLAY_STATE_STOPPED);
        return 0;
    }
    KV_TRACE("ProcessBufferMode() Start , file index %d .. \n", m_nCurIndex.load());
    OnEvent(PLAY_EVENT_PLAY_START, nullptr);
    loop.lastDecoder = decoder;
    m_bSwitchConsumed.store(0);

    StartReader(loop);
    BeginFile(loop);
    bool dataEnded = false;
    while (!MainThread().IsStopRequested() && IsPlaying()) {
        // The frame at hand, still early, is shown before the end.
        if (m_nReaderReady.load() != READER_RUNNING && !loop.haveVideo) {
            dataEnded = true;
            break;
        }
        if (HandleSeekRequest(loop) || HandleSpeedChange(loop)) {
            continue;
        }
        if (!loop.haveAudio) {
            loop.haveAudio = m_rings.PopAudioIndex(&loop.audio) != nullptr;
        }
        if (!loop.haveVideo) {
            PopVideo(loop, loop.skip);
        }
        if (!loop.haveAudio && !loop.haveVideo) {
            m_clock.Yield();
        }
        if (loop.haveVideo && loop.video.frameIndex == 0 && m_bSwitchConsumed.load() == 0) {
            if (m_pReaderDecoder.load() != m_pDecoder.load()) {
                // The sound runs on without a break, so the picture's clock does
                // too: the next file's first frame is due where the last file
                // ends, or now when it comes later than that.
                const int64_t endNs = loop.offsetNs + ScaledNs(loop.previousEndNs, loop.f);
                SeamlessSwitch(loop);
                TakeFileFigures(loop);
                loop.offsetNs = std::max(endNs, m_clock.NowNs()) - ScaledNs(loop.video.ptsNs, loop.f);
                continue;
            }
            loop.offsetNs = m_clock.NowNs() - ScaledNs(loop.video.ptsNs, loop.f);
        }
        HandleAudio(loop);
        HandleVideo(loop);
    }
    EndBufferMode(loop, dataEnded);
    return 0;
}

MediaVideoFrame* PlayCtrl::PopVideo(BufferLoop& loop, int64_t skip) {
    MediaVideoFrame* record = m_rings.PopVideoIndex(&loop.video, skip, m_VideoFormat.codecId);
    if (record != nullptr) {
        if (record->decoder != loop.lastDecoder) {
            loop.previousEndNs = loop.lastPtsNs + loop.frameDurationNs;
        }
        loop.haveVideo = true;
        // Records passed over went to OnVideoAhead too.
        while (!loop.ahead.empty() && !(loop.ahead.front() == AheadKey::Of(*record))) {
            loop.ahead.pop_front();
        }
        loop.videoAhead = !loop.ahead.empty();
        if (loop.videoAhead) {
            loop.ahead.pop_front();
        }
        loop.lastFrameNo = record->frameIndex;
        loop.lastPtsNs = record->ptsNs;
        loop.lastDecoder = record->decoder;
    }
    return record;
}

void PlayCtrl::StartReader(BufferLoop& loop) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    m_pReaderDecoder.store(decoder);
    m_nReaderReady.store(READER_NOT_READY);
    if (!StartPaced(ReaderThread(), m_readerPaced, true)) {
        DebugPrint("PlayCtrl::ProcessBufferMode - the reader thread could not be started\n");
        m_nReaderReady.store(READER_FINISHED);
    }
    while (m_nReaderReady.load() == READER_NOT_READY) {
        m_clock.SleepMs(10);
    }
    WaitReaderPrimed(*decoder);
    loop.haveAudio = false;
    loop.haveVideo = false;
    loop.ahead.clear();
    DropVideoAhead();
    if (const MediaVideoFormat* format = decoder->GetVideoFormat(); format != nullptr) {
        m_VideoFormat = *format;
        m_nCurrentCodec.store(format->codecId);
    }
    PopVideo(loop, 0);
}

void PlayCtrl::WaitReaderPrimed(const MediaDecoderInstance& decoder) {
    constexpr int64_t kPollMs = 1;
    const bool sound = decoder.GetAudioFormat() != nullptr;
    const int64_t end = m_clock.NowNs() + kReaderPrimeMs * kNsPerMillisecond;
    while (m_nReaderReady.load() == READER_RUNNING && m_clock.NowNs() < end) {
        if (m_rings.GetVideoCount() > 0 && (!sound || m_rings.GetAudioCount() > 0)) {
            return;
        }
        m_clock.SleepMs(kPollMs);
    }
}

void PlayCtrl::BeginFile(BufferLoop& loop) {
    TakeFileFigures(loop);
    if (loop.haveVideo) {
        // A file's first frame (or a seek's) is shown at once and made due now.
        if (loop.video.size > 0) {
            OnVideoFrame(&loop.video);
        }
        loop.offsetNs = m_clock.NowNs() - ScaledNs(loop.video.ptsNs, loop.f);
        loop.haveVideo = false;
    }
}

void PlayCtrl::TakeFileFigures(BufferLoop& loop) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    loop.frameDurationNs = decoder->GetFrameDuration();
    loop.frameMs = loop.frameDurationNs / kNsPerMillisecond;
    loop.frameCount = decoder->GetFrameCount();
    loop.frameRate = decoder->GetFrameRate();
    loop.late = false;
    if (const MediaVideoFormat* format = decoder->GetVideoFormat(); format != nullptr) {
        m_VideoFormat = *format;
        m_nCurrentCodec.store(format->codecId);
    }
    loop.skip = 0;
}

bool PlayCtrl::HandleSeekRequest(BufferLoop& loop) {
    uint64_t request = m_seek.load(std::memory_order_acquire);
    if ((request & kSeekPending) == 0) {
        return false;
    }
    int32_t target = static_cast<int32_t>(static_cast<uint32_t>(request));
    KV_TRACE("PlayCtrl::ProcessBufferMode() Seek to %d \n", target);
    StopThread(ReaderThread());
    {
        const PaxLock lock(m_decoderLock);
        target = m_pDecoder.load()->SeekVideo(target);
    }
    OnEvent(PLAY_EVENT_POSITION, &target);
    // A newer request stays pending for the next pass.
    m_seek.compare_exchange_strong(request, 0, std::memory_order_acq_rel);
    StartReader(loop);
    BeginFile(loop);
    return true;
}

bool PlayCtrl::HandleSpeedChange(BufferLoop& loop) {
    if (m_bSpeedChanged.exchange(0) == 0) {
        return false;
    }
    loop.speed = m_nSpeed.load();
    loop.f = SpeedFactor(loop.speed);
    if (!loop.haveVideo) {
        PopVideo(loop, loop.skip);
    }
    int32_t target = loop.lastFrameNo;
    if (loop.haveVideo) {
        loop.offsetNs = m_clock.NowNs() - ScaledNs(loop.video.ptsNs, loop.f);
        target = loop.video.frameIndex;
    } else {
        loop.offsetNs = m_clock.NowNs() - ScaledNs(loop.lastPtsNs, loop.f);
    }
    int32_t speed = loop.speed;
    OnEvent(PLAY_EVENT_SPEED, &speed);
    if (loop.speed != kNormalSpeed) {
        return false;
    }
    // Back at normal speed the sound must line up again: read afresh from here.
    StopThread(ReaderThread());
    {
        const PaxLock lock(m_decoderLock);
        m_pDecoder.load()->SeekVideo(target);
    }
    StartReader(loop);
    BeginFile(loop);
    return true;
}

void PlayCtrl::HandleAudio(BufferLoop& loop) {
    if (!loop.haveAudio) {
        return;
    }
    MediaDecoderInstance* decoder = loop.audio.decoder;
    if (decoder != m_pDecoder.load() && decoder != m_pReaderDecoder.load()) {
        // Left over from a file that is closed: it would hold back every later record.
        loop.haveAudio = false;
        return;
    }
    if (decoder != loop.lastDecoder) {
        if (!loop.firstAudioDone) {
            HandleNextFileAudio(loop);
        }
        return;  // the next file's records wait until it is current
    }
    const int64_t elapsed = m_clock.NowNs() - loop.offsetNs;
    const int64_t due = DueNs(loop.audio.ptsNs, loop.f, elapsed);
    const int64_t audioDelay = AudioDelayMs(due, loop.f);
    if (AudioTooEarly(due, loop.f)) {
        return;
    }
    const double elapsedScaled = static_cast<double>(elapsed) * loop.f;
    const double ptsScaled = static_cast<double>(loop.audio.ptsNs) * loop.f;
    int result = -1;
    if (!loop.audioWaiting || elapsedScaled >= ptsScaled) {
        if (loop.speed != kNormalSpeed) {
            loop.audio.data = nullptr;  // taken without sound
        }
        uint32_t latency = 0;
        result = OnAudioFrame(&loop.audio, &latency);
        if (result == 0) {
            if (loop.speed == kNormalSpeed) {
                const int64_t drift = AudioDriftMs(latency, audioDelay);
                loop.offsetNs += drift * kNsPerMillisecond;
                if (DriftNeedsReseek(drift)) {
                    RequestSeek(loop.lastFrameNo);
                    KV_TRACE("Audio drift ~~~~~~~~ %lld , latency %u , a_delay %lld , sync a/v \n",
                             static_cast<long long>(drift), latency, static_cast<long long>(audioDelay));
                }
            }
            loop.haveAudio = false;
            loop.audioWaiting = false;
            return;
        }
        if (result != -1) {
            return;  // offered again
        }
    }
    if (ptsScaled < elapsedScaled) {
        loop.haveAudio = false;  // late: dropped
    }
    loop.audioWaiting = true;
}

void PlayCtrl::HandleNextFileAudio(BufferLoop& loop) {
    // At most one record of the next file goes out before the switch, so that
    // its sound follows the current file's without a gap.
    if (loop.speed != kNormalSpeed) {
        loop.audio.data = nullptr;
    }
    uint32_t latency = 0;
    if (OnAudioFrame(&loop.audio, &latency) != 0) {
        return;
    }
    const int64_t left = (loop.frameCount - loop.lastFrameNo) * loop.frameDurationNs / kNsPerMillisecond;
    if (static_cast<int64_t>(latency) > left - kFirstAudioLeadMs) {
        KV_TRACE("MyAudio first audio ok, latency %u ,video time left %lld , tf %d , vf %d \n", latency,
                 static_cast<long long>(left), loop.frameCount, loop.lastFrameNo);
    } else {
        KV_TRACE("MyAudio first audio wait, latency %u ,video time left %lld , tf %d , vf %d \n", latency,
                 static_cast<long long>(left), loop.frameCount, loop.lastFrameNo);
    }
    // The output has taken it: handing it over again after the switch would
    // play that second twice.
    loop.haveAudio = false;
    loop.firstAudioDone = true;
}

void PlayCtrl::HandleVideo(BufferLoop& loop) {
    if (!loop.haveVideo) {
        KV_TRACE("PlayCtrl::ProcessBufferMode - @@@@@@@@@@@@@ No Video DATA @@@@@@@@@@@@@ \n");
        m_clock.SleepMs(static_cast<int64_t>(static_cast<double>(loop.frameMs) * loop.f));
        loop.late = true;
        return;
    }
    if (loop.speed == kNormalSpeed) {
        DecodeAhead(loop);
    }
    if (!loop.videoAhead && loop.video.size > 0) {
        // Decoded now, before its wait, so that it is shown when due.
        OnVideoAhead(loop.video, true);
    }
    loop.videoAhead = true;
    const int64_t due = DueNs(loop.video.ptsNs, loop.f, m_clock.NowNs() - loop.offsetNs);
    if (due >= 0) {
        loop.skip = 0;
        loop.late = false;
        if (const FrameWait wait = EarlyFrameWait(due, ScaledNs(loop.frameDurationNs, loop.f)); wait.sleepMs > 0) {
            m_clock.SleepMs(wait.sleepMs);
            if (!wait.showAfter) {
                return;  // still early: the next pass looks again
            }
        }
    } else {
        loop.skip = LateSkip(due, loop.frameDurationNs, loop.f);
        if (StallNeedsReseek(loop.late, loop.video.frameIndex, loop.skip, loop.frameRate, loop.f)) {
            RequestSeek(loop.lastFrameNo);
            KV_TRACE("PlayCtrl::ProcessBufferMode - drop == %lld after No Video Sync \n",
                     static_cast<long long>(loop.skip));
        }
        if (m_VideoFormat.codecId != MEDIA_VIDEO_H264) {
            loop.skip = std::min<int64_t>(loop.skip, MjpegSkipLimit(loop.f));
        }
        loop.late = false;
    }
    // A record without data (the reader could not hold the frame) is passed over.
    if (loop.video.size == 0 || OnVideoFrame(&loop.video) == 0) {
        loop.haveVideo = false;
    }
}

bool PlayCtrl::NextFileNear(const BufferLoop& loop) {
    MediaVideoFrame next{};
    for (int32_t n = 0; n < static_cast<int32_t>(kVideoAheadFrames); ++n) {
        if (m_rings.PeekVideoIndex(n, &next) == nullptr) {
            return false;
        }
        if (next.decoder != loop.video.decoder) {
            return true;
        }
    }
    return false;
}

void PlayCtrl::DecodeAhead(BufferLoop& loop) {
    if (!NextFileNear(loop)) {
        return;
    }
    // In decoding order: the frame at hand first.
    if (!loop.videoAhead && loop.video.size > 0) {
        OnVideoAhead(loop.video, false);
    }
    loop.videoAhead = true;
    MediaVideoFrame next{};
    while (loop.ahead.size() < kVideoAheadFrames &&
           DueNs(loop.video.ptsNs, loop.f, m_clock.NowNs() - loop.offsetNs) > 0 &&
           m_rings.PeekVideoIndex(static_cast<int32_t>(loop.ahead.size()), &next) != nullptr) {
        if (next.size > 0) {
            OnVideoAhead(next, false);
        }
        loop.ahead.push_back(AheadKey::Of(next));
    }
}

void PlayCtrl::SeamlessSwitch(BufferLoop& loop) {
    OnEvent(PLAY_EVENT_SWITCH, nullptr);
    m_pDecoder.load()->Close();
    OnEvent(PLAY_EVENT_FILE_CLOSED, nullptr);
    const int32_t spare = m_nCurSlot.load() == 0 ? 1 : 0;
    m_nCurIndex.store(m_nSlotIndex[spare].load());
    {
        const PaxLock lock(m_decoderLock);
        MediaDecoderInstance* decoder = m_pReaderDecoder.load();
        m_pDecoder.store(decoder);
        m_nCurSlot.store(spare);
        int32_t frames = decoder->GetFrameCount();
        OnEvent(PLAY_EVENT_DECODER_READY, decoder);
        OnEvent(PLAY_EVENT_LENGTH, &frames);
        int32_t index = m_nCurIndex.load();
        OnEvent(PLAY_EVENT_FILE_INDEX, &index);
    }
    m_bSwitchConsumed.store(1);
    loop.firstAudioDone = false;
}

void PlayCtrl::EndBufferMode(BufferLoop& loop, bool dataEnded) {
    const int32_t state = m_nState.load();
    if (!dataEnded && state == PLAY_STATE_PAUSED) {
        // A later Play resumes at the frame popped last.
        StopThread(ReaderThread());
        const PaxLock lock(m_decoderLock);
        m_pDecoder.load()->SeekVideo(loop.lastFrameNo);
    }
    // A reader that finished ends by itself: wait for it too, so that no thread
    // outlives the loop.
    if (ReaderThread().IsAlive()) {
        StopThread(ReaderThread());
    }
    m_nReaderReady.store(READER_NOT_READY);
    switch (m_nState.load()) {
    case PLAY_STATE_PLAYING:
        m_nState.store(PLAY_STATE_STOPPED);
        OnEvent(PLAY_EVENT_END, nullptr);
        RestAtStart();
        KV_TRACE("PlayCtrl::ProcessBufferMode END \n");
        break;
    case PLAY_STATE_PAUSED:
        OnEvent(PLAY_EVENT_PAUSED, nullptr);
        KV_TRACE("PlayCtrl::ProcessBufferMode PAUSE \n");
        break;
    case PLAY_STATE_STOPPED:
        OnEvent(PLAY_EVENT_STOPPED, nullptr);
        RestAtStart();
        KV_TRACE("PlayCtrl::ProcessBufferMode STOP \n");
        break;
    default:
        break;
    }
}

}  // namespace qlx
