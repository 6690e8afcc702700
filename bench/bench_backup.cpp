// Backup speed: the window's backup copy of a folder of the benchmark clips
// (bench/make-clips, $QLX_BENCH_CLIPS; hard links under other names make it at
// least 512 MiB) against `cp -r` of the same folder to the same disk, the two
// interleaved round by round; then the protected form against the plain one.
//
// Counters: backup_ratio_vs_cp (median of the rounds' ratios), backup_ratio_min,
// backup_ratio_max, protected_ratio_vs_plain, mib, rounds.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "RmBench.h"
#include "app/window/FileJobs.h"

namespace {

using namespace qlx;
namespace fs = std::filesystem;

// Builds a source folder of hard links, then in each round copies it with cp, with the plain
// backup and with the protected one. MakeSource supplies the file list and the byte total, Backup
// wraps the window's copy, and Seconds times a run or reports its failure as a negative number,
// which ends the rounds. Each round adds one ratio per comparison, and the counters are quantiles
// of these. The time the library itself prints spans the set of rounds, with the removals between
// copies.
constexpr int kRounds = 5;
constexpr std::uintmax_t kMinBytes = 512ull << 20;

// Wall time of run in seconds, or -1 when run reports failure, so callers must test the sign
// before dividing.
double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The clips under "<work>/source/clips", linked until they pass 512 MiB.
std::vector<fs::path> MakeSource(const fs::path& work, std::uintmax_t& bytes) {
    std::vector<fs::path> clips;
    for (const auto& entry : fs::recursive_directory_iterator(rmbench::ClipsDir())) {
        // The two tests are case-sensitive, so a name ending in ".Avi" is left out.
        if (entry.is_regular_file() && entry.path().extension() == ".AVI") clips.push_back(entry.path());
        if (entry.is_regular_file() && entry.path().extension() == ".avi") clips.push_back(entry.path());
    }
    const fs::path folder = work / "source" / "clips";
    fs::create_directories(folder);
    std::vector<fs::path> files;
    bytes = 0;
    // The total is checked only between passes, so the last pass still links every clip: 200 MiB
    // of clips take three passes and give 600 MiB. Without the test for no clips the loop would
    // never end.
    for (int copy = 0; bytes < kMinBytes && !clips.empty(); ++copy) {
        for (const fs::path& clip : clips) {
            // The pass number keeps the passes apart. Subfolders are flattened here, so clip names
            // must be unique across them, or create_hard_link throws.
            const fs::path link = folder / (std::to_string(copy) + "-" + clip.filename().string());
            fs::create_hard_link(clip, link);
            files.push_back(link);
            bytes += fs::file_size(link);
        }
    }
    return files;
}

// True only when no file failed. A key selects the protected form, nullopt the plain one.
bool Backup(const std::vector<fs::path>& files, const fs::path& target, const std::optional<ui::KeyMaterial>& key) {
    std::atomic<bool> busy{true};
    const ui::FileJobControl control{busy, [] {}};
    const std::vector<JobEntry> all = {JobEntry{0, 0, 0, static_cast<int32_t>(files.size()), {}, {}}};
    return ui::BackupCopy(all, files, target, key, control).failed == 0;
}

void BM_Backup(benchmark::State& state) {
    if (rmbench::ClipsDir().empty() || !fs::exists(rmbench::ClipsDir())) {
        state.SkipWithError("no clips: run bench/make-clips");
        return;
    }
    // Placed by the clips because hard links cannot cross file systems; the process id keeps
    // parallel runs apart.
    const fs::path work = rmbench::ClipsDir().parent_path() / ("qlx-bench-backup-" + std::to_string(getpid()));
    std::uintmax_t bytes = 0;
    const std::vector<fs::path> files = MakeSource(work, bytes);
    ui::KeyMaterial material;
    material.Assign("bench1");
    const std::optional<ui::KeyMaterial> key = material;
    std::vector<double> ratios;
    std::vector<double> protectedRatios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Each copy goes at once, and the order turns every round, so that
            // no side pays more for the disk's write-back than the other.
            const auto timed = [&](const char* out, const std::function<bool()>& run) {
                const double seconds = Seconds(run);
                // Removed after the clock is read, so it costs the run nothing. It also matters
                // for cp: given an existing target, cp -r would put a new "clips" folder inside
                // it.
                fs::remove_all(work / out);
                return seconds;
            };
            const auto cpRun = [&] {
                const QStringList args = {QStringLiteral("-r"), QString::fromStdString((work / "source/clips").string()),
                                          QString::fromStdString((work / "cp").string())};
                // execute waits for cp to end, so the time includes starting the process.
                return QProcess::execute(QStringLiteral("cp"), args) == 0;
            };
            const auto plainRun = [&] { return Backup(files, work / "plain", std::nullopt); };
            const auto lockedRun = [&] { return Backup(files, work / "locked", key); };
            double cp = 0, plain = 0, locked = 0;
            if (round % 2 == 0) {
                cp = timed("cp", cpRun);
                plain = timed("plain", plainRun);
                locked = timed("locked", lockedRun);
            } else {
                locked = timed("locked", lockedRun);
                plain = timed("plain", plainRun);
                cp = timed("cp", cpRun);
            }
            if (cp <= 0 || plain <= 0 || locked <= 0) {
                // Leaves only the rounds loop, so the work folder is still removed below.
                state.SkipWithError("a copy failed");
                break;
            }
            // Above 1 the backup is slower: 6 s against 5 s for cp gives 1.2.
            ratios.push_back(plain / cp);
            protectedRatios.push_back(locked / plain);
        }
    }
    fs::remove_all(work);
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["mib"] = static_cast<double>(bytes >> 20);
    // With five ratios the index is 0.5 * 4 + 0.5 = 2.5, cut to 2, the middle one.
    state.counters["backup_ratio_vs_cp"] = rmbench::Quantile(ratios, 0.5);
    state.counters["backup_ratio_min"] = rmbench::Quantile(ratios, 0.0);
    state.counters["backup_ratio_max"] = rmbench::Quantile(ratios, 1.0);
    state.counters["protected_ratio_vs_plain"] = rmbench::Quantile(protectedRatios, 0.5);
}
// One iteration, as the rounds do the repeating. Real time is needed because cp works in a child
// process, whose CPU time is not counted here.
BENCHMARK(BM_Backup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
