// Play states, positions and events of the player core's operations, on real
// threads against a scripted decoder and a virtual clock.

#include <algorithm>

#include <gtest/gtest.h>

#include "PlayerFixture.h"

namespace qlx::test {
namespace {

using PlayCtrlState = PlayerFixture;

// The tests seek in these clips to frames such as 100 and 400 and expect to land exactly there,
// unlike the H.264 clip, which lands on a key frame.
ClipScript Mjpeg(int32_t frames = 150) {
    ClipScript script;
    script.codec = MEDIA_VIDEO_MJPEG;
    script.frames = frames;
    return script;
}

// Two kinds of result are kept apart: 1 from operations that find no open file, and -1 from list
// operations that have no entry to go to. None of them may raise an event.
TEST_F(PlayCtrlState, OperationsWithoutAnOpenFileChangeNothing) {
    EXPECT_EQ(m_player->Play(), 1);
    EXPECT_EQ(m_player->Pause(), 1);
    EXPECT_EQ(m_player->Stop(), 1);
    EXPECT_EQ(m_player->Seek(10), 1);
    EXPECT_EQ(m_player->PlayFile(0), -1) << "empty list";
    EXPECT_EQ(m_player->PlayNext(), -1);
    EXPECT_EQ(m_player->PlayPrev(), -1);
    EXPECT_FALSE(m_player->IsOpen());
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_STOPPED) << "decoders set, nothing open";
    EXPECT_TRUE(m_player->Records().empty());
}

TEST_F(PlayCtrlState, OpenShowsTheFirstFrameWithoutPlaying) {
    SetClip(0, Mjpeg());
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_STOPPED);
    const auto records = m_player->Records();
    // The exact count matters: a play start, position or stopped event here would mean that
    // opening did more than show a picture.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].code, PLAY_EVENT_DECODER_READY);
    EXPECT_EQ(records[0].pointer, m_player->Decoder(0));
    EXPECT_EQ(records[1].code, PLAY_EVENT_LENGTH);
    // The default length of Mjpeg().
    EXPECT_EQ(records[1].value, 150);
    EXPECT_EQ(records[2].kind, PlayRecord::Video);
    EXPECT_EQ(records[2].frame, 0);
}

TEST_F(PlayCtrlState, OpenFailures) {
    ClipScript other = Mjpeg();
    other.codec = MEDIA_VIDEO_YUV420P;
    SetClip(1, other);
    EXPECT_EQ(m_player->OpenFile("missing"), 1);
    // A failed open leaves the state closed, while a player with decoders set that has not tried
    // to open anything reports stopped.
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_CLOSED);
    // A file that opens but holds an unsupported codec gives -2, distinct from the 1 for a file
    // that cannot be opened.
    EXPECT_EQ(m_player->OpenFile(ClipPath(1)), -2) << "neither motion JPEG nor H.264";
    EXPECT_FALSE(m_player->IsOpen());
    // Neither failure may leave a decoder ready or length event behind, as listeners would take
    // the file for opened.
    EXPECT_TRUE(m_player->Records().empty());
}

TEST_F(PlayCtrlState, StartRaisesPlayStartThenPrimesTheReaderBeforeTheFirstFrame) {
    SetClip(0, Mjpeg(30));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    // Drops the events and the picture of the open, so that the first record is the one raised by
    // the start of play.
    m_player->ClearRecords();
    ASSERT_TRUE(PlayToEnd());
    const auto records = m_player->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().code, PLAY_EVENT_PLAY_START);
    const auto videos = Videos(records);
    ASSERT_FALSE(videos.empty());
    EXPECT_EQ(videos.front().frame, 1) << "the open showed frame 0 and read past it";
    // The wait ends as soon as the rings hold the first frame (and sound), long
    // before its bound: one reader-ready poll and a few ring polls.
    const int64_t primed = videos.front().clockNs - records.front().clockNs;
    EXPECT_LE(primed, 20 * kMs);
}

