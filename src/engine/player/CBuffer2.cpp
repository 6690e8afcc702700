/*
 * Holds what the audio and video queues share: the data area, the descriptor list, the open or
 * closed marks and the producer's wait. Init has to come first and leaves the queue closed; Open
 * or Reset in the derived class then lets Puts through.
 */
#include "engine/player/CBuffer2.h"

#include <mutex>
#include <new>

#include "platform/DebugLog.h"

namespace qlx {

CBuffer2::CBuffer2(FrameQueueCounters& counters) : m_counters(counters) {}

CBuffer2::~CBuffer2() = default;

bool CBuffer2::Init(uint32_t size, uint32_t chunkSize, bool blocking) {
    const std::lock_guard lock(m_section);
    // The old area goes before the new one is allocated, so the two never coexist; old descriptors
    // pointing into it are dropped below.
    m_area.reset();
    m_areaSize = 0;
    m_area.reset(new (std::nothrow) uint8_t[size]);
    if (m_area) {
        m_areaSize = size;
    }
    // Drops a signal left from earlier use, which could end the first wait too soon.
    m_evn_sync.Reset();
    m_readMark = kQueueClosed;
    m_writeMark = kQueueClosed;
    m_blocking = blocking;
    m_chunkSize = chunkSize;
    m_frames.clear();
    return m_area != nullptr;
}

// The area stays allocated, so data pointers already handed out remain valid until the next Init
// or destruction.
void CBuffer2::Close() {
    bool blocking = false;
    {
        const std::lock_guard lock(m_section);
        m_readMark = kQueueClosed;
        m_writeMark = kQueueClosed;
        m_frames.clear();
        blocking = m_blocking;
    }
    if (blocking) {
        m_evn_sync.Set();
    }
}

bool CBuffer2::IsBlocking() const {
    return m_blocking;
}

int32_t CBuffer2::Count() {
    const std::lock_guard lock(m_section);
    return static_cast<int32_t>(m_frames.size());
}

uint32_t CBuffer2::GetChunkSize() const {
    return m_chunkSize;
}

void CBuffer2::Flush() {
    {
        const std::lock_guard lock(m_section);
        m_frames.clear();
    }
    m_evn_sync.Set();
}

void CBuffer2::ClearList() {
    m_frames.clear();
}

bool CBuffer2::OpenLocked(_frame_t* out) {
    m_readMark = 0;
    m_writeMark = 0;
    if (out != nullptr) {
        out->data = m_area.get();
        out->fsize = 0;
        out->ftype = ft_none;
        out->reserved = 0;
        out->time = 0;
        out->reserved2 = 0;
    }
    return m_area != nullptr;
}

// The caller must have released m_section: Get, Close and Flush need it before they can signal.
void CBuffer2::WaitForRoom(const char* logLine) {
    DebugPrint("%s", logLine);
    m_evn_sync.Wait(kWaitInfinite);
}

}  // namespace qlx
