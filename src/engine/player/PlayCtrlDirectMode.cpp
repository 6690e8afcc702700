// Play mode 1 (direct): the main thread reads and paces the frames itself,
// without the reader thread and the rings' records. Only RMSetPlayMode selects it.

#include <algorithm>

#include "engine/player/PaxLock.h"
#include "engine/player/PlayCtrl.h"
#include "engine/player/PlayPacing.h"
#include "formats/core/MediaDecoderInstance.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr uint8_t kStreamVideo = 1;
constexpr uint8_t kStreamAudio = 2;
constexpr int64_t kDirectPollMs = 10;

}  // namespace

// The state of one direct run. It holds at most one frame per stream, and a frame stays here until
// the output takes it or a seek or file change discards it.
struct PlayCtrl::DirectLoop {
    int32_t speed = kNormalSpeed;
    double f = 1.0;
    // The clock time that belongs to timestamp 0. If a frame's scaled timestamp is 2 s and the
    // clock reads 10 s, the offset becomes 8 s and that frame is due now.
    int64_t offsetNs = 0;
    bool rebase = true;  // the next frame read is due at once
    int64_t frameDurationNs = 0;
    int32_t frameRate = 0;
    int32_t lastFrameNo = 0;
    // Frames the next video read passes over, set when a frame was late and used up by that one
    // read.
    int64_t skip = 0;

    MediaVideoFrame video{};
    bool haveVideo = false;
    bool videoEnded = false;
    MediaAudioFrame audio{};
    bool haveAudio = false;
    bool audioEnded = false;
};

int PlayCtrl::ProcessDirectMode() {
    DirectLoop loop;
    loop.speed = m_nSpeed.load();
    loop.f = SpeedFactor(loop.speed);
    if (m_pDecoder.load() == nullptr) {
        m_nState.store(PLAY_STATE_STOPPED);
        return 0;
    }
    OnEvent(PLAY_EVENT_PLAY_START, nullptr);
    if (m_nOpenKind.load() == PLAY_OPEN_LIST) {
        RequestPrefetch(false);
    }
    BeginDirectFile(loop);
    bool dataEnded = false;
    while (!MainThread().IsStopRequested() && IsPlaying()) {
        if (HandleDirectRequests(loop)) {
            continue;
        }
        ReadDirect(loop);
        PlayDirectAudio(loop);
        PlayDirectVideo(loop);
        // A stream is done when it is masked off or has ended. Audio also counts as done at other
        // speeds, where ReadDirect does not read it; otherwise the run could not end.
        const bool videoDone = (m_nStreamMask & kStreamVideo) == 0 || loop.videoEnded;
        const bool audioDone =
            (m_nStreamMask & kStreamAudio) == 0 || loop.audioEnded || loop.speed != kNormalSpeed;
        // SwitchDirect stands last because it raises events and closes the decoder, so it may run
        // only when both streams are played out.
        if (videoDone && audioDone && !loop.haveVideo && !loop.haveAudio && !SwitchDirect(loop)) {
            dataEnded = true;
            break;
        }
    }
    EndDirectMode(loop, dataEnded);
    return 0;
}

// Needs an open current decoder. The rebase matters because the new file's timestamps have no
// relation to the old file's offset.
void PlayCtrl::BeginDirectFile(DirectLoop& loop) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    loop.frameDurationNs = decoder->GetFrameDuration();
    loop.frameRate = decoder->GetFrameRate();
    if (const MediaVideoFormat* format = decoder->GetVideoFormat(); format != nullptr) {
        m_VideoFormat = *format;
        m_nCurrentCodec.store(format->codecId);
    }
    loop.haveVideo = false;
    loop.haveAudio = false;
    loop.videoEnded = false;
    loop.audioEnded = false;
    loop.rebase = true;
    loop.skip = 0;
}

