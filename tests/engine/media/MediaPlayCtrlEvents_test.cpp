// The media player's three calls from the core: the descriptors it fills for
// each frame (time, GPS, speed, the staging areas), the event marks of the user
// records, and the messages and output resets of each event.

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MediaSamples.h"
#include "TestOwner.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "formats/core/MediaFrame.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
// Nanoseconds in a second. The 64-bit type matters where a frame number is multiplied before the
// division by 30: 151 * kNs is far beyond 32 bits.
constexpr int64_t kNs = 1'000'000'000;

// Makes the three callbacks public, so a test can call them directly on its own thread, with
// frames it built, and look at the effects as soon as the call returns.
class ExposedPlayer final : public MediaPlayCtrl {
public:
    using MediaPlayCtrl::MediaPlayCtrl;
    using MediaPlayCtrl::OnAudioFrame;
    using MediaPlayCtrl::OnEvent;
    using MediaPlayCtrl::OnVideoFrame;
};

// The record holds plain pointers into the two vectors. A move keeps their buffers, so the records
// stay valid when a std::vector of these frames grows. A copy would still point into the original,
// so frames should not be copied.
struct VideoFrame {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> config = {1, 2, 3};
    MediaVideoFrame record{};

    VideoFrame(int32_t index, int64_t ptsNs, uint32_t size) : bytes(size) {
        // Byte i is index + i modulo 256, so neighbouring frames differ at the same offset and a
        // mix-up in the staging area shows.
        for (uint32_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(index + i);
        }
        record.format = MediaVideoFormat{MEDIA_VIDEO_H264, 640, 480, 0};
        record.data = bytes.data();
        record.size = size;
        record.capacity = size;
        record.config = config.data();
        record.configSize = static_cast<uint32_t>(config.size());
        record.ptsNs = ptsNs;
        record.frameIndex = index;
    }
};

// Sound and user record share one buffer: 4096 bytes of sound, then the user bytes. The record's
// size covers the sound, its capacity the whole buffer. As with VideoFrame, the pointers allow a
// move but not a copy.
struct AudioFrame {
    std::vector<uint8_t> bytes;
    MediaAudioFrame record{};

    AudioFrame(int64_t ptsNs, std::vector<uint8_t> user = {}) : bytes(4096 + user.size(), 0x11) {
        std::copy(user.begin(), user.end(), bytes.begin() + 4096);
        record.format = MediaAudioFormat{MEDIA_AUDIO_S16LE_MONO, 8080};
        record.data = bytes.data();
        record.size = 4096;
        record.capacity = static_cast<uint32_t>(bytes.size());
        record.ptsNs = ptsNs;
        // Without user bytes the pointer stays null and the size 0, which is how a frame without a
        // record looks.
        if (!user.empty()) {
            record.userData = bytes.data() + 4096;
            record.userSize = static_cast<uint32_t>(user.size());
        }
    }
};

// A user record as the AVI reader attaches it: {chunk, 12, length}, payload.
std::vector<uint8_t> UserRecord(uint32_t chunk, uint8_t fill) {
    std::vector<uint8_t> record(12 + 4, fill);
    const uint32_t head[3] = {chunk, 12, 4};
    // The head replaces the first 12 bytes of the fill, in the machine's byte order, and leaves
    // the four payload bytes.
    std::memcpy(record.data(), head, sizeof head);
    return record;
}

class MediaPlayCtrlEvents : public testing::Test {
protected:
    MediaPlayCtrlEvents()
        : m_owner(test::TestOwner::Options{true, nullptr}),
          m_backend(SystemClock()),
          m_audio(m_backend),
          m_player(&m_owner, SystemClock(), &m_audio) {}

    // The tagged clips loaded and the first one open, the queues taken.
    void OpenTagged() {
        m_samples = test::SamplesOfVariant("tagged");
        test::CopySamples(m_dir, m_samples);
        // An ASSERT that fails in this helper ends the helper and not the test that called it, so
        // later failures in the same test may just follow from this one.
        ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
        ASSERT_EQ(m_player.PlayFile(0), 0);
        // Drops the messages of loading and opening, so the tests can compare whole message lists.
        m_owner.Messages().Clear();
    }

