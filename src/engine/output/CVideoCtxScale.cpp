// The scaling half of the video output: the scaler set-up, the surface and the
// colour adjustment.

#include <algorithm>
#include <climits>

#include "engine/output/CVideoCtx.h"
#include "engine/output/VideoPlacement.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr int64_t kColorUnit = 65536;  // 1.0 in the scaler's colour details
constexpr int64_t kPercent = 100;

// A percent offset in the scaler's 16.16 form, computed without overflow.
int ColorDetail(int32_t offset, int64_t neutralPercent) {
    // The int64_t percent widens the sum before the multiplication, and the added 50 rounds
    // positive values to the nearest: an offset of 20 around a neutral 100 gives (120 * 65536 +
    // 50) / 100 = 78643, about 1.2.
    const int64_t value = ((offset + neutralPercent) * kColorUnit + kPercent / 2) / kPercent;
    // An offset near the int32_t limits grows about 655 times, so it is held to the int range
    // before the cast.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The full-range JPEG formats stand for their plain formats with a full-range
// source (the scaler warns about the former).
AVPixelFormat PlainFormat(AVPixelFormat format, bool* fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    // Leaves *fullRange as the caller set it, so a plain format whose frame is marked full range
    // keeps that mark.
    default:
        return format;
    }
}

}  // namespace

