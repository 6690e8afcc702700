/*
 * Keeps a one-bit picture in a flat byte vector. Blank sizes it and fills it with background;
 * SetText then clears single bits and IsText reads them back through the same address arithmetic,
 * so the two must change together.
 */
#include "engine/output/TextMaskRenderer.h"

namespace qlx {
namespace {

constexpr uint8_t kBackground = 0xFF;
constexpr int kBitsPerByte = 8;

}  // namespace

TextMask TextMask::Blank(int width, int height) {
    TextMask mask;
    if (width <= 0 || height <= 0) return mask;
    mask.width = width;
    mask.height = height;
    mask.stride = Stride(width);
    mask.bits.assign(static_cast<std::size_t>(mask.stride) * height, kBackground);
    return mask;
}

bool TextMask::IsText(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    // With height 10, y = 0 is stored row 9; x = 10 is byte 1, bit 5.
    const std::size_t at = static_cast<std::size_t>(height - 1 - y) * stride + x / kBitsPerByte;
    return ((bits[at] >> (7 - x % kBitsPerByte)) & 1) == 0;
}

void TextMask::SetText(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const std::size_t at = static_cast<std::size_t>(height - 1 - y) * stride + x / kBitsPerByte;
    bits[at] = static_cast<uint8_t>(bits[at] & ~(0x80 >> (x % kBitsPerByte)));
}

}  // namespace qlx
