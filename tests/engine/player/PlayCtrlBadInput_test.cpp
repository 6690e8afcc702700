// Files that end early, frames larger than the ring's room and files that go
// away while they play: the player ends or skips that file, nothing overruns a
// ring and no thread is left waiting.

#include <gtest/gtest.h>

#include "PlayerFixture.h"

namespace qlx::test {
namespace {

using PlayCtrlBadInput = PlayerFixture;

constexpr uint32_t kTooLarge = 3u << 20;  // beyond the video ring's 2.25 MiB margin

struct BadCase {
    // Also becomes the suffix of the test name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    ClipScript script;
    int32_t lastFrame;                // the last frame the damaged file shows
    std::vector<int32_t> notShown;    // frames of it never shown
};

// The header promises 90 frames but only 60 exist, so the last one shown must be 59.
ClipScript EndsEarly() {
    ClipScript script;
    script.frames = 60;
    script.reportedFrames = 90;
    return script;
}
// Reading fails from frame 45 on, so frames up to 44 are still shown.
ClipScript Gone() {
    ClipScript script;
    script.failFromFrame = 45;
    return script;
}
// Two neighbouring oversized frames and a single later one cover skipping in a row and on its own.
// MJPEG frames decode independently, so those after a gap still come out intact.
ClipScript HugeFrames() {
    ClipScript script;
    script.codec = MEDIA_VIDEO_MJPEG;
    script.frameSizes = {{10, kTooLarge}, {11, kTooLarge}, {50, kTooLarge}};
    return script;
}
// Here the very first frame does not fit, so playback has to begin with a later one.
ClipScript HugeFirstFrame() {
    ClipScript script;
    script.codec = MEDIA_VIDEO_MJPEG;
    script.frameSizes = {{0, kTooLarge}};
    return script;
}

const BadCase kCases[] = {
    {"EndsEarly", EndsEarly(), 59, {}},
    {"GoneDuringPlay", Gone(), 44, {}},
    {"FramesLargerThanTheRoom", HugeFrames(), 89, {10, 11, 50}},
    {"FirstFrameLargerThanTheRoom", HugeFirstFrame(), 89, {0}},
};

// WithParamInterface adds the parameter to a fixture that is already a gtest Test. TestWithParam
// would bring in a second Test base.
class DamagedFiles : public PlayerFixture, public ::testing::WithParamInterface<BadCase> {};

TEST_P(DamagedFiles, AloneTheFileEndsPlayback) {
    const BadCase& c = GetParam();
    SetClip(0, c.script);
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    m_player->Seek(c.script.codec == MEDIA_VIDEO_H264 ? 0 : 1);
    // The records are read only after playback has ended, so the last video record really is the
    // file's last shown frame.
    ASSERT_TRUE(PlayToEnd());
    const auto videos = Videos(PlayedPart(m_player->Records()));
    // Must stop the test when empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(videos.empty());
    EXPECT_EQ(videos.back().frame, c.lastFrame);
    for (const PlayRecord& video : videos) {
        EXPECT_TRUE(video.intact) << video.frame;
        EXPECT_EQ(std::count(c.notShown.begin(), c.notShown.end(), video.frame), 0) << video.frame;
    }
    m_player->Close();
    // A thread still waiting for ring room or data after Close would show up here.
    EXPECT_FALSE(m_player->AnyThreadAlive());
}

TEST_P(DamagedFiles, InAListTheNextFileFollows) {
    const BadCase& c = GetParam();
    MakeList(3);
    // The damaged clip is the middle one of three, so the player must both enter it and leave it
    // for an intact file.
    SetClip(1, c.script);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    const auto videos = Videos(played);
    std::vector<int32_t> damaged;
    for (const PlayRecord& video : videos) {
        EXPECT_TRUE(video.intact) << video.listIndex << ":" << video.frame;
        if (video.listIndex == 1) {
            damaged.push_back(video.frame);
        }
    }
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(damaged.back(), c.lastFrame);
    for (const int32_t frame : c.notShown) {
        EXPECT_EQ(std::count(damaged.begin(), damaged.end(), frame), 0) << frame;
    }
    EXPECT_EQ(videos.back().listIndex, 2);
    EXPECT_EQ(videos.back().frame, 89);
    // One switch from file 0 to 1 and one from 1 to 2. A damaged file is still switched to, unlike
    // one without any frames.
    EXPECT_EQ(TestPlayer::CountEvents(played, PLAY_EVENT_SWITCH), 2);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST_F(PlayCtrlBadInput, AFileWithoutFramesAfterItsHeaderIsNotSwitchedTo) {
    MakeList(3);
    ClipScript empty;
    empty.frames = 0;
    empty.reportedFrames = 0;
    SetClip(1, empty);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    std::vector<int32_t> indexes;
    for (const PlayRecord& record : played) {
        // Index events are collected in order. File 1 is still announced before it is passed over,
        // so both 1 and 2 are expected.
        if (record.kind == PlayRecord::Event && record.code == PLAY_EVENT_FILE_INDEX) {
            indexes.push_back(record.value);
        }
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2})) << "skipped as a file that cannot be played";
    EXPECT_EQ(Videos(played).back().listIndex, 2);
}

}  // namespace
}  // namespace qlx::test
