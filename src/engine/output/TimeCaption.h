#pragma once
// The time caption of the field pictures (720 or 1440 wide, 240 or 288 high):
// the frame's local wall-clock time as "%Y/%m/%d  %H:%M:%S", white with a
// black outline, 17 rows above the bottom; twice on the side-by-side 1440-wide
// pictures (one per camera), once on the 720-wide ones.

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/output/TextMaskRenderer.h"

namespace qlx {

inline constexpr int kCaptionRowsAboveBottom = 17;
inline constexpr int kCaptionLeftCamera = 420;
inline constexpr int kCaptionRightCamera = 1140;
inline constexpr int kCaptionFromRight = 300;

// Whether a decoded picture of this size gets the caption.
bool HasTimeCaption(int width, int height);

// The caption text of a time in seconds since 1970, in local time.
std::u16string FormatCaptionTime(int64_t seconds);

// Burns the caption into a decoded picture, which must be writable. Only
// planar YUV 4:2:2 and 4:2:0 pictures are drawn on; false for any other
// layout, size or an unrepresentable time.
bool BurnTimeCaption(AVFrame& picture, int64_t seconds, const TextMaskRenderer* renderer = nullptr);

}  // namespace qlx
