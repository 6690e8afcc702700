#pragma once
// What the engine benchmarks share: where bench/make-clips left the clips, the
// engine as the main window makes it (flat interface, memory or tag-reading
// view, virtual sound device on the system clock), and small statistics.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/output/MemoryPresentTarget.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "engine/rm/RM.h"
#include "platform/DebugLog.h"
#include "platform/RecordingMessageTarget.h"

namespace qlx::rmbench {

namespace fs = std::filesystem;

inline constexpr PixelSize kView{1280, 720};
inline constexpr PixelSize kScreen{1920, 1080};
inline constexpr int kClipFps = 30;
inline constexpr double kFramePeriodMs = 1000.0 / kClipFps;

// $QLX_BENCH_CLIPS, where bench/make-clips wrote the clips.
inline fs::path ClipsDir() {
    const char* dir = std::getenv("QLX_BENCH_CLIPS");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// The clip, or an empty path when it is missing.
inline fs::path Clip(const fs::path& relative) {
    const fs::path clip = ClipsDir() / relative;
    return !ClipsDir().empty() && fs::exists(clip) ? clip : fs::path();
}

// The q-quantile (0..1) of values, 0 for none.
inline double Quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

// One engine on the system clock: owner, player, notify window and the virtual
// sound device; channel 0 shows in a memory view until ShowIn.
class Engine {
public:
    Engine() {
        DebugLog::Instance().SetConsoleEnabled(false);
        DebugLog::Instance().SetTraceEnabled(false);
        m_owner = RMCreateCtrl();
        if (m_owner == nullptr) {
            return;
        }
        RMSetNotifyWindow(m_owner, WindowHandle(m_window), 0);
        RMSetVideoWindows(m_owner, &m_view0, &m_view1);
        m_player = RMCreatePlayer(m_owner, RMPlayerSetup{&SystemClock(), &m_audio});
        RMSetVolume(m_owner, 10);
    }
    ~Engine() {
        RMStop(m_player);
        RMCloseFile(m_player);
        RMDestroyPlayer(m_player);
        RMDestroyCtrl(m_owner);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Ready() const { return m_player != nullptr; }
    // Channel 0 shows in view from now on (view outlives the engine's play).
    void ShowIn(PresentTarget& view) { RMSetVideoWindows(m_owner, &view, &m_view1); }
    RMCtrl* Owner() const { return m_owner; }
    MediaPlayCtrl* Player() const { return m_player; }
    RecordingMessageTarget& Window() { return *m_window; }
    VirtualAudioBackend& Sound() { return m_sound; }

private:
    VirtualAudioBackend m_sound{SystemClock()};
    MyAudio m_audio{m_sound};
    MemoryPresentTarget m_view0{kView, kScreen};
    MemoryPresentTarget m_view1{kView, kScreen};
    std::shared_ptr<RecordingMessageTarget> m_window = std::make_shared<RecordingMessageTarget>();
    RMCtrl* m_owner = nullptr;
    MediaPlayCtrl* m_player = nullptr;
};

}  // namespace qlx::rmbench
