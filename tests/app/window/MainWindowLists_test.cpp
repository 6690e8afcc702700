// The main window's file list and grid: the start-up drive's movie folders
// listed (empty folders gone), and a published recording table shown in the
// grid and in the source's row, the reset when the source is lost and the
// position slider's drag, and repeat.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/window/KORVEXDlgUI.h"
#include "app/window/DriveList.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "platform/WindowMessages.h"
#include "dialogs/SourcegetDlg.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeEngine;

// Creates the missing parent folders first, then writes a single byte, so the file exists and is
// not empty; existing parents are left as they are.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
}

class MainWindowLists : public ::testing::Test {
protected:
    // Both variables are set here, before the test body builds its dialog. A test that wants no
    // extra drives unsets kExtraDrivesVariable before that point as well.
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        SetUiLanguageId(0);
        Touch(drive / "DCIM/100MEDIA/A.MOV");
        Touch(drive / "DCIM/100MEDIA/B.MOV");
        // 101MEDIA holds only an empty subfolder, while 102MEDIA below holds a file that is no
        // movie. Neither is listed, but only the first is removed from the disk, so the pair tells
        // "no files" from "no movies".
        fs::create_directories(drive / "DCIM/101MEDIA/empty");
        Touch(drive / "DCIM/102MEDIA/notes.txt");
        Touch(drive / "DCIM/099MEDIA/c.mov");
        fs::create_directories(other / "dcim/100MEDIA");
        Touch(other / "dcim/100MEDIA/Z.MOV");
        // The list is separated by colons, and the root with the lower-case dcim comes first. A
        // start drive equal to the second entry therefore shows that the first was skipped, not
        // merely reached later.
        const std::string drives = other.path().string() + ":" + drive.path().string();
        setenv(kExtraDrivesVariable, drives.c_str(), 1);
    }
    // The dialog is local to the test body and is already destroyed here, so the application must
    // not keep a pointer to it. The environment belongs to the whole process, so the variables are
    // cleared for the next test; unsetting one that a test already removed does no harm.
    void TearDown() override {
        theApp.SetMainWindow(nullptr);
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }
    TempDir settings;
    TempDir drive;
    TempDir other;
    BoxRecorder boxes;
    // Being a fixture member, the engine outlives the dialogs the test bodies build on it. Its
    // call list runs on through a test, even across several dialogs, hence the marks taken below.
    FakeEngine engine;
};

TEST_F(MainWindowLists, StartDriveListsItsMovieFolders) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.StartDrive().toStdString(), drive.path().string()) << "the lower-case dcim root is passed over";
    QTreeWidget* list = dlg.FileListWidget();
    // Four folders lie under DCIM but two rows remain, ordered by name: 099MEDIA comes before
    // 100MEDIA although it was created last.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "099MEDIA ");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "100MEDIA ");
    EXPECT_FALSE(fs::exists(drive / "DCIM/101MEDIA")) << "a folder without files goes";
    EXPECT_TRUE(fs::exists(drive / "DCIM/102MEDIA/notes.txt"));

    std::vector<RMFileInfo> files(2);
    for (RMFileInfo& f : files) {
        // 90 frames at 30 per second make 3 seconds, and each file has 2 MiB. The row must show
        // the sums over both files: 00:00:06 and 4 MB.
        f.header.frameCount = 90;
        f.header.frameRate = 30;
        f.header.sizeMiB = 2;
    }
    // One locked file of the two is enough to mark the whole folder's row.
    files[0].header.lockFlags = 0x08;
    // The second argument is the zero-based row that receives the totals. Row 1 changes, and the
    // last check shows that row 0 keeps its text.
    dlg.PublishRecordTable(BuildRecordTable(files), 1);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "100MEDIA  -With locked files");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "00:00:06");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "4 MB");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "099MEDIA ");
}

