// The AVI reader and writer on the minute of 1080p H.264 among the samples
// ($QLX_SAMPLES, written by scripts/make-fixtures): open and walk, reading every
// frame into reused records, seeks with the key-frame probe, and writing the
// minute again.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/avi/RMAVICodec.h"

namespace {

// Times the AVI codec on one fixed sample, which BenchFile picks from the sample list by its path,
// returning an empty path when it is absent. Each benchmark opens its own codec through OpenOrSkip
// and must return at once when that gives false. Reading, seeking and writing open the sample
// before the timed loop; only BM_AviOpen opens it inside. The write benchmark first loads the
// payloads into memory, so its loop times no reading of the source.
std::filesystem::path BenchFile()
{
    for (const auto& entry : qlx::fixtures::SamplesOfKind("avi")) {
        if (entry.value("path", "") == "avi/bench_1080p.avi") {
            return qlx::fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    return {};
}

bool OpenOrSkip(benchmark::State& state, qlx::RMAVICodec& codec)
{
    const std::filesystem::path file = BenchFile();
    // The empty path is tested first, so Open never gets one. The call names AVIDec because the
    // codec also has the Open of AVIEnc.
    if (file.empty() || codec.AVIDec::Open(file, 1) != 0) {
        state.SkipWithError("no bench sample: run scripts/make-fixtures and set QLX_SAMPLES");
        return false;
    }
    return true;
}

void BM_AviOpen(benchmark::State& state)
{
    qlx::RMAVICodec codec;
    for (auto _ : state) {
        // The timed part includes the search of the sample list as well as the open.
        if (!OpenOrSkip(state, codec)) {
            return;
        }
        benchmark::DoNotOptimize(codec.GetFrameCount());
    }
}
BENCHMARK(BM_AviOpen)->Unit(benchmark::kMillisecond);

void BM_AviReadAllFrames(benchmark::State& state)
{
    qlx::RMAVICodec codec;
    if (!OpenOrSkip(state, codec)) {
        return;
    }
    qlx::MediaVideoFrame* video = qlx::MediaVideoFrameAlloc(codec.GetVideoFormat(), 0);
    qlx::MediaAudioFrame* audio = qlx::MediaAudioFrameAlloc(codec.GetAudioFormat(), 0, 8192 + qlx::kMediaAudioUserRoom);
    int64_t bytes = 0;
    for (auto _ : state) {
        // The last iteration left both streams at their end; without the rewind the next would
        // read nothing.
        codec.Rewind(0);
        while (codec.ReadVideoFrameInto(video, 0) != nullptr) {
            bytes += video->size;
        }
        while (codec.ReadAudioFrameInto(audio) != nullptr) {
            bytes += audio->size;
        }
    }
    state.SetBytesProcessed(bytes);
    // Counts video frames only: 1,800 frames times 10 iterations in 2 s give 9,000 frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(codec.GetFrameCount()) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    qlx::MediaVideoFrameRelease(video);
    qlx::MediaAudioFrameFree(audio);
}
BENCHMARK(BM_AviReadAllFrames)->Unit(benchmark::kMillisecond);

void BM_AviSeekAndRead(benchmark::State& state)
{
    qlx::RMAVICodec codec;
    if (!OpenOrSkip(state, codec)) {
        return;
    }
    qlx::MediaVideoFrame* frame = nullptr;
    const int32_t frames = codec.GetFrameCount();
    int32_t target = 0;
    for (auto _ : state) {
        // Jumps both forward and back: with 1,800 frames the targets run 737, 1474, 411, 1148.
        target = (target + 737) % frames;
        benchmark::DoNotOptimize(codec.SeekVideo(target));
        benchmark::DoNotOptimize(codec.ReadNextVideoFrame(&frame));
    }
    codec.ReleaseVideoFrame(frame);
}
BENCHMARK(BM_AviSeekAndRead)->Unit(benchmark::kMicrosecond);

void BM_AviWriteMinute(benchmark::State& state)
{
    qlx::RMAVICodec source;
    if (!OpenOrSkip(state, source)) {
        return;
    }
    std::vector<std::vector<uint8_t>> frames;
    qlx::MediaVideoFrame* frame = nullptr;
    while (source.ReadNextVideoFrame(&frame) != nullptr) {
        // The payload is copied out because the same frame pointer goes into the next read.
        frames.emplace_back(frame->data, frame->data + frame->size);
    }
    source.ReleaseVideoFrame(frame);
    const qlx::MediaVideoFormat format = *source.GetVideoFormat();
    const qlx::AviVideoCompression compression{qlx::FourCC("H264"), qlx::FourCC("H264"), 3};
    qlx::fixtures::TempDir dir;
    int64_t bytes = 0;
    for (auto _ : state) {
        qlx::RMAVICodec writer;
        writer.AVIEnc::Open(dir / "out.avi", 0, &format, &compression, 30, nullptr, nullptr, nullptr);
        for (auto& payload : frames) {
            qlx::MediaVideoFrame out;
            out.format = format;
            // out only borrows the bytes; frames keeps them for the next iteration.
            out.data = payload.data();
            out.size = static_cast<uint32_t>(payload.size());
            writer.WriteVideoFrame(&out);
            bytes += out.size;
        }
        writer.Flush();
        writer.AVIEnc::Close();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_AviWriteMinute)->Unit(benchmark::kMillisecond);

}  // namespace
