// Play mode 2 (queued): the main thread hands the file's chunks on in file
// order, unpaced; the concrete player's queues hold them back by refusing.
// Only RMSetPlayMode selects it.

#include "engine/player/PlayCtrl.h"
#include "formats/avi/AviFormat.h"
#include "formats/core/MediaDecoderInstance.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

// Paces both the pause poll and the wait before a refused chunk is offered again, so a resume,
// stop or freed queue can go unnoticed for about this long.
constexpr int64_t kQueuePollMs = 10;

}  // namespace

// Each pass looks at the state, then at a pending seek, and only then reads one chunk. While
// HandOverChunk keeps offering a refused chunk, a seek request has to wait.
int PlayCtrl::ProcessQueueMode() {
    OnEvent(PLAY_EVENT_PLAY_START, nullptr);
    AviChunkPtr chunk;
    bool ended = false;
    while (!MainThread().IsStopRequested()) {
        const int32_t state = m_nState.load();
        if (state == PLAY_STATE_PAUSED) {
            m_clock.SleepMs(kQueuePollMs);
            continue;
        }
        if (state != PLAY_STATE_PLAYING) {
            break;
        }
        MediaDecoderInstance* decoder = m_pDecoder.load();
        if (uint64_t request = m_seek.load(std::memory_order_acquire); (request & kSeekPending) != 0) {
            // The casts keep the low 32 bits of the request, which carry the target frame.
            // SeekVideo's return value replaces it, so the position event reports that result.
            int32_t target = decoder->SeekVideo(static_cast<int32_t>(static_cast<uint32_t>(request)));
            OnEvent(PLAY_EVENT_POSITION, &target);
            // Clears the request only if it is unchanged; one stored during the seek stays pending
            // for the next pass.
            m_seek.compare_exchange_strong(request, 0, std::memory_order_acq_rel);
            continue;
        }
        AviChunkData* data = decoder->ReadNextChunkData(chunk);
        if (data != nullptr) {
            HandOverChunk(*data);
            continue;
        }
        // The end of the file.
        m_nState.store(PLAY_STATE_PAUSED);
        int32_t next = 0;
        const bool more = m_nOpenKind.load() == PLAY_OPEN_LIST && NextListIndex(m_nCurIndex.load(), next);
        // The order matters: the switch event goes out only when a next entry exists, its return
        // of 1 ends playback, and OpenNextEntry comes last because it closes the decoders.
        if (!more || OnEvent(PLAY_EVENT_SWITCH, nullptr) == 1 || MainThread().IsStopRequested() ||
            !OpenNextEntry()) {
            OnEvent(PLAY_EVENT_END, nullptr);
            m_nState.store(PLAY_STATE_STOPPED);
            Seek(0);
            // Keeps the block after the loop from reporting a stop and seeking again for the same
            // end.
            ended = true;
            break;
        }
        m_nState.store(PLAY_STATE_PLAYING);
    }
    if (!ended && m_nState.load() == PLAY_STATE_STOPPED) {
        OnEvent(PLAY_EVENT_STOPPED, nullptr);
        Seek(0);
    }
    return 0;
}

bool PlayCtrl::HandOverChunk(AviChunkData& chunk) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    const bool video = chunk.fourcc == kAviVideoChunk || chunk.fourcc == kAviVideoChunkCompressed;
    if (!video && chunk.fourcc != kAviAudioChunk) {
        return true;
    }
    MediaVideoFrame frame{};
    MediaAudioFrame sound{};
    if (video) {
        if (const MediaVideoFormat* format = decoder->GetVideoFormat(); format != nullptr) {
            frame.format = *format;
        }
        frame.size = chunk.size;
        // Points into the caller's chunk, which stays untouched until this method returns, however
        // often the frame is offered.
        frame.data = chunk.data();
        frame.capacity = static_cast<uint32_t>(chunk.buffer.size());
        frame.frameIndex = decoder->GetCurrentFrameIndex();
        frame.ptsNs = decoder->GetPositionNs();
        frame.listIndex = m_nCurIndex.load();
        frame.decoder = decoder;
    } else {
        if (const MediaAudioFormat* format = decoder->GetAudioFormat(); format != nullptr) {
            sound.format = *format;
        }
        sound.size = chunk.size;
        sound.data = chunk.data();
        sound.capacity = static_cast<uint32_t>(chunk.buffer.size());
        sound.ptsNs = decoder->GetPositionNs();
        sound.listIndex = m_nCurIndex.load();
        sound.decoder = decoder;
    }
    // A refused chunk is offered again until it is taken or playback ends.
    while (!MainThread().IsStopRequested()) {
        int result = 0;
        if (video) {
            result = OnVideoFrame(&frame);
        } else {
            uint32_t latency = 0;
            result = OnAudioFrame(&sound, &latency);
        }
        // A sound chunk answered with -1 is dropped, while a picture with the same answer is
        // offered again.
        if (result == 0 || (!video && result == -1)) {
            return result == 0;
        }
        // Only a stop gives the chunk up; during a pause it is still offered, so it is not lost.
        if (m_nState.load() == PLAY_STATE_STOPPED) {
            return false;
        }
        m_clock.SleepMs(kQueuePollMs);
    }
    return false;
}

// The try count bounds the walk because NextListIndex wraps inside a segment and never fails
// there. With five entries, segment 2 to 3 and current index 3, it tries 2, 3, 2, 3, 2 and then
// returns false.
bool PlayCtrl::OpenNextEntry() {
    int32_t index = m_nCurIndex.load();
    CloseDecoders();
    // Entries that cannot be opened are passed over.
    for (int32_t tries = ListSize(); tries > 0; --tries) {
        int32_t next = 0;
        std::filesystem::path path;
        if (!NextListIndex(index, next) || !ListPath(next, path)) {
            return false;
        }
        // Advanced before opening, so a failed entry is stepped over instead of tried again at
        // once.
        index = next;
        m_nCurIndex.store(index);
        m_nSlotIndex[m_nCurSlot.load()].store(index);
        if (OpenCurrentDecoder(path) == 0) {
            return true;
        }
        DebugPrint("PlayCtrl::ProcessQueueMode - entry %d cannot be played, skipped\n", index);
    }
    return false;
}

}  // namespace qlx