TEST_F(MainWindowLists, PublishedTableFillsTheGridAndTheRow) {
    // The fixture's drives are withdrawn before the dialog is built, so the grid's contents come
    // from the published table and not from a start-up folder.
    unsetenv(kExtraDrivesVariable);
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    std::vector<RMFileInfo> files(3);
    for (int i = 0; i < 3; ++i) {
        // The recordings start at 08:00:00, 08:00:02 and 08:00:04. The time zone is pinned to UTC
        // above, so the zone of the host cannot shift the hours expected in the grid.
        files[i].header.startTime = {24, 6, 1, 8, 0, static_cast<uint8_t>(i * 2)};
        files[i].header.frameCount = 60;
        files[i].header.frameRate = 30;
        files[i].header.resolution = i == 2 ? 8 : 6;
        files[i].header.sizeMiB = 3;
    }
    files[1].header.lockFlags = 0x02;
    dlg.PublishRecordTable(BuildRecordTable(files), 0);
    // The grid is read only after this call, which follows each publication, the empty one
    // included.
    dlg.SetGridDate();
    QTableWidget* grid = dlg.GridTable();
    // Row 0 is the header, so three recordings give four rows and recording i stands in row i + 1.
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->item(0, 0)->text(), "Start Time");
    EXPECT_EQ(grid->item(0, 1)->text(), "Resolution");
    // The first recording's time is padded with eight spaces and the later ones with one; the
    // comparison is exact, so the padding counts.
    EXPECT_EQ(grid->item(1, 0)->text(), "        08:00:00 ");
    EXPECT_EQ(grid->item(2, 0)->text(), " 08:00:02 ");
    EXPECT_EQ(grid->item(1, 1)->text(), "WVGA");
    EXPECT_EQ(grid->item(3, 1)->text(), "Full HD");
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(dlg.RecordingResolutionCode(2), 8);
    // Indices run from 0 to 2. The one just past the end answers 0 instead of failing.
    EXPECT_EQ(dlg.RecordingResolutionCode(3), 0);
    EXPECT_EQ(dlg.LastRecordIndex(), 2);

    // An empty table takes the header row away too, so the count is 0 and not 1, and the last
    // index becomes -1.
    dlg.PublishRecordTable(RecordTable{}, 0);
    dlg.SetGridDate();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(dlg.LastRecordIndex(), -1);
}

RMFileInfo Clip(uint8_t second) {
    return testing::FakeClip(second);
}

// The start is the size of the call list noted before an action, so the result holds just what the
// action added. With 5 calls noted and 3 more made, the last 3 come back; with none made, the
// result is empty. The start must not exceed the current size, so the list may not be cleared in
// between.
std::vector<std::string> From(const std::vector<std::string>& calls, std::size_t start) {
    return {calls.begin() + static_cast<std::ptrdiff_t>(start), calls.end()};
}

TEST_F(MainWindowLists, StartSourceOpensAtItsFirstRecordingNotPlaying) {
    // The engine offers three recordings, but the folder opened, 099MEDIA, has one movie. The grid
    // must follow the number of files loaded: one entry plus the header.
    engine.infos = {Clip(0), Clip(2), Clip(10)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.SourceType(), 'L');
    EXPECT_EQ(dlg.FilePaths(), (std::vector<fs::path>{drive / "DCIM/099MEDIA/c.mov"}));
    EXPECT_NE(engine.IndexOf("RMLoadFileListEx(1)"), -1);
    EXPECT_NE(engine.IndexOf("RMPlayFile(0)"), -1);
    // IndexOf compares whole entries: "RMPlayFile(0)" was found just above, yet "RMPlay" gives -1.
    // Loading a file and playing it are separate calls.
    EXPECT_EQ(engine.IndexOf("RMPlay"), -1) << "the start-up source does not play";
    EXPECT_TRUE(dlg.IsPaused());
    EXPECT_EQ(dlg.GridTable()->rowCount(), 2) << "the engine loaded one file: one entry";
    EXPECT_EQ(boxes.Count(), 0u);

    // Play, faster twice, pause, stop.
    std::size_t mark = engine.calls.size();
    // OnPause toggles: from the paused start it plays, and the next call pauses. Either way the
    // volume goes to 0 before the engine changes state and returns to 10 afterwards, and the exact
    // list comparison fixes that order.
    dlg.OnPause();
    EXPECT_EQ(From(engine.calls, mark), (std::vector<std::string>{"RMSetVolume(0)", "RMRedrawVideo", "RMPlay",
                                                                   "RMSetVolume(10)"}));
    EXPECT_FALSE(dlg.IsPaused());
    // The index starts at 4, the value that stop restores below, so two steps give 6.
    dlg.OnFastPlay();
    dlg.OnFastPlay();
    EXPECT_EQ(dlg.SpeedIndex(), 6);
    mark = engine.calls.size();
    dlg.OnPause();
    EXPECT_EQ(From(engine.calls, mark), (std::vector<std::string>{"RMSetVolume(0)", "RMPause", "RMSetVolume(10)"}));
    EXPECT_TRUE(dlg.IsPaused());
    dlg.OnFastPlay();
    EXPECT_EQ(dlg.SpeedIndex(), 6) << "no speed step while paused";
    mark = engine.calls.size();
    dlg.OnStop();
    // The pause kept index 6, so stop has a speed to undo. It resets the speed first, then stops
    // between the muting and the restoring of the volume.
    EXPECT_EQ(From(engine.calls, mark),
              (std::vector<std::string>{"RMSetSpeed(4)", "RMSetVolume(0)", "RMStop", "RMSetVolume(10)"}));
    EXPECT_EQ(dlg.SpeedIndex(), 4);
}

