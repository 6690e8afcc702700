// The flat interface's own rules: the kept handles, the volume and speed
// tables, the transport mirror, the card open's results, the card event, and
// what every function does without an engine.

#include <cerrno>
#include <memory>

#include <gtest/gtest.h>

#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "fixtures/Samples.h"
#include "formats/card/CardLocator.h"
#include "formats/card/QDiskSystem.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;

// An engine as the main window makes it, on the virtual sound device.
class FlatInterface : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh engine. The virtual audio object is passed in at player creation,
        // so a test can read the volume that reached it straight from m_audio.
        m_owner = RMCreateCtrl();
        ASSERT_NE(m_owner, nullptr);
        RMSetNotifyWindow(m_owner, WindowHandle(m_window), 0);
        m_player = RMCreatePlayer(m_owner, RMPlayerSetup{nullptr, &m_audio});
        ASSERT_NE(m_player, nullptr);
    }

    void TearDown() override {
        // The player goes first: destroying the owner takes its player along, so in the opposite
        // order m_player would already dangle when it is passed to RMDestroyPlayer.
        RMDestroyPlayer(m_player);
        RMDestroyCtrl(m_owner);
    }

    // m_audio is built over m_backend, so the backend has to be declared before it; members are
    // destroyed in reverse, which keeps the backend alive for as long as m_audio.
    VirtualAudioBackend m_backend{SystemClock()};
    MyAudio m_audio{m_backend};
    std::shared_ptr<RecordingMessageTarget> m_window = std::make_shared<RecordingMessageTarget>();
    RMCtrl* m_owner = nullptr;
    MediaPlayCtrl* m_player = nullptr;
};

TEST_F(FlatInterface, VolumeLevels) {
    struct Case {
        int32_t level;
        int32_t volume;
    };
    // Above level 0 the table is (level - 10) * 200, so 5 gives -1000 and 9 gives -200. Level 0 is
    // a case of its own at -10000, the result stops at 0 from level 10 up, and negative levels
    // follow the same line down to -10000: -1 gives -2200, while -50 would give -12000 and is held
    // at the floor.
    const Case cases[] = {{0, -10000}, {1, -1800}, {5, -1000}, {9, -200}, {10, 0}, {20, 0}, {-50, -10000}, {-1, -2200}};
    for (const Case& c : cases) {
        // With a null player the level goes to the kept owner, which has to show it under both
        // indexes and pass it on to the audio output.
        RMSetVolume(nullptr, c.level);
        EXPECT_EQ(m_owner->GetVolume(0), c.volume) << c.level;
        EXPECT_EQ(m_owner->GetVolume(1), c.volume) << c.level;
        EXPECT_EQ(m_audio.Volume(), c.volume) << c.level;
    }
}

TEST_F(FlatInterface, SpeedIndexes) {
    struct Case {
        int32_t index;
        int32_t code;
    };
    // From index 4 up the code is index - 3, so 8 gives 5; below 4 it is 9 - index, so 0 gives 9
    // and 3 gives 6. The row for index 8 has to stay last, because the loop further down expects
    // its values to be still in place.
    const Case cases[] = {{4, 1}, {0, 9}, {1, 8}, {3, 6}, {5, 2}, {8, 5}};
    for (const Case& c : cases) {
        RMSetSpeed(m_player, c.index);
        EXPECT_EQ(m_owner->GetSpeedCode(), c.code) << c.index;
        EXPECT_EQ(m_player->GetSpeed(), c.index);
    }
    // Outside 0 to 8 nothing changes.
    for (const int32_t index : {9, -1, 100}) {
        RMSetSpeed(m_player, index);
        EXPECT_EQ(m_owner->GetSpeedCode(), 5);
        EXPECT_EQ(m_player->GetSpeed(), 8);
    }
}

TEST_F(FlatInterface, TransportMirrorsEvenWithNothingOpen) {
    EXPECT_FALSE(RMIsOpen(m_player));
    // Play, pause and stop report success and move the owner's mirror although no file is open.
    // The mirror therefore tells the last command, not whether anything runs: RMIsPlaying stays
    // false.
    EXPECT_TRUE(RMPlay(m_player));
    EXPECT_EQ(m_owner->GetPlayStateMirror(), kMirrorPlaying);
    EXPECT_EQ(RMPause(m_player), 1);
    EXPECT_EQ(m_owner->GetPlayStateMirror(), kMirrorPaused);
    EXPECT_EQ(RMStop(m_player), 1);
    EXPECT_EQ(m_owner->GetPlayStateMirror(), kMirrorStopped);
    EXPECT_FALSE(RMIsPlaying(m_player));
    EXPECT_EQ(RMPlayFile(m_player, 0), -1);
}

