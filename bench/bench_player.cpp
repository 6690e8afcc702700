// The player core without pacing: the minute of 1080p H.264 among the samples
// ($QLX_SAMPLES, written by scripts/make-fixtures) played through the reader
// thread, the frame rings and the main thread on a virtual clock, so that no
// sleep costs time, into a sink that takes every frame at once. It reports the
// CPU seconds (all threads) per 1000 frames, to set beside ffmpeg reading the
// same file. Also the cost of handing one frame through the index ring.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "engine/player/FrameRings.h"
#include "engine/player/PlayCtrl.h"
#include "engine/player/PlayPacing.h"
#include "fixtures/Samples.h"
#include "formats/avi/RMAVICodec.h"
#include "platform/VirtualClock.h"

namespace {

std::filesystem::path BenchFile()
{
    for (const auto& entry : qlx::fixtures::SamplesOfKind("avi")) {
        if (entry.value("path", "") == "avi/bench_1080p.avi") {
            return qlx::fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    return {};
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes every frame at once; the sound is refused, so the clock is never moved.
class SinkPlayer final : public qlx::PlayCtrl {
public:
    explicit SinkPlayer(qlx::ClockSource& clock) : PlayCtrl(clock) { SetDecoders(&m_decoder0, &m_decoder1); }
    ~SinkPlayer() override { Close(); }

    void Reset()
    {
        const std::lock_guard lock(m_lock);
        m_ended = false;
        m_frames = 0;
        m_bytes = 0;
    }
    void WaitEnd()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_ended; });
    }
    int64_t Frames()
    {
        const std::lock_guard lock(m_lock);
        return m_frames;
    }

protected:
    int OnVideoFrame(qlx::MediaVideoFrame* frame) override
    {
        const std::lock_guard lock(m_lock);
        ++m_frames;
        m_bytes += frame->size > 0 ? frame->data[frame->size - 1] : 0;
        return 0;
    }
    int OnAudioFrame(qlx::MediaAudioFrame* /*frame*/, uint32_t* /*latencyMs*/) override { return -1; }
    int OnEvent(int32_t code, void* /*data*/) override
    {
        if (code == qlx::PLAY_EVENT_END) {
            {
                const std::lock_guard lock(m_lock);
                m_ended = true;
            }
            m_changed.notify_all();
        }
        return 0;
    }

private:
    qlx::RMAVICodec m_decoder0;
    qlx::RMAVICodec m_decoder1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
    int64_t m_frames = 0;
    int64_t m_bytes = 0;
};

void BM_PlayCoreUnpaced(benchmark::State& state)
{
    const std::filesystem::path file = BenchFile();
    if (file.empty()) {
        state.SkipWithError("no bench sample: run scripts/make-fixtures and set QLX_SAMPLES");
        return;
    }
    qlx::VirtualClock clock;
    SinkPlayer player(clock);
    if (!player.HasRings()) {
        state.SkipWithError("no memory for the frame rings");
        return;
    }
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        player.Reset();
        const double before = ProcessCpuSeconds();
        if (player.OpenFile(file) != 0 || player.Play() != 0) {
            state.SkipWithError("the sample does not open");
            return;
        }
        player.WaitEnd();
        player.Stop();
        cpu += ProcessCpuSeconds() - before;
        frames += player.Frames();
    }
    state.SetLabel(file.filename().string());
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["cpu_s_per_1000_frames"] = frames > 0 ? cpu / static_cast<double>(frames) * 1000.0 : 0.0;
}
BENCHMARK(BM_PlayCoreUnpaced)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// One frame handed through the video index ring: a push and a pop.
void BM_VideoIndexPushPop(benchmark::State& state)
{
    qlx::FrameRings rings;
    qlx::MediaVideoFrame record{};
    record.format.codecId = qlx::MEDIA_VIDEO_H264;
    record.flags = qlx::MEDIA_FRAME_KEY;
    record.frameIndex = 1;
    record.data = rings.VideoData().Start();
    record.size = 100000;
    qlx::MediaVideoFrame out{};
    for (auto _ : state) {
        rings.PushVideoIndex(record, qlx::kNormalSpeed, nullptr);
        benchmark::DoNotOptimize(rings.PopVideoIndex(&out, 0, qlx::MEDIA_VIDEO_H264));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoIndexPushPop);

// Dropping late H.264 frames: a pop that marks and passes over the records
// before the next key frame (a full second at 30 frames per second).
void BM_H264DropToKeyFrame(benchmark::State& state)
{
    qlx::FrameRings rings;
    qlx::MediaVideoFrame record{};
    record.format.codecId = qlx::MEDIA_VIDEO_H264;
    record.data = rings.VideoData().Start();
    record.size = 100000;
    qlx::MediaVideoFrame out{};
    for (auto _ : state) {
        for (int32_t i = 1; i <= 30; ++i) {
            record.frameIndex = i;
            record.flags = i == 30 ? qlx::MEDIA_FRAME_KEY : 0;
            rings.PushVideoIndex(record, qlx::kNormalSpeed, nullptr);
        }
        rings.PopVideoIndex(&out, 28, qlx::MEDIA_VIDEO_H264);
        while (rings.PopVideoIndex(&out, 0, qlx::MEDIA_VIDEO_H264) != nullptr) {
        }
        benchmark::DoNotOptimize(out.frameIndex);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_H264DropToKeyFrame);

}  // namespace
