#pragma once
// What the engine owner draws its on-screen text with (the snapshot message and
// the speed text): a painter that writes a text into a picture surface. The
// viewer injects one that paints with its fonts; without one the owner uses the
// built-in bitmap font (BitmapTextPainter), which tests rely on.
//
// The painter runs on the drawing thread (the player's main thread) while the
// video output holds its critical section: it must not wait for the user
// interface.

#include <cstdint>
#include <string_view>

#include "platform/Surface.h"

namespace qlx {

struct TextFont {
    int32_t tenthsOfPoint = 168;  // the font size in tenths of a point
    bool bold = false;
};

// The font's pixel height at 96 dots per inch (tenths of a point / 10 x 96 / 72).
constexpr int FontPixelSize(int32_t tenthsOfPoint) noexcept {
    return static_cast<int>((static_cast<int64_t>(tenthsOfPoint) * 96 + 360) / 720);
}

// Where the text goes in the picture. With rotate180 the picture of size picture
// is turned by half a turn: the transform (-1, 0, 0, -1, W, H) maps the text's
// point (x, y) to (W - x, H - y) and draws its glyphs upside down, so that the
// text reads upright once the presentation turns the whole picture.
struct TextPlacement {
    int x = 0;
    int y = 0;
    bool rotate180 = false;
    PixelSize picture;
};

class TextPainter {
public:
    virtual ~TextPainter() = default;

    // Draws text with the top left of its first character cell at the placement's
    // point, in colour rgb (0x00RRGGBB); pixels off the surface are left out.
    virtual void DrawText(Surface& surface, const TextPlacement& placement, std::u16string_view text,
                          const TextFont& font, uint32_t rgb) = 0;

protected:
    TextPainter() = default;
    TextPainter(const TextPainter&) = default;
    TextPainter& operator=(const TextPainter&) = default;
};

}  // namespace qlx
