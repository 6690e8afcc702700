// The flat interface's clip jobs and export password: what the engine owner
// hands the clip worker, and what comes back to the window.

#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

#include "engine/media/MediaSamples.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/RMExportPassword.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint32_t kJobWaitMs = 30000;

TEST(ExportPassword, Limits) {
    RMExportPassword& block = RMExportPassword::Instance();
    const std::string longest(63, 'p');
    const std::u16string longHint(200, u'h');
    // 63 characters is the longest password accepted; 64 is refused whole, not cut.
    EXPECT_EQ(RMSetExportPassword(nullptr, std::string(64, 'p').c_str(), u"hint"), -1);
    EXPECT_FALSE(block.IsSet());
    EXPECT_EQ(RMSetExportPassword(nullptr, nullptr, u"hint"), -1);
    EXPECT_FALSE(block.IsSet());
    EXPECT_EQ(RMSetExportPassword(nullptr, longest.c_str(), longHint.c_str()), 0);
    ASSERT_TRUE(block.IsSet());
    // A hint that is too long is treated differently from a password: 200 characters are cut to
    // the first 127 and the call still succeeds.
    EXPECT_EQ(block.Hint(), std::u16string(127, u'h'));
    ASSERT_TRUE(block.Params());
    EXPECT_EQ(block.Params()->password, longest);
    EXPECT_EQ(block.Params()->cipherType, 1u);
    // A null hint is allowed and stored as empty text, while a null password is refused. The new
    // call replaces both values, so nothing of the long hint remains.
    EXPECT_EQ(RMSetExportPassword(nullptr, "pw", nullptr), 0);
    EXPECT_EQ(block.Hint(), u"");
    EXPECT_EQ(block.Params()->password, "pw");
    // A refused text leaves the block as it was.
    EXPECT_EQ(RMSetExportPassword(nullptr, std::string(100, 'x').c_str(), u"h"), -1);
    EXPECT_EQ(block.Params()->password, "pw");
    // The block is one shared instance, so it is emptied here to keep the password from leaking
    // into later tests.
    block.Clear();
    EXPECT_FALSE(block.IsSet());
    EXPECT_FALSE(block.Params());
}

class Jobs : public ::testing::Test {
protected:
    void SetUp() override {
        m_owner = RMCreateCtrl();
        ASSERT_NE(m_owner, nullptr);
        RMSetNotifyWindow(m_owner, WindowHandle(m_window), 0);
        m_player = RMCreatePlayer(m_owner, RMPlayerSetup{nullptr, &m_audio});
        ASSERT_NE(m_player, nullptr);
    }
    void TearDown() override {
        RMDestroyPlayer(m_player);
        // Stopping the source box needs the owner, so it comes before the owner is destroyed.
        RMStopSourceBox(m_owner);
        RMDestroyCtrl(m_owner);
        RMExportPassword::Instance().Clear();
    }

    // The tagged clips in a folder of the test's own, loaded as the list.
    std::vector<fs::path> LoadTagged() {
        // The tests work on copies because the unlock job changes file permissions, and the
        // samples have to stay as they are.
        const std::vector<fs::path> copies = test::CopySamples(m_dir, test::SamplesOfVariant("tagged"), "clips");
        EXPECT_EQ(RMSetContainerType(m_player, RM_KIND_AVI), 0);
        EXPECT_EQ(RMLoadFileListEx(m_player, {m_dir / "clips"}), static_cast<int32_t>(copies.size()));
        std::vector<fs::path> paths;
        // The paths are read back from the list instead of taken from the copies, because job
        // entries select recordings by their position in the list.
        RMGetFilePathList(paths, m_player);
        return paths;
    }

    fixtures::TempDir m_dir;
    VirtualAudioBackend m_backend{SystemClock()};
    MyAudio m_audio{m_backend};
    std::shared_ptr<RecordingMessageTarget> m_window = std::make_shared<RecordingMessageTarget>();
    RMCtrl* m_owner = nullptr;
    MediaPlayCtrl* m_player = nullptr;
};

