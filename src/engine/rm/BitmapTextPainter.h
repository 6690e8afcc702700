#pragma once
// The built-in text painter: a 5 x 7 pixel font for the printable ASCII
// characters, scaled by whole pixels to the font's pixel size (a character cell
// is 6 x 8 font pixels). Other characters are drawn as '?'; bold draws each
// glyph twice, one pixel apart. Exact pixels, so tests can check where a text
// went.

#include "engine/rm/TextPainter.h"

namespace qlx {

class BitmapTextPainter final : public TextPainter {
public:
    static constexpr int kGlyphColumns = 5;
    static constexpr int kGlyphRows = 7;
    static constexpr int kCellColumns = 6;
    static constexpr int kCellRows = 8;

    // Font pixels per cell row for the font's size (at least 1).
    static int ScaleOf(const TextFont& font) noexcept;
    // Whether font pixel (column, row) of character c is set.
    static bool GlyphBit(char16_t c, int column, int row) noexcept;

    void DrawText(Surface& surface, const TextPlacement& placement, std::u16string_view text, const TextFont& font,
                  uint32_t rgb) override;
};

}  // namespace qlx
