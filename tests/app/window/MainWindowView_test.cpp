// The main window's view commands on a scripted engine: the size commands
// around playback, the kept picture drawn again while paused, the display mode,
// Stop, the tool box, the side-window bits and a file-list click in mode 0.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/ToolBoxRunner.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeClip;
using testing::FakeEngine;

bool Has(const std::vector<std::string>& calls, const std::string& call) {
    // Only equal strings count, so "RMPause" or "RMPlay" is found just when that very call was
    // made, and calls with arguments must be given in full.
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class MainWindowView : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        unsetenv(kExtraDrivesVariable);
        SetUiLanguageId(0);
        for (const char* name : {"d1/x.MOV", "d1/y.MOV", "d1/z.MOV"}) {
            const fs::path file = folders / name;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << "x";
        }
        // One info for each file, in name order, so that the last record index checked in
        // OpenWindow is 2.
        engine.infos = {FakeClip(0), FakeClip(2), FakeClip(10)};
    }
    void TearDown() override {
        theApp.SetMainWindow(nullptr);
        unsetenv(kSettingsDirVariable);
    }
    // A window (mode 1 on the 1280 x 1024 test screen) with folder d1 open at
    // its first recording, paused.
    std::unique_ptr<CKORVEXDlg> OpenWindow() {
        auto dlg = std::make_unique<CKORVEXDlg>(engine);
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->OnDropFiles({QString::fromStdString((folders / "d1").string())});
        EXPECT_EQ(dlg->LastRecordIndex(), 2);
        EXPECT_TRUE(engine.open);
        return dlg;
    }
    void Play(CKORVEXDlg& dlg) {
        // OnPause toggles, so calling it while the engine already plays would stop it. The ASSERT
        // leaves only this helper, not the calling test, though the failure is still recorded.
        if (!engine.playing) {
            dlg.OnPause();
        }
        ASSERT_TRUE(engine.playing);
    }

    TempDir settings;
    TempDir folders;
    BoxRecorder boxes;
    FakeEngine engine;
};

struct SizeCase {
    const char* command;
    int mode;        // after the command
    bool playing;    // before it
    bool paused;     // the engine pauses around the change and plays again
    bool redrawn;    // the kept picture is drawn again at the new size
};

TEST_F(MainWindowView, SizeCommandsPauseAroundTheChange) {
    const SizeCase cases[] = {
        {"CH1", 1, true, false, false},     // already mode 1: nothing at all
        {"CH1", 1, false, false, false},
        {"CH2", 0, true, true, true},
        {"CH2", 0, false, false, true},
        {"CH1+CH2", 2, true, true, true},
        {"CH1+CH2", 2, false, false, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.playing ? " playing" : " paused"));
        // Each case needs a new window because the commands change the mode and the cases assume
        // mode 1. The engine is shared, so a paused case after a playing one also relies on the
        // folder opening without playback.
        auto dlg = OpenWindow();
        ASSERT_EQ(dlg->ViewSizeMode(), 1);
        if (c.playing) {
            Play(*dlg);
        }
        const QRect view = dlg->View1()->geometry();
        // Taken after playback has started, so that the RMPlay made by the setup is not mistaken
        // for the one that resumes after the change.
        const std::size_t mark = engine.calls.size();
        const std::string command = c.command;
        if (command == "CH1") {
            dlg->OnCh1();
        } else if (command == "CH2") {
            dlg->OnCh2();
        } else {
            dlg->OnCh1Ch2();
        }
        const auto calls = engine.CallsSince(mark);
        EXPECT_EQ(dlg->ViewSizeMode(), c.mode);
        // Pause and resume come as a pair: CH2 while playing logs both, and CH2 while paused logs
        // neither but still redraws.
        EXPECT_EQ(Has(calls, "RMPause"), c.paused);
        EXPECT_EQ(Has(calls, "RMPlay"), c.paused);
        EXPECT_EQ(Has(calls, "RMRedrawVideo"), c.redrawn);
        EXPECT_EQ(engine.playing, c.playing) << "playback goes on as it was";
        EXPECT_EQ(dlg->IsPaused(), !c.playing);
        if (c.mode == 1) {
            EXPECT_TRUE(calls.empty()) << "the size already shown changes nothing";
            EXPECT_EQ(dlg->View1()->geometry(), view);
        }
    }
}

