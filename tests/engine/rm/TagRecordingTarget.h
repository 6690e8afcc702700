#pragma once
// A present target for the engine's end-to-end tests and benchmarks: reads the
// tag of every picture it is handed (engine/media/TaggedClip.h) and keeps it
// with the time of the present, on the engine's clock and on the steady clock.
// It keeps the newest picture whole. Thread-safe: the engine thread presents
// while the test reads.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/media/TaggedClip.h"
#include "platform/ClockSource.h"
#include "platform/PresentTarget.h"
#include "platform/Surface.h"

namespace qlx::rmtest {

class TagRecordingTarget : public PresentTarget {
public:
    struct Shown {
        std::optional<test::Tag> tag;
        int64_t clockNs = 0;
        int64_t steadyNs = 0;
    };

    TagRecordingTarget(PixelSize client, PixelSize screen, ClockSource& clock)
        : m_client(client), m_screen(screen), m_clock(clock) {}

    PixelSize ClientSize() const override { return m_client; }
    PixelSize ScreenSize() const override { return m_screen; }

    void Present(const SurfaceView& picture, const PixelRect& /*dest*/) override {
        Shown shown;
        shown.tag = test::ReadTag(std::span(picture.Bits(), picture.Extent()), picture.Width(), picture.Height(),
                                  picture.Pitch());
        shown.clockNs = m_clock.NowNs();
        shown.steadyNs = SteadyNs();
        const std::lock_guard lock(m_lock);
        m_shown.push_back(shown);
        m_last.Assign(picture);
    }

    void Clear() override {
        const std::lock_guard lock(m_lock);
        ++m_clears;
    }

    static int64_t SteadyNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::vector<Shown> Shows() const {
        const std::lock_guard lock(m_lock);
        return m_shown;
    }
    size_t Count() const {
        const std::lock_guard lock(m_lock);
        return m_shown.size();
    }
    Surface LastPicture() const {
        const std::lock_guard lock(m_lock);
        return m_last;
    }
    int Clears() const {
        const std::lock_guard lock(m_lock);
        return m_clears;
    }
    void Reset() {
        const std::lock_guard lock(m_lock);
        m_shown.clear();
    }

private:
    const PixelSize m_client;
    const PixelSize m_screen;
    ClockSource& m_clock;
    mutable std::mutex m_lock;
    std::vector<Shown> m_shown;
    Surface m_last;
    int m_clears = 0;
};

}  // namespace qlx::rmtest