    // Empties the queue in order. The descriptors are copies, but their data pointers still lead
    // into the staging area, where a later frame may already have overwritten the bytes.
    std::vector<_frame_t> QueuedVideo() {
        std::vector<_frame_t> frames;
        _frame_t frame;
        while (m_owner.GetVideoQueue(0)->Get(&frame)) {
            frames.push_back(frame);
        }
        return frames;
    }

    std::vector<uint32_t> Ids() { return m_owner.Messages().Ids(); }

    fixtures::TempDir m_dir;
    std::vector<nlohmann::json> m_samples;
    // The order of these members matters. The player gets pointers to the owner and the audio, and
    // the audio refers to the backend, so each must be declared before its user and is then
    // destroyed after it.
    test::TestOwner m_owner;
    VirtualAudioBackend m_backend;
    MyAudio m_audio;
    ExposedPlayer m_player;
};

TEST_F(MediaPlayCtrlEvents, DescriptorsCarryTimeGpsSpeedAndACopyOfTheData) {
    OpenTagged();
    m_player.SetMode(PLAY_MODE_QUEUED);
    m_owner.m_speedCode = 7;
    // GPS samples at 0 ('A'), 30 ('B'), 60 ('V'), 90 ('A'), the last kept 60
    // frames. The open showed frame 0 (state 1) and moved the cursor on.
    struct Expect {
        int32_t frame;
        int32_t state;
    };
    // Frames 1 and 29 lie between samples and report no new one. Frame 150 is 90 + 60, the last
    // for which the final sample counts; 151 is the first beyond it.
    const Expect expected[] = {{1, FRAME_GPS_NONE},  {29, FRAME_GPS_NONE},
                               {30, FRAME_GPS_FIX}, {60, FRAME_GPS_NO_FIX}, {90, FRAME_GPS_FIX},
                               {150, FRAME_GPS_FIX}, {151, FRAME_GPS_NO_FIX}};
    std::vector<VideoFrame> frames;
    for (const Expect& e : expected) {
        frames.emplace_back(e.frame, e.frame * kNs / 30, 100);
    }
    for (VideoFrame& f : frames) {
        ASSERT_EQ(m_player.OnVideoFrame(&f.record), 0);
    }
    const std::vector<_frame_t> queued = QueuedVideo();
    ASSERT_EQ(queued.size(), frames.size());
    for (size_t i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(expected[i].frame);
        const _frame_t& d = queued[i];
        EXPECT_EQ(d.gpsState, expected[i].state);
        EXPECT_EQ(d.position, expected[i].frame);
        EXPECT_EQ(d.ftype, ft_h264);
        EXPECT_EQ(d.speed, 7);
        // The time moves in whole seconds: frame 29 still has the start time, frame 30 is one
        // second later and frame 151 five.
        EXPECT_EQ(d.time, m_player.GetStartTime() + expected[i].frame / 30);
        EXPECT_EQ(d.fsize, 100u);
        EXPECT_EQ(d.extraSize, 3u);
        // Unlike the picture data, the configuration is passed on by pointer, so its owner must
        // keep it alive as long as the descriptor is in use.
        EXPECT_EQ(d.extraData, frames[i].config.data());
        EXPECT_NE(d.data, frames[i].bytes.data()) << "a copy in the queue's area";
        EXPECT_EQ(std::memcmp(d.data, frames[i].bytes.data(), 100), 0);
    }
    EXPECT_NEAR(queued[0].latitude, m_samples[0]["gps_entries"][0]["latitude"].get<double>(), 1e-9)
        << "values kept from frame 0";
    // The third descriptor is frame 30, which takes its position from the second GPS entry.
    EXPECT_NEAR(queued[2].longitude, m_samples[0]["gps_entries"][1]["longitude"].get<double>(), 1e-9);
}

