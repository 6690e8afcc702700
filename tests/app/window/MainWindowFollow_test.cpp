// The main window choosing and following recordings on a scripted engine: the
// open-result boxes of timer 101, the redraw after a change of file, the map's
// jumps, file-list clicks, pause and resume, folder reloads and a folder source
// that goes away.

#include "app/window/KORVEXDlg.h"

#include "app/window/DriveList.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "platform/WindowMessages.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QTableWidget>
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

// An ofstream does not create missing folders, so they are made first. One byte is enough because
// the recordings' data is scripted separately, in engine.infos.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
}

// Compares whole entries, so "RMPlay" is not found in a log that holds just "RMPlayFile(0)". The
// checks for opening without playing depend on that.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each test makes its window as a local of the test body, so the window is destroyed before
// TearDown runs and before the engine and folders it was given.
class MainWindowFollow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        // A value left by the calling shell or another test would add a drive to the list. The
        // file-list test sets its own after this point.
        unsetenv(kExtraDrivesVariable);
        SetUiLanguageId(0);
        for (const char* name : {"d1/x.MOV", "d1/y.MOV", "d1/z.MOV"}) Touch(folders / name);
        // One info for each of the files x, y and z, in that order.
        engine.infos = {FakeClip(0), FakeClip(2), FakeClip(10)};
    }
    void TearDown() override {
        // The test's window is already gone here, so the application-wide object must not go on to
        // the next test with it as main window.
        theApp.SetMainWindow(nullptr);
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }
    // A window with folder d1 open at its first recording.
    std::unique_ptr<CKORVEXDlg> OpenWindow() {
        // EXPECT is used here since the ASSERT macros need a function returning void.
        // LastRecordIndex counts from zero, so the three files of d1 give 2.
        auto dlg = std::make_unique<CKORVEXDlg>(engine);
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->OnDropFiles({Q("d1")});
        EXPECT_EQ(dlg->LastRecordIndex(), 2);
        return dlg;
    }
    QString Q(const char* name) const { return QString::fromStdString((folders / name).string()); }

    TempDir settings;
    TempDir folders;
    BoxRecorder boxes;
    FakeEngine engine;
};

TEST_F(MainWindowFollow, TimerOneHundredOneShowsTheOpenResult) {
    // The text is compared as a prefix, the caption in full, and the icon after masking. States 5
    // and -1 must end without a box.
    const struct {
        int state;
        const char* text;  // nullptr: no box
        const char* caption;
        unsigned icon;
    } cases[] = {
        {0, "File not found.", "", MB_ICONINFORMATION},
        {1, "Please make sure your disk is /media/card .", "", MB_ICONWARNING},
        {2, "Disk data error or no video data!!", "Warning", MB_ICONWARNING},
        {3, "No Privilege, Request Administrator Privilege!!!", "Warning", MB_ICONWARNING},
        {4, "Disk not formatted !!", "Warning", MB_ICONWARNING},
        {5, nullptr, "", 0},
        {-1, nullptr, "", 0},
    };
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The text expected for state 1 contains this path, so it has to be set before the loop.
    dlg.SetCardRoot(QStringLiteral("/media/card"));
    for (const auto& c : cases) {
        // One window and one recorder serve all the cases, so each case counts from the boxes
        // already there.
        const std::size_t before = boxes.Count();
        dlg.SetOpenState(c.state);
        dlg.SetTimer(101, 20);
        if (c.text != nullptr) {
            ASSERT_TRUE(testing::WaitUntil([&] { return boxes.Count() == before + 1; }, 5s)) << c.state;
            const MessageBoxRequest box = boxes.Boxes().back();
            // Calling rfind with position 0 matches at the start or not at all, so a longer
            // message still passes.
            EXPECT_EQ(box.text.rfind(c.text, 0), 0u) << c.state << ": " << box.text;
            EXPECT_EQ(box.caption, c.caption) << c.state;
            EXPECT_EQ(box.style & MB_ICONMASK, c.icon) << c.state;
        } else {
            // The absence of a box gives nothing to wait for. The event loop runs for a fixed
            // while, long enough for the timer to fire, and the count must not have moved.
            testing::Pump(100ms);
            EXPECT_EQ(boxes.Count(), before) << c.state;
        }
        EXPECT_FALSE(dlg.IsTimerRunning(101)) << "one box per open: " << c.state;
    }
}

TEST_F(MainWindowFollow, ANewFileIsRedrawnAfterItsTimer) {
    const auto dlg = OpenWindow();
    // The length of the call log serves as a mark: CallsSince(mark) leaves out what opening the
    // window called.
    const std::size_t mark = engine.calls.size();
    dlg->OnPlayNext(0, 1);
    EXPECT_EQ(dlg->CurrentFileNumber(), 2);
    EXPECT_TRUE(dlg->IsTimerRunning(102));
    // This has to be checked before the event loop runs again: the change of file just starts
    // timer 102, and the redraw comes when that timer fires.
    EXPECT_FALSE(Has(engine.CallsSince(mark), "RMRedrawVideo"));
    ASSERT_TRUE(testing::WaitUntil([&] { return Has(engine.CallsSince(mark), "RMRedrawVideo"); }, 5s));
    EXPECT_FALSE(dlg->IsTimerRunning(102));
}

