/*
 * Draws a local time onto the planes of a decoded picture. Size, layout and plane pointers are
 * checked before the time is formatted, so a rejected picture is left untouched. Each caption
 * position then gets an overlay of its own, which lives for one draw.
 */
#include "engine/output/TimeCaption.h"

#include <ctime>

#include "engine/output/TitleOverlay.h"

namespace qlx {
namespace {

constexpr PixelColor kCaptionWhite{0xFF, 0x80, 0x80};
constexpr PixelColor kCaptionBlack{0x00, 0x80, 0x80};
constexpr int kCaptionPreset = 0;
constexpr uint16_t kCaptionBitCount = 16;

// The chroma row shift of the planar layouts the caption draws on; -1 for others.
int ChromaShiftOf(int format) {
    switch (format) {
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return 0;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return 1;
    default:
        return -1;
    }
}

bool DrawCaptionAt(const PlanarPicture& planes, int width, int height, const std::u16string& text, int x,
                   const TextMaskRenderer* renderer) {
    // A new overlay is needed per caption because the planar draw takes ownership of it and
    // destroys it.
    auto overlay = TitleOverlayCreate(renderer);
    TitleOverlaySetFormat(*overlay, width, height, kCaptionBitCount, kPixelYUV422);
    // The row is 240 - 17 = 223 or 288 - 17 = 271.
    TitleOverlaySetText(*overlay, text, kCaptionWhite, x, height - kCaptionRowsAboveBottom, true, kCaptionBlack, false);
    return TitleOverlayDrawPlanar(std::move(overlay), planes, kCaptionPreset) != 0;
}

}  // namespace

bool HasTimeCaption(int width, int height) {
    return (width == 1440 || width == 720) && (height == 240 || height == 288);
}

std::u16string FormatCaptionTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return {};
    char text[64];
    // A four-digit year gives 20 characters. A result that does not fit returns 0, which becomes
    // an empty string that BurnTimeCaption rejects.
    const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d  %H:%M:%S", &local);
    return std::u16string(text, text + length);
}

bool BurnTimeCaption(AVFrame& picture, int64_t seconds, const TextMaskRenderer* renderer) {
    if (!HasTimeCaption(picture.width, picture.height)) return false;
    const int shift = ChromaShiftOf(picture.format);
    if (shift < 0 || picture.data[0] == nullptr || picture.data[1] == nullptr || picture.data[2] == nullptr) {
        return false;
    }
    const std::u16string text = FormatCaptionTime(seconds);
    if (text.empty()) return false;
    PlanarPicture planes;
    for (int i = 0; i < 3; ++i) {
        planes.planes[i] = picture.data[i];
        planes.linesizes[i] = picture.linesize[i];
    }
    // The overlay gets the same pixel type for both layouts; only this shift tells 4:2:0, with
    // half the chroma rows, from 4:2:2.
    planes.chromaShiftY = shift;
    if (picture.width == 1440) {
        const bool right = DrawCaptionAt(planes, picture.width, picture.height, text, kCaptionRightCamera, renderer);
        const bool left = DrawCaptionAt(planes, picture.width, picture.height, text, kCaptionLeftCamera, renderer);
        // Both draws have run before the results are combined, so a failed right caption does not
        // suppress the left one. False can therefore mean that one caption was drawn.
        return right && left;
    }
    return DrawCaptionAt(planes, picture.width, picture.height, text, picture.width - kCaptionFromRight, renderer);
}

}  // namespace qlx