TEST_F(MediaPlayCtrlEvents, TheStagingAreaWrapsAndBoundsEachFrame) {
    OpenTagged();
    m_player.SetMode(PLAY_MODE_QUEUED);
    uint8_t* base = m_owner.GetVideoQueue(0)->GetBase();
    std::vector<VideoFrame> frames;
    for (int i = 0; i < 9; ++i) {
        frames.emplace_back(i, 0, 100000);
    }
    frames.emplace_back(9, 0, 3100000);   // does not fit behind the cursor: starts at the start
    frames.emplace_back(10, 0, 4000000);  // larger than the area: dropped
    frames.emplace_back(11, 0, 10);
    for (VideoFrame& f : frames) {
        ASSERT_EQ(m_player.OnVideoFrame(&f.record), 0);
    }
    const std::vector<_frame_t> queued = QueuedVideo();
    // Twelve frames were offered and the oversized one was dropped, although its call returned 0
    // as well.
    ASSERT_EQ(queued.size(), 11u);
    // The open staged the clip's first frame at the area's start.
    const ptrdiff_t first = queued[0].data - base;
    ASSERT_GT(first, 0);
    // 786,432 - 700,000 = 86,432. Below that, frame 7 still starts before the mark, and the cursor
    // behind it, at first + 800,000, is past the mark, which sends frame 8 to the start.
    ASSERT_LT(first, 86432);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(queued[static_cast<size_t>(i)].data, base + first + i * 100000) << i;
    }
    EXPECT_EQ(queued[8].data, base) << "the cursor passed 786,432 bytes";
    // Frame 8 left the cursor at 100,000, and 3,100,000 more bytes do not fit there. Frame 9
    // therefore overwrites frame 8, whose bytes are not compared for that reason.
    EXPECT_EQ(queued[9].data, base);
    // Written whole; frame 11 then took the area's first 10 bytes again.
    EXPECT_EQ(std::memcmp(queued[9].data + 10, frames[9].bytes.data() + 10, frames[9].bytes.size() - 10), 0);
    EXPECT_EQ(std::memcmp(queued[10].data, frames[11].bytes.data(), 10), 0);
    // The position is the frame's own index and does not come from its time, which is 0 for all of
    // these.
    EXPECT_EQ(queued[10].position, 11);
    EXPECT_EQ(queued[10].data, base) << "after a frame past the mark the cursor starts again";
}

TEST_F(MediaPlayCtrlEvents, TheQueuedModeRefusesWhenTheQueueHoldsFiveSeconds) {
    OpenTagged();
    m_player.SetMode(PLAY_MODE_QUEUED);
    VideoFrame video(0, 0, 10);
    // Nothing takes frames out here. Five seconds are 150 frames: the 151st is offered with 150
    // queued and still accepted, the next one finds 151 and gets 1.
    for (int i = 0; i < 151; ++i) {
        ASSERT_EQ(m_player.OnVideoFrame(&video.record), 0) << i;
    }
    EXPECT_EQ(m_player.OnVideoFrame(&video.record), 1);
    AudioFrame audio(0);
    // The same rule for sound, with one frame to the second: the sixth is accepted with five
    // queued, the seventh refused.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(m_player.OnAudioFrame(&audio.record, nullptr), 0) << i;
    }
    EXPECT_EQ(m_player.OnAudioFrame(&audio.record, nullptr), 1);
    _frame_t frame;
    ASSERT_TRUE(m_owner.GetAudioQueue(0)->Get(&frame));
    // The queue marks sound with this type even though the record's format is S16LE mono.
    EXPECT_EQ(frame.ftype, ft_imaadpcm);
    EXPECT_EQ(frame.fsize, 4096u);
}

TEST_F(MediaPlayCtrlEvents, AudioWithoutFormatOrData) {
    OpenTagged();
    AudioFrame noFormat(0);
    noFormat.record.format.formatCode = MEDIA_AUDIO_NONE;
    EXPECT_EQ(m_player.OnAudioFrame(&noFormat.record, nullptr), -1);
    AudioFrame silent(0, UserRecord(3, 0x61));
    // The user record stays attached while the sound pointer is null, so the call must succeed and
    // keep the mark for the video frame that follows.
    silent.record.data = nullptr;
    EXPECT_EQ(m_player.OnAudioFrame(&silent.record, nullptr), 0);
    VideoFrame video(0, 0, 10);
    m_player.OnVideoFrame(&video.record);
    EXPECT_EQ(m_owner.Messages().CountOf(WM_KV_EVENT_MARK), 1u) << "a frame without sound keeps its mark";
}