TEST_F(PlayCtrlState, EndRestsPausedAtFrameZero) {
    SetClip(0, Mjpeg(60));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    ASSERT_TRUE(PlayToEnd());
    // After the end: seek to 0 and show it, show the next frame, seek to 0 again.
    ASSERT_TRUE(m_player->WaitFor([](const std::vector<PlayRecord>& records) {
        // The predicate runs again and again, also before the end event exists. Then the iterator
        // equals records.end(), both ranges are empty and the counts of 0 make it false.
        const auto end = std::find_if(records.begin(), records.end(), [](const PlayRecord& record) {
            return record.kind == PlayRecord::Event && record.code == PLAY_EVENT_END;
        });
        return TestPlayer::CountEvents({end, records.end()}, PLAY_EVENT_POSITION) == 2 &&
               Videos({end, records.end()}).size() == 3;
    }));
    // The state can settle after the last record, so it is polled in real time, for at most 10000
    // sleeps of 1 ms.
    for (int i = 0; i < 10000 && m_player->GetState() != PLAY_STATE_PAUSED; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_PAUSED);
    const auto records = m_player->Records();
    EXPECT_EQ(Videos(records).back().frame, 0);
    // Running into the end raises the end event; the stopped event belongs to Stop.
    EXPECT_EQ(TestPlayer::CountEvents(records, PLAY_EVENT_STOPPED), 0);
    EXPECT_EQ(m_library.Opens().size(), 1u) << "a single file is never prefetched";
    // It plays again from there.
    m_player->ClearRecords();
    ASSERT_TRUE(PlayToEnd());
    // Frame 0 is on show while resting, so playing on continues with frame 1.
    EXPECT_EQ(Videos(m_player->Records()).front().frame, 1);
}

// Pausing must lose no place: the test notes the last picture before the pause and compares it
// with the first one after playing again.
TEST_F(PlayCtrlState, PauseAndResumeAtTheLastPoppedFrame) {
    SetClip(0, Mjpeg(300));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    {
        PacedScope hold(m_clock);
        ASSERT_EQ(m_player->Play(), 0);
        EXPECT_EQ(m_player->Play(), 0) << "playing already";
        EXPECT_TRUE(m_player->IsPlaying());
        m_clock.SleepMs(2000);
        ASSERT_EQ(m_player->Pause(), 0);
    }
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_PAUSED);
    // Pause returns once the threads have ended, so there is no wait before this check.
    EXPECT_FALSE(m_player->AnyThreadAlive());
    EXPECT_EQ(m_player->Pause(), 1) << "not playing";
    auto records = m_player->Records();
    EXPECT_EQ(EventCodes(records).back(), PLAY_EVENT_PAUSED);
    const int32_t lastShown = Videos(records).back().frame;
    // Two seconds at 30 frames a second make about 60 frames; half of that leaves room for the
    // start.
    EXPECT_GT(lastShown, 30);
    m_player->ClearRecords();

    ASSERT_EQ(m_player->Play(), 0);
    // Two pictures show that play runs on rather than showing a single frame.
    ASSERT_TRUE(m_player->WaitFor([](const std::vector<PlayRecord>& r) { return Videos(r).size() >= 2; }));
    m_player->Stop();
    records = m_player->Records();
    // Taken from the front, because Stop seeks to 0 and adds pictures of the start at the back.
    const int32_t resumed = Videos(records).front().frame;
    // A frame taken from the ring just before the pause may or may not have been shown, so both it
    // and the one after are accepted.
    EXPECT_GE(resumed, lastShown);
    EXPECT_LE(resumed, lastShown + 1);
}

TEST_F(PlayCtrlState, StopWhilePlayingRestsPausedAtFrameZero) {
    SetClip(0, Mjpeg(300));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    {
        PacedScope hold(m_clock);
        m_player->Play();
        m_clock.SleepMs(1500);
        // Cleared right before Stop so that the stopped event comes first. A picture shown in
        // between does no harm, as the codes below come from events alone.
        m_player->ClearRecords();
        ASSERT_EQ(m_player->Stop(), 0);
    }
    EXPECT_FALSE(m_player->AnyThreadAlive());
    // Stop on an open file that has played ends paused, not stopped; stopped is the state after
    // opening, before any play or seek.
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_PAUSED);
    const auto records = m_player->Records();
    const auto codes = EventCodes(records);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], PLAY_EVENT_STOPPED);
    EXPECT_EQ(codes[1], PLAY_EVENT_POSITION);
    EXPECT_EQ(Videos(records).back().frame, 0) << "showing the first frame";
}