TEST_F(MainWindowFollow, MapJumpsStayInsideTheTable) {
    // Recording numbers count from 1 and engine indexes from 0, so number 2 expects RMPlayFile(1).
    // With frame 10 the jump also calls RMSeek(10) and returns 1. Frame -1 loads another recording
    // without seeking and returns 0, while -2 loads nothing. For recording 3, frame 59 is accepted
    // and 60 refused.
    const struct {
        int listRow, number, frame;
        bool playing;
        int result;
        const char* load;  // the RMPlayFile call expected, or nullptr
        bool seeks;
    } cases[] = {
        {0, 2, 10, false, 1, "RMPlayFile(1)", true},
        {0, 3, 59, true, 1, "RMPlayFile(2)", true},
        {0, 1, -1, false, 0, nullptr, false},  // the current recording, no frame
        {0, 2, -1, true, 0, "RMPlayFile(1)", false},
        {0, 3, 60, false, 0, nullptr, false},  // past the last frame
        {0, 4, 0, false, 0, nullptr, false},   // past the last recording
        {0, 0, 0, false, 0, nullptr, false},
        {1, 2, 0, false, 0, nullptr, false},   // past the last list row
        {-1, 2, 0, false, 0, nullptr, false},
        {0, 2, -2, false, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        // A new window for each case puts the start back at recording 1, paused, whatever the case
        // before did.
        const auto dlg = OpenWindow();
        // The window opens paused and OnPause toggles, so one call starts playing. The assertion
        // below confirms it on the engine, which the cases share.
        if (c.playing) dlg->OnPause();
        ASSERT_EQ(engine.playing, c.playing);
        const std::size_t mark = engine.calls.size();
        const int result = dlg->GotoFilePosition(c.listRow, c.number, c.frame);
        const auto calls = engine.CallsSince(mark);
        const std::string at = std::to_string(c.number) + "/" + std::to_string(c.frame);
        EXPECT_EQ(result, c.result) << at;
        // Looks for a load of whatever index, so a refused jump that opened a wrong recording
        // would fail too.
        const bool loaded = std::any_of(calls.begin(), calls.end(), [](const std::string& s) {
            return s.rfind("RMPlayFile", 0) == 0;
        });
        EXPECT_EQ(loaded, c.load != nullptr) << at;
        if (c.load != nullptr) {
            EXPECT_TRUE(Has(calls, c.load)) << at;
            EXPECT_EQ(dlg->CurrentFileNumber(), c.number) << at;
        }
        EXPECT_EQ(Has(calls, "RMSeek(" + std::to_string(c.frame) + ")"), c.seeks) << at;
        // The play state is compared where the jump loaded or sought something. For the case 2/-1
        // that means a load without a seek, which must go on playing.
        if (c.load != nullptr || c.seeks) {
            EXPECT_EQ(dlg->IsPaused(), !c.playing) << "the play state is kept: " << at;
            EXPECT_EQ(engine.playing, c.playing) << at;
        }
    }
}

TEST_F(MainWindowFollow, FileListClickOpensARowAndADoubleClickPlaysIt) {
    TempDir drive;
    Touch(drive / "DCIM/100MEDIA/A.MOV");
    Touch(drive / "DCIM/101MEDIA/B.MOV");
    Touch(drive / "DCIM/101MEDIA/C.MOV");
    // Set before the window exists, because OnInitDialog fills the list. Row 0 is then 100MEDIA
    // with one file, opened at once, and row 1 is 101MEDIA with two.
    setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    QTreeWidget* list = dlg.FileListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    ASSERT_EQ(dlg.FilePaths(), (std::vector<fs::path>{drive / "DCIM/100MEDIA/A.MOV"}));

    std::size_t mark = engine.calls.size();
    // Emitting the signal runs the connected handlers but does not select the row as a real click
    // would, so the selection checked below is the window's own doing.
    emit list->itemClicked(list->topLevelItem(1), 0);
    EXPECT_EQ(dlg.FilePaths(), (std::vector<fs::path>{drive / "DCIM/101MEDIA/B.MOV", drive / "DCIM/101MEDIA/C.MOV"}));
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMPlayFile(0)"));
    EXPECT_FALSE(Has(engine.CallsSince(mark), "RMPlay"));
    // Two recordings give three rows: row 0 is not a recording, and row n belongs to recording n.
    // That is why the click on row 2 below leads to recording 2.
    EXPECT_EQ(dlg.GridTable()->rowCount(), 3);
    EXPECT_EQ(list->topLevelItemCount(), 2) << "the rows stay";
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    EXPECT_TRUE(dlg.IsPaused());

    // A grid click moves on; the row's double click plays its first recording.
    emit dlg.GridTable()->cellClicked(2, 0);
    // Being on recording 2 first makes the double click's return to recording 1 visible.
    EXPECT_EQ(dlg.CurrentFileNumber(), 2);
    mark = engine.calls.size();
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    const auto calls = engine.CallsSince(mark);
    EXPECT_TRUE(Has(calls, "RMPlayFile(0)"));
    EXPECT_TRUE(Has(calls, "RMPlay"));
    EXPECT_FALSE(dlg.IsPaused());
    EXPECT_EQ(dlg.CurrentFileNumber(), 1);
    EXPECT_EQ(dlg.GridTable()->currentRow(), 1);
    EXPECT_FALSE(list->isEnabled()) << "the list rests for a moment";
    EXPECT_TRUE(testing::WaitUntil([&] { return list->isEnabled(); }, 5s));

    // Rows outside the list open nothing.
    mark = engine.calls.size();
    // The list has two rows, so 7 lies past the end and -1 before the start. Neither may cause an
    // engine call, even with the request to play.
    dlg.OpenListRow(7, true);
    dlg.OnClickFileList(-1);
    EXPECT_TRUE(engine.CallsSince(mark).empty());
}

TEST_F(MainWindowFollow, PauseAndResumeOfTheEngine) {
    const auto dlg = OpenWindow();
    // Starts playback from the paused opening state, so that the pause message has something to
    // stop.
    dlg->OnPause();
    ASSERT_FALSE(dlg->IsPaused());
    // The last number of the message decides: 1 pauses and 0 resumes.
    dlg->OnWindowMessage({WM_KV_PAUSE_RESUME, 0, 1, {}});
    EXPECT_TRUE(dlg->IsPaused());
    EXPECT_FALSE(engine.playing);
    // Sent twice on purpose: if the message toggled as OnPause does, the second one would start
    // playback again.
    dlg->OnWindowMessage({WM_KV_PAUSE_RESUME, 0, 1, {}});
    EXPECT_TRUE(dlg->IsPaused()) << "a paused view stays paused";
    dlg->OnWindowMessage({WM_KV_PAUSE_RESUME, 0, 0, {}});
    EXPECT_FALSE(dlg->IsPaused());
    EXPECT_TRUE(engine.playing);
    EXPECT_TRUE(dlg->GridTable()->isEnabled());
    EXPECT_TRUE(dlg->FileListWidget()->isEnabled());
}

TEST_F(MainWindowFollow, FolderReloads) {
    const auto dlg = OpenWindow();
    // Given in reverse order and without y.MOV. The window must sort the paths and take just these
    // two, which makes the last index 1.
    const std::vector<fs::path> files = {folders / "d1/z.MOV", folders / "d1/x.MOV"};
    EXPECT_EQ(dlg->ReloadFolderList(files), 1);
    EXPECT_EQ(dlg->FilePaths(), (std::vector<fs::path>{folders / "d1/x.MOV", folders / "d1/z.MOV"}));
    EXPECT_EQ(dlg->LastRecordIndex(), 1);
    EXPECT_EQ(boxes.Count(), 0u);

    // The same files now fail to load. The call returns 0, shows one box and empties grid, list
    // and work state, so nothing of the previous good load remains.
    engine.failLoad = true;
    EXPECT_EQ(dlg->ReloadFolderList(files), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes().back().text.rfind("File not found.", 0), 0u);
    EXPECT_EQ(dlg->LastRecordIndex(), -1);
    EXPECT_EQ(dlg->GridTable()->rowCount(), 0);
    EXPECT_EQ(dlg->FileListWidget()->topLevelItemCount(), 0);
    EXPECT_TRUE(dlg->WorkState().isEmpty());
}

TEST_F(MainWindowFollow, AFolderSourceThatGoesResetsTheWindow) {
    const auto dlg = OpenWindow();
    EXPECT_EQ(dlg->WorkState(), "Working");
    // Asserted before the folder is removed: without a watch the wait below could just run out,
    // and the failure would not show why.
    ASSERT_TRUE(dlg->IsSourceWatched());
    fs::remove_all(folders / "d1");
    // Nothing tells the window directly that the folder is gone. It has to notice while WaitUntil
    // runs, and the emptied grid is the sign that it did.
    ASSERT_TRUE(testing::WaitUntil([&] { return dlg->GridTable()->rowCount() == 0; }, 10s));
    EXPECT_EQ(dlg->LastRecordIndex(), -1);
    EXPECT_EQ(dlg->FileListWidget()->topLevelItemCount(), 0);
    EXPECT_TRUE(dlg->IsPaused());
    EXPECT_FALSE(engine.open);
    EXPECT_FALSE(dlg->IsSourceWatched());
    EXPECT_FALSE(dlg->EndResult().has_value()) << "the window keeps running";
    // The reset is silent, unlike a failed reload, which shows a box.
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace qlx::ui
