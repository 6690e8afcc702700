// Changing the main window's source: the reset every change goes through,
// the reaction to a lost source, dropped files and folders, and the watch on
// an open folder source.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/controls/TextProgressCtrl.h"
#include "app/window/KORVEXDlgUI.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/window/SourceWatcher.h"
#include "app/services/UiMessageBox.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>

namespace qlx::ui {

namespace {
constexpr unsigned kIdsStartFolderRemoved = 182;
}  // namespace

void CKORVEXDlg::ResetGridPosition() {
    m_FileIndx_Cur = 0;
    m_nIndexStepDir = 0;
    m_nIndexStep = 0;
    m_nLastRecord = -1;
    m_recordTable = RecordTable{};
}

void CKORVEXDlg::ForgetSource() {
    m_strWorkState.clear();
    m_bSkipFirstPlayNext = false;
    // The closed source's picture goes with it: the view's empty look.
    if (m_view1 != nullptr) m_view1->ForgetPicture();
    ResetGridPosition();
}

// An empty grid and the controls of a window without a source.
void CKORVEXDlg::EmptyGrid() {
    m_grid->clearContents();
    m_grid->setRowCount(0);
    m_progress->hide();
    if (QWidget* open = Control(IDC_OPEN)) open->setEnabled(true);
    UpdateControlState(2, 0);
}

void CKORVEXDlg::SwitchRepeatOff() {
    m_bRepeat = false;
    m_layout.Buttons().SetRepeatState(0);
    SetToolTip(IDC_LAYOUT_REPEAT, LoadLangString(IDS_REPEAT_ON));
    m_engine.RMSetSegment(m_hPlayer, -1, -1);
}

// Stops and unloads the engine's source and leaves the window paused at 0.
void CKORVEXDlg::CloseEngineSource() {
    m_engine.RMStop(m_hPlayer);
    m_engine.RMCloseFile(m_hPlayer);
    m_engine.RMCloseCard();
    m_bPaused = true;
    UpdatePlayButton();
}

void CKORVEXDlg::ResetSource() {
    m_selectAll.SetCheck(false);
    m_sourceWatcher->Stop();
    // The GPS record and the map.
    ResetGpsValEntry(m_CurGps);
    UpdateGpsMark(m_CurGps);
    if (m_map != nullptr) {
        m_map->SetHideMap(true);
        m_map->SetShown(false);
        m_map->UpdateMapWindow();
        m_layout.Relayout(false);
    }
    m_bRotate180 = false;
    m_engine.RMSetRotate180(m_hEngine[0], false);
    SwitchRepeatOff();
    if (m_map != nullptr && m_map->PageReady()) m_map->CallPageFunction(QStringLiteral("ClearCrashPos"));
    CloseEngineSource();
    m_positionSlider->SetPos(0);
    SetPlayPosition(0);
    ForgetGSensorData();
    m_engine.RMStopSourceBox(m_hEngine[0]);
    ForgetSource();
    if (m_nViewMode == 0) m_nSideWindows = 0;
    EmptyGrid();
    if (m_statusText != nullptr) m_statusText->clear();
    SetGridDate();
    m_CurGps = _GpsValEntry{-1, 0, 0.0, 0.0, 0.0, 0.0};
}

intptr_t CKORVEXDlg::OnSourceRemoved(uintptr_t, intptr_t) {
    KV_TRACE("Source removed\n");
    m_sourceWatcher->Stop();
    CloseEngineSource();
    ForgetGSensorData();
    m_engine.RMStopSourceBox(m_hEngine[0]);
    ForgetSource();
    m_fileList->clear();
    m_fileList->setFocus();
    EmptyGrid();
    SetPlayPosition(0);
    m_positionSlider->SetPos(0);
    m_positionSlider->EnableSlider(false);
    // The GPS panel's lines go blank; the map shows its placeholder.
    for (CTextItem& line : m_gpsText) line.SetText(QStringLiteral(" "));
    SetGpsFixLook(0);
    update();
    m_userData.Reset();
    // No rows: the size beside "Sel All" is unknown again.
    PaintCheckedSize();
    if (m_map != nullptr) {
        m_map->SetShown(false);
        if (m_map->MapOn()) {
            m_map->SetHideMap(true);
            m_map->UpdateMapWindow();
        }
    }
    SetGridDate();
    // The program cannot go on without the folder it was started in.
    if (!QDir(m_strStartFolder).exists()) {
        UiMessageBox(LoadLangString(kIdsStartFolderRemoved), {}, MB_ICONINFORMATION, nullptr);
        EndDialog(IDCANCEL);
    }
    return 0;
}

// After a reset, before another source is chosen: no start-up drive, no rows.
void CKORVEXDlg::ClearSourceRows() {
    m_strStartDrive.clear();
    m_bThumbnail = false;
    m_fileList->clear();
    m_fileList->setFocus();
    m_bSingleFile = false;
}

void CKORVEXDlg::WatchSource() {
    QStringList paths = m_SourcePaths;
    if (!m_strSourcePath.isEmpty()) paths.append(m_strSourcePath);
    m_sourceWatcher->Watch(paths);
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
    if (!paths.isEmpty()) OnDropFiles(paths);
}

void CKORVEXDlg::OnDropFiles(const QStringList& paths) {
    KV_TRACE("Detect DropFiles\n");
    CloseSource();
    m_vecFilePath.clear();
    ResetSource();
    ClearSourceRows();
    m_cSourceType = 'L';
    bool folders = false;
    bool files = false;
    for (const QString& path : paths) {
        KV_TRACE("dropped: %s\n", path.toLocal8Bit().constData());
        (QFileInfo(path).isDir() ? folders : files) = true;
    }
    m_SourcePaths.clear();
    m_strSourcePath.clear();
    m_strFolderPath.clear();
    if (folders == files) return;  // a mix (or nothing) opens nothing
    if (files) {
        m_bSingleFile = true;
        m_strSourcePath = paths.front();
        // The row names the file's folder, as the chooser's file road does.
        m_SourcePaths = {QFileInfo(paths.front()).absolutePath()};
        m_vecFilePath = {paths.front().toStdString()};
    } else {
        m_SourcePaths = {paths.front()};
        m_strFolderPath = paths.front();
    }
    FillSourceList();
    m_bThumbnail = false;
    OpenListRow(0, folders);
}

}  // namespace qlx::ui