TEST_F(MediaPlayCtrlEvents, TwoUserRecordsBecomeTwoMarksOnTwoLaterFrames) {
    OpenTagged();
    AudioFrame first(1 * kNs, UserRecord(1, 0x41));
    AudioFrame second(1 * kNs, UserRecord(2, 0x42));
    m_player.OnAudioFrame(&first.record, nullptr);
    m_player.OnAudioFrame(&first.record, nullptr);  // offered again: not a second mark
    m_player.OnAudioFrame(&second.record, nullptr);
    // Both marks are due at one second. One nanosecond earlier brings none, the frame at exactly
    // one second the first, the next call the second, and the last has nothing left. A call posts
    // at most one mark, so two of equal time do not fall on the same frame.
    const int64_t times[] = {kNs - 1, kNs, kNs + kNs / 30, kNs + 2 * kNs / 30};
    std::vector<size_t> marksAfter;
    for (const int64_t t : times) {
        // The division rounds down, giving the indexes 29, 30, 30 and 31. The third call repeats
        // index 30 and still brings the second mark.
        VideoFrame video(static_cast<int32_t>(t * 30 / kNs), t, 10);
        m_player.OnVideoFrame(&video.record);
        marksAfter.push_back(m_owner.Messages().CountOf(WM_KV_EVENT_MARK));
    }
    EXPECT_EQ(marksAfter, (std::vector<size_t>{0, 1, 2, 2}));
    const auto one = m_owner.Messages().WaitFor(WM_KV_EVENT_MARK, 0, 0);
    const auto two = m_owner.Messages().WaitFor(WM_KV_EVENT_MARK, 0, 1);
    ASSERT_TRUE(one && two);
    // lParam carries the chunk number from the head of the user record.
    EXPECT_EQ(one->lParam, 1);
    EXPECT_EQ(two->lParam, 2);
    ASSERT_NE(PayloadOf<std::vector<uint8_t>>(*one), nullptr);
    EXPECT_EQ(*PayloadOf<std::vector<uint8_t>>(*one), UserRecord(1, 0x41)) << "a copy of the record";
    EXPECT_EQ(*PayloadOf<std::vector<uint8_t>>(*two), UserRecord(2, 0x42));
}

TEST_F(MediaPlayCtrlEvents, PositionAndSpeedEventsResetTheAudioWhereTheyShould) {
    OpenTagged();
    AudioFrame audio(0);
    // Starts the sound anew before an event and checks that it runs, so a stopped output
    // afterwards can be put down to that event.
    const auto play = [&] {
        ASSERT_EQ(m_player.OnAudioFrame(&audio.record, nullptr), 0);
        ASSERT_TRUE(m_audio.IsPlaying());
    };
    play();
    // The player is at position 0 after the open, so this first seek does not change it.
    int32_t position = 0;
    m_player.OnEvent(PLAY_EVENT_POSITION, &position);
    EXPECT_TRUE(m_owner.Messages().Ids().empty()) << "a seek to the current position posts nothing";
    EXPECT_FALSE(m_audio.IsPlaying()) << "but drops the queued sound, which drifted";
    play();
    position = 45;
    m_player.OnEvent(PLAY_EVENT_POSITION, &position);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{WM_KV_POSITION}));
    EXPECT_EQ(m_owner.Messages().Messages().back().lParam, 45);
    EXPECT_FALSE(m_audio.IsPlaying());

    play();
    // Code 4 is normal speed. The sound survives it and is dropped at 5.
    int32_t speed = 4;
    m_player.OnEvent(PLAY_EVENT_SPEED, &speed);
    EXPECT_TRUE(m_audio.IsPlaying()) << "normal speed keeps the sound";
    speed = 5;
    m_player.OnEvent(PLAY_EVENT_SPEED, &speed);
    EXPECT_FALSE(m_audio.IsPlaying());
    for (const int32_t code : {PLAY_EVENT_PAUSED, PLAY_EVENT_STOPPED}) {
        play();
        m_player.OnEvent(code, nullptr);
        EXPECT_FALSE(m_audio.IsPlaying()) << code;
    }
}

TEST_F(MediaPlayCtrlEvents, PauseStopAndEndClearTheMarks) {
    OpenTagged();
    for (const int32_t code : {PLAY_EVENT_PAUSED, PLAY_EVENT_STOPPED, PLAY_EVENT_END}) {
        AudioFrame audio(0, UserRecord(5, 0x70));
        m_player.OnAudioFrame(&audio.record, nullptr);
        m_player.OnEvent(code, nullptr);
        // One second is past the mark's time of 0, so a mark that had survived the event would be
        // posted by this frame.
        VideoFrame video(1, kNs, 10);
        m_player.OnVideoFrame(&video.record);
        EXPECT_EQ(m_owner.Messages().CountOf(WM_KV_EVENT_MARK), 0u) << code;
    }
}

