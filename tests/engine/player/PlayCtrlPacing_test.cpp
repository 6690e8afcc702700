// Pacing of the buffered loop on real threads and a virtual clock: frames in
// time at every speed, dropped late frames, and the audio-clock correction.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "PlayerFixture.h"

namespace qlx::test {
namespace {

using PlayCtrlPacing = PlayerFixture;

// Pictures and sound apart by at most the whole milliseconds of the sleeps and
// of the audio clock.
constexpr int64_t kSoundSyncNs = 2'000'000;

// The key frame spacing of 30 puts key frames at 0, 30, 60 and so on, which the late H.264 test
// relies on.
ClipScript Clip(int32_t codec, int32_t frames) {
    ClipScript script;
    script.codec = codec;
    script.frames = frames;
    script.keyEvery = 30;
    return script;
}

// Each played frame's lateness against the clock anchored at the first one.
std::vector<int64_t> Deviations(const std::vector<PlayRecord>& videos, double f) {
    // An empty input gives an empty result, since front() is read inside the loop alone. The first
    // entry is 0 by construction; positive values are late and negative ones early.
    std::vector<int64_t> deviations;
    for (const PlayRecord& video : videos) {
        // The factor stretches the time between frames: with f = 2, a frame 100 ms after the first
        // by its pts is due 200 ms after it on the clock.
        const auto due = videos.front().clockNs + ScaledNs(video.ptsNs - videos.front().ptsNs, f);
        deviations.push_back(video.clockNs - due);
    }
    return deviations;
}

TEST_F(PlayCtrlPacing, TwentySecondsAtNormalSpeedShowEveryFrameInTime) {
    SetClip(0, Clip(MEDIA_VIDEO_H264, 600));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    const auto videos = Videos(played);
    ASSERT_EQ(videos.size(), 599u) << "frames 1 to 599 (the open showed frame 0)";
    for (size_t i = 0; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].frame, static_cast<int32_t>(i + 1));
        EXPECT_TRUE(videos[i].intact) << videos[i].frame;
    }
    // Every frame after the first (shown at once) with its sound: the first
    // second sounds from its write on, the rest follows without a break.
    const auto& written = m_player->AudioOutput().WrittenRecords();
    ASSERT_FALSE(written.empty());
    for (size_t i = 1; i < videos.size(); ++i) {
        // The first written record ties pts to the clock. If pts 0 was written at clock W, a frame
        // with pts 2 s should be shown at W + 2 s, give or take 2 ms.
        const int64_t sounding = written.front().clockNs + videos[i].ptsNs - written.front().ptsNs;
        EXPECT_LE(std::llabs(videos[i].clockNs - sounding), kSoundSyncNs) << "frame " << videos[i].frame;
    }
    const auto audios = Audios(played);
    // 600 frames at 30 a second last 20 seconds, with one sound record for each second, so the pts
    // values run from 0 to 19 s.
    ASSERT_EQ(audios.size(), 20u);
    for (size_t i = 0; i < audios.size(); ++i) {
        EXPECT_EQ(audios[i].ptsNs, static_cast<int64_t>(i) * 1'000'000'000);
        EXPECT_FALSE(audios[i].silent);
    }
    // A restart would break the straight line from the first write that the sync check above
    // assumes.
    EXPECT_EQ(m_player->AudioOutput().Restarts(), 0);
    EXPECT_EQ(TestPlayer::CountEvents(played, PLAY_EVENT_POSITION), 0) << "no re-seek";
}

struct SpeedCase {
    int32_t speedIndex;
    int32_t codec;
    bool everyFrame;
    int64_t readDelayMs = 0;  // a reader that keeps the ring short
};

class PlayCtrlSpeeds : public PlayerFixture, public ::testing::WithParamInterface<SpeedCase> {};

// The speed is set between open and play, so the whole played part should run at it. The test
// checks each frame against its due time, then the overall rate, which also catches a slow drift
// that stays within the tolerance per frame.
TEST_P(PlayCtrlSpeeds, PresentationFollowsTheSpeedFactor) {
    const SpeedCase c = GetParam();
    ClipScript script = Clip(c.codec, 300);
    script.readDelayMs = c.readDelayMs;
    SetClip(0, script);
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    m_player->SetSpeed(c.speedIndex);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    const auto videos = Videos(played);
    // Checked before the first element is skipped and the rate is computed, as both need several
    // frames.
    ASSERT_GT(videos.size(), 30u);
    const double f = SpeedFactor(c.speedIndex);
    // A frame lasts f times as long on the clock: 66.7 ms at f = 2, and 16.7 ms at f = 0.5.
    const auto period = static_cast<int64_t>(1'000'000'000 / 30 * f);
    // The speed change seen at the loop's first pass makes the next frame due at
    // once: the clock is anchored there.
    const auto deviations = Deviations({videos.begin() + 1, videos.end()}, f);
    // A reader slower than the speed leaves frames late, but regularly so.
    const int64_t tolerance = c.readDelayMs > 0 ? 50 * kMs : period + 2 * kMs;
    // The deviations start at the second video, so entry i - 1 belongs to videos[i]. Counting from
    // 1 also gives the order check a previous frame.
    for (size_t i = 1; i < videos.size(); ++i) {
        EXPECT_LE(std::llabs(deviations[i - 1]), tolerance) << "frame " << videos[i].frame;
        if (i > 0) {
            EXPECT_GT(videos[i].frame, videos[i - 1].frame);
        }
    }
    if (c.everyFrame) {
        // 300 frames less frame 0, which the open showed.
        EXPECT_EQ(videos.size(), 299u);
    } else {
        EXPECT_LT(videos.size(), 200u) << "a short ring makes the reader skip motion JPEG frames";
    }
    const auto span = static_cast<double>(videos.back().clockNs - videos.front().clockNs);
    const auto pts = static_cast<double>(videos.back().ptsNs - videos.front().ptsNs);
    // The bound is relative to the factor. At f = 0.5, ten seconds of pts may take 4.9 to 5.1
    // seconds at 2 percent; the delayed reader gets 5 percent.
    EXPECT_NEAR(span / pts, f, f * (c.readDelayMs > 0 ? 0.05 : 0.02));
    for (const PlayRecord& audio : Audios(played)) {
        // Sound records still arrive at the other speeds, but marked silent.
        EXPECT_EQ(audio.silent, c.speedIndex != kNormalSpeed) << "sound only at normal speed";
    }
}

// H.264 runs at all nine indexes and motion JPEG at both ends and the middle. The last case
// repeats index 8 with a 5 ms read delay and is the one that expects missing frames.
INSTANTIATE_TEST_SUITE_P(
    NineSpeeds, PlayCtrlSpeeds,
    ::testing::Values(SpeedCase{0, MEDIA_VIDEO_H264, true}, SpeedCase{1, MEDIA_VIDEO_H264, true},
                      SpeedCase{2, MEDIA_VIDEO_H264, true}, SpeedCase{3, MEDIA_VIDEO_H264, true},
                      SpeedCase{4, MEDIA_VIDEO_H264, true}, SpeedCase{5, MEDIA_VIDEO_H264, true},
                      SpeedCase{6, MEDIA_VIDEO_H264, true}, SpeedCase{7, MEDIA_VIDEO_H264, true},
                      SpeedCase{8, MEDIA_VIDEO_H264, true}, SpeedCase{0, MEDIA_VIDEO_MJPEG, true},
                      SpeedCase{4, MEDIA_VIDEO_MJPEG, true}, SpeedCase{8, MEDIA_VIDEO_MJPEG, true},
                      SpeedCase{8, MEDIA_VIDEO_MJPEG, false, 5}));

struct LateCase {
    int32_t speedIndex;
    int32_t limit;  // records a motion JPEG pop drops at most
};

class PlayCtrlLateMjpeg : public PlayerFixture, public ::testing::WithParamInterface<LateCase> {};

// Frame 60 is held for 300 ms, about nine periods at normal speed. The frames right after it show
// when the skip starts and how large it is.
TEST_P(PlayCtrlLateMjpeg, PopsDropAtMostTheLimitAfterALateFrame) {
    const LateCase c = GetParam();
    SetClip(0, Clip(MEDIA_VIDEO_MJPEG, 300));
    m_player->SetRenderDelay([](const MediaVideoFrame& frame) { return frame.frameIndex == 60 ? 300 : 0; });
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    m_player->SetSpeed(c.speedIndex);
    ASSERT_TRUE(PlayToEnd());
    const auto videos = Videos(PlayedPart(m_player->Records()));
    // Looked up by frame number, because an index no longer matches the frame once any have been
    // dropped.
    const auto slow = std::find_if(videos.begin(), videos.end(), [](const PlayRecord& v) { return v.frame == 60; });
    ASSERT_NE(slow, videos.end());
    // Guards slow[1] and slow[2] below.
    ASSERT_GE(videos.end() - slow, 3);
    EXPECT_EQ(slow[1].frame, 61) << "the pop after the slow frame was asked for no skip";
    // With a limit of 2 the next frame is 64, as 62 and 63 are dropped. With a limit of 3 it is
    // 65, as 62 to 64 are dropped.
    EXPECT_EQ(slow[2].frame, 61 + c.limit + 1) << "61 was late by more than the limit";
    EXPECT_LT(videos.size(), 299u);
    const double f = SpeedFactor(c.speedIndex);
    const auto deviations = Deviations({slow + 2, videos.end()}, f);
    // The anchor frame is itself late, so catching up can make later deviations negative; hence
    // the absolute value.
    EXPECT_LE(std::llabs(deviations.back() - deviations.front()), 300'000'000) << "caught up";
}

INSTANTIATE_TEST_SUITE_P(Speeds, PlayCtrlLateMjpeg, ::testing::Values(LateCase{4, 2}, LateCase{5, 3}));

// H.264 frames build on earlier ones, so after a drop nothing can be shown intact until the next
// key frame. The gap must therefore be one run that reaches up to frame 60.
TEST_F(PlayCtrlPacing, LateH264DropsOnlyTheFramesBeforeTheNextKeyFrame) {
    SetClip(0, Clip(MEDIA_VIDEO_H264, 150));
    m_player->SetRenderDelay([](const MediaVideoFrame& frame) { return frame.frameIndex == 40 ? 300 : 0; });
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto videos = Videos(PlayedPart(m_player->Records()));
    // Indexed by frame number, so its size must match the 150 frames of the clip.
    std::vector<bool> shown(150, false);
    for (const PlayRecord& video : videos) {
        shown[static_cast<size_t>(video.frame)] = true;
        EXPECT_TRUE(video.intact);
    }
    std::vector<int32_t> missing;
    // Starts at 1 because the open, not the play, showed frame 0.
    for (int32_t frame = 1; frame < 150; ++frame) {
        if (!shown[static_cast<size_t>(frame)]) {
            missing.push_back(frame);
        }
    }
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing.back(), 59) << "the run ends just before key frame 60";
    // A run without holes has as many entries as its range: 45 to 59 gives 59 - 45 + 1 = 15. A
    // second gap would make the range larger than the count.
    EXPECT_EQ(missing.back() - missing.front() + 1, static_cast<int32_t>(missing.size())) << "one run";
    // Frame 41 follows the slow frame and is still shown, as frame 61 is in the motion JPEG test.
    EXPECT_GT(missing.front(), 41);
}

TEST_F(PlayCtrlPacing, AudioDriftAboveTheLimitReseeksOnce) {
    SetClip(0, Clip(MEDIA_VIDEO_MJPEG, 300));
    std::atomic<bool> shifted{false};
    m_player->SetLatencyShift([&shifted](const MediaAudioFrame& audio) -> int64_t {
        // The pts test comes first, so no other record sets the flag. The exchange lets the shift
        // apply once, even if the re-seek brings the 5 s record round again.
        return audio.ptsNs == 5'000'000'000 && !shifted.exchange(true) ? 400 : 0;
    });
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    // The seeks to 0 that follow the end lie outside the played part and are not counted here.
    ASSERT_EQ(TestPlayer::CountEvents(played, PLAY_EVENT_POSITION), 1) << Describe(played);
    const auto seek = std::find_if(played.begin(), played.end(), [](const PlayRecord& r) {
        return r.kind == PlayRecord::Event && r.code == PLAY_EVENT_POSITION;
    });
    const auto before = Videos({played.begin(), seek});
    ASSERT_FALSE(before.empty());
    // One frame either way is allowed, since the frame taken from the ring and the one shown last
    // can differ by one.
    EXPECT_GE(seek->value, before.back().frame - 1) << "re-seeks to the current frame";
    EXPECT_LE(seek->value, before.back().frame + 1);
    EXPECT_EQ(Videos(played).back().frame, 299) << Describe(played);
}

TEST_F(PlayCtrlPacing, AudioDriftWithinTheLimitOnlyMovesTheClock) {
    SetClip(0, Clip(MEDIA_VIDEO_MJPEG, 300));
    std::atomic<bool> shifted{false};
    m_player->SetLatencyShift([&shifted](const MediaAudioFrame& audio) -> int64_t {
        // A shift of 250 stays within the limit that 400 exceeds, so no position event may follow.
        return audio.ptsNs == 5'000'000'000 && !shifted.exchange(true) ? 250 : 0;
    });
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    EXPECT_EQ(TestPlayer::CountEvents(played, PLAY_EVENT_POSITION), 0);
    const auto videos = Videos(played);
    const auto deviations = Deviations(videos, 1.0);
    const auto shiftAt = std::find_if(played.begin(), played.end(), [](const PlayRecord& r) {
        return r.kind == PlayRecord::Audio && r.ptsNs == 5'000'000'000;
    });
    ASSERT_NE(shiftAt, played.end());
    // The frames shown after that record, up to the next one, run 250 ms later.
    size_t first = 0;
    // Ends at the first frame shown after the shifted record.
    while (first < videos.size() && videos[first].clockNs <= shiftAt->clockNs) {
        ++first;
    }
    // Both bounds are needed below, where first - 1 and first + 5 are read.
    ASSERT_GT(first, 0u);
    ASSERT_LT(first + 5, videos.size());
    const int64_t period = 1'000'000'000 / 30;
    // Compares the last frame before the record with the sixth after it. A clock moved by 250 ms
    // gives a difference of 250 ms, and one period of slack allows 216.7 to 283.3 ms.
    const int64_t moved = deviations[first + 5] - deviations[first - 1];
    EXPECT_GE(moved, 250 * kMs - period);
    EXPECT_LE(moved, 250 * kMs + period);
}

TEST_F(PlayCtrlPacing, AVideoStallFollowedByHalfASecondOfLatenessReseeks) {
    // The reader runs up to 300 frames (ten seconds) ahead: a twelve-second stall
    // empties the ring and leaves frame 400 two seconds late.
    ClipScript script = Clip(MEDIA_VIDEO_MJPEG, 600);
    script.readDelays[400] = 12000;
    SetClip(0, script);
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    int positions = 0;
    for (const PlayRecord& record : played) {
        if (record.kind == PlayRecord::Event && record.code == PLAY_EVENT_POSITION) {
            ++positions;
            EXPECT_EQ(record.value, 400) << "the frame popped last";
        }
    }
    // Exactly one: after the re-seek the remaining frames must run in time again without causing
    // another.
    EXPECT_EQ(positions, 1) << Describe(played);
}

}  // namespace
}  // namespace qlx::test
