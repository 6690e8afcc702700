// Seek latency while playing: the minute of 1080p of bench/make-clips
// ($QLX_BENCH_CLIPS/clip1080.avi) plays through the flat interface in real time
// into a 1280 x 720 view that reads each picture's tag; 30 RMSeek calls (fixed
// seed, targets on and off key frames) are timed from the call to the first
// picture of the key frame the seek lands on or a later one.
//
// Counters: seek_p50_ms, seek_p95_ms, seek_max_ms, seeks (answered).

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "RmBench.h"
#include "engine/media/TaggedClip.h"
#include "engine/rm/TagRecordingTarget.h"
#include "platform/WindowMessages.h"

namespace {

using namespace qlx;
namespace fs = std::filesystem;

constexpr int kSeeks = 30;
constexpr int kClipFrames = 60 * rmbench::kClipFps;
constexpr int kKeyEvery = 30;
constexpr int kTagModulo = 1 << test::kTagFrameBits;
// Tags of the old place that could pass for the new one are this far away.
constexpr int kTagMargin = 40;
constexpr auto kBetweenSeeks = std::chrono::milliseconds(700);
constexpr auto kAnswerTimeout = std::chrono::seconds(5);
constexpr uint32_t kSeed = 20240517;

int TagDistance(int from, int to) {
    return (to - from + kTagModulo) % kTagModulo;
}

// The newest tag shown, or -1.
int NewestFrame(const rmtest::TagRecordingTarget& view) {
    const auto shows = view.Shows();
    for (auto it = shows.rbegin(); it != shows.rend(); ++it) {
        if (it->tag) {
            return it->tag->frame;
        }
    }
    return -1;
}

// Waits for the first picture after `from` (an index into the shows) whose tag
// lies between the key frame and the target (modulo the tag range); its time.
std::optional<int64_t> AnswerTime(const rmtest::TagRecordingTarget& view, size_t from, int target) {
    const int key = target - target % kKeyEvery;
    const int span = target - key + 2;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto shows = view.Shows();
        for (size_t i = from; i < shows.size(); ++i) {
            if (shows[i].tag && TagDistance(key % kTagModulo, shows[i].tag->frame) <= span) {
                return shows[i].steadyNs;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

void BM_RmSeekWhilePlaying(benchmark::State& state) {
    const fs::path clip = rmbench::Clip("clip1080.avi");
    if (clip.empty()) {
        state.SkipWithError("no bench clips: run bench/make-clips and set QLX_BENCH_CLIPS");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        rmbench::Engine engine;
        if (!engine.Ready()) {
            state.SkipWithError("no engine");
            return;
        }
        rmtest::TagRecordingTarget view(rmbench::kView, rmbench::kScreen, SystemClock());
        engine.ShowIn(view);
        MediaPlayCtrl* player = engine.Player();
        if (RMSetContainerType(player, RM_KIND_AVI) != 0 || RMOpenFile(player, clip) != 0) {
            state.SkipWithError("the clip does not open");
            return;
        }
        RMPlay(player);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::mt19937 random(kSeed);
        std::uniform_int_distribution<int> frames(0, kClipFrames - 2 * rmbench::kClipFps);
        for (int n = 0; n < kSeeks; ++n) {
            // Half of the targets on a key frame, half between two.
            int target = frames(random);
            target = n % 2 == 0 ? target - target % kKeyEvery : target;
            const int shown = NewestFrame(view);
            if (shown >= 0 && (TagDistance(shown, target % kTagModulo) < kTagMargin ||
                               TagDistance(target % kTagModulo, shown) < kTagMargin)) {
                target = (target + kTagModulo / 2) % (kClipFrames - 2 * rmbench::kClipFps);
            }
            const size_t from = view.Count();
            const int64_t called = rmtest::TagRecordingTarget::SteadyNs();
            RMSeek(player, target);
            if (const std::optional<int64_t> answered = AnswerTime(view, from, target)) {
                latencies.push_back(static_cast<double>(*answered - called) / 1e6);
            }
            std::this_thread::sleep_for(kBetweenSeeks);
        }
        RMStop(player);
    }
    state.counters["seeks"] = static_cast<double>(latencies.size());
    state.counters["seek_p50_ms"] = rmbench::Quantile(latencies, 0.5);
    state.counters["seek_p95_ms"] = rmbench::Quantile(latencies, 0.95);
    state.counters["seek_max_ms"] = rmbench::Quantile(latencies, 1.0);
}
BENCHMARK(BM_RmSeekWhilePlaying)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