TEST_F(MediaPlayCtrlEvents, TheEndWaitsForTheQueuesUnlessAborted) {
    OpenTagged();
    m_player.SetMode(PLAY_MODE_QUEUED);
    VideoFrame video(0, 0, 10);
    ASSERT_EQ(m_player.OnVideoFrame(&video.record), 0);
    // With a frame still queued and the owner aborted, both events give up with 1 and post
    // nothing, instead of waiting for a queue that nobody empties.
    m_owner.m_aborted = true;
    EXPECT_EQ(m_player.OnEvent(PLAY_EVENT_END, nullptr), 1);
    EXPECT_EQ(m_player.OnEvent(PLAY_EVENT_SWITCH, nullptr), 1);
    EXPECT_EQ(m_owner.Messages().CountOf(WM_KV_PLAY_END), 0u);

    m_owner.m_aborted = false;
    std::atomic<bool> drained{false};
    // Takes the frame out after 100 ms, while the main thread is inside the end event. If that
    // event did not wait, the count checked after it would still be 1.
    std::thread output([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        _frame_t frame;
        drained = m_owner.GetVideoQueue(0)->Get(&frame);
    });
    EXPECT_EQ(m_player.OnEvent(PLAY_EVENT_END, nullptr), 0);
    EXPECT_EQ(m_owner.GetVideoQueue(0)->Count(), 0) << "the end waited for the queue";
    // The join has to come before drained is read: the queue can be empty a moment before the
    // thread has stored the result.
    output.join();
    EXPECT_TRUE(drained);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{WM_KV_PLAY_END}));
    EXPECT_EQ(m_player.OnEvent(PLAY_EVENT_SWITCH, nullptr), 0);
}

TEST_F(MediaPlayCtrlEvents, MessagesOfLengthIndexAndClose) {
    OpenTagged();
    int32_t frames = 120;
    m_player.OnEvent(PLAY_EVENT_LENGTH, &frames);
    int32_t index = 2;
    m_player.OnEvent(PLAY_EVENT_FILE_INDEX, &index);
    m_player.OnEvent(PLAY_EVENT_FILE_CLOSED, nullptr);
    m_player.OnEvent(PLAY_EVENT_PLAY_START, nullptr);
    const auto messages = m_owner.Messages().Messages();
    // Four events give five messages, and their order is part of the check. It is an ASSERT
    // because the lines below index the list up to element 4.
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{WM_KV_LENGTH, WM_KV_FILE_START, WM_KV_POSITION, WM_KV_PLAY_NEXT,
                                            WM_KV_GSENSOR_INFO}));
    EXPECT_EQ(messages[0].lParam, 120);
    EXPECT_EQ(messages[2].lParam, 0);
    // This is the file index passed in above.
    EXPECT_EQ(messages[3].lParam, 2);
    ASSERT_NE(PayloadOf<GSensorInfo>(messages[4]), nullptr);
    // A byte size of 0 tells the receiver that there are no G-sensor data at this point.
    EXPECT_EQ(PayloadOf<GSensorInfo>(messages[4])->byteSize, 0u);
    EXPECT_EQ(PayloadOf<GSensorInfo>(messages[4])->gainX, 20) << "the gains stay";
}

TEST_F(MediaPlayCtrlEvents, DecoderReadySetsTheOwnersFlags) {
    OpenTagged();
    EXPECT_FALSE(m_owner.m_frames25) << "30 frames per second";
    EXPECT_EQ(m_owner.m_resumes, 0);
    // The mode has to be set before the second file is opened, since the opening is what resumes
    // the outputs. The first open, in the fixture's initial mode, left the count at 0.
    m_player.SetMode(PLAY_MODE_DIRECT);
    ASSERT_EQ(m_player.PlayFile(1), 0);
    EXPECT_EQ(m_owner.m_resumes, 1) << "the other modes run the outputs";
}

}  // namespace
}  // namespace qlx
