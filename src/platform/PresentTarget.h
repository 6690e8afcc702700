#pragma once
// Where a video output shows its pictures: the stand-in for the primary surface
// and the clipper of a view window.
//
// Hand-off: the engine thread calls Present with a finished picture (already
// scaled, cut to the half picture and turned as the output decided), a view of
// the output's surface valid only during the call; the target copies it before
// returning and shows it on its own thread. The target keeps
// only the newest picture: a picture handed over before the previous one was
// painted replaces it (drop oldest). No call blocks on the user-interface thread.

#include "platform/Surface.h"

namespace qlx {

class PresentTarget {
public:
    virtual ~PresentTarget() = default;

    // The client area of the view in device pixels; {0, 0} while it is hidden.
    virtual PixelSize ClientSize() const = 0;
    // The screen that shows the view, in device pixels.
    virtual PixelSize ScreenSize() const = 0;

    // Shows picture stretched over dest (client coordinates, device pixels); the
    // rest of the client area keeps what it showed. Callable from any thread.
    virtual void Present(const SurfaceView& picture, const PixelRect& dest) = 0;

    // Fills the whole client area black and forgets the last picture (the colour
    // fill of the primary surface). Callable from any thread.
    virtual void Clear() = 0;
};

}  // namespace qlx
