// The main window's operations on checked folders on a scripted engine and real
// files: backup into the chosen folder, the password prompt, unlock records,
// delete, the repairable rows left out and the clip worker's failures.

#include "app/window/KORVEXDlg.h"

#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "platform/WindowMessages.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"

#include <QProgressBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeClip;
using testing::FakeEngine;

// The text differs from file to file where a test compares copies, so a copy under the wrong name
// would be noticed.
void Touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Finds the text anywhere in a box and counts over the whole test, not from a mark. The boxes are
// copied into a local first, so both iterators belong to one list.
std::size_t CountBoxes(const BoxRecorder& boxes, const char* text) {
    const auto all = boxes.Boxes();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const MessageBoxRequest& box) {
        return box.text.find(text) != std::string::npos;
    }));
}

// The drive holds two folders, 100AAA with two recordings and 101BBB with one, which become list
// rows 0 and 1. Tests steer the window through the fields below, which its callbacks read at the
// time of each call.
class MainWindowJobs : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        SetUiLanguageId(0);
        Touch(drive / "DCIM/100AAA/a1.MOV", "a1");
        Touch(drive / "DCIM/100AAA/a2.MOV", "a2");
        Touch(drive / "DCIM/101BBB/b1.MOV", "b1");
        // The files are written before this and before a window is made, as the window reads the
        // drive in OnInitDialog.
        setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
        engine.infos = {FakeClip(0), FakeClip(2), FakeClip(4)};
        fs::create_directories(backup.path());
    }
    void TearDown() override {
        theApp.SetMainWindow(nullptr);
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }
    std::unique_ptr<CKORVEXDlg> OpenWindow() {
        auto dlg = std::make_unique<CKORVEXDlg>(engine);
        EXPECT_TRUE(dlg->OnInitDialog());
        EXPECT_EQ(dlg->FileListWidget()->topLevelItemCount(), 2);
        // The three replacements keep modal dialogs from waiting for a user. They capture the
        // fixture, which outlives the window.
        dlg->SetFolderPicker([this](QWidget*, const QString&, const QString&) { return folderAnswer; });
        dlg->SetPasswordPrompt([this](QWidget*) {
            ++prompts;
            return password;
        });
        dlg->SetBackupDialogRunner([this](CKORVEXDlg&) { ++dialogs; });
        // Set on each opening, so a test that wants a cancelled folder choice has to clear it
        // after OpenWindow.
        folderAnswer = QString::fromStdString(backup.path().string());
        return dlg;
    }
    // Sets the check state directly, without a click, so the row is checked but not opened.
    void Check(CKORVEXDlg& dlg, int row) { dlg.FileListWidget()->topLevelItem(row)->setCheckState(0, Qt::Checked); }
    static bool JobEnded(CKORVEXDlg& dlg) { return !dlg.IsFileJobBusy(); }

    TempDir settings;
    TempDir drive;
    TempDir backup;
    BoxRecorder boxes;
    FakeEngine engine;
    QString folderAnswer;
    // An optional without a value is a cancelled prompt. One with a value is an answer, and the
    // job goes on.
    std::optional<QString> password = QString();
    int prompts = 0;
    int dialogs = 0;
};

TEST_F(MainWindowJobs, BackupOfTwoCheckedFoldersCopiesEachIntoItsFolder) {
    const auto dlg = OpenWindow();
    Check(*dlg, 0);
    Check(*dlg, 1);
    dlg->OnSave();
    // One question covers both folders. It is asked inside OnSave, so the count is final here,
    // while the copies are complete only after the wait below.
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(testing::WaitUntil([&] { return JobEnded(*dlg); }, 10s));
    EXPECT_EQ(fixtures::ReadFileBytes(backup / "100AAA/a1.MOV"), (std::vector<uint8_t>{'a', '1'}));
    EXPECT_EQ(fixtures::ReadFileBytes(backup / "100AAA/a2.MOV"), (std::vector<uint8_t>{'a', '2'}));
    EXPECT_EQ(fixtures::ReadFileBytes(backup / "101BBB/b1.MOV"), (std::vector<uint8_t>{'b', '1'}));
    EXPECT_TRUE(dlg->CheckedListRows().empty()) << "the rows are unchecked";
    // The window keeps the chosen path with a slash at the end, which the picker's answer did not
    // have.
    EXPECT_EQ(dlg->BackupFolderPath().toStdString(), backup.path().string() + "/");
    EXPECT_EQ(CountBoxes(boxes, "error"), 0u);
}

