#pragma once
// The off-screen picture surface that stands in for a DirectDraw surface: 32-bit
// pixels in B, G, R, A byte order (libswscale's BGRA), rows of Pitch() bytes.
// A video output scales into it and hands the finished picture to a PresentTarget.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/AlignedAllocator.h"

namespace qlx {

// A rectangle in pixels: left and top inside, right and bottom outside.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;

    friend constexpr bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A read-only view of pixels laid out as a Surface's (B, G, R, A; rows of
// Pitch() bytes, which may be more than Width() pixels): a part of a surface
// handed over without copying it. Valid while the surface keeps its pixels.
class SurfaceView {
public:
    SurfaceView() = default;
    SurfaceView(const std::uint8_t* bits, int width, int height, int pitch)
        : m_bits(bits), m_width(width), m_height(height), m_pitch(pitch) {}

    bool IsEmpty() const { return m_bits == nullptr || m_width <= 0 || m_height <= 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    PixelSize Size() const { return {m_width, m_height}; }
    int Pitch() const { return m_pitch; }
    const std::uint8_t* Bits() const { return m_bits; }
    const std::uint8_t* Row(int y) const { return m_bits + static_cast<std::size_t>(y) * m_pitch; }
    // Bytes from the first pixel to the end of the last one.
    std::size_t Extent() const;

private:
    const std::uint8_t* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
};

class Surface {
public:
    static constexpr int kBitCount = 32;
    static constexpr int kBytesPerPixel = kBitCount / 8;
    // Largest side accepted; keeps width x height x 4 far inside the address space.
    static constexpr int kMaxSide = 16384;

    Surface() = default;
    // A black surface; a size outside 1..kMaxSide gives an empty surface.
    Surface(int width, int height);

    // Re-creates the pixels at the new size, black; false (and empty) when the
    // size is outside 1..kMaxSide.
    bool Create(int width, int height);
    void Release();

    bool IsEmpty() const { return m_pixels.empty(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    PixelSize Size() const { return {m_width, m_height}; }
    int Pitch() const { return m_width * kBytesPerPixel; }
    std::uint8_t* Bits() { return reinterpret_cast<std::uint8_t*>(m_pixels.data()); }
    const std::uint8_t* Bits() const {
        return reinterpret_cast<const std::uint8_t*>(m_pixels.data());
    }
    std::uint8_t* Row(int y) { return Bits() + static_cast<std::size_t>(y) * Pitch(); }
    const std::uint8_t* Row(int y) const { return Bits() + static_cast<std::size_t>(y) * Pitch(); }

    // The surface's bit count with its bits and pitch; -1 with both outputs zeroed
    // when there are no pixels (the lock of a missing surface).
    int Lock(std::uint8_t** bits, int* pitch);

    // Fills every pixel with colour 0x00RRGGBB, alpha opaque.
    void Fill(std::uint32_t rgb);
    // Fills the part of rect that lies on the surface.
    void FillRect(const PixelRect& rect, std::uint32_t rgb);

    // Colour of pixel (x, y) as 0x00RRGGBB; 0 outside the surface.
    std::uint32_t PixelAt(int x, int y) const;

    // A copy of rect clipped to the surface (empty when nothing of it lies on it).
    Surface Copy(const PixelRect& rect) const;
    // The whole surface, or rect clipped to it, as a view.
    SurfaceView View() const;
    SurfaceView View(const PixelRect& rect) const;
    // Takes the pixels of view (re-created at its size when that differs; empty
    // for an empty view).
    void Assign(const SurfaceView& view);
    // Turns the picture by 180 degrees in place (mirrored left-right and up-down).
    void Rotate180();

    // The part of rect that lies on the surface.
    PixelRect Clip(const PixelRect& rect) const;

private:
    bool Holds(const std::uint8_t* p) const;

    int m_width = 0;
    int m_height = 0;
    // Whole pixels, so that the storage is aligned for 32-bit access; the rows
    // start on cache lines whenever the pitch is a multiple of 64 bytes.
    std::vector<std::uint32_t, AlignedAllocator<std::uint32_t, 64>> m_pixels;
};

}  // namespace qlx
