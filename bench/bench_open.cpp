// Opening a card tree of 100 and of 1,000 short clips (scripts/make-fixtures
// OUTDIR open_bench; $QLX_BENCH_OPEN_SAMPLES/open<N>/DCIM/100MEDIA) with the
// real engine and the real main window on the offscreen platform.
//
// The tree is the start-up source, as a card at start: its root is the only
// extra drive (QLX_EXTRA_DRIVES) and the window's initialisation finds it. The
// clock runs over the initialisation's drive step alone: the drive search, the
// wait job's scan of "DCIM" for movie folders and of the first folder for its
// movie files, the engine's list load, the recording table, the grid and the
// first recording opened, not playing. It stops once the grid lists every clip
// and the engine holds the first recording open and not playing: at the end of
// the drive step, or later when the window gets there only then.
//
// Counters: open_ms (median of the runs), open_min_ms, open_max_ms, runs,
// clips; start_ms: the median of the whole start, from making the engine and
// the window to the same end; engine_load_ms: the median of the engine's list
// load alone (flat interface, the same sorted list), so a reader sees the
// window's share.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WindowBenchMain.h"
#include "app/window/DriveList.h"
#include "app/services/EngineLink.h"
#include "app/window/KORVEXDlg.h"
#include "app/services/Settings.h"
#include "dialogs/MovFileSearch.h"
#include "platform/MessageBox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qlx::ui::CKORVEXDlg;
using qlx::ui::EngineLink;

constexpr int kRuns = 5;
// The steps of the window's initialisation around the start-up drive's open.
constexpr int kStepBeforeDriveOpen = 38;
constexpr int kStepDriveOpened = 39;
constexpr auto kSettleTimeout = std::chrono::seconds(30);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr int kQuickTimeContainer = 4;

