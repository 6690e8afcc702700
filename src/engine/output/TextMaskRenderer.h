#pragma once
// Text to a one-bit mask, for the time caption. The application renders with
// its own fonts; the engine carries a built-in bitmap font (BitmapFontRenderer)
// that is also the default.
//
// Mask layout: rows of Stride(width) bytes, bottom row first, most significant
// bit first; a 0 bit is a text pixel, a 1 bit background.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

// The font description of a text: what a LOGFONTW says that the renderers use.
struct LogFont {
    static constexpr int kFaceLength = 32;  // characters, with the terminator
    static constexpr uint8_t kProofQuality = 2;
    static constexpr uint8_t kVariablePitchSwiss = 0x22;

    int height = 0;  // character height in pixels; negative: em height
    int width = 0;   // average character width, 0 for the font's own
    int escapement = 0;
    int orientation = 0;
    int weight = 0;  // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t charSet = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::u16string face;

    friend bool operator==(const LogFont&, const LogFont&) = default;
};

struct TextMask {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;

    static constexpr int Stride(int width) { return ((width + 31) >> 3) & ~3; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    // An all-background mask of the size.
    static TextMask Blank(int width, int height);
    // Bit of pixel (x, y), y counted from the top: true for text.
    bool IsText(int x, int y) const;
    void SetText(int x, int y);
};

class TextMaskRenderer {
public:
    virtual ~TextMaskRenderer() = default;
    // The text's extent as a mask; an empty mask when the text is empty or
    // cannot be rendered. Callable from any thread.
    virtual TextMask Render(std::u16string_view text, const LogFont& font) const = 0;

protected:
    TextMaskRenderer() = default;
    TextMaskRenderer(const TextMaskRenderer&) = default;
    TextMaskRenderer& operator=(const TextMaskRenderer&) = default;
};

}  // namespace qlx
