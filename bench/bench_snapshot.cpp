// Snapshot time: the minute of 1080p of bench/make-clips ($QLX_BENCH_CLIPS/
// clip1080.avi) is opened paused through the flat interface; each run asks the
// engine for a snapshot (RMSnapShot) and, once WM_KV_SNAPSHOT_DONE says the
// file is written, adds the frame's EXIF date and GPS tags as the main window
// does (SaveSnapshotJpeg). Timed from the request to the tagged file on disk.
//
// Counters: snapshot_ms (median), snapshot_max_ms, snapshots.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "RmBench.h"
#include "app/window/SnapshotJpegWriter.h"
#include "platform/TempFolder.h"
#include "platform/WindowMessages.h"

namespace {

using namespace qlx;
namespace fs = std::filesystem;

constexpr int kSnapshots = 20;
constexpr uint32_t kAnswerMs = 5000;

void BM_Snapshot(benchmark::State& state) {
    const fs::path clip = rmbench::Clip("clip1080.avi");
    if (clip.empty()) {
        state.SkipWithError("clip1080.avi missing: run bench/make-clips");
        return;
    }
    rmbench::Engine engine;
    if (!engine.Ready() || RMLoadFileListEx(engine.Player(), {clip}) <= 0 || RMPlayFile(engine.Player(), 0) != 0) {
        state.SkipWithError("the clip does not open");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("qlx-bench-snapshot-" + std::to_string(getpid()));
    fs::create_directories(folder);
    ui::SnapshotExifInfo info;
    info.time = 1700000000;
    info.latitude = 35.6581;
    info.longitude = 139.7414;
    info.speed = 42.37;
    info.heading = 270.9;
    info.hasFix = true;
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        const fs::path path = folder / ("shot" + std::to_string(n++) + ".jpg");
        const std::size_t before = engine.Window().CountOf(WM_KV_SNAPSHOT_DONE);
        const auto start = std::chrono::steady_clock::now();
        if (RMSnapShot(engine.Player(), false, 0, 255, path) == 0 ||
            !engine.Window().WaitFor(WM_KV_SNAPSHOT_DONE, kAnswerMs, before) ||
            !ui::SaveSnapshotJpeg(info, path, false)) {
            state.SkipWithError("a snapshot failed");
            break;
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::error_code error;
    fs::remove_all(folder, error);
    state.counters["snapshots"] = static_cast<double>(times.size());
    state.counters["snapshot_ms"] = rmbench::Quantile(times, 0.5);
    state.counters["snapshot_max_ms"] = rmbench::Quantile(times, 1.0);
}
BENCHMARK(BM_Snapshot)->Iterations(kSnapshots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
