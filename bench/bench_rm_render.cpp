// CPU of the engine's play path against ffmpeg, and the engine's peak memory:
// the minute of 1080p of bench/make-clips ($QLX_BENCH_CLIPS/clip1080.avi) played
// by the play harness (build/bench/play --fast: the flat interface with pacing
// bypassed, decode, scale to 1280 x 720 BGRA with the area scaler, present into
// a memory view), and decoded and scaled the same way by
// `ffmpeg -threads 1 -filter_threads 1 -benchmark ... -f null -`. In each round
// the two sides run at once on one CPU, taking turns on it at the scheduler's
// pace, so that both see the same speed at every moment: the cores of a
// virtual machine change speed from one half-minute to the next (a busy
// neighbour on the host), and rounds that ran the sides one after the other
// gave ratios from 0.94 to 1.24 where these stay within 1 %. Each round gives
// a ratio of their user + system seconds.
//
// Counters: engine_cpu_s_per_1000, ffmpeg_cpu_s_per_1000 (medians), cpu_ratio
// (engine over ffmpeg: the median of the rounds' ratios), cpu_ratio_min,
// cpu_ratio_max, rounds, frames (ffprobe's count), rss_mib (the harness's
// largest resident size while playing).

#include <benchmark/benchmark.h>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "RmBench.h"
#include "fixtures/Command.h"
#include "platform/ProgramPath.h"

extern char** environ;

namespace {

using namespace qlx;
namespace fs = std::filesystem;

constexpr int kRounds = 7;

struct ChildUse {
    double cpuSeconds = 0;
    double maxRssMiB = 0;
    std::string output;
};

// Keeps the calling thread, and so every child it starts, on the last CPU it
// may use, for its lifetime.
class OneCpu {
public:
    OneCpu() {
        CPU_ZERO(&m_allowed);
        if (::sched_getaffinity(0, sizeof m_allowed, &m_allowed) != 0) return;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (!CPU_ISSET(cpu, &m_allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            m_pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
            return;
        }
    }
    ~OneCpu() {
        if (m_pinned) ::sched_setaffinity(0, sizeof m_allowed, &m_allowed);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

    bool Pinned() const { return m_pinned; }

private:
    cpu_set_t m_allowed;
    bool m_pinned = false;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs a program without a shell and takes its output and its resource use.
std::optional<ChildUse> RunMeasured(const std::vector<std::string>& argv) {
    int pipes[2];
    if (::pipe(pipes) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    ChildUse use;
    char buffer[4096];
    ssize_t n = 0;
    while (spawned == 0 && (n = ::read(pipes[0], buffer, sizeof buffer)) > 0) {
        use.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipes[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    use.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    use.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return use;
}

std::optional<double> FfmpegCpuSeconds(const fs::path& clip) {
    const std::string scale = "scale=" + std::to_string(rmbench::kView.width) + ":" +
                              std::to_string(rmbench::kView.height) + ":flags=area,format=bgra";
    // The benchmark line goes to standard error; the arguments travel as they are.
    const auto result = fixtures::RunCommand({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", "ffmpeg", "-hide_banner",
                                              "-nostats", "-threads", "1", "-filter_threads", "1", "-benchmark", "-i",
                                              clip.string(), "-an", "-vf", scale, "-f", "null", "-"});
    const std::string text = result.text();
    const size_t at = text.find("bench: utime=");
    double user = 0;
    double system = 0;
    if (!result.ok() || at == std::string::npos ||
        std::sscanf(text.c_str() + at, "bench: utime=%lfs stime=%lfs", &user, &system) != 2) {
        return std::nullopt;
    }
    return user + system;
}

std::optional<double> CountFrames(const fs::path& clip) {
    const auto result = fixtures::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                              clip.string()});
    if (!result.ok()) {
        return std::nullopt;
    }
    return std::stod(result.text());
}

void BM_RmPlayPathCpuAgainstFfmpeg(benchmark::State& state) {
    const fs::path clip = rmbench::Clip("clip1080.avi");
    const std::optional<fs::path> folder = ProgramFolder();
    const fs::path play = folder ? *folder / "play" : fs::path();
    if (clip.empty() || play.empty() || !fs::exists(play)) {
        state.SkipWithError("no bench clips or no play harness: run bench/make-clips, set QLX_BENCH_CLIPS");
        return;
    }
    const std::optional<double> frames = CountFrames(clip);
    if (!frames || *frames <= 0) {
        state.SkipWithError("ffprobe cannot count the clip's frames");
        return;
    }
    std::vector<double> engine;
    std::vector<double> ffmpeg;
    std::vector<double> ratios;
    double rss = 0;
    const OneCpu pin;
    if (!pin.Pinned()) {
        state.SkipWithError("cannot keep the rounds on one CPU");
        return;
    }
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The thread started here, and the harness it starts, keep this
            // thread's CPU.
            std::future<std::optional<ChildUse>> ours = std::async(std::launch::async, [&] {
                return RunMeasured({play.string(), "--fast", clip.string()});
            });
            const std::optional<double> theirs = FfmpegCpuSeconds(clip);
            const std::optional<ChildUse> played = ours.get();
            if (!played || !theirs || *theirs <= 0) {
                state.SkipWithError("the harness or ffmpeg failed");
                return;
            }
            engine.push_back(played->cpuSeconds);
            ffmpeg.push_back(*theirs);
            ratios.push_back(played->cpuSeconds / *theirs);
            rss = std::max(rss, played->maxRssMiB);
        }
    }
    state.counters["frames"] = *frames;
    state.counters["engine_cpu_s_per_1000"] = rmbench::Quantile(engine, 0.5) * 1000 / *frames;
    state.counters["ffmpeg_cpu_s_per_1000"] = rmbench::Quantile(ffmpeg, 0.5) * 1000 / *frames;
    state.counters["cpu_ratio"] = rmbench::Quantile(ratios, 0.5);
    state.counters["cpu_ratio_min"] = rmbench::Quantile(ratios, 0.0);
    state.counters["cpu_ratio_max"] = rmbench::Quantile(ratios, 1.0);
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["rss_mib"] = rss;
}
BENCHMARK(BM_RmPlayPathCpuAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