// Returns true when the decoder has moved, so the frames at hand were discarded. A seek is served
// first; a speed change waiting beside it keeps its flag for the next round.
bool PlayCtrl::HandleDirectRequests(DirectLoop& loop) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    int32_t target = 0;
    if (uint64_t request = m_seek.load(std::memory_order_acquire); (request & kSeekPending) != 0) {
        target = decoder->SeekVideo(static_cast<int32_t>(static_cast<uint32_t>(request)));
        OnEvent(PLAY_EVENT_POSITION, &target);
        // Clears the word only if it still holds the request just served; a newer target stored
        // meanwhile stays for the next round.
        m_seek.compare_exchange_strong(request, 0, std::memory_order_acq_rel);
    } else if (m_bSpeedChanged.exchange(0) != 0) {
        loop.speed = m_nSpeed.load();
        loop.f = SpeedFactor(loop.speed);
        loop.rebase = true;
        int32_t speed = loop.speed;
        OnEvent(PLAY_EVENT_SPEED, &speed);
        // No seek is needed here: the frames at hand stay, and the next frame read sets the offset
        // for the new factor.
        if (loop.speed != kNormalSpeed) {
            return false;
        }
        // Audio was not read at the other speed, so both streams start again from the last video
        // frame that was read.
        decoder->SeekVideo(loop.lastFrameNo);
    } else {
        return false;
    }
    loop.haveVideo = false;
    loop.haveAudio = false;
    loop.videoEnded = false;
    loop.audioEnded = false;
    loop.rebase = true;
    return true;
}

void PlayCtrl::ReadDirect(DirectLoop& loop) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    // Without the reader thread the rings' memory serves as the frame buffers.
    if ((m_nStreamMask & kStreamVideo) != 0 && !loop.haveVideo && !loop.videoEnded) {
        loop.video = MediaVideoFrame{};
        // Each read overwrites the same memory, which works because a new frame is read only after
        // the previous one was given up.
        loop.video.data = m_rings.VideoData().Start();
        loop.video.capacity = static_cast<uint32_t>(m_rings.VideoData().Margin());
        const bool h264 = m_VideoFormat.codecId == MEDIA_VIDEO_H264;
        // H.264 frames can depend on earlier ones, so none are passed over. For motion JPEG the
        // count is limited to the index ring's size: 2000 late frames become 1500.
        const auto skip = static_cast<int32_t>(h264 ? 0 : std::clamp<int64_t>(loop.skip, 0, kVideoIndexRecords));
        loop.skip = 0;
        if (decoder->ReadVideoFrameInto(&loop.video, skip) == nullptr) {
            loop.videoEnded = true;
        } else {
            loop.haveVideo = true;
            loop.lastFrameNo = loop.video.frameIndex;
            loop.video.listIndex = m_nCurIndex.load();
            loop.video.decoder = decoder;
            // Whichever stream is read first after a rebase sets the offset, normally video; the
            // other is then timed against the same offset and stays in step.
            if (loop.rebase) {
                loop.offsetNs = m_clock.NowNs() - ScaledNs(loop.video.ptsNs, loop.f);
                loop.rebase = false;
            }
        }
    }
    if ((m_nStreamMask & kStreamAudio) != 0 && loop.speed == kNormalSpeed && !loop.haveAudio && !loop.audioEnded) {
        loop.audio = MediaAudioFrame{};
        loop.audio.data = m_rings.AudioData().Start();
        loop.audio.capacity = static_cast<uint32_t>(m_rings.AudioData().Margin());
        if (decoder->ReadAudioFrameInto(&loop.audio) == nullptr) {
            loop.audioEnded = true;
        } else {
            loop.haveAudio = true;
            loop.audio.listIndex = m_nCurIndex.load();
            loop.audio.decoder = decoder;
            if (loop.rebase) {
                loop.offsetNs = m_clock.NowNs() - ScaledNs(loop.audio.ptsNs, loop.f);
                loop.rebase = false;
            }
        }
    }
}

void PlayCtrl::PlayDirectAudio(DirectLoop& loop) {
    if (!loop.haveAudio) {
        return;
    }
    const int64_t due = DueNs(loop.audio.ptsNs, loop.f, m_clock.NowNs() - loop.offsetNs);
    if (AudioTooEarly(due, loop.f)) {
        return;
    }
    uint32_t latency = 0;
    const int result = OnAudioFrame(&loop.audio, &latency);
    // Taken and failed frames are both given up; with another answer the frame stays and is
    // offered again in the next round.
    if (result == 0 || result == -1) {
        loop.haveAudio = false;
    }
}

void PlayCtrl::PlayDirectVideo(DirectLoop& loop) {
    if (!loop.haveVideo) {
        // Audio alone is waiting to become due or to be taken, so the loop pauses instead of
        // spinning. With neither stream at hand it returns at once to let the end be noticed.
        if (loop.haveAudio) {
            m_clock.SleepMs(kDirectPollMs);
        }
        return;
    }
    const int64_t due = DueNs(loop.video.ptsNs, loop.f, m_clock.NowNs() - loop.offsetNs);
    if (due < 0) {
        // Late: the decoder passes over the frames it is behind.
        loop.skip = LateSkip(due, loop.frameDurationNs, loop.f);
    } else if (const int64_t waitMs = due / kNsPerMillisecond; waitMs > 0) {
        // Whole milliseconds only: a frame due in 16.7 ms waits 16, and one due in 0.9 ms is shown
        // without waiting.
        m_clock.SleepMs(waitMs);
    }
    // An empty frame keeps its place in time but is not handed out. A refused frame stays for the
    // next round.
    if (loop.video.size == 0 || OnVideoFrame(&loop.video) == 0) {
        loop.haveVideo = false;
    }
}

