// The route of one hour of GPS samples (3,600 points, one a second) on the map
// page: from loading the recording's track (the map window's LoadGpsTrack and
// DrawRoute, as the main window's RefreshMapTrack does) to both parts of the
// route drawn on the page, in a real browser view on the offscreen platform with
// the stub map library served on loopback.
//
// Counters: map_route_ms (median of the runs), map_route_max_ms, runs, points.

#include <benchmark/benchmark.h>

#include "MapTestSupport.h"
#include "UiTestSupport.h"

#include "app/controls/DialogFont.h"
#include "dialogs/DialogSideWindowFactory.h"
#include "dialogs/GoogleMapDlg.h"
#include "platform/DebugLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qlx::ui::CGoogleMapDlg;
using qlx::ui::testing::FakeMapHost;

constexpr int kPoints = 3600;
constexpr int kRuns = 10;

// The point counts of the two lines on the page, as "driven,rest".
QString Lines(QWebEnginePage& page) {
    std::optional<QString> result;
    page.runJavaScript(QStringLiteral("window.__stub ? __stub.state().lines.map(function(l){return l.count;}).join() : ''"),
                       [&result](const QVariant& value) { result = value.toString(); });
    qlx::ui::testing::WaitUntil([&] { return result.has_value(); }, 10s);
    return result.value_or(QString());
}

void BM_MapRoute(benchmark::State& state) {
    qlx::ui::testing::StubMapServer server;
    if (!server.Start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    qlx::ui::testing::WriteMapSettings(server.ScriptUrl(), server.CheckUrl());
    FakeMapHost host;
    host.AddRecording(kPoints, qlx::ui::testing::MakeTrack(kPoints, 35.0, 139.0, 0.00002, 0.00003));
    host.SetCurrent(1);
    auto factory = qlx::ui::DialogSideWindowFactory::ForProgram();
    std::unique_ptr<CGoogleMapDlg> dlg(static_cast<CGoogleMapDlg*>(factory->MakeMapWindow(host, nullptr).release()));
    dlg->SetRecordings({1, 1, 1});
    dlg->CheckOnce();
    dlg->resize(640, 480);
    dlg->SetMapOn(true);
    dlg->SetShown(true);
    dlg->SetHideMap(false);
    dlg->UpdateMapWindow();
    if (!qlx::ui::testing::WaitUntil([&] { return dlg->PageReady(); }, 30s)) {
        state.SkipWithError("the map page did not come up");
        return;
    }
    QWebEnginePage& page = *static_cast<QWebEngineView*>(dlg->Page().View())->page();
    const QString drawn = QStringLiteral("1,%1").arg(kPoints);
    std::vector<double> times;
    for (auto _ : state) {
        dlg->RunPageScript(QStringLiteral("ClearLines(); route = []; routeFrames = [];"));
        qlx::ui::testing::WaitUntil([&] { return Lines(page).isEmpty(); }, 10s);
        QElapsedTimer timer;
        timer.start();
        dlg->LoadGpsTrack(1);
        dlg->DrawRoute(true, false);
        qlx::ui::testing::WaitUntil([&] { return Lines(page) == drawn; }, 30s);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(times.back() / 1e3);
    }
    std::sort(times.begin(), times.end());
    state.counters["map_route_ms"] = times[times.size() / 2];
    state.counters["map_route_max_ms"] = times.back();
    state.counters["runs"] = static_cast<double>(times.size());
    state.counters["points"] = kPoints;
}
BENCHMARK(BM_MapRoute)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --disable-background-timer-throttling --disable-renderer-backgrounding");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    char settings[] = "/tmp/qlx-bench-map-XXXXXX";
    if (mkdtemp(settings) == nullptr) {
        return 1;
    }
    setenv("HOME", settings, 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        qlx::DebugLog::Instance().SetConsoleEnabled(false);
        qlx::ui::InstallFontSubstitutions();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            result = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    std::filesystem::remove_all(settings);
    return result;
}
