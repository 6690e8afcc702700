// Changing the main window's source: the reset every change goes through,
// the reaction to a lost source, dropped files and folders, and the reload of
// one file-list row.

#include "app/KORVEXDlg.h"

#include "app/LangString.h"
#include "app/ResourceIds.h"
#include "app/UiMessageBox.h"
#include "app/WaitDialog.h"
#include "dialogs/MovFileSearch.h"
#include "app/BitmapSlider.h"
#include "app/ControlId.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>

namespace qlx::ui {

namespace {
constexpr unsigned kIdsStartFolderRemoved = 182;
}  // namespace

// Puts player and playback state back to "nothing open". The list, the grid rows and the source
// paths are left alone, so a caller that replaces them clears them itself.
void CKORVEXDlg::ResetSource() {
    m_bRepeat = false;
    // The pair -1, -1 lifts the repeat segment, which would otherwise outlast the m_bRepeat flag
    // cleared above.
    m_engine.RMSetSegment(m_hPlayer, -1, -1);
    m_engine.RMStop(m_hPlayer);
    m_engine.RMCloseFile(m_hPlayer);
    m_bPaused = true;
    UpdatePlayButton();
    SetPlayPosition(0);
    m_FileIndx_Cur = 0;
    // Grid clicks are accepted for rows 1 to m_nLastRecord + 1, so -1 leaves no valid row.
    m_nLastRecord = -1;
    m_recordTable = RecordTable{};
    SetGridDate();
}

intptr_t CKORVEXDlg::OnSourceRemoved(uintptr_t, intptr_t) {
    KV_TRACE("Source removed\n");
    m_engine.RMStop(m_hPlayer);
    m_engine.RMCloseFile(m_hPlayer);
    // Set before the slider goes back to 0: OnPlayPos ignores positions while paused, so a late
    // engine message cannot move it again.
    m_bPaused = true;
    UpdatePlayButton();
    m_engine.RMStopSourceBox(m_hEngine[0]);
    m_bSkipFirstPlayNext = false;
    if (m_view1 != nullptr) m_view1->update();
    m_FileIndx_Cur = 0;
    m_nLastRecord = -1;
    m_fileList->clear();
    m_fileList->setFocus();
    m_recordTable = RecordTable{};
    m_grid->clearContents();
    m_grid->setRowCount(0);
    m_progress->hide();
    if (QWidget* open = FindControl(this, IDC_OPEN)) open->setEnabled(true);
    UpdateControlState(2, 0);
    SetPlayPosition(0);
    // SetPlayPosition leaves the slider alone during a drag; this direct call resets it even then.
    m_positionSlider->SetPos(0);
    m_positionSlider->EnableSlider(false);
    update();
    SetGridDate();
    // The program cannot go on without the folder it was started in.
    if (!QDir(m_strStartFolder).exists()) {
        UiMessageBox(LoadLangString(kIdsStartFolderRemoved), {}, MB_ICONINFORMATION, nullptr);
        EndDialog(IDCANCEL);
    }
    return 0;
}

void CKORVEXDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CKORVEXDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    // A drop without local files leaves the current source open.
    if (!paths.isEmpty()) OnDropFiles(paths);
}

void CKORVEXDlg::OnDropFiles(const QStringList& paths) {
    KV_TRACE("Detect DropFiles\n");
    CloseSource();
    ResetSource();
    m_strStartDrive.clear();
    m_fileList->clear();
    m_fileList->setFocus();
    // OpenFolderWorker loads nothing for any other source type.
    m_cSourceType = 'L';
    bool folders = false;
    bool files = false;
    // Each path raises one of the two flags, so equal flags mean a mix or an empty list. The old
    // source is already closed by the time that is tested.
    for (const QString& path : paths) (QFileInfo(path).isDir() ? folders : files) = true;
    m_vecFilePath.clear();
    m_SourcePaths.clear();
    m_strSourcePath.clear();
    m_strFolderPath.clear();
    if (folders == files) return;  // a mix (or nothing) opens nothing
    if (files) {
        m_strSourcePath = paths.front();
        // Only the first file is opened. The empty entry gives OpenListRow a row 0 to accept,
        // while the file itself waits in m_vecFilePath.
        m_SourcePaths = {QString()};
        m_vecFilePath = {paths.front().toStdString()};
    } else {
        m_SourcePaths = {paths.front()};
        m_strFolderPath = paths.front();
    }
    FillSourceList();
    // A folder has to be scanned for its files; for a dropped file a rescan would wipe the path
    // just stored.
    OpenListRow(0, folders);
}

void CKORVEXDlg::OpenListRow(int row, bool rescan) {
    if (row < 0 || row >= m_SourcePaths.size()) return;
    if (rescan) {
        m_vecFilePath.clear();
        FindMovFiles(m_SourcePaths[row].toStdString(), 0, m_vecFilePath);
    }
    m_cSourceType = 'L';
    m_bBusy = true;
    CWaitDialog wait;
    wait.SetOwnerWindow(this);
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    // The worker copies m_vecFilePath, so the list must be complete before this. Passing false
    // shows a "not found" box at once instead of through the delayed timer.
    wait.Run([this](CWaitDialog*) { OpenFolderWorker(false); }, this, 100, 0);
    m_bBusy = false;
    if (QTreeWidgetItem* item = m_fileList->topLevelItem(row)) {
        m_fileList->setCurrentItem(item);
        item->setSelected(true);
    }
}

}  // namespace qlx::ui
