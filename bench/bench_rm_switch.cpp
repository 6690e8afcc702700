// The engine's file switches and its audio-video sync at normal speed: the ten
// consecutive 20-s clips of bench/make-clips ($QLX_BENCH_CLIPS/road) played
// through the flat interface in real time into a view that stamps each picture
// and reads its tag, and into the virtual sound device.
//
// Counters:
//   switch_gap_max_ms, switch_gap_p95_ms  time between the last picture of a
//       clip and the first of the next, less one frame period (also in frame
//       periods: switch_gap_max_periods, switch_gap_p95_periods);
//   audio_missing, audio_doubled  seconds of sound the device was not given, or
//       given twice (by the level each second carries);
//   av_offset_max_ms  the largest distance, at any picture after the first
//       second, between the sound at the device's play cursor and the picture.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "RmBench.h"
#include "engine/media/TaggedClip.h"
#include "engine/rm/TagRecordingTarget.h"
#include "platform/WindowMessages.h"

namespace {

using namespace qlx;
using rmbench::Engine;
namespace fs = std::filesystem;

constexpr int kRoadClips = 10;
constexpr int kClipSeconds = 20;
constexpr uint32_t kPcmSecondBytes = 16160;
constexpr uint32_t kRoadTimeoutMs = (kRoadClips * kClipSeconds + 60) * 1000;
constexpr int64_t kSettleNs = 1'000'000'000;

// The tag-reading view that also notes the sound device's play cursor at each
// picture.
class SyncView : public rmtest::TagRecordingTarget {
public:
    SyncView(VirtualAudioBackend& sound) : TagRecordingTarget(rmbench::kView, rmbench::kScreen, SystemClock()), m_sound(sound) {}

    void Present(const SurfaceView& picture, const PixelRect& dest) override {
        TagRecordingTarget::Present(picture, dest);
        const std::shared_ptr<VirtualAudioDevice> device = m_sound.Device();
        const std::lock_guard lock(m_lock);
        m_cursors.push_back(device ? std::optional<uint32_t>(device->Cursor()) : std::nullopt);
    }

    std::vector<std::optional<uint32_t>> Cursors() const {
        const std::lock_guard lock(m_lock);
        return m_cursors;
    }

private:
    VirtualAudioBackend& m_sound;
    mutable std::mutex m_lock;
    std::vector<std::optional<uint32_t>> m_cursors;
};

// Seconds of the road from a clip and a frame tag counted modulo 2^8.
struct RoadClock {
    int clip = -1;
    int frames = 0;  // unwrapped frame of the clip
    int lastTag = -1;

