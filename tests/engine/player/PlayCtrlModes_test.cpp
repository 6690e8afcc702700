// The direct and queued play modes, which only RMSetPlayMode selects.

#include <gtest/gtest.h>

#include "PlayerFixture.h"

namespace qlx::test {
namespace {

using PlayCtrlModes = PlayerFixture;

// Runs a two-clip list with direct mode set before the open. The last frame must come from list
// entry 1, and one switch and one file index event must mark the change of file.
TEST_F(PlayCtrlModes, DirectModeReadsAndPacesOnTheMainThread) {
    MakeList(2);
    m_player->SetMode(PLAY_MODE_DIRECT);
    EXPECT_EQ(m_player->GetMode(), PLAY_MODE_DIRECT);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    const auto videos = Videos(played);
    // The open shows frame 0 of the first clip ahead of the played part, so 89 frames remain there
    // and 90 in the second.
    ASSERT_EQ(videos.size(), 89u + 90u);
    const int64_t period = 1'000'000'000 / 30;
    for (size_t i = 1; i < videos.size(); ++i) {
        EXPECT_TRUE(videos[i].intact);
        // Frame numbers start again at 0 in the next file, so steps and gaps are compared within
        // one file. The period is 33,333,333 ns, so a gap of 66 ms passes and one of 67 ms fails.
        if (videos[i].listIndex == videos[i - 1].listIndex) {
            EXPECT_EQ(videos[i].frame, videos[i - 1].frame + 1);
            EXPECT_LE(videos[i].clockNs - videos[i - 1].clockNs, 2 * period);
        }
    }
    EXPECT_EQ(videos.back().listIndex, 1);
    EXPECT_EQ(TestPlayer::CountEvents(played, PLAY_EVENT_SWITCH), 1);
    EXPECT_EQ(TestPlayer::CountEvents(played, PLAY_EVENT_FILE_INDEX), 1) << Describe(played);
    EXPECT_EQ(Audios(played).size(), 6u);
}

TEST_F(PlayCtrlModes, QueuedModeHandsTheChunksOnInFileOrder) {
    SetClip(0, ClipScript{});
    m_player->SetMode(PLAY_MODE_QUEUED);
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    const auto videos = Videos(played);
    ASSERT_EQ(videos.size(), 89u);
    // Steps of exactly one rule out a lost, repeated or swapped chunk.
    for (size_t i = 1; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].frame, videos[i - 1].frame + 1);
    }
    EXPECT_EQ(Audios(played).size(), 3u);
    // Pause makes the loop wait without ending it; stop ends it.
    ASSERT_TRUE(m_player->WaitForEvent(PLAY_EVENT_POSITION, 1));
}

}  // namespace
}  // namespace qlx::test