TEST_F(PlayCtrlState, StopWhilePausedRaisesStoppedAndSeeksToZero) {
    SetClip(0, Mjpeg(300));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    // Seeking a file that has not played yet is enough to bring it from stopped to paused.
    ASSERT_EQ(m_player->Seek(100), 100);
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_PAUSED);
    m_player->ClearRecords();
    ASSERT_EQ(m_player->Stop(), 0);
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_PAUSED);
    const auto records = m_player->Records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].code, PLAY_EVENT_STOPPED);
    EXPECT_EQ(records[1].code, PLAY_EVENT_POSITION);
    EXPECT_EQ(records[1].value, 0);
    EXPECT_EQ(records[2].kind, PlayRecord::Video);
    EXPECT_EQ(records[2].frame, 0);
    EXPECT_EQ(Videos(records).back().frame, 0) << "resting on the first frame";
    // Searches from the back for the last position event. The stop may seek more than once, and
    // the final seek must end at 0 too.
    const auto last = std::find_if(records.rbegin(), records.rend(), [](const PlayRecord& record) {
        return record.kind == PlayRecord::Event && record.code == PLAY_EVENT_POSITION;
    });
    ASSERT_NE(last, records.rend());
    EXPECT_EQ(last->value, 0);
    EXPECT_FALSE(m_player->AnyThreadAlive());
}

TEST_F(PlayCtrlState, SeekWhilePausedReturnsWhereTheDecoderLanded) {
    ClipScript h264;
    h264.frames = 300;
    h264.keyEvery = 30;
    SetClip(0, h264);
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    m_player->ClearRecords();
    // Key frames lie at 0, 30, 60 and so on, so a request for 45 lands on 30. The return value,
    // the event and the picture must all report 30 rather than the request.
    EXPECT_EQ(m_player->Seek(45), 30) << "the key frame at or before";
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_PAUSED);
    const auto records = m_player->Records();
    // One position event and one picture: a paused seek neither starts play nor shows frames on
    // the way.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].code, PLAY_EVENT_POSITION);
    EXPECT_EQ(records[0].value, 30);
    EXPECT_EQ(records[1].frame, 30);
    EXPECT_FALSE(m_player->AnyThreadAlive());
}

// While playing, a seek leaves a request for the running loop and returns the target straight
// away. The second call arrives before the first is carried out, so 100 must never show up as a
// position.
TEST_F(PlayCtrlState, SeekWhilePlayingKeepsTheLatestTarget) {
    SetClip(0, Mjpeg(600));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    PacedScope hold(m_clock);
    m_player->Play();
    m_clock.SleepMs(1000);
    // Comes before the clearing and the two seeks, which have to follow each other closely for the
    // second to replace the first.
    WaitQuiet();
    m_player->ClearRecords();
    EXPECT_EQ(m_player->Seek(100), 100);
    EXPECT_EQ(m_player->Seek(400), 400) << "a second request replaces the pending one";
    m_clock.SleepMs(1000);
    const auto records = m_player->Records();
    const auto codes = EventCodes(records);
    ASSERT_EQ(TestPlayer::CountEvents(records, PLAY_EVENT_POSITION), 1) << Describe(records);
    for (const PlayRecord& record : records) {
        if (record.kind == PlayRecord::Event && record.code == PLAY_EVENT_POSITION) {
            EXPECT_EQ(record.value, 400);
        }
    }
    const auto seek = std::find_if(records.begin(), records.end(), [](const PlayRecord& record) {
        return record.kind == PlayRecord::Event && record.code == PLAY_EVENT_POSITION;
    });
    // Pictures from the old position can still come before the event, so the check starts there.
    const auto videos = Videos({seek, records.end()});
    ASSERT_FALSE(videos.empty());
    EXPECT_EQ(videos.front().frame, 400);
    // One second of play reaches about frame 430 from 400; 420 leaves room for the seek.
    EXPECT_GT(videos.back().frame, 420) << "plays on from there";
    m_player->Stop();
}