bool PlayCtrl::SwitchDirect(DirectLoop& loop) {
    int32_t next = 0;
    // The output is asked only when a next entry exists, and its answer 1 refuses the switch. A
    // false result makes the caller end the run as end of data.
    if (m_nOpenKind.load() != PLAY_OPEN_LIST || !NextListIndex(m_nCurIndex.load(), next) ||
        OnEvent(PLAY_EVENT_SWITCH, nullptr) == 1 || MainThread().IsStopRequested()) {
        return false;
    }
    int32_t state = m_nPrefetchState.load();
    while (state == PREFETCH_REQUESTED || state == PREFETCH_WORKING) {
        if (MainThread().IsStopRequested()) {
            return false;
        }
        m_clock.SleepMs(kDirectPollMs);
        state = m_nPrefetchState.load();
    }
    m_pDecoder.load()->Close();
    OnEvent(PLAY_EVENT_FILE_CLOSED, nullptr);
    if (state == PREFETCH_READY) {
        m_nPrefetchState.store(PREFETCH_IDLE);
        const int32_t spare = m_nCurSlot.load() == 0 ? 1 : 0;
        MediaDecoderInstance* decoder = m_pDecoders[spare];
        m_nCurSlot.store(spare);
        m_pDecoder.store(decoder);
        // Taken from the slot, not from next, because the spare decoder holds the entry the
        // prefetch opened.
        m_nCurIndex.store(m_nSlotIndex[spare].load());
        int32_t frames = decoder->GetFrameCount();
        int32_t index = m_nCurIndex.load();
        OnEvent(PLAY_EVENT_DECODER_READY, decoder);
        OnEvent(PLAY_EVENT_LENGTH, &frames);
        OnEvent(PLAY_EVENT_FILE_INDEX, &index);
        RequestPrefetch(true);
        BeginDirectFile(loop);
        return true;
    }
    // The prefetch failed: open the entries one after the other until one plays.
    for (int32_t tries = ListSize(); tries > 0; --tries) {
        std::filesystem::path path;
        m_nCurIndex.store(next);
        m_nSlotIndex[m_nCurSlot.load()].store(next);
        // OpenEntry would not do here: the state is still playing, so it would call Stop and this
        // thread would join itself.
        if (ListPath(next, path) && OpenCurrentDecoder(path) == 0) {
            RequestPrefetch(true);
            BeginDirectFile(loop);
            return true;
        }
        OnEvent(PLAY_EVENT_FILE_INDEX, &next);
        // The first parameter is passed by value, so next can be both input and output. The tries
        // counter ends the search after one attempt per list entry.
        if (!NextListIndex(next, next)) {
            return false;
        }
    }
    return false;
}

void PlayCtrl::EndDirectMode(DirectLoop& loop, bool dataEnded) {
    if (m_nPrefetchState.load() != PREFETCH_READY && PrefetchThread().IsAlive()) {
        StopThread(PrefetchThread());
    }
    const int32_t state = m_nState.load();
    // Goes back to the last frame read, so that resumed play starts from there.
    if (!dataEnded && state == PLAY_STATE_PAUSED) {
        m_pDecoder.load()->SeekVideo(loop.lastFrameNo);
    }
    // Pause and Stop store their state before they end the thread, so a state still playing means
    // the loop ended without them, as at the end of the data.
    switch (state) {
    case PLAY_STATE_PLAYING:
        // The state must leave playing before Seek, which would otherwise queue a request that
        // this ending thread no longer serves.
        m_nState.store(PLAY_STATE_STOPPED);
        OnEvent(PLAY_EVENT_END, nullptr);
        Seek(0);
        break;
    case PLAY_STATE_PAUSED:
        OnEvent(PLAY_EVENT_PAUSED, nullptr);
        break;
    case PLAY_STATE_STOPPED:
        OnEvent(PLAY_EVENT_STOPPED, nullptr);
        Seek(0);
        break;
    default:
        break;
    }
}

}  // namespace qlx
