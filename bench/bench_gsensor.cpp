// The G-sensor graph's full redraw for one hour of a recording (30 samples a
// second, 108,000 points, the scrolling graph) at 1280 x 240, offscreen.
// Counters: gsensor_draw_ms (median of the redraws), gsensor_draw_max_ms, points.

#include "app/controls/DialogFont.h"
#include "dialogs/GSensorDlg.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using qlx::ui::CGSensor;

// Draws a CGSensor window filled with an hour of computed waves and times each grab of it.
// HourHost answers the window's questions with fixed values and HourTable makes the points.
// BM_GSensorRedraw sizes the window, hands over the info and the samples and prepares the graph
// once, then moves the position before each timed redraw. The rate constant ties the host's frame
// rate, the table's length and the range of positions together.
constexpr int kRate = 30;
constexpr int kSeconds = 3600;

// RecordTable and UserRecordOfSecond hand out the host's own storage, so the host must outlive the
// window; the benchmark declares it first for that.
class HourHost : public qlx::ui::GSensorHost {
public:
    HourHost() {
        events.threshold.fill(0.6);
        events.on.fill(true);
        qlx::ui::RecTableEntry entry;
        entry.FrameRate = kRate;
        table.push_back(entry);
        record.assign(48, ' ');
    }
    int CurrentFileNumber() const override { return 1; }
    const std::vector<qlx::ui::RecTableEntry>& RecordTable() const override { return table; }
    qlx::ui::EventSettings Events() const override { return events; }
    std::span<const uint8_t> UserRecordOfSecond(int) const override { return record; }
    int ViewMode() const override { return 1; }
    int SideWindowState() const override { return 0; }
    qlx::ui::MapWindowLink* MapWindow() override { return nullptr; }
    int PlayPosition() const override { return 0; }
    int SelectedListRow() const override { return 0; }
    void SetRepeatOff() override {}
    intptr_t SendToMainWindow(uint32_t, uintptr_t, intptr_t) override { return 0; }

private:
    std::vector<qlx::ui::RecTableEntry> table;
    qlx::ui::EventSettings events;
    std::vector<uint8_t> record;
};

qlx::GSensorTablePtr HourTable() {
    auto table = std::make_shared<qlx::GSensorTable>();
    for (int i = 0; i < kRate * kSeconds; ++i) {
        const double t = i / 20.0;
        // The first field wraps at 16 bits: point 65,536 gets 0 and the last, 107,999, gets
        // 42,463. The first wave repeats about every 126 points, or 4.2 s; the other two have
        // different periods.
        table->push_back({static_cast<uint16_t>(i & 0xFFFF), static_cast<int16_t>(400 * std::sin(t)),
                          static_cast<int16_t>(380 * std::cos(t * 0.7)), static_cast<int16_t>(150 * std::sin(t * 1.3))});
    }
    return table;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. For an even count this is the upper middle one: index 100 of 200.
    return values[values.size() / 2];
}

void BM_GSensorRedraw(benchmark::State& state) {
    HourHost host;
    CGSensor window(host, nullptr);
    window.resize(1280, 240);
    const auto table = HourTable();
    window.ResetSampleInfo(qlx::GSensorInfo{static_cast<uint32_t>(table->size() * 8), 1, 1, 1});
    window.SetSamples(table);
    window.PrepareGraph();
    std::vector<double> draws;
    int frame = 0;
    for (auto _ : state) {
        // Steps through the hour and wraps: the 108th position is 107,676, the 109th is 673. No
        // position repeats within the 200 redraws.
        frame = (frame + 997) % (kRate * kSeconds);
        window.SetPosition(640, frame);
        // The clock starts after the move, so gsensor_draw_ms covers the grab alone, while the
        // library's own time includes both.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(window.grab());
        draws.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["points"] = static_cast<double>(table->size());
    state.counters["gsensor_draw_ms"] = Median(draws);
    state.counters["gsensor_draw_max_ms"] = *std::max_element(draws.begin(), draws.end());
}
BENCHMARK(BM_GSensorRedraw)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        // Must come before QApplication, which reads the variable when constructed. A platform
        // already set by the caller is kept.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    qlx::ui::InstallFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
