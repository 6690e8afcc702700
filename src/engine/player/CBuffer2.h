#pragma once
// CBuffer2: one channel's frame queue. It owns a data area, into which the
// player copies the compressed bytes it hands on, and a first-in first-out list
// of descriptors pointing into that area.
//
// Hand-off: one producer (the player) puts copies of descriptors, one consumer
// (an output) gets them out; the data stays in the area and belongs to the
// queue. Overflow: a full queue refuses the new descriptor (Put gives false) and
// keeps what it holds; a blocking queue also makes the producer wait, outside
// the lock, until a Get or Close signals it.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "engine/player/FrameDescriptor.h"
#include "engine/player/FrameQueueCounters.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"

namespace qlx {

inline constexpr int32_t kQueueClosed = -1;

class CBuffer2 {
public:
    explicit CBuffer2(FrameQueueCounters& counters = SharedFrameQueueCounters());
    CBuffer2(const CBuffer2&) = delete;
    CBuffer2& operator=(const CBuffer2&) = delete;
    virtual ~CBuffer2();

    // A new data area of size bytes; closed until Open or Reset. True when the
    // area exists.
    virtual bool Init(uint32_t size, uint32_t chunkSize, bool blocking);
    // Refuses further Puts, empties the list and releases a waiting producer.
    virtual void Close();
    virtual bool IsBlocking() const;
    virtual int32_t Count();
    virtual uint32_t GetChunkSize() const;

    // Opens the queue and empties it; out gets the area's start.
    virtual bool Reset(_frame_t* out) = 0;
    // Opens the queue, keeping its list; out gets the area's start.
    virtual bool Open(_frame_t* out) = 0;
    virtual bool Put(_frame_t* frame) = 0;
    // False, with a null data pointer in out, when nothing is queued.
    virtual bool Get(_frame_t* out) = 0;
    virtual uint8_t* GetBase() = 0;

    // Empties the list and releases a waiting producer.
    void Flush();
    // Empties the list without the lock.
    void ClearList();

protected:
    bool IsClosed() const noexcept { return m_readMark == kQueueClosed || m_writeMark == kQueueClosed; }
    // Opens the queue and points out at the area (under the lock).
    bool OpenLocked(_frame_t* out);
    // The producer's wait, outside the lock.
    void WaitForRoom(const char* logLine);

    FrameQueueCounters& m_counters;
    CriticalSection m_section;
    std::list<_frame_t> m_frames;
    AutoResetEvent m_evn_sync;
    std::atomic<bool> m_blocking{false};
    std::unique_ptr<uint8_t[]> m_area;
    uint32_t m_areaSize = 0;
    uintptr_t m_lowerBound = 0;  // the audio queue compares each handed-out data pointer with it
    int32_t m_readMark = kQueueClosed;
    int32_t m_writeMark = kQueueClosed;
    std::atomic<uint32_t> m_chunkSize{0};
};

}  // namespace qlx