    double Seconds(const test::Tag& tag) {
        if (tag.clip != clip) {
            clip = tag.clip;
            frames = tag.frame;
        } else if (tag.frame != lastTag) {
            frames += (tag.frame - lastTag + (1 << test::kTagFrameBits)) % (1 << test::kTagFrameBits);
        }
        lastTag = tag.frame;
        return clip * kClipSeconds + static_cast<double>(frames) / rmbench::kClipFps;
    }
};

struct SwitchFigures {
    std::vector<double> gapsMs;
    int missing = 0;
    int doubled = 0;
    double avOffsetMs = 0;
};

void CountGaps(const std::vector<rmtest::TagRecordingTarget::Shown>& shows, SwitchFigures& figures) {
    const rmtest::TagRecordingTarget::Shown* last = nullptr;
    for (const auto& shown : shows) {
        if (!shown.tag) {
            continue;
        }
        if (last != nullptr && shown.tag->clip == last->tag->clip + 1) {
            figures.gapsMs.push_back(static_cast<double>(shown.steadyNs - last->steadyNs) / 1e6 -
                                     rmbench::kFramePeriodMs);
        }
        last = &shown;
    }
}

void CountSound(VirtualAudioBackend& sound, SwitchFigures& figures,
                std::vector<VirtualAudioDevice::Segment>& segments) {
    const std::shared_ptr<VirtualAudioDevice> device = sound.Device();
    if (!device) {
        figures.missing = kRoadClips * kClipSeconds;
        return;
    }
    segments = device->Segments();
    int expected = 0;
    int previous = -1;
    for (const auto& segment : segments) {
        std::vector<int16_t> samples(segment.bytes.size() / 2);
        std::memcpy(samples.data(), segment.bytes.data(), samples.size() * 2);
        const std::optional<int> level = test::LevelIndex(samples);
        if (!level) {
            continue;
        }
        if (*level == previous) {
            ++figures.doubled;
            continue;
        }
        while (expected % test::kTagLevels != *level && expected < kRoadClips * kClipSeconds) {
            ++figures.missing;
            ++expected;
        }
        ++expected;
        previous = *level;
    }
    figures.missing += std::max(0, kRoadClips * kClipSeconds - expected);
}

// The road second that sounds at a cursor at time t: the newest segment the
// cursor lies in that was written before t; segments are seconds in order.
std::optional<double> SoundingSecond(const std::vector<VirtualAudioDevice::Segment>& segments, uint32_t cursor,
                                     int64_t t) {
    for (size_t i = segments.size(); i-- > 0;) {
        const auto& s = segments[i];
        if (s.clockNs > t || cursor < s.offset || cursor >= s.offset + s.bytes.size()) {
            continue;
        }
        return static_cast<double>(i) + static_cast<double>(cursor - s.offset) / kPcmSecondBytes;
    }
    return std::nullopt;
}

void MeasureSync(const SyncView& view, const std::vector<VirtualAudioDevice::Segment>& segments,
                 SwitchFigures& figures) {
    const auto shows = view.Shows();
    const auto cursors = view.Cursors();
    RoadClock road;
    int64_t start = -1;
    for (size_t i = 0; i < shows.size() && i < cursors.size(); ++i) {
        if (!shows[i].tag || !cursors[i]) {
            continue;
        }
        const double video = road.Seconds(*shows[i].tag);
        start = start < 0 ? shows[i].clockNs : start;
        if (shows[i].clockNs - start < kSettleNs) {
            continue;
        }
        const std::optional<double> sound = SoundingSecond(segments, *cursors[i], shows[i].clockNs);
        if (sound) {
            figures.avOffsetMs = std::max(figures.avOffsetMs, std::abs(*sound - video) * 1000);
        }
    }
}

void BM_RmRoadSwitchAndSync(benchmark::State& state) {
    const fs::path road = rmbench::Clip("road");
    if (road.empty()) {
        state.SkipWithError("no bench clips: run bench/make-clips and set QLX_BENCH_CLIPS");
        return;
    }
    SwitchFigures figures;
    for (auto _ : state) {
        figures = {};
        Engine engine;
        if (!engine.Ready()) {
            state.SkipWithError("no engine");
            return;
        }
        SyncView view(engine.Sound());
        engine.ShowIn(view);
        if (RMSetContainerType(engine.Player(), RM_KIND_AVI) != 0 ||
            RMLoadFileListEx(engine.Player(), {road}) != kRoadClips || RMPlayFile(engine.Player(), 0) != 0) {
            state.SkipWithError("the road does not load");
            return;
        }
        RMPlay(engine.Player());
        if (!engine.Window().WaitFor(WM_KV_PLAY_END, kRoadTimeoutMs)) {
            state.SkipWithError("the road did not end");
            return;
        }
        RMStop(engine.Player());
        CountGaps(view.Shows(), figures);
        std::vector<VirtualAudioDevice::Segment> segments;
        CountSound(engine.Sound(), figures, segments);
        MeasureSync(view, segments, figures);
    }
    const double maxGap = figures.gapsMs.empty() ? 0 : *std::max_element(figures.gapsMs.begin(), figures.gapsMs.end());
    const double p95 = rmbench::Quantile(figures.gapsMs, 0.95);
    state.counters["switches"] = static_cast<double>(figures.gapsMs.size());
    state.counters["switch_gap_max_ms"] = maxGap;
    state.counters["switch_gap_p95_ms"] = p95;
    state.counters["switch_gap_max_periods"] = maxGap / rmbench::kFramePeriodMs;
    state.counters["switch_gap_p95_periods"] = p95 / rmbench::kFramePeriodMs;
    state.counters["audio_missing"] = figures.missing;
    state.counters["audio_doubled"] = figures.doubled;
    state.counters["av_offset_max_ms"] = figures.avOffsetMs;
}
BENCHMARK(BM_RmRoadSwitchAndSync)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
