/*
 * Does the pointer arithmetic that lets the reader fill the ring while pops free it; a failed
 * allocation leaves size 0 and null pointers.
 */
#include "engine/player/DataRing.h"

#include <new>

namespace qlx {

DataRing::DataRing(size_t size, size_t margin) noexcept
    : m_data(new (std::nothrow) uint8_t[size]), m_size(m_data ? size : 0), m_margin(margin) {
    Reset();
}

bool DataRing::HasRoom() const noexcept {
    const uint8_t* readEnd = ReadEnd();
    // Strictly more than the margin, so a full-margin frame cannot bring the write pointer level
    // with the read end, which would pass for a free ring.
    return readEnd <= m_write || static_cast<size_t>(readEnd - m_write) > m_margin;
}

bool DataRing::Advance(size_t bytes) noexcept {
    const auto left = static_cast<size_t>(m_data.get() + m_size - m_write);
    m_write += bytes < left ? bytes : left;
    return static_cast<size_t>(m_data.get() + m_size - m_write) <= m_margin;
}

bool DataRing::CanWrap() const noexcept {
    return static_cast<size_t>(ReadEnd() - m_data.get()) >= m_margin;
}

void DataRing::Reset() noexcept {
    m_write = m_data.get();
    SetReadEnd(m_data.get());
}

}  // namespace qlx
