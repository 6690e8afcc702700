/*
 * Drives one overlay controller through its set-up and a single draw. The set-up functions borrow
 * the controller by reference, while the draw functions take it by unique_ptr, so it is gone when
 * they return and cannot be drawn twice. Each draw runs Prepare, the frame draw and End in that
 * order.
 */
#include "engine/output/TitleOverlay.h"

namespace qlx {

std::unique_ptr<COverlayController> TitleOverlayCreate(const TextMaskRenderer* renderer) {
    return std::make_unique<COverlayController>(renderer);
}

bool TitleOverlaySetFormat(COverlayController& overlay, int width, int height, uint16_t bitCount, int pixelType) {
    overlay.SetPixelType(pixelType);
    OverlayFrameFormat format;
    format.width = width;
    format.height = height;
    format.bitCount = bitCount;
    return overlay.SetFormat(format);
}

void TitleOverlaySetText(COverlayController& overlay, std::u16string_view text, const PixelColor& colour, int x, int y,
                         bool outline, const PixelColor& outlineColour, bool rotate) {
    overlay.SetText(text, rotate, outline);
    overlay.SetColor(colour);
    overlay.SetPosition(x, y);
    // Without an outline the passed outline colour is ignored and the controller keeps the one it
    // has.
    if (outline) overlay.SetOutlineColor(outlineColour);
}

const LogFont& TitleOverlayGetFont(const COverlayController& overlay) { return overlay.GetFont(); }

void TitleOverlaySetFont(COverlayController& overlay, const LogFont& font) { overlay.SetFont(font); }

int TitleOverlayDrawPacked(std::unique_ptr<COverlayController> overlay, uint8_t* frame) {
    if (!overlay) return 0;
    overlay->Prepare(0);
    const int result = overlay->DrawPackedFrame(frame);
    overlay->End();
    return result;
}

int TitleOverlayDrawPlanar(std::unique_ptr<COverlayController> overlay, const PlanarPicture& picture, int sizePreset) {
    if (!overlay) return 0;
    overlay->Prepare(sizePreset);
    // The result is held until End has run, so a failed draw is closed like a successful one.
    const int result = overlay->DrawPlanarFrame(picture);
    overlay->End();
    return result;
}

}  // namespace qlx