TEST_F(FlatInterface, OnePlayerPerProcess) {
    RMCtrl* other = RMCreateCtrl();
    ASSERT_NE(other, nullptr);
    // A second creation returns the existing player, whichever owner asks for it.
    EXPECT_EQ(RMCreatePlayer(m_owner), m_player);
    EXPECT_EQ(RMCreatePlayer(other), m_player);
    // The kept owner stays the first: settings go there.
    RMSetVolume(nullptr, 5);
    EXPECT_EQ(m_owner->GetVolume(0), -1000);
    // Level 5 would read -1000 here too if the second owner had been taken over; it keeps its
    // initial 0 and has no video output.
    EXPECT_EQ(other->GetVolume(0), 0);
    EXPECT_EQ(other->GetVideoOutput(0), nullptr);
    RMDestroyCtrl(other);
}

TEST_F(FlatInterface, CardEventPostsCardRemoved) {
    RMOnCardEvent(CARD_EVENT_REMOVED);
    // The message carries the owner's handle in wParam, which names the engine it came from.
    const auto removed = m_window->WaitFor(WM_KV_CARD_REMOVED, 1000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->wParam, m_owner->Handle());
    EXPECT_EQ(removed->lParam, 0);
}

TEST_F(FlatInterface, SourceTextAndListQueries) {
    // The blanks around the text are stripped before it is kept.
    EXPECT_EQ(RMSetSourceUrl(m_owner, u" car2://cam "), 1);
    EXPECT_EQ(RMGetSourceUrl(m_owner), u"car2://cam");
    // The odd start value shows that a failed query leaves the caller's index unwritten.
    int32_t index = 7;
    EXPECT_EQ(RMGetFirstFileInfo(m_player, &index), nullptr);
    EXPECT_EQ(index, 7);
    std::vector<fs::path> paths{"stale"};
    EXPECT_TRUE(RMGetFilePathList(paths, m_player).empty());
    std::unique_ptr<UserDataEntry[]> table;
    RMDataPtr payload;
    uint32_t tableBytes = 5;
    uint32_t payloadBytes = 5;
    EXPECT_EQ(RMGetUserDataTable(m_player, 0, table, tableBytes, payload, payloadBytes), -1);
    EXPECT_EQ(tableBytes, 5u);
    // Unlike the sizes above, which a failure leaves at their old value, the GPS vector is emptied
    // when the query fails.
    std::vector<_GpsValEntry> gps(3);
    EXPECT_FALSE(RMGetGPSData(m_player, gps, 0, 1));
    EXPECT_TRUE(gps.empty());
}

class FlatInterfaceCard : public FlatInterface {
protected:
    void SetUp() override {
        FlatInterface::SetUp();
        // The loop does not stop at a match, so with several fitting entries the last one supplies
        // both image and password.
        for (const auto& entry : fixtures::SamplesOfKind("card")) {
            if (entry.value("role", "") == "card" && entry.value("formatter", "") == "ours") {
                m_image = fixtures::SamplesDir() / entry["path"].get<std::string>();
                m_password = entry["password"].get<std::string>();
            }
        }
        // A skip in SetUp leaves out the test body but still runs TearDown, which therefore has to
        // cope with a card that was never opened.
        if (m_image.empty()) {
            GTEST_SKIP() << "no card sample";
        }
    }
    void TearDown() override {
        // The opener is set on a shared instance and would outlive the test, so an empty one is
        // put back. The card is closed while the engine still exists.
        CardLocator::Instance().SetOpener({});
        RMCloseCard();
        FlatInterface::TearDown();
    }

    fs::path m_image;
    std::string m_password;
};

