/*
 * Computes picture rectangles from sizes and settings, keeping no state between calls. PlanScaler
 * decides what the scaler writes; PlaceBlit decides which part of that reaches which part of the
 * window or screen. PlaceBlit works in a fixed order: window fit, half-picture narrowing, source
 * choice, then full-screen fit, each step using the rectangle left by the one before. The
 * fixed-ratio margins divide before they multiply, so fitted sides move in steps of the ratio, and
 * changing the order of the arithmetic shifts pictures by some pixels.
 */
#include "engine/output/VideoPlacement.h"

#include <algorithm>

namespace qlx {
namespace {

struct SizeCode {
    int width;
    int height;
    uint8_t code;
};

constexpr SizeCode kResolutionCodes[] = {
    {640, 480, kRes640x480},   {1280, 720, kRes1280x720}, {1280, 480, kRes1280x480},  {720, 480, kRes720x480},
    {720, 576, kRes720x576},   {640, 390, kRes640x390},   {640, 360, kRes640x360},    {1440, 240, kRes1440x240},
    {720, 240, kRes720x240},   {720, 288, kRes720x288},   {1920, 1080, kRes1920x1080},
};

// Bands centred on the old destination, by their half width or half height.
void CentreColumns(PixelRect& r, int half) {
    const int w = r.Width();
    // An 800-wide r with half 315 loses 400 - 315 = 85 on each side and ends 630 wide. An odd
    // width ends one pixel wider than twice half.
    r.left = r.left + w / 2 - half;
    r.right = r.right - w / 2 + half;
}

void CentreRows(PixelRect& r, int half) {
    const int h = r.Height();
    r.top = r.top + h / 2 - half;
    r.bottom = r.bottom - h / 2 + half;
}

// The middle width columns (height rows) of r.
void KeepColumns(PixelRect& r, int width) {
    r.left += (r.Width() - width) / 2;
    // Taken from the new left edge, so the width is exact and an odd spare pixel falls on the
    // right.
    r.right = r.left + width;
}

void KeepRows(PixelRect& r, int height) {
    r.top += (r.Height() - height) / 2;
    r.bottom = r.top + height;
}

// A negative m widens r. FitToPicture uses this for 640 x 480: a 400 x 480 rectangle gives m =
// -120 and becomes 640 wide.
void NarrowColumns(PixelRect& r, int m) {
    r.left += m;
    r.right -= m;
}

void NarrowRows(PixelRect& r, int m) {
    r.top += m;
    r.bottom -= m;
}

// The shape fit used by the scaler set-up and the window fit of the blit: the
// margins of an aspect num:den, taken on the side that has room.
void FitAspect(PixelRect& r, int num, int den) {
    const int w = r.Width();
    const int h = r.Height();
    const int mx = (w - (h / den) * num) / 2;
    const int my = (h - (w / num) * den) / 2;
    // For 16:9, 1920 x 1200 gives mx = -104 and my = 60, so 1080 rows remain. Rounding can make
    // both margins positive, as 1000 x 563 does with 4 and 2; only the columns are then cut.
    if (mx >= 1) {
        NarrowColumns(r, mx);
    } else if (my > 0) {
        NarrowRows(r, my);
    }
}

bool Is(PixelSize s, int w, int h) { return s.width == w && s.height == h; }

// Codes 1, 6 and 7 in a window: the picture's own size at most, else bands.
void FitBandedColumns(PixelRect& r, int maxW, int maxH, int bandHalfW, int bandHalfH, int num, int den) {
    const int w = r.Width();
    const int h = r.Height();
    const int mx = (w - (h / den) * num) / 2;
    if (w <= maxW && h <= maxH) {
        NarrowColumns(r, mx);
        return;
    }
    if (w > maxW) {
        if (h < maxH) {
            NarrowColumns(r, mx);
        } else {
            // Both sides have reached the limit, so fixed bands replace the ratio. For code 1, 800
            // x 600 becomes 630 x 480 with margins of 85 and 60.
            CentreColumns(r, bandHalfW);
        }
    }
    if (r.Height() > maxH) CentreRows(r, bandHalfH);
}

void FitCode3By2(PixelRect& r) {
    constexpr int kShift = 5;
    const int w = r.Width();
    const int h = r.Height();
    const int mx = (w - (h / 2) * 3) / 2;
    const int my = (h - (w / 3) * 2) / 2;
    if (w <= 720 && h <= 480) {
        if (mx >= 1) {
            // The shift is added to both edges, so it moves the picture right without changing its
            // width: 600 x 300 gives mx = 75 and columns 80 to 530.
            r.left += mx + kShift;
            r.right = r.right - mx + kShift;
        } else {
            if (my > 0) NarrowRows(r, my);
            r.left += kShift;
            r.right += kShift;
        }
        return;
    }
    if (w > 720) {
        if (h < 480) {
            NarrowColumns(r, mx);
        } else {
            CentreColumns(r, 360);
        }
    }
    if (r.Height() > 480) CentreRows(r, 240);
}

void FitCode5By4(PixelRect& r) {
    const int w = r.Width();
    const int h = r.Height();
    const int mx = (w - (h / 4) * 5) / 2;
    const int my = (h - (w / 5) * 4) / 2;
    if (w > 720) {
        if (h < 576) {
            NarrowColumns(r, mx);
        } else {
            // The bands are smaller than the 720 x 576 limits tested here: 900 x 700 ends as 630 x
            // 480.
            CentreColumns(r, 315);
        }
        if (r.Height() > 576) CentreRows(r, 240);
        return;
    }
    if (h > 576) {
        CentreRows(r, 240);
        return;
    }
    if (mx >= 1) {
        NarrowColumns(r, mx);
    } else if (my > 0) {
        NarrowRows(r, my);
    }
}

}  // namespace

uint8_t ResolutionCodeOf(PixelSize decoded) {
    for (const SizeCode& entry : kResolutionCodes) {
        // Only an exact match counts; one row more or less gives kResOther and placement by the
        // picture's own shape.
        if (Is(decoded, entry.width, entry.height)) return entry.code;
    }
    return kResOther;
}

bool IsFullScreen(PixelSize client, PixelSize screen) {
    // The match is exact: a 1920 x 1080 screen needs a 1916 x 1076 client, and a client as large
    // as the screen does not count.
    return client.width + kFullScreenFrame == screen.width && client.height + kFullScreenFrame == screen.height;
}

PixelRect FitToPicture(PixelRect rect, PixelSize decoded) {
    if (Is(decoded, 640, 480)) {
        // The width becomes 4/3 of the height, also when that widens it.
        const int m = (rect.Width() - (rect.Height() / 3) * 4) / 2;
        NarrowColumns(rect, m);
    } else if (Is(decoded, 1280, 720) || Is(decoded, 1920, 1080)) {
        FitAspect(rect, 16, 9);
    } else if (Is(decoded, 720, 480) || Is(decoded, 720, 240)) {
        FitAspect(rect, 3, 2);
    } else if (Is(decoded, 720, 576) || Is(decoded, 720, 288)) {
        // The listed sizes with no branch here, 1280 x 480, 1440 x 240, 640 x 390 and 640 x 360,
        // keep rect as given.
        FitAspect(rect, 5, 4);
    } else if (ResolutionCodeOf(decoded) == kResOther) {
        rect = FitShape(rect, decoded);
    }
    return rect;
}

ScalerPlan PlanScaler(PixelRect rect, PixelSize decoded, PixelSize screen, bool fullScreen, bool stretch) {
    ScalerPlan plan;
    plan.rect = FitToPicture(rect, decoded);
    // Each side is capped on its own, so the scaler does not enlarge here; plan.rect keeps the
    // uncapped fit.
    plan.output = {std::min(plan.rect.Width(), decoded.width), std::min(plan.rect.Height(), decoded.height)};
    if (!fullScreen) return plan;
    if (Is(decoded, 720, 240) || Is(decoded, 720, 288)) plan.output = {720, decoded.height};
    // The rules below are for screens smaller than the picture in at least one direction.
    if (screen.width >= decoded.width && screen.height >= decoded.height) return plan;
    if (stretch) {
        plan.output = screen;
    } else if (Is(decoded, 1280, 720) || Is(decoded, 1920, 1080)) {
        // A 1024-wide screen gives 1020 x 572. The rectangle is reset to match, since the earlier
        // fit used another size.
        plan.output = {screen.width - kFullScreenFrame, (screen.width / 16) * 9 - kFullScreenFrame};
        plan.rect = {0, 0, plan.output.width, plan.output.height};
    } else if (Is(decoded, 1280, 480)) {
        // 380 = 480 x 0.8 - 4
        plan.output = {screen.width - kFullScreenFrame, 380};
        plan.rect = {0, 0, plan.output.width, plan.output.height};
    }
    return plan;
}

PixelRect FullScreenPictureRect(PixelSize decoded, PixelSize screen, bool stretch) {
    if (!stretch && screen.width < decoded.width) {
        if (Is(decoded, 1280, 480)) return {0, 0, screen.width - kFullScreenFrame, 380};
        // Same sizes as the small-screen branch of PlanScaler, so frames that reuse the scaler get
        // a matching rectangle; keep the two in step.
        return {0, 0, screen.width - kFullScreenFrame, (screen.width / 16) * 9 - kFullScreenFrame};
    }
    return {0, 0, decoded.width, decoded.height};
}

PixelSize SurfaceSizeFor(PixelSize decoded) {
    if (Is(decoded, 1280, 720)) return decoded;
    // Cross-multiplied in 64 bits to compare shapes without rounding or overflow. 720 x 576 is
    // narrower than 16:9 and gives 1024 x 576; 1440 x 240 is wider and gives 1440 x 810.
    if (static_cast<int64_t>(decoded.width) * 720 < static_cast<int64_t>(decoded.height) * 1280) {
        return {static_cast<int>(static_cast<int64_t>(decoded.height) * 1280 / 720), decoded.height};
    }
    return {decoded.width, static_cast<int>(static_cast<int64_t>(decoded.width) * 720 / 1280)};
}

PixelRect FitShape(PixelRect dest, PixelSize picture) {
    if (picture.width <= 0 || picture.height <= 0) return dest;
    const int64_t w = dest.Width();
    const int64_t h = dest.Height();
    // True when dest is wider than the picture's shape: 1000 x 500 for an 800 x 600 picture keeps
    // the height and takes 666 columns.
    if (w * picture.height > h * picture.width) {
        KeepColumns(dest, static_cast<int>(h * picture.width / picture.height));
    } else {
        KeepRows(dest, static_cast<int>(w * picture.height / picture.width));
    }
    return dest;
}

PixelRect FitDestination(PixelRect dest, uint8_t code, PixelSize picture) {
    switch (code) {
    case kResOther:
        // As codes 1, 6 and 7: the picture's shape, never beyond its own size.
        if (picture.width > 0 && picture.height > 0) {
            // The fit is taken from the whole dest before either side is cut. A 320 x 240 picture
            // in 1000 x 500 fits at 666 x 500, then is capped to 320 x 240 and centred.
            const PixelRect fitted = FitShape(dest, picture);
            KeepColumns(dest, std::min(fitted.Width(), picture.width));
            KeepRows(dest, std::min(fitted.Height(), picture.height));
        }
        break;
    case kRes640x480:
        FitBandedColumns(dest, 640, 480, 315, 240, 4, 3);
        break;
    case kRes1280x720:
    case kRes1920x1080:
        FitAspect(dest, 16, 9);
        break;
    case kRes720x480:
    case kRes720x240:
        FitCode3By2(dest);
        break;
    case kRes720x576:
    case kRes720x288:
        FitCode5By4(dest);
        break;
    case kRes640x390:
        FitBandedColumns(dest, 640, 390, 320, 195, 16, 9);
        break;
    case kRes640x360:
        FitBandedColumns(dest, 640, 360, 320, 180, 16, 9);
        break;
    default:
        break;
    }
    return dest;
}

PixelRect NarrowToHalfPicture(PixelRect dest) {
    constexpr int kWiden = 3;
    // A 1280 x 720 dest gives m = 160, so 157 comes off each side and 966 columns remain.
    const int m = (dest.Width() - (dest.Height() / 3) * 4) / 2;
    dest.left = dest.left + m - kWiden;
    dest.right = dest.right - m + kWiden;
    return dest;
}

PixelRect SourceRect(PixelRect dest, PixelSize source, uint8_t code, int32_t mode) {
    const int sw = source.width;
    const int sh = source.height;
    // The test is on the destination, not the source. Up to this size the halves leave out the
    // columns at the seam: for 1280 they are 0 to 639 and 641 to 1280, while larger destinations
    // split at 640.
    if (dest.Height() <= 720 && dest.Width() <= 1280) {
        if (mode == 1) {
            const bool field = code == kRes1440x240 || code == kRes1920x1080;
            return {0, 0, sw / 2 - 1, field ? 240 : sh};
        }
        if (mode == 2) return {sw / 2 + 1, 0, sw, code == kRes1440x240 ? 240 : sh};
        int h = dest.Height();
        if (code == kRes1440x240 || code == kRes720x240) h = 240;
        if (code == kRes720x288) h = 288;
        // The whole picture is taken at the destination's width, not the source's; field codes use
        // their fixed row count instead of its height.
        return {0, 0, dest.Width(), h};
    }
    if (mode == 1) return {0, 0, sw / 2, sh};
    if (mode == 2) return {sw / 2, 0, sw, sh};
    return {0, 0, sw, sh};
}

PixelRect FitFullScreen(PixelRect dest, PixelSize screen, uint8_t code, int32_t mode, PixelSize picture) {
    const int sw = screen.width;
    const int sh = screen.height;
    int mx = 0;
    int my = 0;
    switch (code) {
    case kRes640x480:
        // Margins come from the screen but are applied to dest, which PlaceBlit has already inset.
        // On 1920 x 1080, mx = 240 turns columns 2 to 1918 into 242 to 1678.
        mx = (sw - (sh / 3) * 4) / 2;
        my = (sh - (sw / 4) * 3) / 2;
        break;
    case kRes1280x720:
    case kRes640x360:
    case kRes1920x1080:
        mx = (sw - (sh / 9) * 16) / 2;
        my = (sh - (sw / 16) * 9) / 2;
        break;
    case kRes1280x480:
    case kRes1440x240:
        if (mode == 1 || mode == 2) {
            // Starts from the full screen because PlaceBlit has already narrowed dest to 4:3;
            // cutting that again would shrink the picture twice.
            PixelRect r{0, 0, sw, sh};
            const int cols = (sw - (sh / 3) * 4) / 2;
            const int rows = (sh - (sw / 4) * 3) / 2;
            if (cols > 0) NarrowColumns(r, cols);
            if (rows > 0) NarrowRows(r, rows);
            return r;
        }
        // The last value is the bottom edge, so this is 384 rows, 8:3 at full width, without the
        // 2-pixel inset the general path would keep.
        if (sw == 1024 && sh == 768) return {0, 192, 1024, 576};
        // Two 4:3 pictures side by side make 8:3.
        mx = (sw - (sh / 3) * 8) / 2;
        my = (sh - (sw / 8) * 3) / 2;
        break;
    case kResOther:
        // As codes 1, 2 and 7: the screen filled in the picture's shape.
        return FitShape(dest, picture);
    default:
        return dest;
    }
    if (mx < 1 && my > 0) NarrowRows(dest, my);
    if (mx >= 1) NarrowColumns(dest, mx);
    return dest;
}

BlitPlacement PlaceBlit(const BlitRequest& request) {
    BlitPlacement placement;
    placement.fullScreen = IsFullScreen(request.client, request.screen);
    if (placement.fullScreen) {
        placement.originX = kFullScreenInset;
        placement.originY = kFullScreenInset;
    }
    PixelRect dest{placement.originX, placement.originY, placement.originX + request.client.width,
                   placement.originY + request.client.height};
    // A request without a scaler size falls back to the source size for the shape.
    const PixelSize picture = request.picture.width > 0 ? request.picture : request.source;
    if (!placement.fullScreen) dest = FitDestination(dest, request.code, picture);
    if (request.mode == 1 || request.mode == 2) dest = NarrowToHalfPicture(dest);
    // Chosen before the full-screen fit, so the size test in SourceRect sees the unfitted
    // destination; moving it later could select another branch.
    PixelRect src = SourceRect(dest, request.source, request.code, request.mode);
    if (placement.fullScreen) {
        if (src.Width() > request.screen.width || src.Height() > request.screen.height) {
            src.right = request.screen.width;
            src.bottom = request.screen.height;
        }
        // With stretch on, dest stays the client area, or its 4:3 middle in modes 1 and 2.
        if (!request.stretch) dest = FitFullScreen(dest, request.screen, request.code, request.mode, picture);
    }
    placement.dest = dest;
    placement.src = src;
    return placement;
}

}  // namespace qlx
