// Play lists: prefetch of the next entry, the seamless switch and its events,
// segments, and files that cannot be played.

#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include <algorithm>

#include "PlayerFixture.h"

namespace qlx::test {
namespace {

using PlayCtrlSwitch = PlayerFixture;

constexpr int64_t kPeriod = 1'000'000'000 / 30;

const std::vector<int32_t> kFileEvents = {PLAY_EVENT_DECODER_READY, PLAY_EVENT_FILE_CLOSED, PLAY_EVENT_LENGTH,
                                          PLAY_EVENT_SWITCH,        PLAY_EVENT_FILE_INDEX,  PLAY_EVENT_END};

std::vector<int32_t> Values(const std::vector<PlayRecord>& records, int32_t code) {
    std::vector<int32_t> values;
    for (const PlayRecord& record : records) {
        if (record.kind == PlayRecord::Event && record.code == code) {
            values.push_back(record.value);
        }
    }
    return values;
}

TEST_F(PlayCtrlSwitch, ThreeFilesPlayAsOne) {
    MakeList(3);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    const std::vector<int32_t> switchEvents = {PLAY_EVENT_SWITCH, PLAY_EVENT_FILE_CLOSED, PLAY_EVENT_DECODER_READY,
                                               PLAY_EVENT_LENGTH, PLAY_EVENT_FILE_INDEX};
    std::vector<int32_t> expected = switchEvents;
    expected.insert(expected.end(), switchEvents.begin(), switchEvents.end());
    EXPECT_EQ(EventCodes(played, kFileEvents), expected);
    EXPECT_EQ(Values(played, PLAY_EVENT_FILE_INDEX), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Values(played, PLAY_EVENT_LENGTH), (std::vector<int32_t>{90, 90}));

    // Every frame of each file (the open showed the first file's frame 0), none
    // late, and no gap at the switches.
    const auto videos = Videos(played);
    ASSERT_EQ(videos.size(), 89u + 90u + 90u);
    for (size_t i = 1; i < videos.size(); ++i) {
        EXPECT_TRUE(videos[i].intact);
        const bool switched = videos[i].listIndex != videos[i - 1].listIndex;
        if (switched) {
            EXPECT_EQ(videos[i].frame, 0);
            EXPECT_EQ(videos[i - 1].frame, 89);
        } else {
            EXPECT_EQ(videos[i].frame, videos[i - 1].frame + 1);
        }
        // The play's first frame is shown at once, the next when the sound says.
        if (i > 1) {
            EXPECT_LE(videos[i].clockNs - videos[i - 1].clockNs, 2 * kPeriod)
                << "list " << videos[i].listIndex << " frame " << videos[i].frame;
        }
    }

    // The sound: three seconds of each file, one after the other, never restarted.
    const auto& written = m_player->AudioOutput().WrittenRecords();
    ASSERT_EQ(written.size(), 9u);
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].listIndex, static_cast<int32_t>(i / 3));
        EXPECT_EQ(written[i].ptsNs, static_cast<int64_t>(i % 3) * 1'000'000'000);
    }
    EXPECT_EQ(m_player->AudioOutput().Starts(), 1);
    EXPECT_EQ(m_player->AudioOutput().Restarts(), 0);
    EXPECT_EQ(m_library.Opens(), (std::vector<std::string>{"clip0", "clip1", "clip2"}));
}

