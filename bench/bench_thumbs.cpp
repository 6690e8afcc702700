// Filling one page of sixteen thumbnails (scripts/make-fixtures OUTDIR
// thumb_bench; $QLX_BENCH_THUMB_SAMPLES/thumbs16/DCIM/100MEDIA: sixteen 1080p
// H.264 clips) with the real engine and the real main window on the offscreen
// platform, its first view 800 x 800 (four rows of four cells of 200).
//
// The clock runs from the page command (the view's single click) to the last
// cell drawn: the page's first visible change (the empty page with its footer)
// comes a few list look-ups after the command, so this is the figure or a
// little more. Every cell's picture is checked to be there.
//
// Counters: thumb_page_ms (median of the runs), thumb_page_min_ms,
// thumb_page_max_ms, runs, cells.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WindowBenchMain.h"
#include "app/services/EngineLink.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/KORVEXDlg.h"
#include "app/window/ThumbnailGeometry.h"
#include "platform/MessageBox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr int kClips = 16;
constexpr int kViewSide = 800;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The cells of the page that show no picture.
int EmptyCells(const QImage& page, const qlx::ui::ThumbnailGeometry& geometry, qlx::ui::CKORVEXDlg& dlg) {
    int empty = 0;
    for (int k = 0; k < geometry.CellsPerPage(); ++k) {
        const int h = geometry.VideoPictureHeight(dlg.RecordingResolutionCode(k));
        empty += page.pixel(geometry.VideoPictureRect(k, h).center()) == qRgb(0, 0, 0) ? 1 : 0;
    }
    return empty;
}

void BM_ThumbnailPage(benchmark::State& state) {
    const char* samples = std::getenv("QLX_BENCH_THUMB_SAMPLES");
    const fs::path folder = samples != nullptr ? fs::path(samples) / "thumbs16/DCIM/100MEDIA" : fs::path();
    if (folder.empty() || !fs::is_directory(folder)) {
        state.SkipWithError("no clips: run scripts/make-fixtures OUTDIR thumb_bench, set QLX_BENCH_THUMB_SAMPLES");
        return;
    }
    qlx::SetMessageBoxSink([](const qlx::MessageBoxRequest& request) {
        return qlx::DefaultMessageBoxAnswer(request.style);
    });
    const std::unique_ptr<qlx::ui::EngineLink> engine = qlx::ui::MakeEngineLink();
    qlx::ui::CKORVEXDlg dlg(*engine);
    if (!dlg.OnInitDialog()) {
        state.SkipWithError("the window ended its initialisation");
        return;
    }
    dlg.View1()->resize(kViewSide, kViewSide);
    dlg.OnDropFiles({QString::fromStdString(folder.string())});
    if (dlg.LastRecordIndex() != kClips - 1) {
        state.SkipWithError("the folder did not open with every clip");
        return;
    }
    const qlx::ui::ThumbnailGeometry geometry(kViewSide, kViewSide);
    std::vector<double> times;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const Clock::time_point start = Clock::now();
            dlg.ShowThumbnails(true, false);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (EmptyCells(dlg.ThumbnailPageImage(), geometry, dlg) != 0) {
                state.SkipWithError("a cell of the page shows no picture");
                return;
            }
        }
        state.SetIterationTime(Median(times) / 1000.0);
    }
    dlg.OnStop();
    qlx::SetMessageBoxSink({});
    state.counters["cells"] = geometry.CellsPerPage();
    state.counters["runs"] = static_cast<double>(times.size());
    state.counters["thumb_page_ms"] = Median(times);
    state.counters["thumb_page_min_ms"] = *std::min_element(times.begin(), times.end());
    state.counters["thumb_page_max_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_ThumbnailPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    unsetenv(qlx::ui::kExtraDrivesVariable);
    return qlx::bench::RunWindowBenchmarks(argc, argv, "qlx-bench-thumbs");
}
