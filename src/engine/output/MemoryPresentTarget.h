#pragma once
// A present target without a window, for tests and benchmarks: reports the
// client and screen size it was given and keeps what it was handed. Each
// Present is recorded with its destination, the picture's size and a hash of
// its pixels; the newest picture is kept whole (every picture when asked).
// Thread-safe: the engine thread presents while a test reads.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/PresentTarget.h"

namespace qlx {

class MemoryPresentTarget : public PresentTarget {
public:
    struct Presentation {
        PixelRect dest;
        PixelSize size;
        uint64_t hash = 0;    // FNV-1a of the pixel bytes; 0 when hashing is off
        int clearsBefore = 0; // Clear calls since the previous presentation
    };

    MemoryPresentTarget(PixelSize client, PixelSize screen);

    void SetClientSize(PixelSize client);
    void SetScreenSize(PixelSize screen);
    // Keep every picture presented (off: only the newest).
    void SetKeepAll(bool keep);
    void SetHashing(bool on);

    PixelSize ClientSize() const override;
    PixelSize ScreenSize() const override;
    void Present(const SurfaceView& picture, const PixelRect& dest) override;
    void Clear() override;

    std::vector<Presentation> Presentations() const;
    std::size_t PresentCount() const;
    int ClearCount() const;
    // The newest picture (empty before the first, and after a Clear).
    Surface LastPicture() const;
    // Every picture kept with SetKeepAll, in order.
    std::vector<Surface> Pictures() const;
    void Reset();

    static uint64_t HashPixels(const SurfaceView& picture);

private:
    mutable std::mutex m_lock;
    PixelSize m_client;
    PixelSize m_screen;
    bool m_keepAll = false;
    bool m_hashing = true;
    std::vector<Presentation> m_presentations;
    std::vector<Surface> m_pictures;
    Surface m_last;
    int m_clears = 0;
    int m_clearsSincePresent = 0;
};

}  // namespace qlx
