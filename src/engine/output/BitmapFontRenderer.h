#pragma once
// The built-in caption font: 5 x 7 glyphs for the digits, '/', ':' and the
// space (every character of a time caption), in cells of 6 x 8 scaled by a
// whole factor to the font's height. Other characters leave an empty cell.

#include "engine/output/TextMaskRenderer.h"

namespace qlx {

class BitmapFontRenderer final : public TextMaskRenderer {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;
    static constexpr int kCellWidth = kGlyphWidth + 1;
    static constexpr int kCellHeight = kGlyphHeight + 1;

    // The one shared instance (it has no state).
    static const BitmapFontRenderer& Instance();

    // The scale factor for a font: |height| / 8, at least 1.
    static int ScaleFor(const LogFont& font);
    // True when the font has a glyph for the character.
    static bool HasGlyph(char16_t c);

    TextMask Render(std::u16string_view text, const LogFont& font) const override;
};

}  // namespace qlx
