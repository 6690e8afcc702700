// The backup dialog as the main window runs it: the window's recordings and
// modes reach the dialog, its jobs reach the engine, and a dialog closed
// without a start leaves no mode behind.

#include "app/window/KORVEXDlg.h"

#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "dialogs/BackUpDlg.h"
#include "platform/WindowMessages.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using qlx::fixtures::TempDir;

// Runs once the dialog is up: what the test does in it.
void InTheDialog(std::function<void(CBackUpDlg&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* dialog = qobject_cast<CBackUpDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST(MainWindowBackupDialog, ModesRecordingsAndJobsGoThroughTheWindow) {
    TempDir settings;
    TempDir drive;
    setenv(kSettingsDirVariable, settings.path().c_str(), 1);
    SetUiLanguageId(0);
    for (const char* name : {"a1.MOV", "a2.MOV", "a3.MOV"}) {
        fs::create_directories(drive / "DCIM/100AAA");
        std::ofstream(drive / "DCIM/100AAA" / name) << "x";
    }
    setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
    testing::BoxRecorder boxes;
    testing::FakeEngine engine;
    engine.infos = {testing::FakeClip(0), testing::FakeClip(2), testing::FakeClip(4)};
    engine.infos[1].header.lockFlags = 0x02;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(dlg.RecordEntries().size(), 3u);
    ASSERT_GE(dlg.ListSelection(), 0);
    dlg.SetBackupDialogRunner(&CBackUpDlg::Run);

    // Unlock: only the locked recording is listed; its job reaches the engine.
    int listed = -1;
    InTheDialog([&](CBackUpDlg& d) {
        listed = d.List()->topLevelItemCount();
        d.List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        d.StartButton()->click();
    });
    dlg.OnUnlock();
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(engine.unlockJobs.size(), 1u);
    ASSERT_EQ(engine.unlockJobs[0].size(), 1u);
    EXPECT_EQ(engine.unlockJobs[0][0].first, 1);
    EXPECT_EQ(engine.unlockJobs[0][0].count, 1);
    engine.notify.Post(WM_KV_JOB_DONE, 0, 0);
    ASSERT_TRUE(testing::WaitUntil([&] { return !dlg.IsFileJobBusy(); }, std::chrono::seconds(5)));

    // Delete, closed with the close box: no job, no mode.
    QString caption;
    InTheDialog([&](CBackUpDlg& d) {
        caption = d.windowTitle();
        d.close();
    });
    dlg.OnDelete();
    EXPECT_EQ(caption, "Delete");
    EXPECT_FALSE(dlg.IsDeleteMode());
    EXPECT_FALSE(dlg.IsFileJobBusy());
    theApp.SetMainWindow(nullptr);
    unsetenv(kExtraDrivesVariable);
    unsetenv(kSettingsDirVariable);
}

}  // namespace
}  // namespace qlx::ui