TEST_F(MainWindowView, RotationAndFullScreenDrawThePausedPictureAgain) {
    auto dlg = OpenWindow();
    // The window has to be shown before its view can be switched to full screen and back below.
    dlg->show();
    std::size_t mark = engine.calls.size();
    dlg->OnRotate();
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMSetRotate180(1)"));
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMRedrawVideo")) << "paused: the kept picture turns at once";
    mark = engine.calls.size();
    dlg->View1()->OnLButtonDblClk();
    ASSERT_TRUE(dlg->View1()->IsFullScreenView());
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMRedrawVideo")) << "at the full-screen size";
    // A new mark before each step keeps the redraw of the previous one from satisfying the next
    // check. The same double click enters full screen and leaves it.
    mark = engine.calls.size();
    dlg->View1()->OnLButtonDblClk();
    ASSERT_FALSE(dlg->View1()->IsFullScreenView());
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMRedrawVideo")) << "back at the window's size";
    // While playing the next frame comes anyway.
    Play(*dlg);
    mark = engine.calls.size();
    dlg->OnRotate();
    EXPECT_FALSE(Has(engine.CallsSince(mark), "RMRedrawVideo"));
}

TEST_F(MainWindowView, DisplayModeCycles) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The mode starts at 0 and runs through three values: 1, 2, back to 0, then 1 again. The
    // fourth step shows that the cycle goes on after wrapping.
    for (const int expected : {1, 2, 0, 1}) {
        dlg.CycleDisplayMode();
        EXPECT_EQ(dlg.DisplayMode(), expected);
        // The mode has to be the engine's latest call, so a window that only kept the number for
        // itself would fail.
        EXPECT_EQ(engine.calls.back(), "RMSetDisplayMode(" + std::to_string(expected) + ")");
    }
}

TEST_F(MainWindowView, StopReturnsTheSliderTurnsRepeatOffAndEnablesSnapshot) {
    auto dlg = OpenWindow();
    // The length is set before the position, so that 30 falls inside the slider's range of 60.
    dlg->OnPlayLength(0, 60);
    Play(*dlg);
    dlg->ToggleRepeat();
    ASSERT_TRUE(dlg->IsRepeat());
    ASSERT_EQ(dlg->Layout().Buttons().RepeatState(), 1);
    dlg->OnPlayPos(0, 30);
    ASSERT_EQ(dlg->PositionSlider()->GetPos(), 30);
    // Disabled by hand so that the check after Stop proves that Stop enables it.
    dlg->Control(IDC_SNAPSHOT)->setEnabled(false);
    dlg->OnStop();
    EXPECT_FALSE(dlg->IsRepeat());
    EXPECT_EQ(dlg->Layout().Buttons().RepeatState(), 0) << "the repeat button shows repeat off";
    // The tip names what a press would do next, so with repeat off it offers to turn it on.
    EXPECT_EQ(dlg->Control(IDC_LAYOUT_REPEAT)->toolTip(), LoadLangString(IDS_REPEAT_ON));
    EXPECT_EQ(dlg->PositionSlider()->GetPos(), 0) << "back to the saved position";
    EXPECT_TRUE(dlg->Control(IDC_SNAPSHOT)->isEnabled());
    EXPECT_TRUE(dlg->IsPaused());
    // The volume is sent again as the last step of Stop, with the value the slider shows, so
    // RMStop has to be looked for earlier in the log.
    EXPECT_EQ(engine.calls.back(), "RMSetVolume(" + std::to_string(dlg->VolumeSlider()->GetPos()) + ")");
    EXPECT_TRUE(Has(engine.calls, "RMStop"));
}

// Records whether the engine played while the tool box was open.
class FakeToolBox final : public ToolBoxRunner {
public:
    explicit FakeToolBox(FakeEngine& engine) : m_engine(engine) {}
    void Run(CKORVEXDlg&) override {
        ++runs;
        playingDuringRun = m_engine.playing;
    }
    int runs = 0;
    // Starts as true so that the later check for false fails if Run is never reached.
    bool playingDuringRun = true;

private:
    FakeEngine& m_engine;
};