// The card root of the tree of clips clips, or an empty path when it is missing.
fs::path TreeRoot(int clips) {
    const char* samples = std::getenv("QLX_BENCH_OPEN_SAMPLES");
    if (samples == nullptr) return {};
    const fs::path root = fs::path(samples) / ("open" + std::to_string(clips));
    return fs::is_directory(root / "DCIM") ? root : fs::path();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every message box is answered with its default button and kept: a box during
// the open means the open failed.
class BoxLog {
public:
    BoxLog() {
        qlx::SetMessageBoxSink([this](const qlx::MessageBoxRequest& request) {
            const std::lock_guard guard(m_lock);
            m_texts.push_back(request.text);
            return qlx::DefaultMessageBoxAnswer(request.style);
        });
    }
    ~BoxLog() { qlx::SetMessageBoxSink({}); }
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    std::optional<std::string> First() const {
        const std::lock_guard guard(m_lock);
        return m_texts.empty() ? std::nullopt : std::optional(m_texts.front());
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// The window's state once the open is done: an empty text, else what is missing.
std::string OpenState(CKORVEXDlg& dlg, EngineLink& engine, const fs::path& root, int clips) {
    if (dlg.StartDrive().toStdString() != root.string()) return "another drive was opened";
    if (dlg.GridTable()->rowCount() != clips + 1) return "the grid does not list every clip";
    if (!engine.RMIsOpen(dlg.Player())) return "the first recording is not open";
    if (engine.RMIsPlaying(dlg.Player()) || !dlg.IsPaused()) return "the first recording plays";
    return {};
}

// Turns the event loop until the open is done or the time is up; its state.
std::string SettleOpen(CKORVEXDlg& dlg, EngineLink& engine, const fs::path& root, int clips) {
    const Clock::time_point deadline = Clock::now() + kSettleTimeout;
    std::string state = OpenState(dlg, engine, root, clips);
    while (!state.empty() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state = OpenState(dlg, engine, root, clips);
    }
    return state;
}

struct StartTimes {
    double open = 0;   // the drive step to the end
    double whole = 0;  // making the engine and the window to the end
};

// One start with the tree as the start-up drive. The open ends at the drive
// step's end when the window is done by then, else when it gets there.
std::optional<StartTimes> TimeStartupOpen(benchmark::State& state, const fs::path& root, int clips) {
    BoxLog boxes;
    const Clock::time_point begin = Clock::now();
    const std::unique_ptr<EngineLink> engine = qlx::ui::MakeEngineLink();
    CKORVEXDlg dlg(*engine);
    Clock::time_point start;
    std::optional<double> openedAtStep;
    QObject::connect(&dlg, &CKORVEXDlg::initStep, [&](int step) {
        if (step == kStepBeforeDriveOpen) start = Clock::now();
        if (step == kStepDriveOpened && OpenState(dlg, *engine, root, clips).empty()) {
            openedAtStep = MillisecondsSince(start);
        }
    });
    if (!dlg.OnInitDialog()) {
        state.SkipWithError("the window ended its initialisation");
        return std::nullopt;
    }
    const std::string missing = SettleOpen(dlg, *engine, root, clips);
    const StartTimes times{openedAtStep.value_or(MillisecondsSince(start)), MillisecondsSince(begin)};
    if (const auto box = boxes.First()) {
        state.SkipWithError(("a message box came up: " + *box).c_str());
        return std::nullopt;
    }
    if (!missing.empty()) {
        state.SkipWithError(missing.c_str());
        return std::nullopt;
    }
    dlg.OnStop();
    return times;
}

// The engine's list load alone, of the list the window hands it.
std::optional<double> TimeEngineLoad(const fs::path& root) {
    std::vector<fs::path> files;
    qlx::ui::FindMovFiles(root / "DCIM/100MEDIA", 0, files);
    std::sort(files.begin(), files.end());
    const std::unique_ptr<EngineLink> engine = qlx::ui::MakeEngineLink();
    const qlx::ui::EngineHandle owner = engine->RMCreateCtrl();
    const qlx::ui::PlayerHandle player = engine->RMCreatePlayer(owner);
    engine->RMSetContainerType(player, kQuickTimeContainer);
    const Clock::time_point start = Clock::now();
    const int loaded = engine->RMLoadFileListEx(player, files);
    const double elapsed = MillisecondsSince(start);
    engine->RMDestroyPlayer(player);
    engine->RMDestroyCtrl(owner);
    return loaded == static_cast<int>(files.size()) ? std::optional(elapsed) : std::nullopt;
}

void BM_OpenCardTree(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    const fs::path root = TreeRoot(clips);
    if (root.empty()) {
        state.SkipWithError("no open trees: run scripts/make-fixtures OUTDIR open_bench, set QLX_BENCH_OPEN_SAMPLES");
        return;
    }
    setenv(qlx::ui::kExtraDrivesVariable, root.c_str(), 1);
    std::vector<double> opens;
    std::vector<double> starts;
    std::vector<double> loads;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const std::optional<StartTimes> times = TimeStartupOpen(state, root, clips);
            if (!times) return;
            opens.push_back(times->open);
            starts.push_back(times->whole);
        }
        for (int run = 0; run < kRuns; ++run) {
            const std::optional<double> load = TimeEngineLoad(root);
            if (!load) {
                state.SkipWithError("the engine did not load every clip");
                return;
            }
            loads.push_back(*load);
        }
        state.SetIterationTime(Median(opens) / 1000.0);
    }
    unsetenv(qlx::ui::kExtraDrivesVariable);
    state.counters["clips"] = clips;
    state.counters["runs"] = static_cast<double>(opens.size());
    state.counters["open_ms"] = Median(opens);
    state.counters["open_min_ms"] = *std::min_element(opens.begin(), opens.end());
    state.counters["open_max_ms"] = *std::max_element(opens.begin(), opens.end());
    state.counters["start_ms"] = Median(starts);
    state.counters["engine_load_ms"] = Median(loads);
}
BENCHMARK(BM_OpenCardTree)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The offscreen platform with one 1280 x 1024 screen at 96 dots per inch, as
// the window's tests have it; the configuration file's path, or empty.
QString UseOffscreenScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string(platform) != "offscreen") return {};
    const QString path =
        QDir::temp().filePath(QStringLiteral("qlx-bench-screens-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(QStringLiteral(R"({"screens":[{"name":"s0","x":0,"y":0,"width":%1,"height":%2,)"
                              R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                   .arg(kScreenWidth)
                   .arg(kScreenHeight)
                   .toUtf8());
    file.close();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path.toStdString()).c_str(), 1);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const QString screens = UseOffscreenScreen();
    const int result = qlx::bench::RunWindowBenchmarks(argc, argv, "qlx-bench-open");
    if (!screens.isEmpty()) QFile::remove(screens);
    return result;
}
