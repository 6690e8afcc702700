// The video output on the minute of 1080p H.264 among the samples ($QLX_SAMPLES,
// written by scripts/make-fixtures): every frame decoded, scaled to 1280 x 720
// and presented into a memory target, pacing bypassed, against
// `ffmpeg -threads 1 -benchmark` decoding and scaling the same stream to the same
// size. Reports both CPU times and their ratio (ours over ffmpeg's).

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/output/CVideoCtx.h"
#include "engine/output/MemoryPresentTarget.h"
#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"

namespace {

// The target's client size and the size ffmpeg's scale filter is told to produce both come from
// kClient, so changing it keeps the two sides doing the same work.
constexpr qlx::PixelSize kClient{1280, 720};
constexpr qlx::PixelSize kScreen{1920, 1080};

// Takes the first avi sample whose variant is "bench"; an empty path means there is none, and
// Stream() turns that into null.
std::filesystem::path BenchFile() {
    for (const auto& entry : qlx::fixtures::SamplesOfKind("avi")) {
        if (entry.value("variant", "") == "bench") {
            return qlx::fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    return {};
}

// The sample's video as a raw H.264 stream and its access units.
struct BenchStream {
    // ffmpeg reads the file in this folder again after the timed loop, so the folder stays with
    // the units for as long as the stream lives.
    qlx::fixtures::TempDir dir;
    std::filesystem::path file;
    std::vector<std::vector<uint8_t>> units;
};

// Builds the stream on the first call and keeps it for the life of the process. A failure is kept
// too: once null, later calls return null without trying again.
const std::unique_ptr<BenchStream>& Stream() {
    static const std::unique_ptr<BenchStream> stream = []() -> std::unique_ptr<BenchStream> {
        const std::filesystem::path sample = BenchFile();
        if (sample.empty()) return nullptr;
        auto out = std::make_unique<BenchStream>();
        out->file = out->dir / "bench.h264";
        // The video is copied, not encoded again. The output has no container around it, so the
        // packet positions ffprobe gives for this file can be used directly as offsets into its
        // bytes.
        if (!qlx::fixtures::RunCommand({"ffmpeg", "-hide_banner", "-v", "error", "-i", sample.string(), "-map",
                                        "0:v:0", "-c:v", "copy", "-f", "h264", out->file.string()})
                 .ok()) {
            return nullptr;
        }
        const auto bytes = qlx::fixtures::ReadFileBytes(out->file);
        const auto packets = qlx::fixtures::FfprobePackets(out->file, {"pos", "size"}, {"-f", "h264"});
        if (!bytes || !packets) return nullptr;
        for (const auto& packet : *packets) {
            const std::size_t pos = std::stoull(packet.at("pos"));
            const std::size_t size = std::stoull(packet.at("size"));
            // One packet reaching past the end rejects the whole stream: position 1000 with size
            // 500 in a file of 1400 bytes gives null, not a shortened unit.
            if (pos + size > bytes->size()) return nullptr;
            out->units.emplace_back(bytes->begin() + static_cast<std::ptrdiff_t>(pos),
                                    bytes->begin() + static_cast<std::ptrdiff_t>(pos + size));
        }
        return out;
    }();
    return stream;
}

// Counts user and system time of all threads in this process, which matches the utime + stime sum
// taken from ffmpeg. Only the difference between two readings is used.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ffmpeg's user and system seconds for the same decode and scale, or nothing.
std::optional<double> FfmpegCpuSeconds(const std::filesystem::path& file) {
    const std::string scale =
        "scale=" + std::to_string(kClient.width) + ":" + std::to_string(kClient.height) + ":flags=area,format=bgra";
    // The benchmark line goes to standard error; the arguments travel as they are.
    const auto result = qlx::fixtures::RunCommand(
        {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", "ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-filter_threads",
         "1", "-threads", "1", "-f", "h264", "-i", file.string(), "-vf", scale, "-f", "null", "-"});
    if (!result.ok()) return std::nullopt;
    const std::string text = result.text();
    // Scanning starts at the marker, so other output before it does no harm. Both numbers must
    // parse: "bench: utime=12.5s stime=0.3s" gives 12.8, and a line without stime gives nothing.
    const std::size_t at = text.find("bench: utime=");
    double user = 0;
    double system = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "bench: utime=%lfs stime=%lfs", &user, &system) != 2) {
        return std::nullopt;
    }
    return user + system;
}

// Reports what the video output needs of its owner and draws no text.
class BenchOwner : public qlx::VideoOutputOwner {
public:
    qlx::VideoOutputSettings VideoSettings() const override { return {}; }
    bool IsOsdRequested(int) const override { return false; }
    void SetScalerOutputSize(qlx::PixelSize) override {}
    void SetSurfaceSize(qlx::PixelSize) override {}
    bool PostToOwner(uint32_t, intptr_t, std::any) override { return true; }
    void DrawOsd(int, qlx::Surface&, const qlx::_frame_t&, int32_t, qlx::PixelSize, const AVFrame&) override {}
};

void BM_DecodeScalePresent1080p(benchmark::State& state) {
    const auto& stream = Stream();
    if (!stream || stream->units.empty()) {
        state.SkipWithError("no bench sample: run scripts/make-fixtures and set QLX_SAMPLES");
        return;
    }
    double ours = 0;
    int shown = 0;
    for (auto _ : state) {
        // The owner and the target are declared before the video object, so they are destroyed
        // after it.
        BenchOwner owner;
        qlx::MemoryPresentTarget target(kClient, kScreen);
        target.SetHashing(false);
        qlx::CVideoCtx video(owner, 0);
        video.OpenDisplay(&target);
        // Each pass decodes from its own copy, so a write through frame.data cannot reach the
        // cached units. The copy is made before the clock is read and is not counted.
        std::vector<std::vector<uint8_t>> units = stream->units;
        const double start = ProcessCpuSeconds();
        for (std::size_t i = 0; i < units.size(); ++i) {
            qlx::_frame_t frame;
            frame.data = units[i].data();
            frame.fsize = static_cast<uint32_t>(units[i].size());
            frame.ftype = qlx::ft_h264;
            frame.position = static_cast<int32_t>(i);
            frame.speed = 1;
            shown += video.Render(frame) == 0 ? 1 : 0;
        }
        // Read before the objects above are destroyed, so their teardown stays out of the figure.
        ours = ProcessCpuSeconds() - start;
        // The time reported for the benchmark is therefore CPU seconds, not elapsed time; this
        // goes with UseManualTime at the registration.
        state.SetIterationTime(ours);
        benchmark::DoNotOptimize(target.PresentCount());
    }
    // Runs after the loop, and as a child process its CPU time would not show in this process's
    // clock anyway.
    const auto ffmpeg = FfmpegCpuSeconds(stream->file);
    state.counters["frames"] = static_cast<double>(stream->units.size());
    state.counters["shown"] = shown;
    state.counters["our_cpu_s"] = ours;
    // The zero check protects the division. A ratio below 1 means less CPU than ffmpeg: 6 s
    // against 8 s gives 0.75.
    if (ffmpeg && *ffmpeg > 0) {
        state.counters["ffmpeg_cpu_s"] = *ffmpeg;
        state.counters["ratio"] = ours / *ffmpeg;
        std::printf("decode + scale + present, CPU seconds: ours %.3f, ffmpeg %.3f, ratio %.3f\n", ours, *ffmpeg,
                    ours / *ffmpeg);
    } else {
        std::printf("decode + scale + present, CPU seconds: ours %.3f (ffmpeg gave no benchmark line)\n", ours);
    }
}
// With one iteration the counters describe the same pass; with more, shown would add up over the
// passes while our_cpu_s kept only the last.
BENCHMARK(BM_DecodeScalePresent1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
