/*
 * Holds a picture as one block of 32-bit pixels and fills, reads, copies and turns it. Create and
 * Release change the size fields and m_pixels together, so an empty block goes with size 0 by 0.
 * FillRect and View clip a rectangle before forming row pointers from it. A view only borrows
 * pixels; Assign copies them, also on behalf of Copy.
 */
#include "platform/Surface.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace qlx {
namespace {

constexpr std::uint8_t kOpaque = 0xFF;

// Stores byte by byte, so the order in memory does not depend on the processor: 0x00112233 becomes
// 33 22 11 FF. The top byte of rgb is ignored.
void StorePixel(std::uint8_t* p, std::uint32_t rgb) {
    p[0] = static_cast<std::uint8_t>(rgb & 0xFF);
    p[1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
    p[3] = kOpaque;
}

}  // namespace

Surface::Surface(int width, int height) {
    Create(width, height);
}

bool Surface::Create(int width, int height) {
    Release();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<std::size_t>(width) * height, 0);
    // The zeroed pixels have alpha 0; this makes the black opaque.
    Fill(0);
    return true;
}

void Surface::Release() {
    m_width = 0;
    m_height = 0;
    m_pixels.clear();
    // Clearing alone keeps the capacity; this asks for the memory back too.
    m_pixels.shrink_to_fit();
}

int Surface::Lock(std::uint8_t** bits, int* pitch) {
    if (IsEmpty()) {
        *bits = nullptr;
        *pitch = 0;
        return -1;
    }
    *bits = Bits();
    *pitch = Pitch();
    return kBitCount;
}

void Surface::Fill(std::uint32_t rgb) {
    FillRect({0, 0, m_width, m_height}, rgb);
}

void Surface::FillRect(const PixelRect& rect, std::uint32_t rgb) {
    const PixelRect r = Clip(rect);
    if (r.IsEmpty()) {
        return;
    }
    std::uint8_t pixel[kBytesPerPixel];
    StorePixel(pixel, rgb);
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint8_t* p = Row(y) + static_cast<std::size_t>(r.left) * kBytesPerPixel;
        for (int x = r.left; x < r.right; ++x, p += kBytesPerPixel) {
            std::memcpy(p, pixel, kBytesPerPixel);
        }
    }
}

std::uint32_t Surface::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return 0;
    }
    const std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * kBytesPerPixel;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

PixelRect Surface::Clip(const PixelRect& rect) const {
    PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_width),
                std::min(rect.bottom, m_height)};
    // A rectangle wholly outside comes out inverted: on a width of 100, left 120 and right 130
    // become 120 and 100. It is replaced by all zeros.
    if (r.IsEmpty()) {
        return {};
    }
    return r;
}

std::size_t SurfaceView::Extent() const {
    if (IsEmpty()) {
        return 0;
    }
    // The last row counts its pixels only, since a full pitch could run past the surface's end. A
    // 10 by 3 view with pitch 400 spans 2 * 400 + 40 = 840 bytes.
    return static_cast<std::size_t>(m_height - 1) * static_cast<std::size_t>(m_pitch) +
           static_cast<std::size_t>(m_width) * Surface::kBytesPerPixel;
}

Surface Surface::Copy(const PixelRect& rect) const {
    Surface out;
    out.Assign(View(rect));
    return out;
}

bool Surface::Holds(const std::uint8_t* p) const {
    const std::uint8_t* begin = Bits();
    // The function objects order pointers into unrelated blocks too, where the built-in operators
    // give an unspecified result.
    return !IsEmpty() && std::less_equal<>()(begin, p) && std::less<>()(p, begin + m_pixels.size() * sizeof(std::uint32_t));
}

SurfaceView Surface::View() const {
    return {Bits(), m_width, m_height, Pitch()};
}

SurfaceView Surface::View(const PixelRect& rect) const {
    const PixelRect r = Clip(rect);
    if (r.IsEmpty()) {
        return {};
    }
    return {Row(r.top) + static_cast<std::size_t>(r.left) * kBytesPerPixel, r.Width(), r.Height(), Pitch()};
}

void Surface::Assign(const SurfaceView& view) {
    if (view.IsEmpty()) {
        Release();
        return;
    }
    // The view may show this surface's own pixels, which Create would free before they were read.
    // They are gathered in a separate surface first, then moved in.
    if (Holds(view.Bits())) {
        Surface copy;
        copy.Assign(view);
        *this = std::move(copy);
        return;
    }
    if (Size() != view.Size() && !Create(view.Width(), view.Height())) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(view.Width()) * kBytesPerPixel;
    // The sizes match by now, so an equal pitch means rows without gaps, and one copy takes them
    // all.
    if (view.Pitch() == Pitch()) {
        std::memcpy(Bits(), view.Bits(), view.Extent());
        return;
    }
    for (int y = 0; y < view.Height(); ++y) {
        std::memcpy(Row(y), view.Row(y), rowBytes);
    }
}

void Surface::Rotate180() {
    if (IsEmpty()) {
        return;
    }
    // A 180-degree turn is the pixel sequence reversed.
    std::reverse(m_pixels.begin(), m_pixels.end());
}

}  // namespace qlx
