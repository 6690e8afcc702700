#pragma once
// Pixel writers of the time caption, one per pixel format of the frames it is
// burnt into. A writer holds the text colour (pen) and the outline colour, as
// R, G, B or Y, U, V bytes, and the bytes of one pixel.
//
// Planar writes take the rows of the Y, U and V planes and a column x counted
// from xOrigin; the chroma planes have one byte per two luma columns.

#include <array>
#include <cstdint>
#include <memory>

namespace qlx {

using PixelColor = std::array<uint8_t, 3>;

// Pixel types of the caption overlay.
inline constexpr int kPixelRGB8 = 1;
inline constexpr int kPixelRGB555 = 2;
inline constexpr int kPixelRGB565 = 3;
inline constexpr int kPixelRGB24 = 4;
inline constexpr int kPixelRGB32 = 5;
inline constexpr int kPixelYUV422 = 6;

class CBasePixel {
public:
    explicit CBasePixel(uint8_t bytesPerPixel = 1) : m_bytesPerPixel(bytesPerPixel) {}
    virtual ~CBasePixel() = default;
    CBasePixel(const CBasePixel&) = delete;
    CBasePixel& operator=(const CBasePixel&) = delete;

    virtual void PutPixelPlanar(uint8_t* /*y*/, uint8_t* /*u*/, uint8_t* /*v*/, int /*x*/, int /*xOrigin*/) {}
    virtual void PutPixel(uint8_t* /*address*/) {}
    virtual void PutOutlinePlanar(uint8_t* /*y*/, uint8_t* /*u*/, uint8_t* /*v*/, int /*x*/, int /*xOrigin*/) {}
    virtual void PutOutlinePixel(uint8_t* /*address*/) {}
    // XOR 0xFF over the pixel's bytes.
    virtual void InvertPixel(uint8_t* address);
    // Recomputes what depends on the colours.
    virtual void UpdateColor() {}

    void SetColor(const PixelColor& colour);
    void SetOutlineColor(const PixelColor& colour);
    const PixelColor& Color() const { return m_pen; }
    const PixelColor& OutlineColor() const { return m_outline; }

    void SetBytesPerPixel(uint8_t bytes) { m_bytesPerPixel = bytes; }
    uint8_t BytesPerPixel() const { return m_bytesPerPixel; }
    uint8_t* NextPixel(uint8_t* address) const { return address + m_bytesPerPixel; }
    // The pixel x of a row, remembering its chroma phase (x + xOrigin).
    uint8_t* PixelAddress(uint8_t* row, int x, int xOrigin);
    int Phase() const { return m_phase; }

protected:
    PixelColor m_pen{};
    PixelColor m_outline{};
    uint8_t m_bytesPerPixel;
    int m_phase = 0;
};

// Palette index 10.
class CPixelRGB8 final : public CBasePixel {
public:
    static constexpr uint8_t kTextIndex = 10;
    CPixelRGB8() : CBasePixel(1) {}
    void PutPixel(uint8_t* address) override { *address = m_index; }

private:
    uint8_t m_index = kTextIndex;
};

// 16-bit (R / 8) << 10 | (G / 8) << 5 | B / 8, low byte first.
class CPixelRGB555 final : public CBasePixel {
public:
    CPixelRGB555() : CBasePixel(2) {}
    void PutPixel(uint8_t* address) override;
    void UpdateColor() override;
    uint16_t Packed() const { return m_packed; }

private:
    uint16_t m_packed = 0;
};

// 16-bit (R / 8) << 11 | (G / 4) << 5 | B / 8, low byte first.
class CPixelRGB565 final : public CBasePixel {
public:
    CPixelRGB565() : CBasePixel(2) {}
    void PutPixel(uint8_t* address) override;
    void UpdateColor() override;
    uint16_t Packed() const { return m_packed; }

private:
    uint16_t m_packed = 0;
};

// B, G, R; the outline too.
class CPixelRGB24 final : public CBasePixel {
public:
    CPixelRGB24() : CBasePixel(3) {}
    void PutPixel(uint8_t* address) override;
    void PutOutlinePixel(uint8_t* address) override;
};

// B, G, R, 0.
class CPixelRGB32 final : public CBasePixel {
public:
    CPixelRGB32() : CBasePixel(4) {}
    void PutPixel(uint8_t* address) override;
};

// Packed: Y, then U at even and V at odd phases. Planar: Y at the column, U at
// even and V at odd columns; the outline in planar frames only.
class CPixelYUV422 final : public CBasePixel {
public:
    CPixelYUV422() : CBasePixel(2) {}
    void PutPixel(uint8_t* address) override;
    void PutPixelPlanar(uint8_t* y, uint8_t* u, uint8_t* v, int x, int xOrigin) override;
    void PutOutlinePlanar(uint8_t* y, uint8_t* u, uint8_t* v, int x, int xOrigin) override;
};

// The writer of a pixel type, null for an unknown type.
std::unique_ptr<CBasePixel> MakePixelWriter(int pixelType);

}  // namespace qlx
