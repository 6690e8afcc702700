// The open workers of the main window: a source's movie files are loaded into
// the engine, its recording table built and published, and it is left at its
// first recording, not playing. The workers run on a wait job's thread: engine
// calls and scans run there, widgets and members are touched through ui().

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/LangString.h"
#include "app/window/DriveList.h"
#include "app/window/RecordingLists.h"
#include "app/services/ResourceIds.h"
#include "app/window/Transport.h"
#include "app/services/UiMessageBox.h"
#include "app/services/UiThread.h"
#include "app/controls/WaitDialog.h"
#include "dialogs/MovFileSearch.h"
#include "dialogs/SourcePasswordProbe.h"
#include "dialogs/SourcegetDlg.h"
#include "platform/DebugLog.h"

#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>

namespace qlx::ui {
namespace {

// Turns a set of movie files into an open source, from two directions: OpenSource lets the user
// choose one and runs OpenSourceWorker under a wait job, while OpenListRow reloads or rescans a
// folder that already has a row. Both set the container type, load the file list, set the card
// path, build the record table from the engine's file infos and then open recording 0.
// m_vecFilePath carries the paths between the steps: a worker copies it, lets LoadFileList rewrite
// the copy and stores that back through ui(). A load that returns 0 leads to OnSourceRemoved.
constexpr unsigned kIdsNoVideoData = 302;
constexpr unsigned kIdsFileNotFound = 355;
constexpr int kQuickTimeContainer = 4;
constexpr int kOpenResultDelayMs = 200;
constexpr int kOpeningState = 10;
constexpr const char* kWorkingState = "Working";

void ShowFileNotFound() {
    UiMessageBox(LoadLangString(kIdsFileNotFound), {}, MB_ICONINFORMATION, nullptr);
}

}  // namespace

// The busy flag is saved and put back, not cleared, because callers such as OnOpen hold it over
// several steps; clearing it here would let OnPowerBroadcast reset the source while the caller
// still works. The window goes to Run as the job's parameter, which the static jobs read back with
// GetParam.
int CKORVEXDlg::RunWaitJob(const std::function<void(CWaitDialog*)>& job) {
    const bool busy = m_bBusy;
    m_bBusy = true;
    CWaitDialog wait;
    wait.SetOwnerWindow(this);
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    const int result = wait.Run(job, this, 100, 0);
    m_bBusy = busy;
    return result;
}

// Sorting must come first, since unique drops only equal neighbours: b, a, b is sorted to a, b, b
// and then shortened to a, b. After a successful load the list holds the engine's own paths, and
// callers store that version in m_vecFilePath. A result of 0 means that nothing was loaded.
int CKORVEXDlg::LoadFileList(std::vector<std::filesystem::path>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    const int loaded = m_engine.RMLoadFileListEx(m_hPlayer, list);
    if (loaded != 0) list = m_engine.RMGetFilePathList(m_hPlayer);
    return loaded;
}

// For callers on the window's thread. The job writes to this function's local variable and to the
// caller's list, so it relies on RunWaitJob not returning before the job has ended.
int CKORVEXDlg::LoadFileListUnderWait(std::vector<std::filesystem::path>& list) {
    int loaded = 0;
    RunWaitJob([&](CWaitDialog*) { loaded = LoadFileList(list); });
    return loaded;
}

bool CKORVEXDlg::BuildRecordTable() {
    // The table is built here, off the window, and published in one step.
    RecordTable table = qlx::ui::BuildRecordTable(m_engine.RMGetFileInfos(m_hPlayer));
    // Taken before the table is moved away in the call below, after which its entries can no
    // longer be relied on. An empty table is published as well, and the warning follows it.
    const bool any = !table.entries.empty();
    ui([&] {
        // The row is read on the window's thread, in the same step as the publishing, so the
        // selection cannot change in between.
        const int row = SelectedFileIndex();
        PublishRecordTable(std::move(table), row);
        if (!any) m_strWorkState.clear();
    });
    if (!any) UiMessageBox(LoadLangString(kIdsNoVideoData), LoadLangString(IDS_WARNING), MB_ICONWARNING, nullptr);
    return any;
}

// Steps the two workers share: sliders on, a load, the table.
void CKORVEXDlg::BeginListOpen() {
    ui([&] {
        UpdateControlState(kOpeningState, 1);
        m_positionSlider->EnableSlider(true);
        m_volumeSlider->EnableSlider(true);
    });
    m_engine.RMSetContainerType(m_hPlayer, kQuickTimeContainer);
}

// Needs a table with at least one entry, because file 0 is opened without a check; the workers
// therefore call it only after BuildRecordTable has returned true. The engine is set up first,
// then the widgets follow in one ui() step, with m_bPaused true so that the play button matches a
// recording standing still.
void CKORVEXDlg::OpenFirstRecording() {
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    m_engine.RMPlayFile(m_hPlayer, 0);
    m_engine.RMRedrawVideo();
    ui([&] {
        m_strWorkState = QString::fromLatin1(kWorkingState);
        m_nSpeedIndex = kSpeedNormal;
        m_bPaused = true;
        m_bSkipFirstPlayNext = false;
        if (m_view1 != nullptr) m_view1->update();
        UpdatePlayButton();
        m_fileList->setEnabled(true);
        m_grid->setEnabled(true);
        if (QTreeWidgetItem* first = m_fileList->topLevelItem(0)) {
            m_fileList->setCurrentItem(first);
            first->setSelected(true);
        }
        m_grid->setFocus();
        SetGridDate();
        WatchSource();
    });
}

void CKORVEXDlg::OpenSourceWorker() {
    BeginListOpen();
    // A copy, because LoadFileList sorts and replaces the list on this thread while the member
    // belongs to the window's thread.
    std::vector<std::filesystem::path> list = ui([&] { return m_vecFilePath; });
    m_bListLoaded = LoadFileList(list);
    if (m_bListLoaded == 0) {
        // The box waits for timer 101, once the wait dialog has gone.
        ui([&] {
            m_vecFilePath.clear();
            OnSourceRemoved(0, 0);
            m_nOpenState = 0;
            SetTimer(kOpenResultTimer, kOpenResultDelayMs);
        });
        return;
    }
    ui([&] {
        m_vecFilePath = std::move(list);
        if (QWidget* snapshot = Control(IDC_SNAPSHOT)) snapshot->setEnabled(true);
        m_selectAll.Enable(true);
    });
    m_engine.RMSetCardPath(m_hEngine[0], m_strCardPath);
    if (BuildRecordTable()) OpenFirstRecording();
    // Painted even when the table came out empty: the size is worked out from the ticked folders,
    // not from the recordings.
    ui([&] { PaintCheckedSize(); });
}

// The engine lets go of the recording before the window forgets it: playback stops, then the file
// and the card close. OpenFolderWorker runs this before it looks at the source type, so the old
// source is gone even if no new one opens.
void CKORVEXDlg::CloseForOpen() {
    m_engine.RMStop(m_hPlayer);
    m_engine.RMCloseFile(m_hPlayer);
    m_engine.RMCloseCard();
    m_engine.RMStopSourceBox(m_hEngine[0]);
    ui([&] {
        m_bPaused = true;
        UpdatePlayButton();
        ForgetSource();
        m_fileList->setFocus();
        EmptyGrid();
    });
}

void CKORVEXDlg::OpenFolderWorker() {
    // 1. Whatever is open closes.
    CloseForOpen();
    if (ui([&] { return m_cSourceType; }) != 'L') {
        // No movie folder was found: nothing opens.
        ui([&] { OnSourceRemoved(0, 0); });
        return;
    }
    BeginListOpen();
    // 2. Loaded inline: this is the wait job already.
    std::vector<std::filesystem::path> list = ui([&] { return m_vecFilePath; });
    m_bListLoaded = LoadFileList(list);
    if (m_bListLoaded == 0) {
        ShowFileNotFound();
        ui([&] {
            m_vecFilePath.clear();
            OnSourceRemoved(0, 0);
        });
        return;
    }
    ui([&] { m_vecFilePath = std::move(list); });
    m_engine.RMSetCardPath(m_hEngine[0], m_strCardPath);
    // 3. The first recording is opened, not played.
    if (BuildRecordTable()) OpenFirstRecording();
}

// The result is 1 whether or not the source opened. A failed load shows in what the worker leaves
// behind: m_bListLoaded is 0, the path list is empty and the result timer is set.
void CKORVEXDlg::OpenCardJob(CWaitDialog* wait) {
    static_cast<CKORVEXDlg*>(wait->GetParam())->OpenSourceWorker();
    wait->m_nResult = 1;
}

// Loads and builds the table but opens no recording and sets no container type, so the caller does
// that beforehand, as ReopenFolderSource does. The result 1 says that the files loaded, not that
// the table has entries.
void CKORVEXDlg::ReloadFileListJob(CWaitDialog* wait) {
    auto* self = static_cast<CKORVEXDlg*>(wait->GetParam());
    std::vector<std::filesystem::path> list = ui([&] { return self->m_vecFilePath; });
    self->m_bListLoaded = self->LoadFileList(list);
    if (self->m_bListLoaded == 0) {
        ShowFileNotFound();
        ui([&] { self->OnSourceRemoved(0, 0); });
        wait->m_nResult = 0;
        return;
    }
    ui([&] {
        self->m_vecFilePath = std::move(list);
        if (QWidget* snapshot = self->Control(IDC_SNAPSHOT)) snapshot->setEnabled(true);
        self->m_selectAll.Enable(true);
    });
    self->m_engine.RMSetCardPath(self->m_hEngine[0], self->m_strCardPath);
    self->BuildRecordTable();
    wait->m_nResult = 1;
}

void CKORVEXDlg::RebuildTableJob(CWaitDialog* wait) {
    wait->m_nResult = static_cast<CKORVEXDlg*>(wait->GetParam())->BuildRecordTable() ? 1 : 0;
}

int CKORVEXDlg::ReloadFileList() {
    return RunWaitJob(&CKORVEXDlg::ReloadFileListJob);
}

void CKORVEXDlg::RebuildTable() {
    RunWaitJob(&CKORVEXDlg::RebuildTableJob);
}

// Runs on the window's thread, since it touches members and widgets directly, and uses two wait
// jobs: one for the load, one for the table. The paths are stored between them, once the first job
// has ended.
int CKORVEXDlg::ReloadFolderList(std::vector<std::filesystem::path> list) {
    m_engine.RMSetContainerType(m_hPlayer, kQuickTimeContainer);
    m_bListLoaded = LoadFileListUnderWait(list);
    if (m_bListLoaded == 0) {
        ShowFileNotFound();
        OnSourceRemoved(0, 0);
        return 0;
    }
    m_vecFilePath = std::move(list);
    m_engine.RMSetCardPath(m_hEngine[0], m_strCardPath);
    const int built = RunWaitJob(&CKORVEXDlg::RebuildTableJob);
    PaintCheckedSize();
    return built;
}

void CKORVEXDlg::ReopenFolderSource() {
    const bool thumbnail = m_bThumbnail;
    // ResetSource sees thumbnail mode as on, whatever the mode is; the value found on entry is put
    // back straight after.
    m_bThumbnail = true;
    ResetSource();
    m_bThumbnail = thumbnail;
    PaintCheckedSize();
    SetMapReady();
    m_grid->verticalScrollBar()->setValue(0);
    UpdateControlState(kOpeningState, 1);
    m_positionSlider->EnableSlider(true);
    m_volumeSlider->EnableSlider(true);
    m_engine.RMSetContainerType(m_hPlayer, kQuickTimeContainer);
    // Both tests are needed, because ReloadFileListJob reports 1 for files that loaded without
    // giving a single recording.
    if (ReloadFileList() == 0 || m_recordTable.entries.empty()) return;
    m_strWorkState = QString::fromLatin1(kWorkingState);
    m_nSpeedIndex = kSpeedNormal;
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    m_bSkipFirstPlayNext = false;
    m_bPaused = true;
    UpdatePlayButton();
    m_fileList->setEnabled(true);
    m_grid->setEnabled(true);
    SetGridDate();
    PaintCheckedSize();
}

// With rescan, m_vecFilePath is filled anew from the row's folder; without it, the paths already
// held are loaded again. m_bOpeningRow stays set up to the end, which makes OnGSensorData drop the
// tables that arrive meanwhile.
void CKORVEXDlg::OpenListRow(int row, bool rescan) {
    if (m_SourcePaths.isEmpty()) return;
    // A row outside the list opens nothing.
    if (row < 0 || row >= m_SourcePaths.size()) return;
    m_bOpeningRow = true;
    const bool thumbnail = m_bThumbnail;
    if (rescan) {
        m_vecFilePath.clear();
        FindMovFiles(m_SourcePaths[row].toStdString(), 0, m_vecFilePath);
        m_bThumbnail = false;
    } else {
        m_bThumbnail = true;
    }
    // A folder of photos without recordings opens as a photo source.
    const bool photos = rescan && m_vecFilePath.empty() && OpenPhotoSource(row);
    if (!photos) {
        m_cSourceType = 'L';
        // The table goes to the selected row: the row opened, whoever opens it.
        if (QTreeWidgetItem* item = m_fileList->topLevelItem(row)) {
            m_fileList->setCurrentItem(item);
            item->setSelected(true);
        }
        ReopenFolderSource();
        // ReopenFolderSource puts back only the value it was given, which is the one set above for
        // this opening, so the mode from before the call is restored here.
        m_bThumbnail = thumbnail;
    }
    if (!photos && !m_recordTable.entries.empty()) {
        m_engine.RMPlayFile(m_hPlayer, 0);
        if (!thumbnail) {
            if (m_view1 != nullptr) m_view1->update();
            m_engine.RMRedrawVideo();
        } else {
            // The page that was shown comes back around the current recording.
            SyncThumbnailPage();
            ShowThumbnails(true, false);
        }
        WatchSource();
    }
    m_fileList->setEnabled(true);
    // The item is looked up again by row, because the steps above publish a new table and a
    // pointer kept from before them might be stale.
    if (QTreeWidgetItem* item = m_fileList->topLevelItem(row)) {
        m_fileList->setCurrentItem(item);
        item->setSelected(true);
        m_nListSel = row;
    }
    m_fileList->setFocus();
    SetMapReady();
    m_grid->update();
    ShowMapRoute();
    m_bOpeningRow = false;
}

// The folder scan runs between two ui() steps, so the window's thread is not held up by it. A row
// out of range gives an empty folder and leaves m_vecFilePath as it was, though the source type is
// already 'L'.
void CKORVEXDlg::OpenListSource(int row) {
    const QString folder = ui([&] {
        m_cSourceType = 'L';
        return row >= 0 && row < m_SourcePaths.size() ? m_SourcePaths[row] : QString();
    });
    if (folder.isEmpty()) return;
    std::vector<std::filesystem::path> files;
    FindMovFiles(folder.toStdString(), 0, files);
    ui([&] { m_vecFilePath = std::move(files); });
}

void CKORVEXDlg::OnOpen() {
    m_bBusy = true;
    CloseSource();
    OpenSource();
    if (MapWindowLink* map = m_map.get()) {
        ShowMapRoute();
        // The map is shown only with GPS data and a reachable server; without GPS data the
        // connection is not tested at all.
        map->SetHideMap(!(map->HasGpsData() && map->ConnectTest()));
        m_layout.Relayout(false);
    }
    m_bBusy = false;
}

// Stops at the first drive that passes. If none does, the flags tell of the last drive tried, and
// with no removable drive at all they keep their earlier values.
void CKORVEXDlg::ProbeDrivePasswords() {
    // With no start drive the first drive passes unread.
    for (const DriveEntry& drive : ListRemovableDrives()) {
        m_bCardPwdOk = m_strStartDrive.isEmpty() || VerifySourcePassword(drive.root, m_strPassword.toStdString());
        m_bPwdNeeded = !m_bCardPwdOk;
        if (m_bCardPwdOk) break;
    }
}

// The old source is reset before the chooser opens, so cancelling leaves the window without one
// and returns 1.
int CKORVEXDlg::OpenSource() {
    ResetSource();
    ClearSourceRows();
    ProbeDrivePasswords();
    SourceSelection selection;
    selection.lastDrive = m_vecLastDrive;
    selection.passwordNeeded = m_bPwdNeeded;
    selection.startDrive = m_strStartDrive;
    PaintCheckedSize();
    SetMapReady();
    m_grid->verticalScrollBar()->setValue(0);
    CSourcegetDlg chooser(selection, [this] { CloseSource(); }, this);
    const bool chosen = chooser.exec() == QDialog::Accepted;
    // The last drive and the password state are kept even after a cancel; the fields below are
    // taken only from an accepted choice.
    m_vecLastDrive = selection.lastDrive;
    m_bPwdNeeded = selection.passwordNeeded;
    if (!chosen) return 1;
    m_cSourceType = selection.sourceType;
    m_bSingleFile = selection.singleFile;
    m_strSourcePath = selection.singleFile ? selection.filePath : QString();
    m_strFolderPath = selection.folderPath;
    m_strStartDrive = selection.startDrive;
    m_SourcePaths = selection.sourcePaths;
    m_vecFilePath = selection.filePaths;
    // The rows must exist before the job starts, because the worker publishes its table to the
    // selected row and then selects the first one.
    FillSourceList();
    return RunWaitJob(&CKORVEXDlg::OpenCardJob);
}

}  // namespace qlx::ui
