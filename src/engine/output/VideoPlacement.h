#pragma once
// Where a video output puts its picture: the resolution code of a decoded size,
// the full-screen rule, the scaler's output size and picture rectangle, the
// surface size, and the blit's destination and source rectangles. Pure
// functions of sizes and settings, so every placement rule is testable alone.

#include <cstdint>

#include "platform/Surface.h"

namespace qlx {

// Resolution codes of a decoded picture.
inline constexpr uint8_t kResOther = 0;
inline constexpr uint8_t kRes640x480 = 1;
inline constexpr uint8_t kRes1280x720 = 2;
inline constexpr uint8_t kRes1280x480 = 3;  // two 640 x 480 camera pictures side by side
inline constexpr uint8_t kRes720x480 = 4;
inline constexpr uint8_t kRes720x576 = 5;
inline constexpr uint8_t kRes640x390 = 6;
inline constexpr uint8_t kRes640x360 = 7;
inline constexpr uint8_t kRes1440x240 = 8;  // two 720 x 240 field pictures side by side
inline constexpr uint8_t kRes720x240 = 9;
inline constexpr uint8_t kRes720x288 = 10;
inline constexpr uint8_t kRes1920x1080 = 11;

// A full-screen view leaves a 2-pixel frame on each side: client + 4 = screen.
inline constexpr int kFullScreenFrame = 4;
inline constexpr int kFullScreenInset = kFullScreenFrame / 2;

uint8_t ResolutionCodeOf(PixelSize decoded);

bool IsFullScreen(PixelSize client, PixelSize screen);

// The picture rectangle fitted to the decoded picture's shape (4:3, 16:9, 3:2
// or 5:4 by its size; any other size by its own shape).
PixelRect FitToPicture(PixelRect rect, PixelSize decoded);

struct ScalerPlan {
    PixelSize output;  // what the scaler writes, at the surface's top left
    PixelRect rect;    // the picture rectangle after the fit
};

// The scaler output for a picture rectangle: fitted, at most the decoded size,
// with the full-screen rules for small screens.
ScalerPlan PlanScaler(PixelRect rect, PixelSize decoded, PixelSize screen, bool fullScreen, bool stretch);

// The picture rectangle in full screen on a frame that needs no new scaler.
PixelRect FullScreenPictureRect(PixelSize decoded, PixelSize screen, bool stretch);

// The picture and surface size chosen for a decoded picture: 16:9 at its width,
// or 16:9 at its height for pictures narrower than 16:9.
PixelSize SurfaceSizeFor(PixelSize decoded);

// dest narrowed, centred, to the shape of picture (unchanged for an empty one).
PixelRect FitShape(PixelRect dest, PixelSize picture);

// The window destination fitted by the resolution code (not full screen). A
// picture of no listed size (code 0) is placed as the listed sizes are: its own
// shape, at most its own size (picture), centred.
PixelRect FitDestination(PixelRect dest, uint8_t code, PixelSize picture = {});

// Display modes 1 and 2: the destination narrowed to 4:3 and widened by 3
// pixels on each side.
PixelRect NarrowToHalfPicture(PixelRect dest);

// The part of the surface to show. source is the size of the picture rectangle
// handed to the blit; dest the destination after fitting.
PixelRect SourceRect(PixelRect dest, PixelSize source, uint8_t code, int32_t mode);

// The full-screen destination with the stretch setting off, fitted to the
// screen by the resolution code; code 0 by the shape of picture.
PixelRect FitFullScreen(PixelRect dest, PixelSize screen, uint8_t code, int32_t mode, PixelSize picture = {});

struct BlitRequest {
    PixelSize client;
    PixelSize screen;
    PixelSize source;  // the picture rectangle's size
    uint8_t code = kResOther;
    int32_t mode = 0;
    bool stretch = true;
    PixelSize picture;  // what the scaler wrote: the shape and size of a code-0 picture
};

struct BlitPlacement {
    bool fullScreen = false;
    // In screen coordinates: the client area starts at (0, 0), or at (2, 2) in
    // full screen, where the client area is the screen less its frame.
    PixelRect dest;
    PixelRect src;  // in surface coordinates, not yet clamped to the surface
    // The client area's origin in the coordinates of dest.
    int originX = 0;
    int originY = 0;
};

BlitPlacement PlaceBlit(const BlitRequest& request);

}  // namespace qlx
