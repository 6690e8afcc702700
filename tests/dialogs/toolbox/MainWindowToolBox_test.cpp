// The tool box over the real main window: the program's runner shows it
// modally, a language switch relabels the window at once, the event levels
// reach the window, and the close box leaves the chosen drive as the only
// remembered one.

#include "dialogs/ToolBoxDialogRunner.h"

#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/window/KORVEXDlg.h"
#include "app/window/MainWindowToolBoxHost.h"
#include "dialogs/FormatDlg.h"

#include "FakeEngine.h"
#include "FakeSideWindows.h"
#include "GpsWindowFixture.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/FakeKernel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

// Each test runs in English with a settings folder of its own and a sparse 3 GiB image registered
// as a card, so the drive list has an entry with a known path.
class MainWindowToolBox : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes before a test builds its window, so what the window and the tool box remember
        // goes to the temporary folder.
        setenv(kSettingsDirVariable, m_settings.path().c_str(), 1);
        SetUiLanguageId(1033);
        ASSERT_TRUE(cardtest::MakeSparse(m_image, 3 * cardtest::kGiB));
        CardLocator::Instance().AddImage(m_image);
    }
    void TearDown() override {
        // The locator is a process-wide object, so the image must be taken out of it before m_dir
        // is destroyed, which happens after TearDown.
        CardLocator::Instance().RemoveImage(m_image);
        SetUiLanguageId(0);
        unsetenv(kSettingsDirVariable);
    }

    cardtest::FakeKernel m_kernel;
    fixtures::TempDir m_settings;
    fixtures::TempDir m_dir;
    // Built from m_dir, so it must stay declared below it.
    std::filesystem::path m_image = m_dir / "card.img";
    testing::FakeEngine m_engine;
    testing::BoxRecorder m_boxes;
};

TEST_F(MainWindowToolBox, TheRunnerShowsItModallyAndTheCloseBoxHandsOverTheDrive) {
    CKORVEXDlg window(m_engine);
    ASSERT_TRUE(window.OnInitDialog());
    window.SetToolBoxRunner(std::make_unique<ToolBoxDialogRunner>());
    bool seen = false;
    // OnCommand blocks while the dialog is modal, so the check is queued first and runs inside the
    // dialog's own event loop. Closing the box there is what lets OnCommand return. If the modal
    // widget is not a tool box, the assertion leaves just the lambda, and seen stays false for the
    // check below.
    QTimer::singleShot(0, [&] {
        auto* toolBox = qobject_cast<CFormatDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(toolBox, nullptr);
        seen = true;
        EXPECT_EQ(toolBox->DriveList()->currentText().toStdString(), m_image.string());
        toolBox->close();
    });
    window.OnCommand(IDC_TOOLBOX);
    EXPECT_TRUE(seen);
    // This host is made after the box has closed, so the drive has to come from what the closing
    // stored.
    MainWindowToolBoxHost host(window);
    EXPECT_EQ(host.LastDrives(), QStringList{QString::fromStdString(m_image.string())});
}

TEST_F(MainWindowToolBox, LanguageAndEventLevelsReachTheWindowAtOnce) {
    CKORVEXDlg window(m_engine);
    ASSERT_TRUE(window.OnInitDialog());
    MainWindowToolBoxHost host(window);
    CFormatDlg toolBox(host, {});
    // The header must start out in English, or the Japanese text below would not prove a switch.
    ASSERT_EQ(window.FileListWidget()->headerItem()->text(1), LoadLangStringIn(IDS_START_TIME, 1033));

    // The row is looked up by its language id, so the order of the list does not matter.
    toolBox.LanguageList()->setCurrentIndex(toolBox.LanguageList()->findData(1041));
    toolBox.OnSetLanguage();
    EXPECT_EQ(window.FileListWidget()->headerItem()->text(1), LoadLangStringIn(IDS_START_TIME, 1041));
    EXPECT_EQ(toolBox.windowTitle(), LoadLangStringIn(431, 1041));

    EventSettings levels = window.EventLevels();
    // Both flags are flipped from the window's present values, so the checks fail if the apply
    // does nothing.
    levels.ownThresholdsFirst = !levels.ownThresholdsFirst;
    levels.driveAssist = !levels.driveAssist;
    qobject_cast<QAbstractButton*>(toolBox.Control(CFormatDlg::kIdPreserved))->setChecked(levels.ownThresholdsFirst);
    qobject_cast<QAbstractButton*>(toolBox.Control(CFormatDlg::kIdDriveAssist))->setChecked(levels.driveAssist);
    toolBox.OnApplyEvents();
    levels.threshold[EventSettings::kCount - 1] = 0.0;  // the user-lock row has no level
    EXPECT_EQ(window.EventLevels().ownThresholdsFirst, levels.ownThresholdsFirst);
    EXPECT_EQ(window.EventLevels().driveAssist, levels.driveAssist);
    // Apart from the last one, the thresholds must come back exactly as the dialog took them over.
    EXPECT_EQ(window.EventLevels().threshold, levels.threshold);
}

class ToolBoxSideWindows : public testing::GpsWindowTest {};

TEST_F(ToolBoxSideWindows, AppliedLevelsReachTheGraph) {
    const auto window = OpenWindow();  // the G-sensor window opens with it
    ASSERT_NE(side->gsensor, nullptr);
    MainWindowToolBoxHost host(*window);
    CFormatDlg toolBox(host, {});
    // The opposite of the starting value, so levels the graph already had when it opened cannot
    // pass the last check.
    const bool assist = !window->EventLevels().driveAssist;
    qobject_cast<QAbstractButton*>(toolBox.Control(CFormatDlg::kIdDriveAssist))->setChecked(assist);
    toolBox.OnApplyEvents();
    ASSERT_TRUE(side->gsensor->thresholds);
    EXPECT_EQ(side->gsensor->thresholds->driveAssist, assist);
}

}  // namespace
}  // namespace qlx::ui