TEST_F(PlayCtrlState, SpeedChanges) {
    SetClip(0, Mjpeg(600));
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    PacedScope hold(m_clock);
    m_player->Play();
    m_clock.SleepMs(500);
    // Three calls without effect: 9 and -1 lie outside the indexes 0 to 8, and 4 is the speed
    // already in use. The half second of play after them gives a wrong event time to appear.
    m_player->SetSpeed(9);
    m_player->SetSpeed(4);
    m_player->SetSpeed(-1);
    m_clock.SleepMs(500);
    EXPECT_EQ(TestPlayer::CountEvents(m_player->Records(), PLAY_EVENT_SPEED), 0);
    EXPECT_EQ(m_player->GetSpeed(), 4);
    m_player->SetSpeed(6);
    // Each change gets half a second of play, so that the loop sees 6 before 4 replaces it and
    // both events are recorded.
    m_clock.SleepMs(500);
    m_player->SetSpeed(4);
    m_clock.SleepMs(500);
    m_player->Stop();
    const auto records = m_player->Records();
    std::vector<int32_t> speeds;
    for (const PlayRecord& record : records) {
        if (record.kind == PlayRecord::Event && record.code == PLAY_EVENT_SPEED) {
            speeds.push_back(record.value);
        }
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{6, 4}));
    // A speed change must not seek, so the two seeks of the stop account for all position events.
    EXPECT_EQ(TestPlayer::CountEvents(records, PLAY_EVENT_POSITION), 2) << "only the stop's seeks to 0";
}

// With five files the valid indexes are 0 to 4. SetSegment returns 1 when a segment is set and 0
// when none is, and the status must agree after each call.
TEST_F(PlayCtrlState, Segments) {
    MakeList(5);
    struct Case {
        int32_t first, last, result, status;
    };
    // The order counts: the pair of -1 follows a segment that is set, so a status of 0 shows that
    // it turns the segment off.
    const Case cases[] = {
        {3, 1, 1, PLAY_STATUS_SEGMENT},  // first is not compared with last
        {2, 2, 1, PLAY_STATUS_SEGMENT},
        {-1, -1, 0, 0},
        {0, 5, 0, 0},
        {0, 4, 1, PLAY_STATUS_SEGMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_player->SetSegment(c.first, c.last), c.result) << c.first << ", " << c.last;
        EXPECT_EQ(m_player->GetStatus(), c.status);
    }
    // Playing a file outside the segment turns it off.
    ASSERT_EQ(m_player->SetSegment(1, 2), 1);
    // File 3 lies outside the segment from 1 to 2.
    ASSERT_EQ(m_player->PlayFile(3), 0);
    EXPECT_EQ(m_player->GetStatus(), 0);
    EXPECT_EQ(m_player->GetFileIndex(), 3);
    ASSERT_EQ(m_player->SetSegment(2, 3), 1);
    // From file 3, the last of the segment, next goes on to 4 instead of back to 2. The return to
    // the first entry belongs to playing through, not to this call.
    ASSERT_EQ(m_player->PlayNext(), 0);
    EXPECT_EQ(m_player->GetFileIndex(), 4);
    EXPECT_EQ(m_player->GetStatus(), 0) << "next went beyond the segment";
    // File 4 ends the list and next does not wrap. The failed call keeps the current index, as the
    // step back to 3 shows.
    EXPECT_EQ(m_player->PlayNext(), -1);
    ASSERT_EQ(m_player->PlayPrev(), 0);
    EXPECT_EQ(m_player->GetFileIndex(), 3);
    EXPECT_EQ(m_player->PlayFile(5), -1);
}

TEST_F(PlayCtrlState, CloseForgetsTheDecoders) {
    SetClip(0, Mjpeg());
    ASSERT_EQ(m_player->OpenFile(ClipPath(0)), 0);
    m_player->Play();
    // Waits until pictures are flowing, so that the close happens with the player's threads
    // running.
    ASSERT_TRUE(m_player->WaitFor([](const std::vector<PlayRecord>& r) { return Videos(r).size() > 5; }));
    // CloseFile lets go of the file but keeps the decoders for another open; Close drops them as
    // well, which changes the state to closed.
    EXPECT_EQ(m_player->CloseFile(), 0);
    EXPECT_FALSE(m_player->IsOpen());
    EXPECT_TRUE(m_player->HasDecoder());
    EXPECT_EQ(m_player->Close(), 0);
    EXPECT_FALSE(m_player->HasDecoder());
    EXPECT_EQ(m_player->GetState(), PLAY_STATE_CLOSED);
    // With the decoders gone, closing a file again is refused with -1.
    EXPECT_EQ(m_player->CloseFile(), -1);
    EXPECT_FALSE(m_player->AnyThreadAlive());
}

}  // namespace
}  // namespace qlx::test