TEST_F(MainWindowLists, WindowFollowsTheEngine) {
    // With c.mov these make three files, matching the three recordings, so the last index is 2.
    Touch(drive / "DCIM/099MEDIA/d.mov");
    Touch(drive / "DCIM/099MEDIA/e.mov");
    engine.infos = {Clip(0), Clip(2), Clip(4)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(dlg.LastRecordIndex(), 2);
    // The engine reports a zero-based index and the window shows a one-based number. Index 2 gives
    // 3, while index 3 lies past the end and wraps to 1.
    const struct {
        int index;
        int number;
    } nexts[] = {{1, 2}, {2, 3}, {3, 1}, {0, 1}};
    for (const auto& n : nexts) {
        dlg.OnPlayNext(0, n.index);
        EXPECT_EQ(dlg.CurrentFileNumber(), n.number) << n.index;
        // The header takes row 0, so the grid row equals the one-based number without any
        // correction.
        EXPECT_EQ(dlg.GridTable()->currentRow(), n.number) << n.index;
    }
    dlg.OnPlayLength(0, 50);
    // Positions count from 0, so a length of 50 ends at 49.
    EXPECT_EQ(dlg.PositionSlider()->GetRangeMax(), 49);
    dlg.OnPlayPos(0, 10);
    EXPECT_EQ(dlg.PositionSlider()->GetPos(), 0) << "paused: the slider stays";
    dlg.OnPause();
    dlg.OnPlayPos(0, 10);
    EXPECT_EQ(dlg.PositionSlider()->GetPos(), 10);
    // The speed is raised first so that the end of the list has something to reset. The end then
    // pauses, rewinds the slider and returns the speed to index 4.
    dlg.OnFastPlay();
    dlg.OnPlayListEnd(0, 0);
    EXPECT_TRUE(dlg.IsPaused());
    EXPECT_EQ(dlg.PositionSlider()->GetPos(), 0);
    EXPECT_EQ(dlg.SpeedIndex(), 4);
    EXPECT_EQ(engine.calls.back(), "RMSetSpeed(4)");
}

// The chooser answers with a folder once it is up (the old source closes
// under a wait dialog first).
void ChooseFolder(const fs::path& folder) {
    // This must run before OnOpen, which does not return until the chooser is answered; the timer
    // fires in the event loop that runs meanwhile. The timer is on the heap because it has to
    // outlive this function, and it deletes itself once it has answered.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, folder] {
        // The cast gives null both when no modal window is up and when another one, such as the
        // wait dialog, is active. The tick then does nothing and the next one tries again 5 ms
        // later.
        auto* chooser = qobject_cast<CSourcegetDlg*>(QApplication::activeModalWidget());
        if (chooser == nullptr) return;
        // Stopped before the chooser is driven, so a nested event loop cannot enter this handler a
        // second time. The deletion is deferred because the timer is still emitting the signal
        // that runs this code.
        poll->stop();
        poll->deleteLater();
        chooser->FolderField()->setText(QString::fromStdString(folder.string()));
        chooser->OnPath();
        chooser->OnApply();
    });
    poll->start(5);
}

