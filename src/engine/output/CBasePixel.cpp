/*
 * Writes single caption pixels in the byte order of each supported frame format. Setting either
 * colour calls UpdateColor, where the 16-bit formats pack the pen once so that PutPixel only
 * stores it. For packed frames PixelAddress supplies the address and records the phase that the
 * YUV writer reads; planar writes work out their column themselves.
 */
#include "engine/output/CBasePixel.h"

namespace qlx {
namespace {

constexpr uint8_t kInvert = 0xFF;

void StoreLittleEndian16(uint8_t* address, uint16_t value) {
    address[0] = static_cast<uint8_t>(value & 0xFF);
    address[1] = static_cast<uint8_t>(value >> 8);
}

void PutPlanar(const PixelColor& colour, uint8_t* y, uint8_t* u, uint8_t* v, int x, int xOrigin) {
    const int column = x + xOrigin;
    y[column] = colour[0];
    // Two neighbouring columns share one chroma position: column 4 writes u[2] and column 5 writes
    // v[2].
    if ((column & 1) == 0) {
        u[column / 2] = colour[1];
    } else {
        v[column / 2] = colour[2];
    }
}

}  // namespace

void CBasePixel::InvertPixel(uint8_t* address) {
    // Inverting the same pixel twice restores it.
    for (uint8_t i = 0; i < m_bytesPerPixel; ++i) address[i] ^= kInvert;
}

void CBasePixel::SetColor(const PixelColor& colour) {
    m_pen = colour;
    UpdateColor();
}

void CBasePixel::SetOutlineColor(const PixelColor& colour) {
    m_outline = colour;
    UpdateColor();
}

// xOrigin shifts only the phase, not the address. NextPixel leaves the phase alone, so packed YUV
// needs this call for each pixel.
uint8_t* CBasePixel::PixelAddress(uint8_t* row, int x, int xOrigin) {
    m_phase = x + xOrigin;
    return row + static_cast<std::ptrdiff_t>(m_bytesPerPixel) * x;
}

void CPixelRGB555::UpdateColor() {
    // R 255, G 128, B 64 become 31, 16 and 8, packed as 0x7E08.
    m_packed = static_cast<uint16_t>(((m_pen[0] / 8) << 10) | ((m_pen[1] / 8) << 5) | (m_pen[2] / 8));
}

void CPixelRGB555::PutPixel(uint8_t* address) { StoreLittleEndian16(address, m_packed); }

void CPixelRGB565::UpdateColor() {
    // Green keeps six bits here: R 255, G 128, B 64 give 0xFC08.
    m_packed = static_cast<uint16_t>(((m_pen[0] / 8) << 11) | ((m_pen[1] / 4) << 5) | (m_pen[2] / 8));
}

void CPixelRGB565::PutPixel(uint8_t* address) { StoreLittleEndian16(address, m_packed); }

void CPixelRGB24::PutPixel(uint8_t* address) {
    address[0] = m_pen[2];
    address[1] = m_pen[1];
    address[2] = m_pen[0];
}

void CPixelRGB24::PutOutlinePixel(uint8_t* address) {
    address[0] = m_outline[2];
    address[1] = m_outline[1];
    address[2] = m_outline[0];
}

void CPixelRGB32::PutPixel(uint8_t* address) {
    address[0] = m_pen[2];
    address[1] = m_pen[1];
    address[2] = m_pen[0];
    address[3] = 0;
}

void CPixelYUV422::PutPixel(uint8_t* address) {
    address[0] = m_pen[0];
    address[1] = (m_phase & 1) == 0 ? m_pen[1] : m_pen[2];
}

void CPixelYUV422::PutPixelPlanar(uint8_t* y, uint8_t* u, uint8_t* v, int x, int xOrigin) {
    PutPlanar(m_pen, y, u, v, x, xOrigin);
}

void CPixelYUV422::PutOutlinePlanar(uint8_t* y, uint8_t* u, uint8_t* v, int x, int xOrigin) {
    PutPlanar(m_outline, y, u, v, x, xOrigin);
}

// A new writer has all colour bytes at zero, so set the colours before drawing; the RGB8 writer
// ignores them and stores its fixed index.
std::unique_ptr<CBasePixel> MakePixelWriter(int pixelType) {
    switch (pixelType) {
    case kPixelRGB8:
        return std::make_unique<CPixelRGB8>();
    case kPixelRGB555:
        return std::make_unique<CPixelRGB555>();
    case kPixelRGB565:
        return std::make_unique<CPixelRGB565>();
    case kPixelRGB24:
        return std::make_unique<CPixelRGB24>();
    case kPixelRGB32:
        return std::make_unique<CPixelRGB32>();
    case kPixelYUV422:
        return std::make_unique<CPixelYUV422>();
    default:
        return nullptr;
    }
}

}  // namespace qlx