TEST_F(FlatInterfaceCard, OpenChecksThePasswordFirst) {
    // The check names the wrong password with -4, but the open reports the same refusal as
    // RM_NO_ENGINE, so that result does not prove that the engine is missing.
    EXPECT_EQ(RMCheckCardPassword(m_owner, m_image, u"wrong"), -4);
    EXPECT_EQ(RMOpenCard(m_image, u"wrong"), RM_NO_ENGINE);
    EXPECT_FALSE(RMIsCardOpen());

    const std::u16string password(m_password.begin(), m_password.end());
    EXPECT_EQ(RMOpenCard(m_image, password), 0);
    EXPECT_TRUE(RMIsCardOpen());
    EXPECT_EQ(RMLoadCardEntries(), 0);
    std::vector<GPSLOG_LIST> log;
    EXPECT_FALSE(RMLoadGpsLog(log).empty());
    RMCloseCard();
    EXPECT_FALSE(RMIsCardOpen());
}

TEST_F(FlatInterfaceCard, AccessDeniedShowsAsTheCardOpensOwn) {
    // The replaced opener fails as a system open does, with -1 and the reason in errno. The image
    // itself is a real sample, so the denial can come only from here.
    CardLocator::Instance().SetOpener([](const char*, int) {
        errno = EACCES;
        return -1;
    });
    EXPECT_EQ(RMCheckCardPassword(m_owner, m_image, u"abcd"), RM_ACCESS_DENIED);
    // The same denial has two codes: the check returns the general one, the open turns it into the
    // card's own.
    EXPECT_EQ(RMOpenCard(m_image, u"abcd"), RM_CARD_ACCESS_DENIED);
    EXPECT_FALSE(RMIsCardOpen());
}

// This uses no fixture, and it counts on every earlier test having destroyed its engine, since the
// kept handles are shared by the whole process.
TEST(FlatInterfaceWithoutEngine, NothingHappens) {
    EXPECT_EQ(RMOpenCard("/nowhere", u"abcd"), RM_NO_ENGINE);
    EXPECT_EQ(RMSnapShot(nullptr, false, 0, 255, "/tmp/x"), 0);
    RMSetVolume(nullptr, 5);
    RMRedrawVideo();
    RMOnCardEvent(CARD_EVENT_REMOVED);
    EXPECT_EQ(RMCreatePlayer(nullptr), nullptr);
    EXPECT_TRUE(RMPlay(nullptr));
    EXPECT_FALSE(RMIsOpen(nullptr));
    EXPECT_EQ(RMLoadFileListEx(nullptr, {"a.avi"}), 0);
    EXPECT_EQ(RMCheckCardPassword(nullptr, "/nowhere", u""), RM_NO_ENGINE);
    RMDestroyPlayer(nullptr);
    RMDestroyCtrl(nullptr);

    // An owner without a player is not kept: the settings stay its own.
    RMCtrl* owner = RMCreateCtrl();
    RMSetVolume(nullptr, 5);
    // Had the owner been kept at its creation, level 5 would show here as -1000.
    EXPECT_EQ(owner->GetVolume(0), 0);
    EXPECT_EQ(RMOpenCard("/nowhere", u"abcd"), RM_NO_ENGINE);
    RMDestroyCtrl(owner);
}

TEST(FlatInterfaceLifetime, DestroyingTheOwnerFirstTakesThePlayerWithIt) {
    VirtualAudioBackend backend(SystemClock());
    MyAudio audio(backend);
    RMCtrl* owner = RMCreateCtrl();
    MediaPlayCtrl* player = RMCreatePlayer(owner, RMPlayerSetup{nullptr, &audio});
    ASSERT_NE(player, nullptr);
    // From here on player dangles and must not be passed to RMDestroyPlayer.
    RMDestroyCtrl(owner);
    // The interface keeps nothing: a new engine gets a new player.
    RMCtrl* next = RMCreateCtrl();
    MediaPlayCtrl* again = RMCreatePlayer(next, RMPlayerSetup{nullptr, &audio});
    // The new pointer is not compared with the old one, because the allocator may hand out the
    // same address again.
    ASSERT_NE(again, nullptr);
    // Level 9 arriving as -200 at the new owner shows that the kept owner was replaced too.
    RMSetVolume(nullptr, 9);
    EXPECT_EQ(next->GetVolume(0), -200);
    RMDestroyPlayer(again);
    RMDestroyCtrl(next);
}

}  // namespace
}  // namespace qlx
