/*
 * Holds pending marks in a fixed ring: Push writes behind the newest, TakeDue moves the oldest
 * out, and m_head with m_count tells which slots are in use.
 */
#include "engine/media/EventMarkQueue.h"

#include <utility>

#include "platform/DebugLog.h"

namespace qlx {

bool EventMarkQueue::Push(int64_t timeNs, std::span<const uint8_t> record) {
    if (m_count == kEventMarkCapacity) {
        ++m_overflows;
        DebugPrint("MediaPlayCtrl::OnAudioFrame - event table full, mark dropped (%u) \n", m_overflows);
        return false;
    }
    // With head 250 and 10 marks pending, the new mark goes to slot 260 % 256 = 4.
    EventMark& mark = m_ring[(m_head + m_count) % kEventMarkCapacity];
    mark.timeNs = timeNs;
    mark.record.assign(record.begin(), record.end());
    ++m_count;
    return true;
}

std::optional<EventMark> EventMarkQueue::TakeDue(int64_t ptsNs) {
    // Only the oldest mark is tested, so marks leave in push order whatever their times.
    if (m_count == 0 || ptsNs < m_ring[m_head].timeNs) {
        return std::nullopt;
    }
    EventMark mark = std::move(m_ring[m_head]);
    m_ring[m_head].record.clear();
    m_head = (m_head + 1) % kEventMarkCapacity;
    --m_count;
    return mark;
}

void EventMarkQueue::Clear() noexcept {
    for (EventMark& mark : m_ring) {
        mark.record.clear();
    }
    m_head = 0;
    m_count = 0;
    m_overflows = 0;
}

}  // namespace qlx