TEST_F(Jobs, RefusedWithoutASelectionOrAName) {
    EXPECT_FALSE(RMBackupFATByGroup(m_owner, {}, 0, AVI_EVENT_UNLOCK_BY_GROUP));
    // One recording is selected, but the target path is empty, and that is enough to refuse the
    // job.
    const JobEntry unnamed{0, 0, 0, 1, {}, {}};
    EXPECT_FALSE(RMUnlockByGroup(nullptr, std::span(&unnamed, 1), 1, 0));
    EXPECT_FALSE(RMBackupFATByTime(m_owner, u"", {}, AVI_EVENT_KML_BY_GROUP));
    EXPECT_FALSE(RMKMLByGpsLog(m_dir / std::string(304, 'k'), {}));
    EXPECT_FALSE(RMBackupFATByGroup(nullptr, std::span(&unnamed, 1), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    // A refusal shows only in the return value; the window gets no message for it.
    EXPECT_EQ(m_window->Count(), 0u);
}

TEST_F(Jobs, UnlockMakesTheSelectedFilesWritable) {
    const std::vector<fs::path> paths = LoadTagged();
    ASSERT_EQ(paths.size(), 3u);
    for (const fs::path& path : paths) {
        // All write bits are taken away first, so a writable file afterwards can only be the job's
        // work.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    // The second and the third recording.
    const JobEntry entry{0, 0, 1, 2, m_dir / "unlock", {}};
    ASSERT_TRUE(RMUnlockByGroup(m_player, std::span(&entry, 1), 1, 7));
    // The last argument of the call, 7, ends up on the owner although the job was started through
    // the player.
    EXPECT_EQ(m_owner->GetJobOption(), 7);
    const auto done = m_window->WaitFor(WM_KV_JOB_DONE, kJobWaitMs);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->wParam, m_owner->Handle());
    EXPECT_EQ(m_window->CountOf(WM_KV_JOB_FAILED), 0u);
    EXPECT_EQ(fs::status(paths[0]).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(fs::status(paths[1]).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(fs::status(paths[2]).permissions() & fs::perms::owner_write, fs::perms::none);
    RMStopSourceBox(m_owner);
    // The worker takes the next job.
    const JobEntry first{0, 0, 0, 1, m_dir / "unlock", {}};
    // The null player stands for the kept one, so this entry still refers to the list loaded
    // above.
    ASSERT_TRUE(RMUnlockByGroup(nullptr, std::span(&first, 1), 1, 0));
    // The first job's done message has already been recorded, so this wait passes an extra 1 to
    // look beyond it.
    ASSERT_TRUE(m_window->WaitFor(WM_KV_JOB_DONE, kJobWaitMs, 1));
    EXPECT_NE(fs::status(paths[0]).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(Jobs, KmlOfTheCardsGpsLog) {
    json card;
    for (const json& entry : fixtures::SamplesOfKind("card")) {
        if (entry.value("role", "") == "card" && entry.value("formatter", "") == "ours") {
            card = entry;
        }
    }
    // A missing card sample fails this test, where the card fixture of the flat interface tests
    // skips.
    ASSERT_FALSE(card.is_null());
    const fs::path image = fixtures::SamplesDir() / card["path"].get<std::string>();
    // The password is written out here and not read from the sample's entry, so the sample has to
    // be made with this one.
    ASSERT_EQ(RMOpenCard(image, u"abcd"), 0);
    std::vector<GPSLOG_LIST> log;
    ASSERT_FALSE(RMLoadGpsLog(log).empty());
    const fs::path folder = m_dir / "kml";
    fs::create_directories(folder);
    // The job reads the records from the open card.
    ASSERT_TRUE(RMKMLByGpsLog(folder, log));
    // The card may be closed only after this message, as the worker is still reading from it until
    // then.
    ASSERT_TRUE(m_window->WaitFor(WM_KV_JOB_DONE, kJobWaitMs));
    RMCloseCard();
    int files = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        files += file.path().extension() == ".kml" ? 1 : 0;
    }
    EXPECT_GT(files, 0);
    // The owner keeps the list it was given for the job, even after the card is closed.
    EXPECT_EQ(m_owner->GetGpsLogList().size(), log.size());
}

TEST_F(Jobs, ExportTakesTheWipedPassword) {
    LoadTagged();
    // The password has to be set before the job starts, because the start takes it out of the
    // block.
    ASSERT_EQ(RMSetExportPassword(nullptr, "secret", u"hint"), 0);
    const JobEntry entry{0, 0, 0, 1, m_dir / "export", {}};
    ASSERT_TRUE(RMRecordByGroup(nullptr, std::span(&entry, 1), 1, 0));
    // The job has its copy; nothing of the password stays in the block.
    EXPECT_FALSE(RMExportPassword::Instance().IsSet());
    EXPECT_FALSE(RMExportPassword::Instance().Params());
    // Recording files are no card clips: the export cannot run on them.
    const auto failed = m_window->WaitFor(WM_KV_JOB_FAILED, kJobWaitMs);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->lParam, KV_JOB_FAILED_CODE);
}

}  // namespace
}  // namespace qlx
