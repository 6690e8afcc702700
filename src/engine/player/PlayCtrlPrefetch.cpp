// The prefetch thread: one attempt per start to open the next list entry in the
// spare decoder, so that the reader can go on into it without a gap.

#include <mutex>

#include "engine/player/PlayCtrl.h"
#include "formats/core/MediaDecoderInstance.h"

namespace qlx {

bool PlayCtrl::NextListIndex(int32_t current, int32_t& next) {
    const Segment segment = GetSegment();
    if (segment.on) {
        next = current < segment.last ? current + 1 : segment.first;
        return true;
    }
    if (current < ListSize() - 1) {
        next = current + 1;
        return true;
    }
    return false;
}

int32_t PlayCtrl::PrefetchRun() {
    const int32_t spare = m_nCurSlot.load() == 0 ? 1 : 0;
    m_clock.SleepMs(kPrefetchDelayMs);
    m_nPrefetchState.store(PREFETCH_WORKING);
    int32_t next = 0;
    std::filesystem::path path;
    MediaDecoderInstance* decoder = m_pDecoders[spare];
    if (decoder == nullptr || !NextListIndex(m_nCurIndex.load(), next) || !ListPath(next, path)) {
        return PREFETCH_IDLE;
    }
    decoder->Close();
    m_nSlotIndex[spare].store(next);
    if (decoder->Open(path, 1) == 0) {
        const MediaVideoFormat* format = decoder->GetVideoFormat();
        if (format != nullptr && IsPlayableCodec(format->codecId) && decoder->GetFrameCount() > 0) {
            return PREFETCH_READY;
        }
    }
    decoder->Close();
    return PREFETCH_IDLE;
}

void PlayCtrl::RequestPrefetch(bool wait) {
    {
        const std::lock_guard lock(m_prefetchPaced.lock);
        m_nPrefetchState.store(PREFETCH_REQUESTED);
        if (m_prefetchPaced.inBody) {
            return;  // the running attempt reports for this request
        }
    }
    StartPaced(PrefetchThread(), m_prefetchPaced, wait);
}

}  // namespace qlx