TEST_F(MainWindowLists, OpenCommandLoadsTheChosenFolder) {
    unsetenv(kExtraDrivesVariable);
    Touch(other / "clips/b.MOV");
    Touch(other / "clips/a.mov");
    engine.infos = {Clip(0), Clip(2)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    ChooseFolder(other / "clips");
    dlg.OnOpen();
    EXPECT_EQ(dlg.SourceType(), 'L');
    // The files were created in the order b, a, and are expected by name. The extension matches in
    // either case.
    EXPECT_EQ(dlg.FilePaths(), (std::vector<fs::path>{other / "clips/a.mov", other / "clips/b.MOV"}));
    EXPECT_EQ(dlg.GridTable()->rowCount(), 3);
    EXPECT_EQ(dlg.FileListWidget()->topLevelItem(0)->text(0), "clips ");
    EXPECT_NE(engine.IndexOf("RMPlayFile(0)"), -1);
    EXPECT_EQ(engine.IndexOf("RMPlay"), -1);

    // A failed load says so after the wait dialog, at least 200 ms later.
    engine.failLoad = true;
    ChooseFolder(other / "clips");
    // The clock starts before the open, so the 200 ms cover the open command itself as well as the
    // wait after it.
    const auto start = std::chrono::steady_clock::now();
    dlg.OnOpen();
    // The box is not up when OnOpen returns. It arrives later through the event loop, so the test
    // has to wait for it, up to 5 seconds.
    EXPECT_EQ(boxes.Count(), 0u);
    ASSERT_TRUE(testing::WaitUntil([&] { return boxes.Count() == 1; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(boxes.Boxes().front().text.rfind("File not found.", 0), 0u);
}

TEST_F(MainWindowLists, GridClicksLoadAndPlay) {
    Touch(drive / "DCIM/099MEDIA/d.mov");
    engine.infos = {Clip(0), Clip(2)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    // Row 0 is the header, 3 lies past the two recordings and -1 is no row at all; these load
    // nothing. Row 2 comes before row 1 so that the last click really changes the current
    // recording.
    const struct {
        int row;
        bool loads;
    } clicks[] = {{0, false}, {3, false}, {-1, false}, {2, true}, {1, true}};
    for (const auto& c : clicks) {
        const std::size_t mark = engine.calls.size();
        // The signal is emitted directly, which also delivers rows that a mouse click could not
        // produce.
        emit dlg.GridTable()->cellClicked(c.row, 0);
        const auto calls = From(engine.calls, mark);
        // Only calls after the mark are searched, because start-up has already recorded
        // RMPlayFile(0), the very call expected for row 1.
        const bool loaded = std::find(calls.begin(), calls.end(), "RMPlayFile(" + std::to_string(c.row - 1) + ")") !=
                            calls.end();
        EXPECT_EQ(loaded, c.loads) << c.row;
        if (c.loads) {
            EXPECT_EQ(dlg.CurrentFileNumber(), c.row);
            EXPECT_TRUE(dlg.IsPaused());
        }
    }
    // A single click leaves the recording paused; the double click on the same row plays it.
    emit dlg.GridTable()->cellDoubleClicked(1, 0);
    EXPECT_FALSE(dlg.IsPaused());
    EXPECT_TRUE(engine.playing);
}

TEST_F(MainWindowLists, DropsOpenTheFirstFileOrFolder) {
    unsetenv(kExtraDrivesVariable);
    for (const char* name : {"f/1.MOV", "f/2.MOV", "f/3.MOV", "d1/x.MOV", "d1/y.MOV", "d2/z.MOV"}) Touch(other / name);
    engine.infos = {Clip(0), Clip(2)};
    auto q = [&](const char* name) { return QString::fromStdString((other / name).string()); };
    // The first item dropped decides, not the first by name: f/3.MOV is opened rather than
    // f/1.MOV, and d2 rather than d1. A folder followed by a file opens nothing and leaves both
    // lists empty.
    const struct {
        const char* name;
        QStringList drop;
        std::vector<fs::path> files;
        QStringList rows;
    } cases[] = {
        // A file's row names its folder, as the chooser's file road does.
        {"three files", {q("f/3.MOV"), q("f/1.MOV"), q("f/2.MOV")}, {other / "f/3.MOV"}, {"f "}},
        {"two folders", {q("d2"), q("d1")}, {other / "d2/z.MOV"}, {"d2 "}},
        {"mixed", {q("d1"), q("f/1.MOV")}, {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh dialog for each case keeps one drop from leaving rows for the next. The engine
        // is shared, so its calls are cut at a mark taken after start-up.
        CKORVEXDlg dlg(engine);
        ASSERT_TRUE(dlg.OnInitDialog());
        const std::size_t mark = engine.calls.size();
        dlg.OnDropFiles(c.drop);
        EXPECT_EQ(dlg.FilePaths(), c.files) << c.name;
        EXPECT_EQ(dlg.SourceType(), 'L') << c.name;
        QStringList rows;
        for (int i = 0; i < dlg.FileListWidget()->topLevelItemCount(); ++i) {
            rows.append(dlg.FileListWidget()->topLevelItem(i)->text(0));
        }
        EXPECT_EQ(rows, c.rows) << c.name;
        const auto calls = From(engine.calls, mark);
        const bool loaded = std::find(calls.begin(), calls.end(),
                                      "RMLoadFileListEx(" + std::to_string(c.files.size()) + ")") != calls.end();
        EXPECT_EQ(loaded, !c.files.empty()) << c.name;
        // One row for each file plus the header, or no rows at all when nothing was opened.
        EXPECT_EQ(dlg.GridTable()->rowCount(), c.files.empty() ? 0 : static_cast<int>(c.files.size()) + 1) << c.name;
    }
}

TEST_F(MainWindowLists, FailedLoadSaysFileNotFound) {
    engine.failLoad = true;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    const auto all = boxes.Boxes();
    // During start-up the box is already recorded when OnInitDialog returns, unlike the open
    // command's, so no wait is needed. The assertion also guards the access to the first box
    // below.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().text.rfind("File not found.", 0), 0u);
    EXPECT_EQ(engine.IndexOf("RMPlayFile(0)"), -1);
    EXPECT_EQ(dlg.LastRecordIndex(), -1);
}

TEST_F(MainWindowLists, LoadedButEmptySaysNoVideoData) {
    // The engine's recordings are left empty and failLoad is not set, so the load succeeds but
    // yields nothing. That gives a different message from a failed load.
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    const auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().text, "Disk data error or no video data!!");
    // The style also carries other bits, such as the buttons; the mask leaves only the icon to
    // compare.
    EXPECT_EQ(all.front().style & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(engine.IndexOf("RMPlayFile(0)"), -1);
    EXPECT_FALSE(dlg.IsTimerRunning(101)) << "the table's own box, no second one";
    EXPECT_TRUE(dlg.WorkState().isEmpty());
}

TEST_F(MainWindowLists, LostSourceResetsAndAGoneStartFolderEndsTheProgram) {
    unsetenv(kExtraDrivesVariable);
    Touch(other / "d1/x.MOV");
    Touch(other / "d1/y.MOV");
    engine.infos = {Clip(0), Clip(2)};
    const fs::path here = fs::current_path();
    const struct {
        const char* name;
        bool startFolderGone;
    } cases[] = {{"start folder kept", false}, {"start folder gone", true}};
    for (const auto& c : cases) {
        TempDir start;
        // The dialog has to be built and initialised while the temporary folder is current, since
        // that is how it becomes the start folder.
        fs::current_path(start.path());
        CKORVEXDlg dlg(engine);
        const bool initialised = dlg.OnInitDialog();
        // Restored before the assertion, so that a failed start cannot leave the process in a
        // folder that is about to be deleted.
        fs::current_path(here);
        ASSERT_TRUE(initialised) << c.name;
        dlg.OnDropFiles({QString::fromStdString((other / "d1").string())});
        ASSERT_EQ(dlg.GridTable()->rowCount(), 3) << c.name;
        ASSERT_EQ(dlg.FileListWidget()->topLevelItemCount(), 1) << c.name;
        // The folder goes before the message is sent, so that it is already missing when the
        // window handles the loss of the source.
        if (c.startFolderGone) fs::remove_all(start.path());
        const std::size_t boxMark = boxes.Count();
        const std::size_t mark = engine.calls.size();
        dlg.OnWindowMessage({WM_KV_CARD_REMOVED, 0, 0, {}});

        const auto calls = From(engine.calls, mark);
        // Guards the iterator arithmetic below, which takes the first four calls. Only these are
        // compared; further calls may follow them.
        ASSERT_GE(calls.size(), 4u) << c.name;
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
                  (std::vector<std::string>{"RMStop", "RMCloseFile", "RMCloseCard", "RMStopSourceBox"}))
            << c.name;
        EXPECT_TRUE(dlg.IsPaused()) << c.name;
        EXPECT_EQ(dlg.GridTable()->rowCount(), 0) << c.name;
        EXPECT_EQ(dlg.FileListWidget()->topLevelItemCount(), 0) << c.name;
        EXPECT_EQ(dlg.LastRecordIndex(), -1) << c.name;
        EXPECT_EQ(dlg.PositionSlider()->GetPos(), 0) << c.name;
        EXPECT_FALSE(dlg.PositionSlider()->IsSliderEnabled()) << c.name;
        const auto all = boxes.Boxes();
        if (c.startFolderGone) {
            ASSERT_EQ(all.size(), boxMark + 1) << c.name;
            EXPECT_EQ(all.back().text, "Current folder has removed. This program will close.");
            EXPECT_EQ(all.back().style & MB_ICONMASK, MB_ICONINFORMATION);
            // The result is set while the message is handled, before DoModal is called. DoModal
            // must then return that result instead of waiting for a user.
            EXPECT_EQ(dlg.EndResult(), CKORVEXDlg::IDCANCEL);
            EXPECT_EQ(dlg.DoModal(), CKORVEXDlg::IDCANCEL);
        } else {
            EXPECT_EQ(all.size(), boxMark) << c.name;
            EXPECT_FALSE(dlg.EndResult().has_value()) << c.name;
        }
    }
}

TEST_F(MainWindowLists, SliderDragPausesAndTheReleaseSeeksAndResumes) {
    Touch(drive / "DCIM/099MEDIA/d.mov");
    engine.infos = {Clip(0), Clip(2)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    emit dlg.GridTable()->cellDoubleClicked(1, 0);
    ASSERT_TRUE(engine.playing);
    // Taken from the slider once, before the steps. The last step expects this same value although
    // its message carries 3, so the volume comes from the slider and not from the message.
    const std::string volume = "RMSetVolume(" + std::to_string(dlg.VolumeSlider()->GetPos()) + ")";
    // The steps form one drag and depend on their order: the first move pauses the engine, the
    // second only seeks, and the release seeks and plays. IsPaused stays false throughout, because
    // the engine's pause during a drag is not the user's.
    const struct {
        const char* name;
        uint32_t message;
        uintptr_t id;
        intptr_t position;
        std::vector<std::string> calls;
        bool paused;
    } steps[] = {
        {"volume slider drag", WM_KV_SLIDER_MOVING, IDC_VOLUME_SLIDER, 5, {}, false},
        {"first move pauses", WM_KV_SLIDER_MOVING, IDC_POSITION_SLIDER, 30,
         {"RMSetVolume(0)", "RMPause", "RMSeek(30)", volume}, false},
        {"next move seeks", WM_KV_SLIDER_MOVING, IDC_POSITION_SLIDER, 35, {"RMSetVolume(0)", "RMSeek(35)", volume}, false},
        {"release resumes", WM_KV_SLIDER_MOVED, IDC_POSITION_SLIDER, 40,
         {"RMSetVolume(0)", "RMSeek(40)", "RMPlay", volume}, false},
        {"volume slider release", WM_KV_SLIDER_MOVED, IDC_VOLUME_SLIDER, 3, {volume}, false},
    };
    for (const auto& step : steps) {
        const std::size_t mark = engine.calls.size();
        dlg.OnWindowMessage({step.message, step.id, step.position, {}});
        EXPECT_EQ(From(engine.calls, mark), step.calls) << step.name;
        EXPECT_EQ(dlg.IsPaused(), step.paused) << step.name;
    }
    EXPECT_TRUE(engine.playing);

    // Without a table the position slider moves nothing.
    dlg.OnWindowMessage({WM_KV_CARD_REMOVED, 0, 0, {}});
    // The mark is taken after the source is lost, so the closing calls of that reset do not count.
    const std::size_t mark = engine.calls.size();
    dlg.OnWindowMessage({WM_KV_SLIDER_MOVING, IDC_POSITION_SLIDER, 10, {}});
    dlg.OnWindowMessage({WM_KV_SLIDER_MOVED, IDC_POSITION_SLIDER, 10, {}});
    EXPECT_EQ(From(engine.calls, mark), std::vector<std::string>{});
}

TEST_F(MainWindowLists, APausedSeekPutsTheSliderOnTheFrameReached) {
    Touch(drive / "DCIM/099MEDIA/d.mov");
    engine.infos = {Clip(0), Clip(2)};
    // Seeks land on multiples of 25. A release at 140 reaches frame 125, and the slider must show
    // 125 rather than the position it was dropped at.
    engine.seekKeyEvery = 25;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    emit dlg.GridTable()->cellDoubleClicked(1, 0);
    // A length of 300 gives the slider the range 0 to 299, so the positions 130 and 140 lie inside
    // it.
    dlg.OnPlayLength(0, 300);
    dlg.OnPause();
    ASSERT_TRUE(dlg.IsPaused());
    // Paused, the drag and its release seek; the slider rests on the frame reached.
    dlg.OnWindowMessage({WM_KV_SLIDER_MOVING, IDC_POSITION_SLIDER, 130, {}});
    dlg.OnWindowMessage({WM_KV_SLIDER_MOVED, IDC_POSITION_SLIDER, 140, {}});
    // The last call restores the volume. Had the release resumed playing, the window would no
    // longer report a pause on the next line.
    EXPECT_EQ(engine.calls.back(), "RMSetVolume(" + std::to_string(dlg.VolumeSlider()->GetPos()) + ")");
    EXPECT_TRUE(dlg.IsPaused());
    EXPECT_EQ(dlg.PositionSlider()->GetPos(), 125);
}

TEST_F(MainWindowLists, RepeatPlaysTheCurrentRecordingAndKeepsPlaying) {
    Touch(drive / "DCIM/099MEDIA/d.mov");
    engine.infos = {Clip(0), Clip(2)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    // A real double click sends a click first, so both signals are emitted in that order. Row 2 is
    // recording index 1, which the segment below must name.
    emit dlg.GridTable()->cellClicked(2, 0);
    emit dlg.GridTable()->cellDoubleClicked(2, 0);
    ASSERT_TRUE(engine.playing);
    // The first toggle limits playing to the current recording, from index 1 to index 1; the
    // second lifts the limit with -1 for both ends. The tooltip names what the next press will do,
    // so it reads "Off repeat" while repeat is on.
    const struct {
        bool repeat;
        const char* segment;
        const char* tooltip;
    } toggles[] = {{true, "RMSetSegment(1,1)", "Off repeat"}, {false, "RMSetSegment(-1,-1)", "On repeat"}};
    for (const auto& t : toggles) {
        const std::size_t mark = engine.calls.size();
        dlg.OnCommand(IDC_LAYOUT_REPEAT);
        const auto calls = From(engine.calls, mark);
        const auto segment = std::find(calls.begin(), calls.end(), t.segment);
        ASSERT_NE(segment, calls.end()) << t.segment << " " << ::testing::PrintToString(calls);
        // The search ends at the segment call and returns that end when nothing is found, so a
        // different result proves that the pause came earlier. The next search starts at the
        // segment call and proves that playing resumed after it.
        EXPECT_NE(std::find(calls.begin(), segment, "RMPause"), segment) << t.segment;
        EXPECT_NE(std::find(segment, calls.end(), "RMPlay"), calls.end()) << t.segment;
        EXPECT_EQ(dlg.IsRepeat(), t.repeat);
        EXPECT_EQ(dlg.Layout().Buttons().RepeatState(), t.repeat ? 1 : 0);
        EXPECT_EQ(dlg.Control(IDC_LAYOUT_REPEAT)->toolTip().toStdString(), t.tooltip);
        EXPECT_TRUE(engine.playing);
        EXPECT_FALSE(dlg.IsPaused());
    }
}

}  // namespace
}  // namespace qlx::ui
