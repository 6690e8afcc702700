#include "engine/output/CDDraw7Ctx.h"

#include <algorithm>

namespace qlx {
namespace {

PixelRect Translate(const PixelRect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

bool CDDraw7Ctx::Create(PresentTarget* target) {
    Release();
    m_target = target;
    m_dest = {};
    return m_target != nullptr;
}

void CDDraw7Ctx::Release() {
    m_target = nullptr;
    m_scratch.Release();
}

void CDDraw7Ctx::ClearPrimary() {
    if (m_target != nullptr) m_target->Clear();
}

void CDDraw7Ctx::Blit(const Surface& surface, bool stretch, const PixelRect& source, PixelSize picture, uint8_t code,
                      int32_t mode) {
    if (m_target == nullptr) return;
    BlitRequest request;
    request.client = m_target->ClientSize();
    request.screen = m_target->ScreenSize();
    request.source = {source.Width(), source.Height()};
    request.code = code;
    request.mode = mode;
    request.stretch = stretch;
    request.picture = picture;

    if (code != m_cachedCode) {
        m_cachedCode = code;
        ClearPrimary();
    }
    if (mode != m_cachedMode) {
        m_cachedMode = mode;
        ClearPrimary();
    }
    const BlitPlacement placement = PlaceBlit(request);
    if (placement.fullScreen && stretch != m_cachedStretch) {
        m_cachedStretch = stretch;
        ClearPrimary();
    }
    m_dest = Translate(placement.dest, -placement.originX, -placement.originY);
    // A source larger than the picture (a window larger than the picture, a
    // half picture of a wide window) shows only what the scaler wrote.
    const PixelRect shown = placement.src;
    const PixelRect src = surface.Clip({std::max(shown.left, 0), std::max(shown.top, 0),
                                        std::min(shown.right, picture.width), std::min(shown.bottom, picture.height)});
    if (src.IsEmpty() || m_dest.IsEmpty()) return;
    m_target->Present(m_rotate ? TurnedPicture(surface, src) : surface.View(src), m_dest);
    m_lastBlit = {src, m_dest, m_rotate, placement.fullScreen};
    ++m_blitCount;
}

// The shown part turned by 180 degrees, in a surface of its own (the output's
// surface stays as the scaler wrote it).
SurfaceView CDDraw7Ctx::TurnedPicture(const Surface& surface, const PixelRect& src) {
    m_scratch.Assign(surface.View(src));
    m_scratch.Rotate180();
    return m_scratch.View();
}

}  // namespace qlx
