#pragma once
// One data ring of the player: the reader writes frames straight into it at its
// write pointer; the main thread's pops move the read end, which is the end of
// the data of the record popped last.
//
// The reader writes only between its write pointer and the read end. A frame
// may take at most the margin: after a frame that ends a margin or less before
// the ring's end, the next one starts at the ring's start, once the read end has
// left the ring's first margin. The memory is allocated once and left
// uncommitted until written.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qlx {

class DataRing {
public:
    DataRing(size_t size, size_t margin) noexcept;
    DataRing(const DataRing&) = delete;
    DataRing& operator=(const DataRing&) = delete;

    bool IsAllocated() const noexcept { return m_data != nullptr; }
    uint8_t* Start() const noexcept { return m_data.get(); }
    size_t Size() const noexcept { return m_size; }
    // The most one frame may take.
    size_t Margin() const noexcept { return m_margin; }

    // Reader side.
    uint8_t* WritePointer() const noexcept { return m_write; }
    // A frame of up to Margin() bytes fits at the write pointer.
    bool HasRoom() const noexcept;
    // Moves the write pointer past the bytes of the frame just written; true
    // when the next frame must start at the ring's start.
    bool Advance(size_t bytes) noexcept;
    // The main thread has read past the ring's first margin.
    bool CanWrap() const noexcept;
    void Wrap() noexcept { m_write = m_data.get(); }

    // Main thread side.
    const uint8_t* ReadEnd() const noexcept { return m_readEnd.load(std::memory_order_acquire); }
    void SetReadEnd(const uint8_t* end) noexcept { m_readEnd.store(end, std::memory_order_release); }

    // Write pointer and read end to the ring's start.
    void Reset() noexcept;

private:
    std::unique_ptr<uint8_t[]> m_data;
    const size_t m_size;
    const size_t m_margin;
    uint8_t* m_write = nullptr;
    std::atomic<const uint8_t*> m_readEnd{nullptr};
};

}  // namespace qlx
