/*
 * Stands in for a window by recording what is presented. Present adds a record, replaces the
 * newest picture and, if asked, appends a copy of it to the full list. Both threads meet at
 * m_lock, and the readers return copies, so a result stays valid while presenting goes on.
 */
#include "engine/output/MemoryPresentTarget.h"

namespace qlx {
namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

}  // namespace

MemoryPresentTarget::MemoryPresentTarget(PixelSize client, PixelSize screen) : m_client(client), m_screen(screen) {}

void MemoryPresentTarget::SetClientSize(PixelSize client) {
    const std::lock_guard lock(m_lock);
    m_client = client;
}

void MemoryPresentTarget::SetScreenSize(PixelSize screen) {
    const std::lock_guard lock(m_lock);
    m_screen = screen;
}

void MemoryPresentTarget::SetKeepAll(bool keep) {
    const std::lock_guard lock(m_lock);
    m_keepAll = keep;
}

void MemoryPresentTarget::SetHashing(bool on) {
    const std::lock_guard lock(m_lock);
    m_hashing = on;
}

PixelSize MemoryPresentTarget::ClientSize() const {
    const std::lock_guard lock(m_lock);
    return m_client;
}

PixelSize MemoryPresentTarget::ScreenSize() const {
    const std::lock_guard lock(m_lock);
    return m_screen;
}

void MemoryPresentTarget::Present(const SurfaceView& picture, const PixelRect& dest) {
    const std::lock_guard lock(m_lock);
    // Two Clear calls before this give clearsBefore 2; a Present straight after it gets 0, as the
    // counter restarts below.
    Presentation record{dest, picture.Size(), m_hashing ? HashPixels(picture) : 0, m_clearsSincePresent};
    m_presentations.push_back(record);
    m_clearsSincePresent = 0;
    m_last.Assign(picture);
    if (m_keepAll) {
        m_pictures.push_back(m_last);
    }
}

void MemoryPresentTarget::Clear() {
    const std::lock_guard lock(m_lock);
    ++m_clears;
    ++m_clearsSincePresent;
    // Only the newest picture goes; the records and the kept pictures stay until Reset.
    m_last.Release();
}

std::vector<MemoryPresentTarget::Presentation> MemoryPresentTarget::Presentations() const {
    const std::lock_guard lock(m_lock);
    return m_presentations;
}

std::size_t MemoryPresentTarget::PresentCount() const {
    const std::lock_guard lock(m_lock);
    return m_presentations.size();
}

int MemoryPresentTarget::ClearCount() const {
    const std::lock_guard lock(m_lock);
    return m_clears;
}

Surface MemoryPresentTarget::LastPicture() const {
    const std::lock_guard lock(m_lock);
    return m_last;
}

std::vector<Surface> MemoryPresentTarget::Pictures() const {
    const std::lock_guard lock(m_lock);
    return m_pictures;
}

// The sizes and the keep and hashing switches are settings and survive.
void MemoryPresentTarget::Reset() {
    const std::lock_guard lock(m_lock);
    m_presentations.clear();
    m_pictures.clear();
    m_last.Release();
    m_clears = 0;
    m_clearsSincePresent = 0;
}

// Goes row by row over the pixel bytes alone, so row padding does not change the result. The
// dimensions are not mixed in: 2x1 and 1x2 pictures with equal bytes hash alike. The product wraps
// modulo 2^64, as FNV-1a expects.
uint64_t MemoryPresentTarget::HashPixels(const SurfaceView& picture) {
    uint64_t hash = kFnvOffset;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * Surface::kBytesPerPixel;
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* p = picture.Row(y);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            hash = (hash ^ p[i]) * kFnvPrime;
        }
    }
    return hash;
}

}  // namespace qlx