TEST_F(MainWindowJobs, ACancelledPasswordOrFolderChangesNothing) {
    const auto dlg = OpenWindow();
    Check(*dlg, 0);
    // The folder is still chosen in this first round, so it is the password that stops the backup.
    password.reset();
    const std::size_t mark = engine.calls.size();
    dlg->OnSave();
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(dlg->IsFileJobBusy());
    EXPECT_TRUE(engine.CallsSince(mark).empty() ||
                std::none_of(engine.CallsSince(mark).begin(), engine.CallsSince(mark).end(),
                             [](const std::string& c) { return c.rfind("RMLoadFileListEx", 0) == 0; }));
    EXPECT_FALSE(fs::exists(backup / "100AAA"));
    // An empty answer is a cancelled folder choice. The prompt count staying at 1 shows that the
    // folder is asked for before the password.
    folderAnswer.clear();
    dlg->OnSave();
    EXPECT_EQ(prompts, 1) << "no folder: no question";
    // The row is still checked after both cancellations. The backup dialog opens when no row is
    // checked, so it must not appear here.
    EXPECT_EQ(dialogs, 0);
}

TEST_F(MainWindowJobs, RepairableRowsAreLeftOutAndNamed) {
    const auto dlg = OpenWindow();
    QTreeWidgetItem* row = dlg->FileListWidget()->topLevelItem(0);
    // The repairable mark is the language string 175 at the end of the row's text. Appending it by
    // hand makes the row repairable without a damaged recording.
    row->setText(0, row->text(0) + LoadLangString(175));
    Check(*dlg, 0);
    dlg->OnKml();
    EXPECT_EQ(CountBoxes(boxes, "left out"), 1u);
    EXPECT_EQ(CountBoxes(boxes, "100AAA"), 1u);
    EXPECT_EQ(dialogs, 1) << "no row stayed checked: the backup dialog opens";
}

TEST_F(MainWindowJobs, RepairAllRepairableRepairsTheMarkedRowQuietly) {
    // A refused job still counts as one repair, because the engine was asked, and it alone shows
    // an error box. A job that stops without its message must end quietly.
    struct Case {
        const char* name;
        bool marked;       // the open row carries the repairable mark
        bool started;      // the clip worker takes the job
        bool stops;        // it ends without its repair message
        std::size_t repairs;
        std::size_t errorBoxes;
    };
    const Case cases[] = {
        {"repaired", true, true, false, 1, 0},
        {"stopped", true, true, true, 1, 0},
        {"refused", true, false, false, 1, 1},
        {"nothing marked", false, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine outlives each case's window, so its job list is emptied. Otherwise index 0
        // below would be the first case's job.
        engine.repairJobs.clear();
        engine.repairResult = c.started;
        engine.repairStops = c.stops;
        // The recorder is not emptied between cases, so the new boxes are found by subtraction.
        const std::size_t shown = boxes.Boxes().size();
        const auto dlg = OpenWindow();
        QTreeWidgetItem* open = dlg->FileListWidget()->topLevelItem(0);
        if (c.marked) open->setText(0, open->text(0) + LoadLangString(175));
        // An unmarked row is checked beforehand to show that the repair takes just marked rows and
        // clears this check.
        Check(*dlg, 1);
        dlg->RepairAllRepairable();
        // Asserted, not just expected, because the next lines index into the list.
        ASSERT_EQ(engine.repairJobs.size(), c.repairs);
        if (c.repairs > 0) {
            EXPECT_EQ(engine.repairJobs[0].size(), 1u) << "the open row's recordings, one group";
            EXPECT_EQ(engine.repairJobs[0][0].count, 2) << "a1 and a2";
        }
        EXPECT_TRUE(dlg->CheckedListRows().empty()) << "the plain row lost its mark";
        ASSERT_TRUE(testing::WaitUntil([&] { return JobEnded(*dlg); }, 5s));
        const std::vector<MessageBoxRequest> all = boxes.Boxes();
        EXPECT_EQ(all.size() - shown, c.errorBoxes) << "no \"Repair complete!!\" box";
        EXPECT_EQ(CountBoxes(boxes, "Repair complete"), 0u);
    }
}

TEST_F(MainWindowJobs, UnlockMakesOneRecordPerRunOfLockedRecordings) {
    // With b1.MOV these nine make ten recordings in row 1, matching the ten infos set below.
    for (int i = 0; i < 9; ++i) Touch(drive / "DCIM/101BBB" / ("c" + std::to_string(i) + ".MOV"));
    const auto dlg = OpenWindow();
    engine.infos.assign(10, FakeClip(0));
    for (int i = 0; i < 10; ++i) engine.infos[static_cast<std::size_t>(i)] = FakeClip(static_cast<uint8_t>(i * 2));
    engine.infos[3].header.lockFlags = 0x02;
    // A different flag from its neighbour's, yet it counts as locked too. Recordings 3 and 4
    // therefore form one run, first 3 and count 2, and 7 stands alone with count 1.
    engine.infos[4].header.lockFlags = 0x08;
    engine.infos[7].header.lockFlags = 0x02;
    Check(*dlg, 1);
    // The recorder answers the window's question with OK. This has to be set before OnUnlock,
    // which asks at once.
    boxes.SetAnswer(IDOK);
    dlg->OnUnlock();
    ASSERT_EQ(engine.unlockJobs.size(), 1u);
    const auto& records = engine.unlockJobs[0];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, 3);
    EXPECT_EQ(records[0].count, 2);
    EXPECT_EQ(records[1].first, 7);
    EXPECT_EQ(records[1].count, 1);
    // The engine has the job but has reported nothing, so the window must stay busy until the
    // message below arrives.
    EXPECT_TRUE(dlg->IsFileJobBusy());
    // The clip worker ends the job.
    engine.notify.Post(WM_KV_JOB_DONE, 0, 0);
    ASSERT_TRUE(testing::WaitUntil([&] { return JobEnded(*dlg); }, 5s));
    EXPECT_FALSE(dlg->IsUnlockMode());
}