TEST_F(PlayCtrlSwitch, SoundOfAClosedFileDoesNotHoldBackTheNextOne) {
    MakeList(2);
    ClipScript longSound;
    longSound.frames = 30;      // one second of video
    longSound.audioRecords = 6; // six of sound
    SetClip(0, longSound);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    // The first file's sound left queued puts the second file's behind the
    // picture: the loop re-seeks, and the second file's sound plays whole.
    std::vector<std::pair<int32_t, int64_t>> written;
    for (const auto& record : m_player->AudioOutput().WrittenRecords()) {
        written.emplace_back(record.listIndex, record.ptsNs / 1'000'000'000);
    }
    ASSERT_GE(written.size(), 3u);
    const std::vector<std::pair<int32_t, int64_t>> tail(written.end() - 3, written.end());
    EXPECT_EQ(tail, (std::vector<std::pair<int32_t, int64_t>>{{1, 0}, {1, 1}, {1, 2}}))
        << Describe(m_player->Records());
    for (const auto& [list, second] : written) {
        EXPECT_TRUE(list == 1 || second < 4) << "no sound of the closed file after the switch";
    }
}

TEST_F(PlayCtrlSwitch, ASegmentPrefetchesItsFirstEntryAfterItsLast) {
    MakeList(5);
    ASSERT_EQ(m_player->PlayFile(4), 0);
    ASSERT_EQ(m_player->SetSegment(2, 4), 1);
    ASSERT_EQ(m_player->Play(), 0);
    ASSERT_TRUE(m_player->WaitForEvent(PLAY_EVENT_FILE_INDEX));
    m_player->Stop();
    // The clock may run on before the stop lands: only the first switch is certain.
    const auto indexes = Values(m_player->Records(), PLAY_EVENT_FILE_INDEX);
    ASSERT_FALSE(indexes.empty());
    EXPECT_EQ(indexes.front(), 2);
    const auto opens = m_library.Opens();
    ASSERT_GE(opens.size(), 2u);
    EXPECT_EQ(opens[0], "clip4");
    EXPECT_EQ(opens[1], "clip2");
}

TEST_F(PlayCtrlSwitch, ASegmentOfOneFileRepeatsIt) {
    MakeList(3);
    ASSERT_EQ(m_player->PlayFile(1), 0);
    ASSERT_EQ(m_player->SetSegment(1, 1), 1);
    ASSERT_EQ(m_player->Play(), 0);
    ASSERT_TRUE(m_player->WaitForEvent(PLAY_EVENT_FILE_INDEX, 2));
    m_player->Stop();
    // The clock may run on before the stop lands: more repeats may follow.
    const auto records = m_player->Records();
    const auto indexes = Values(records, PLAY_EVENT_FILE_INDEX);
    ASSERT_GE(indexes.size(), 2u);
    EXPECT_TRUE(std::all_of(indexes.begin(), indexes.end(), [](int32_t index) { return index == 1; }))
        << Describe(records);
    EXPECT_EQ(TestPlayer::CountEvents(records, PLAY_EVENT_END), 0);
}

TEST_F(PlayCtrlSwitch, ASegmentOfOneFileEndsWhenTheFileCannotBeOpenedAgain) {
    MakeList(3);
    m_library.FailOpensAfter(ClipPath(1), 1);
    ASSERT_EQ(m_player->PlayFile(1), 0);
    ASSERT_EQ(m_player->SetSegment(1, 1), 1);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    EXPECT_EQ(EventCodes(played, kFileEvents), (std::vector<int32_t>{}));
    EXPECT_EQ(Videos(played).back().frame, 89);
}

// Every frame shown after the play's first (shown at once) goes ahead before it
// is shown, in order, once and intact: the frame at hand to be decoded at once,
// and near a switch the last frames of a file and the first of the next to be
// decoded elsewhere, at most five waiting (the frame at hand and four after
// it): the next file's first frame while the last file's last one waits.
TEST_F(PlayCtrlSwitch, FramesGoAheadInOrderAroundTheSwitches) {
    MakeList(3);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    std::deque<std::pair<int32_t, int32_t>> pending;  // list index, frame
    std::vector<std::pair<int32_t, int32_t>> elsewhere;
    bool first = true;
    bool nextFileBeforeLast = false;
    for (const PlayRecord& r : played) {
        const auto frame = std::make_pair(r.listIndex, r.frame);
        if (r.kind == PlayRecord::Ahead) {
            EXPECT_TRUE(r.intact) << "list " << r.listIndex << " frame " << r.frame;
            EXPECT_TRUE(pending.empty() || pending.back() < frame) << Describe(played);
            pending.push_back(frame);
            EXPECT_LE(pending.size(), 5u) << Describe(played);
            if (!r.here) {
                EXPECT_TRUE(r.frame >= 84 || r.frame <= 3) << "far from a switch: " << r.frame;
                elsewhere.push_back(frame);
                nextFileBeforeLast = nextFileBeforeLast || frame == std::make_pair(1, 0);
            }
        } else if (r.kind == PlayRecord::Video && !std::exchange(first, false)) {
            ASSERT_FALSE(pending.empty()) << "shown before it went ahead: " << r.frame;
            EXPECT_EQ(pending.front(), frame);
            pending.pop_front();
            if (frame == std::make_pair(0, 89)) {
                EXPECT_TRUE(nextFileBeforeLast) << "the next file's first frame went ahead first";
            }
        }
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(std::count(elsewhere.begin(), elsewhere.end(), std::make_pair(1, 0)), 1);
    EXPECT_EQ(std::count(elsewhere.begin(), elsewhere.end(), std::make_pair(2, 3)), 1);
}

TEST_F(PlayCtrlSwitch, ABrokenFileInTheMiddleIsSkipped) {
    MakeList(3);
    ClipScript broken;
    broken.openFails = true;
    SetClip(1, broken);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    EXPECT_EQ(EventCodes(played, kFileEvents),
              (std::vector<int32_t>{PLAY_EVENT_LENGTH, PLAY_EVENT_FILE_INDEX, PLAY_EVENT_SWITCH, PLAY_EVENT_FILE_CLOSED,
                                    PLAY_EVENT_DECODER_READY, PLAY_EVENT_LENGTH, PLAY_EVENT_FILE_INDEX}));
    EXPECT_EQ(Values(played, PLAY_EVENT_LENGTH), (std::vector<int32_t>{0, 90}));
    EXPECT_EQ(Values(played, PLAY_EVENT_FILE_INDEX), (std::vector<int32_t>{1, 2}));
    const auto videos = Videos(played);
    EXPECT_EQ(videos.back().listIndex, 2);
    EXPECT_EQ(videos.back().frame, 89);
    EXPECT_EQ(videos.size(), 89u + 90u);
}

TEST_F(PlayCtrlSwitch, APauseRightAfterASwitchLetsThePrefetchFinish) {
    MakeList(3);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    m_player->HoldAt(PLAY_EVENT_SWITCH);
    ASSERT_EQ(m_player->Play(), 0);
    ASSERT_TRUE(m_player->WaitHeld());
    int64_t switchedAt = 0;
    {
        PacedScope hold(m_clock);
        switchedAt = m_clock.NowNs();
        m_player->Release();
        ASSERT_EQ(m_player->Pause(), 0);
    }
    EXPECT_FALSE(m_player->AnyThreadAlive());
    const auto opens = m_library.Opens();
    EXPECT_EQ(opens, (std::vector<std::string>{"clip0", "clip1", "clip2"})) << "the prefetch opened the third file";
    EXPECT_GE(m_clock.NowNs() - switchedAt, kPrefetchDelayMs * kMs) << "the pause waited for it";

    // Playing on goes through the rest of the list.
    m_player->ClearRecords();
    ASSERT_TRUE(PlayToEnd());
    const auto videos = Videos(PlayedPart(m_player->Records()));
    ASSERT_FALSE(videos.empty());
    EXPECT_EQ(videos.back().listIndex, 2);
    EXPECT_EQ(videos.back().frame, 89);
}

TEST_F(PlayCtrlSwitch, ASingleFileEndsWithoutPrefetch) {
    MakeList(3);
    ASSERT_EQ(m_player->OpenFile(ClipPath(1)), 0);
    ASSERT_TRUE(PlayToEnd());
    const auto played = PlayedPart(m_player->Records());
    EXPECT_EQ(EventCodes(played, kFileEvents), (std::vector<int32_t>{}));
    EXPECT_EQ(m_library.Opens(), (std::vector<std::string>{"clip1"}));
}

TEST_F(PlayCtrlSwitch, SeekingIntoTheNextFileWhileItIsReadAhead) {
    MakeList(2);
    ASSERT_EQ(m_player->PlayFile(0), 0);
    {
        PacedScope hold(m_clock);
        ASSERT_EQ(m_player->Play(), 0);
        m_clock.SleepMs(2500);  // the reader is in the second file by now
        m_player->Seek(30);
        m_clock.SleepMs(500);
    }
    ASSERT_TRUE(m_player->WaitForEvent(PLAY_EVENT_END));
    const auto played = PlayedPart(m_player->Records());
    EXPECT_EQ(Values(played, PLAY_EVENT_FILE_INDEX), (std::vector<int32_t>{1}));
    const auto videos = Videos(played);
    EXPECT_EQ(videos.back().listIndex, 1);
    EXPECT_EQ(videos.back().frame, 89);
    for (const PlayRecord& video : videos) {
        EXPECT_TRUE(video.intact);
    }
}

}  // namespace
}  // namespace qlx::test
