#pragma once
// One caption drawing through one overlay object: create, set the frame
// format, set the text, draw. The draw functions also end and delete the
// object, whatever they return.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/output/COverlayController.h"

namespace qlx {

// A new overlay object rendering with renderer (null: the built-in font).
std::unique_ptr<COverlayController> TitleOverlayCreate(const TextMaskRenderer* renderer = nullptr);

// The pixel type, then the format (width, height, bit count); returns the
// bottom-up flag (height > 0).
bool TitleOverlaySetFormat(COverlayController& overlay, int width, int height, uint16_t bitCount, int pixelType);

void TitleOverlaySetText(COverlayController& overlay, std::u16string_view text, const PixelColor& colour, int x, int y,
                         bool outline, const PixelColor& outlineColour, bool rotate);

const LogFont& TitleOverlayGetFont(const COverlayController& overlay);
void TitleOverlaySetFont(COverlayController& overlay, const LogFont& font);

// Draws into a packed frame (at the size preset 0); 1 when drawn.
int TitleOverlayDrawPacked(std::unique_ptr<COverlayController> overlay, uint8_t* frame);
// Draws into a planar YUV frame at the size preset; 1 when drawn.
int TitleOverlayDrawPlanar(std::unique_ptr<COverlayController> overlay, const PlanarPicture& picture, int sizePreset);

}  // namespace qlx