TEST_F(MainWindowView, TheToolBoxLeavesPlaybackPausedAndNeverStartsIt) {
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing);
        auto dlg = OpenWindow();
        auto box = std::make_unique<FakeToolBox>(engine);
        // The window takes ownership of the runner, so this plain pointer is taken before the move
        // and is good only as long as the window lives.
        FakeToolBox* runner = box.get();
        dlg->SetToolBoxRunner(std::move(box));
        if (playing) {
            Play(*dlg);
        }
        const std::size_t mark = engine.calls.size();
        dlg->OnCommand(IDC_TOOLBOX);
        EXPECT_EQ(runner->runs, 1);
        EXPECT_FALSE(runner->playingDuringRun);
        EXPECT_FALSE(engine.playing) << "playback is not resumed";
        EXPECT_TRUE(dlg->IsPaused());
        // The engine is paused only if it was playing. Since pausing is a toggle in the window, an
        // unconditional call would start a paused source.
        EXPECT_EQ(Has(engine.CallsSince(mark), "RMPause"), playing);
        EXPECT_FALSE(Has(engine.CallsSince(mark), "RMPlay")) << "a paused source is not toggled";
    }
    // Without a runner the command runs nothing and changes nothing.
    auto dlg = OpenWindow();
    const std::size_t mark = engine.calls.size();
    dlg->OnToolBox();
    EXPECT_TRUE(engine.CallsSince(mark).empty());
}

TEST_F(MainWindowView, SideWindowBitsAreRememberedOutsideModeZero) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(dlg.ViewSizeMode(), 1);
    // The windows are bits of one mask: 1 for the G-sensor and 2 for the map. Adding both in turn
    // gives 1 and then 1 | 2 = 3.
    dlg.AddSideWindow(1);
    EXPECT_EQ(dlg.SavedSideWindows(), 1);
    EXPECT_TRUE(dlg.IsGSensorRemembered());
    EXPECT_FALSE(dlg.IsMapRemembered());
    dlg.AddSideWindow(2);
    EXPECT_EQ(dlg.SavedSideWindows(), 3);
    EXPECT_TRUE(dlg.IsMapRemembered());
    dlg.OnCh2();
    EXPECT_EQ(dlg.SideWindows(), 0) << "mode 0 shows no side window beside the video";
    EXPECT_EQ(dlg.SavedSideWindows(), 3);
    // The shown mask and the kept one part ways in mode 0: adding bit 2 makes the shown mask 2,
    // while the kept one stays 3 from mode 1.
    dlg.AddSideWindow(2);
    EXPECT_EQ(dlg.SideWindows(), 2);
    EXPECT_EQ(dlg.SavedSideWindows(), 3) << "in mode 0 the kept mask stays";
    // The two removals happen in different modes, bit 2 in mode 0 and bit 1 back in mode 1, yet
    // together they have to bring the kept mask from 3 to 0.
    dlg.RemoveSideWindow(2);
    dlg.OnCh1();
    dlg.RemoveSideWindow(1);
    EXPECT_EQ(dlg.SavedSideWindows(), 0);
}

TEST_F(MainWindowView, AFileListClickInModeZeroDropsTheSideWindowsAndOpensTheRowsPage) {
    auto dlg = OpenWindow();
    dlg->OnCh2();
    ASSERT_EQ(dlg->ViewSizeMode(), 0);
    dlg->AddSideWindow(1);
    dlg->AddSideWindow(2);
    ASSERT_EQ(dlg->SideWindows(), 3);
    // The page must be hidden before the first click, because a click on the open row is ignored
    // only while its page is shown.
    ASSERT_FALSE(dlg->IsThumbnailShown());
    std::size_t mark = engine.calls.size();
    dlg->OnClickFileList(0);
    EXPECT_EQ(dlg->SideWindows(), 0);
    EXPECT_TRUE(dlg->IsThumbnailShown()) << "the row opens on its thumbnail page";
    // The click opens the row's first recording again, although it was already the current one.
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMPlayFile(0)"));
    // The same row again, with its page shown, does nothing.
    mark = engine.calls.size();
    dlg->OnClickFileList(0);
    // The log stays empty, so the second click neither reopens the recording nor asks the engine
    // to redraw.
    EXPECT_TRUE(engine.CallsSince(mark).empty());
}

}  // namespace
}  // namespace qlx::ui