TEST_F(MainWindowJobs, ACardLockedFailureSaysSoAndEndsTheJob) {
    const auto dlg = OpenWindow();
    // Index 1 is a2.MOV in row 0. Without a locked recording there would be nothing to unlock and
    // no job to fail.
    engine.infos[1].header.lockFlags = 0x02;
    Check(*dlg, 0);
    boxes.SetAnswer(IDOK);
    dlg->OnUnlock();
    ASSERT_TRUE(dlg->IsFileJobBusy());
    // Marked after the job has started, so the load found below can come just from the handling of
    // the failure.
    const std::size_t mark = engine.calls.size();
    // The test plays the clip worker's part: -9 is the result that must lead to the box about the
    // locked card.
    engine.notify.Post(WM_KV_JOB_FAILED, 0, -9);
    ASSERT_TRUE(testing::WaitUntil([&] { return JobEnded(*dlg); }, 5s));
    EXPECT_EQ(CountBoxes(boxes, "UNLocked"), 1u);
    EXPECT_FALSE(dlg->ProgressBar()->isVisible());
    const auto calls = engine.CallsSince(mark);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "RMLoadCardEntries"), calls.end()) << "the source loads again";
}

TEST_F(MainWindowJobs, DeletingACheckedFolderTakesItsRecordingsOnly) {
    // A file that is no recording, placed in the folder to be deleted. It must survive, so the
    // folder cannot simply be removed whole.
    Touch(drive / "DCIM/101BBB/photo.JPG");
    const auto dlg = OpenWindow();
    Check(*dlg, 1);
    boxes.SetAnswer(IDOK);
    dlg->OnDelete();
    ASSERT_TRUE(testing::WaitUntil([&] { return JobEnded(*dlg); }, 10s));
    EXPECT_FALSE(fs::exists(drive / "DCIM/101BBB/b1.MOV"));
    EXPECT_TRUE(fs::exists(drive / "DCIM/101BBB/photo.JPG"));
    EXPECT_TRUE(fs::exists(drive / "DCIM/100AAA/a1.MOV"));
    // The row goes although its folder still exists with the photo, since no recordings are left
    // in it.
    EXPECT_EQ(dlg->FileListWidget()->topLevelItemCount(), 1);
    EXPECT_FALSE(dlg->IsDeleteMode());
}

}  // namespace
}  // namespace qlx::ui