// m_picture is read with no null check, so a decoded picture must be kept before the call. False
// means that no picture was scaled, though the surface may already have been blanked.
bool CVideoCtx::ScalePicture(const _frame_t& frame, const VideoOutputSettings& settings, bool stretchChanged) {
    PresentTarget* target = m_present.Target();
    if (target == nullptr) return false;
    const PixelSize decoded{m_picture->width, m_picture->height};
    // m_surfaceSize still holds the size from the previous frame here; it takes the new one only
    // further down.
    if (decoded.width != m_surfaceSize.width && decoded.height != m_surfaceSize.height) m_present.ClearPrimary();

    const PixelSize client = target->ClientSize();
    const PixelSize screen = target->ScreenSize();
    // A view of no size (hidden, not laid out yet) shows nothing: no scaler is
    // tried; the view asks for a redraw once it has a size.
    if (client.width <= 0 || client.height <= 0) return false;
    const bool fullScreen = IsFullScreen(client, screen);
    // Restarts from the whole client area for each frame, so the full-screen rectangle has to be
    // worked out again below even when the scaler is kept.
    m_rcWindow = {0, 0, client.width, client.height};
    // A scaler is bound to its sizes and source format, so a change in either needs a new one. The
    // null test also brings a retry on the next frame after a failed set-up, although the sizes
    // are already recorded by then.
    const bool setupDue = !m_scaler || client != m_setupClient || decoded != m_setupDecoded ||
                          m_resetupCounter != 0 || stretchChanged || m_picture->format != m_scalerFormat;
    if (setupDue) {
        // The surface never shrinks, so a smaller picture would otherwise leave the edges of the
        // last one around it.
        m_surface.Fill(0);
        m_setupDecoded = decoded;
        m_setupClient = client;
        if (fullScreen) m_rcWindow = {0, 0, decoded.width, decoded.height};
        if (!Init_FFM_Buf(decoded, screen, fullScreen, settings.stretch)) return false;
    } else if (fullScreen) {
        m_rcWindow = FullScreenPictureRect(decoded, screen, settings.stretch);
    }
    m_surfaceSize = decoded;
    m_owner.SetSurfaceSize(decoded);
    // Must come before the lock and the scaling: sws_scale writes m_outputSize pixels and knows
    // nothing of the surface's bounds.
    if (!EnsureSurface(decoded, m_outputSize)) return false;

    uint8_t* bits = nullptr;
    int pitch = 0;
    if (m_surface.Lock(&bits, &pitch) != Surface::kBitCount) return false;
    ApplyColorAdjust(settings);
    // BGRA is packed, so only the first plane and stride are used.
    uint8_t* const destination[4] = {bits, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {pitch, 0, 0, 0};
    sws_scale(m_scaler.get(), m_picture->data, m_picture->linesize, 0, decoded.height, destination,
              destinationStride);
    // Drawn after the scaling, which would overwrite the text; this way it is also neither resized
    // nor colour-adjusted.
    m_owner.DrawOsd(m_channel, m_surface, frame, settings.speedCode, m_outputSize, *m_picture);
    return true;
}

// m_rcWindow is both input and result: the caller sets the starting rectangle and the plan
// replaces it. The old scaler goes first, so every failure leaves none behind.
bool CVideoCtx::Init_FFM_Buf(PixelSize decoded, PixelSize screen, bool fullScreen, bool stretch) {
    const ScalerPlan plan = PlanScaler(m_rcWindow, decoded, screen, fullScreen, stretch);
    m_rcWindow = plan.rect;
    m_outputSize = plan.output;
    m_scaler.reset();
    m_scalerFormat = -1;
    m_owner.SetScalerOutputSize(plan.output);
    if (plan.output.width > 0 && plan.output.height > 0 && plan.output.width <= Surface::kMaxSide &&
        plan.output.height <= Surface::kMaxSide) {
        bool fullRange = m_picture->color_range == AVCOL_RANGE_JPEG;
        const AVPixelFormat source = PlainFormat(static_cast<AVPixelFormat>(m_picture->format), &fullRange);
        m_scaler.reset(sws_getContext(decoded.width, decoded.height, source, plan.output.width, plan.output.height,
                                      AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
        // The plain format no longer tells the range, so it is remembered for ApplyColorAdjust to
        // set on the scaler.
        m_scalerFullRange = fullRange;
        // The picture's own format is kept, not the plain one; otherwise a YUVJ420P stream would
        // look changed and be set up again at each frame.
        if (m_scaler) m_scalerFormat = m_picture->format;
    }
    if (!m_scaler) {
        DebugPrint("CVideoCtx: Cannot init context!\n");
        return false;
    }
    return true;
}

bool CVideoCtx::EnsureSurface(PixelSize decoded, PixelSize needed) {
    if (m_surface.IsEmpty()) {
        m_surfaceSize = SurfaceSizeFor(decoded);
        m_owner.SetSurfaceSize(m_surfaceSize);
        if (!InitDirectDraw(m_present.Target())) return false;
    }
    // The scaler writes its whole output into the surface: a screen smaller
    // than the output (a moved view, a stretched full screen) needs more.
    if (m_surface.Width() < needed.width || m_surface.Height() < needed.height) {
        // Each side grows by itself and neither shrinks: a 1280x720 surface that needs 1000x900
        // becomes 1280x900, so changing back and forth between sizes does not allocate each time.
        const int width = std::max(m_surface.Width(), needed.width);
        const int height = std::max(m_surface.Height(), needed.height);
        if (!m_surface.Create(width, height)) return false;
    }
    return true;
}

void CVideoCtx::ApplyColorAdjust(const VideoOutputSettings& settings) {
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0;
    int destinationRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // -1 means the scaler has no colour details for this conversion; the picture is then scaled
    // unadjusted.
    if (sws_getColorspaceDetails(m_scaler.get(), &inverse, &sourceRange, &table, &destinationRange, &brightness,
                                 &contrast, &saturation) == -1) {
        return;
    }
    const int wantBrightness = ColorDetail(settings.brightness, 0);
    const int wantContrast = ColorDetail(settings.contrast, kPercent);
    const int wantSaturation = ColorDetail(settings.saturation, kPercent);
    const int wantRange = m_scalerFullRange ? 1 : sourceRange;
    // The values are compared with those read back from the scaler, so a new scaler gets the
    // settings without any flag, while an unchanged one is spared the rebuilding of its tables at
    // each frame.
    if (wantBrightness == brightness && wantContrast == contrast && wantSaturation == saturation &&
        wantRange == sourceRange) {
        return;
    }
    sws_setColorspaceDetails(m_scaler.get(), inverse, wantRange, table, destinationRange, wantBrightness,
                             wantContrast, wantSaturation);
}

}  // namespace qlx
