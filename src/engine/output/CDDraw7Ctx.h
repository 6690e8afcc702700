#pragma once
// The presentation of one video output in its view: places the picture by its
// resolution code, the full-screen state, the stretch setting and the display
// mode, and hands the shown part of the surface (turned by 180 degrees when the
// rotate flag is set) to the view's present target. The caches make the view
// black once after each change of resolution code, display mode or (in full
// screen) stretch setting, so that margins of an earlier placement disappear.
//
// No lock of its own: the video output calls it under its critical section.

#include <cstdint>

#include "engine/output/VideoPlacement.h"
#include "platform/PresentTarget.h"
#include "platform/Surface.h"

namespace qlx {

class CDDraw7Ctx {
public:
    // What the last blit showed, for tests and diagnostics.
    struct BlitRecord {
        PixelRect src;   // surface coordinates, clamped to the surface
        PixelRect dest;  // client coordinates
        bool rotate = false;
        bool fullScreen = false;
    };

    CDDraw7Ctx() = default;
    virtual ~CDDraw7Ctx() = default;
    CDDraw7Ctx(const CDDraw7Ctx&) = delete;
    CDDraw7Ctx& operator=(const CDDraw7Ctx&) = delete;

    // Takes the view's present target (not owned; it outlives this object while
    // set); false for none.
    bool Create(PresentTarget* target);
    void Release();
    bool HasTarget() const { return m_target != nullptr; }
    PresentTarget* Target() const { return m_target; }

    void SetRotate(bool rotate) { m_rotate = rotate; }
    bool Rotate() const { return m_rotate; }

    // Shows the placed part of surface. source is the picture rectangle of the
    // output (only its size counts); picture the part of the surface the
    // scaler wrote, beyond which nothing is shown.
    void Blit(const Surface& surface, bool stretch, const PixelRect& source, PixelSize picture, uint8_t code,
              int32_t mode);

    // Fills the whole view black.
    void ClearPrimary();

    const BlitRecord& LastBlit() const { return m_lastBlit; }
    int BlitCount() const { return m_blitCount; }

private:
    // The part src of surface turned by 180 degrees (a copy in the scratch picture).
    SurfaceView TurnedPicture(const Surface& surface, const PixelRect& src);

    uint8_t m_cachedCode = kResOther;
    int32_t m_cachedMode = 0;
    bool m_cachedStretch = true;
    bool m_rotate = false;
    PresentTarget* m_target = nullptr;
    PixelRect m_dest;
    Surface m_scratch;  // the turned picture; reused while the shown size stays
    BlitRecord m_lastBlit;
    int m_blitCount = 0;
};

}  // namespace qlx
