// Choosing what plays: clicks and double clicks on the recording grid and on
// the file list. A click loads a recording (or opens a folder row), paused at
// its first frame; a double click plays it.

#include "app/window/KORVEXDlg.h"

#include "app/services/ResourceIds.h"
#include "app/window/SideWindowLinks.h"
#include "app/window/Transport.h"
#include "app/window/ViewSideWindows.h"
#include "platform/DebugLog.h"

#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

constexpr int kListReenableMs = 500;

}  // namespace

int CKORVEXDlg::SelectedFileIndex() const {
    const QList<QTreeWidgetItem*> selected = m_fileList->selectedItems();
    return selected.isEmpty() ? 0 : m_fileList->indexOfTopLevelItem(selected.front());
}

bool CKORVEXDlg::IsGridRecording(int row) const {
    return !m_recordTable.entries.empty() && row >= 1 && row <= m_nLastRecord + 1;
}

void CKORVEXDlg::OnLButtonDownGrid(int row) {
    if (m_bJobBusy) return;
    if (m_view1 != nullptr) m_view1->SetMode(CColorCStatic::kDisplayDefault);
    m_bThumbnail = false;
    m_grid->setFocus();
    KV_TRACE("CKORVEXDlg::OnLButtonDownGrid\n");
    SwitchRepeatOff();
    // The header row and rows past the table change nothing.
    if (!IsGridRecording(row)) return;
    CheckGridFileIndx(row);
    if (m_nIndexStepDir != 0) LoadCurrentRecording();
    m_nListSel = SelectedFileIndex();
    m_grid->viewport()->update();
    m_grid->setFocus();
    SyncThumbnailPage();
    ShowCurrentPhoto();
}

// The current recording, loaded and paused at its first frame.
void CKORVEXDlg::LoadCurrentRecording() {
    m_grid->setEnabled(false);
    m_fileList->setEnabled(false);
    m_nSpeedIndex = kSpeedNormal;
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    if (QWidget* snapshot = Control(IDC_SNAPSHOT); snapshot != nullptr && m_cSourceType != 'P') {
        snapshot->setEnabled(true);
    }
    if (m_cSourceType == 'L' || m_cSourceType == 'C') {
        SetPlayPosition(m_nSavedSliderPos);
        m_engine.RMStop(m_hPlayer);
        m_engine.RMPlayFile(m_hPlayer, m_FileIndx_Cur - 1);
        if (m_view1 != nullptr) m_view1->update();
        m_engine.RMRedrawVideo();
        m_bPaused = true;
        UpdatePlayButton();
    } else if (m_cSourceType == 'F' || m_cSourceType == 'P') {
        OnStop();
        OnPause();
    }
    m_grid->setEnabled(true);
    m_fileList->setEnabled(true);
    SelectGridRecording(m_FileIndx_Cur);
}

void CKORVEXDlg::OnLDButtonDownGrid(int row) {
    KV_TRACE("CKORVEXDlg::OnLDButtonDownGrid\n");
    // The click before it has loaded the recording; Qt sends no click for the
    // release that ends a double click, so nothing waits to be ignored.
    if (m_bJobBusy || !IsGridRecording(row)) return;
    m_bPaused = true;
    if (!m_engine.RMIsPlaying(m_hPlayer)) OnPause();
    m_nListSel = SelectedFileIndex();
}

void CKORVEXDlg::OnClickFileList(int row) {
    if (m_bJobBusy || row < 0 || row >= m_fileList->topLevelItemCount()) return;
    if (ConsumeTickClick(row)) return;
    // With the thumbnail page shown, only another row counts.
    if (m_bThumbnail && row == m_nListSel) return;
    m_nListSel = row;
    if (m_nViewMode == 0) CloseSideWindowsOverTheView();
    if (m_bRepeat) SwitchRepeatOff();
    if (m_cSourceType != 'L') return;
    // The row opens on its thumbnail page.
    m_bThumbnail = true;
    const bool busy = m_bBusy;
    m_bBusy = true;
    OpenListRow(row, !m_bSingleFile);
    m_bBusy = busy;
}

// In mode 0 the side windows share the video area: both go, and neither is shown any more.
void CKORVEXDlg::CloseSideWindowsOverTheView() {
    RemoveSideWindow(kGSensorWindowBit);
    if (MapWindowLink* map = MapLink(); map != nullptr && map->MapOn()) {
        ShowMapWindow(kSideWindowClose, m_bShowGpsInfo ? 1 : 0);
    }
    RemoveSideWindow(kMapWindowBit);
    if (GSensorLink() != nullptr) ShowGSensorWindow(kSideWindowClose, 1);
}

void CKORVEXDlg::OnDblclkFileList(int row) {
    if (m_bJobBusy) return;
    if (row >= 0 && row < m_fileList->topLevelItemCount()) {
        // The list holds one folder's table: its first recording plays.
        if (row != m_nListSel) OnClickFileList(row);
        if (!m_recordTable.entries.empty()) {
            UpdateGridScroll(0, true);
            if (m_FileIndx_Cur != 1) {
                CheckGridFileIndx(1);
                LoadCurrentRecording();
            }
            m_bPaused = true;
            if (!m_engine.RMIsPlaying(m_hPlayer)) OnPause();
        }
        if (QTreeWidgetItem* item = m_fileList->topLevelItem(row)) {
            m_fileList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    // The list rests for a moment, so that a hasty click does not reopen the row.
    m_fileList->setEnabled(false);
    QTimer::singleShot(kListReenableMs, this, [this] { m_fileList->setEnabled(true); });
}

}  // namespace qlx::ui
