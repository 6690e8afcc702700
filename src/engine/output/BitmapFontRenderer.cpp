/*
 * Draws text into a mask from a small built-in glyph table, enlarging each glyph dot to a square
 * block. Render picks the scale from the font height, makes a blank mask with one cell per
 * character and has DrawGlyph mark the lit dots. The shared instance holds no state, so a drawing
 * depends only on the text and the font.
 */
#include "engine/output/BitmapFontRenderer.h"

#include <array>
#include <cstdlib>

namespace qlx {
namespace {

struct Glyph {
    char16_t c;
    std::array<uint8_t, BitmapFontRenderer::kGlyphHeight> rows;  // bit 4 is the left column
};

constexpr Glyph kGlyphs[] = {
    {u'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {u'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {u'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {u'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {u'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {u'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {u'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {u'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {u'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {u'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {u'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {u':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {u' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

const Glyph* FindGlyph(char16_t c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.c == c) return &glyph;
    }
    return nullptr;
}

constexpr int kBaseHeight = BitmapFontRenderer::kCellHeight;
// Keeps a mask of any text far inside int and memory.
constexpr int kMaxScale = 64;
// At the limits a mask is 4096 x 6 x 64 = 1572864 columns by 512 rows, about 805 million dots,
// which still fits an int.
constexpr std::size_t kMaxCharacters = 4096;

void DrawGlyph(TextMask& mask, const Glyph& glyph, int left, int scale) {
    for (int row = 0; row < BitmapFontRenderer::kGlyphHeight; ++row) {
        for (int col = 0; col < BitmapFontRenderer::kGlyphWidth; ++col) {
            // Column 0 is bit 4 and column 4 is bit 0, so a row of 0x11 lights the two outer
            // columns.
            if (((glyph.rows[row] >> (BitmapFontRenderer::kGlyphWidth - 1 - col)) & 1) == 0) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) mask.SetText(left + col * scale + dx, row * scale + dy);
            }
        }
    }
}

}  // namespace

const BitmapFontRenderer& BitmapFontRenderer::Instance() {
    static const BitmapFontRenderer renderer;
    return renderer;
}

// The sign of the height is ignored and the division rounds down: -20 gives 2.
int BitmapFontRenderer::ScaleFor(const LogFont& font) {
    const int scale = std::abs(font.height) / kBaseHeight;
    return scale < 1 ? 1 : (scale > kMaxScale ? kMaxScale : scale);
}

bool BitmapFontRenderer::HasGlyph(char16_t c) { return FindGlyph(c) != nullptr; }

TextMask BitmapFontRenderer::Render(std::u16string_view text, const LogFont& font) const {
    // Text that is too long gives an empty mask; it is not cut to fit.
    if (text.empty() || text.size() > kMaxCharacters) return {};
    const int scale = ScaleFor(font);
    const int cellWidth = kCellWidth * scale;
    TextMask mask = TextMask::Blank(static_cast<int>(text.size()) * cellWidth, kCellHeight * scale);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The position comes from the character's index, so a character without a glyph still
        // takes up its cell.
        if (const Glyph* glyph = FindGlyph(text[i])) DrawGlyph(mask, *glyph, static_cast<int>(i) * cellWidth, scale);
    }
    return mask;
}

}  // namespace qlx
