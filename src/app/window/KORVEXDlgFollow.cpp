// The main window follows playback: the position slider, the current
// recording's grid row as the engine goes from file to file, the end of the
// list, and the jump to a file and frame that the map asks for. Engine
// messages arrive in order on the GUI thread.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/ResourceIds.h"
#include "app/window/Transport.h"
#include "platform/DebugLog.h"

#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>

namespace qlx::ui {
namespace {

constexpr int kRedrawAfterNextMs = 200;

// CheckGridFileIndx pairs one of these with m_nIndexStep, which holds the distance without a sign,
// so the direction has to be read from here.
enum IndexStepDir { kStepNone = 0, kStepSame = 1, kStepBack = 2, kStepForward = 3 };

}  // namespace

// During a drag the slider stays under the user's hand, but m_nPlayPos still takes the new
// position, so the two can differ until a call after the drag.
void CKORVEXDlg::SetPlayPosition(int position) {
    if (m_positionSlider != nullptr && !m_bSliderDragging) m_positionSlider->SetPos(position);
    m_nPlayPos = position;
}

// Positions that arrive while paused are dropped, so a late one cannot move the slider away from
// the 0 that OnPlayListEnd sets.
intptr_t CKORVEXDlg::OnPlayPos(uintptr_t, intptr_t position) {
    if (!m_bPaused) SetPlayPosition(static_cast<int>(position));
    return 0;
}

// Frames count from 0: a length of 1800 gives the range 0 to 1799, and a length of 0 gives 0 to 0
// instead of a negative end.
intptr_t CKORVEXDlg::OnPlayLength(uintptr_t, intptr_t length) {
    m_nLastFrame = std::max(static_cast<int>(length) - 1, 0);
    if (m_positionSlider != nullptr) m_positionSlider->SetRange(0, m_nLastFrame, true);
    return 0;
}

void CKORVEXDlg::SelectGridRecording(int number) {
    m_grid->setCurrentCell(number, 1);
    if (QTableWidgetItem* item = m_grid->item(number, 1)) item->setSelected(true);
}

intptr_t CKORVEXDlg::OnPlayNext(uintptr_t, intptr_t index) {
    KV_TRACE("CKORVEXDlg::OnPlayNext %d\n", m_FileIndx_Cur);
    if (m_FileIndx_Cur >= 1) {
        // One message is swallowed while recording 1 is current, before any refresh; the flag then
        // clears itself, so the next message is handled.
        if (m_bSkipFirstPlayNext && m_FileIndx_Cur == 1) {
            m_bSkipFirstPlayNext = false;
            return 0;
        }
        // The engine's index starts at 0 and m_FileIndx_Cur at 1, with 0 for no recording, so
        // index 4 is looked up as number 5. An empty result keeps the current row, yet the
        // refreshes below still run.
        if (const auto next = WrapFileNumber(static_cast<int>(index) + 1, m_nLastRecord + 1)) {
            m_FileIndx_Cur = *next;
            SelectGridRecording(m_FileIndx_Cur);
            UpdateGridScroll(m_FileIndx_Cur - 1, false);
        }
    }
    // The new file's G-sensor readout and map track.
    UpdateGSensorValues();
    RefreshMapTrack(1, 0);
    if (GSensorWindowLink* gsensor = m_gsensor.get()) gsensor->Reset();
    SyncThumbnailPage();
    SetTimer(kRedrawTimer, kRedrawAfterNextMs);
    if (m_FileIndx_Cur == 0) KV_TRACE("OnPlayNext: no current recording\n");
    return 0;
}

intptr_t CKORVEXDlg::OnPlayListEnd(uintptr_t, intptr_t) {
    if (m_cSourceType != 'L' && m_cSourceType != 'F' && m_cSourceType != 'C') return 0;
    m_bPaused = true;
    SetPlayPosition(0);
    UpdatePlayButton();
    // The index and the engine's speed are reset together so that they keep agreeing.
    m_nSpeedIndex = kSpeedNormal;
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    if (QWidget* snapshot = Control(IDC_SNAPSHOT)) snapshot->setEnabled(true);
    return 0;
}

// OnPause serves both directions, so m_bPaused is tested first to avoid calling it when the wanted
// state already holds. For codes other than 1, m_bPausedBefore keeps playback paused.
intptr_t CKORVEXDlg::OnPauseResume(uintptr_t, intptr_t code) {
    if (code == 1) {
        if (!m_bPaused) OnPause();
    } else if (m_bPaused && !m_bPausedBefore) {
        OnPause();
    }
    m_fileList->setEnabled(true);
    m_grid->setEnabled(true);
    update();
    return 0;
}

// The step is measured from the old m_FileIndx_Cur before it is overwritten: going from 7 to 4
// records kStepBack and 3, from 4 to 9 kStepForward and 5. With no current recording, or a
// negative number, nothing changes.
void CKORVEXDlg::CheckGridFileIndx(int number) {
    KV_TRACE("CKORVEXDlg::CheckGridFileIndx\n");
    if (m_FileIndx_Cur == 0 || number < 0) return;
    if (number == m_FileIndx_Cur) {
        m_nIndexStepDir = kStepSame;
        m_nIndexStep = 0;
    } else if (number < m_FileIndx_Cur) {
        m_nIndexStepDir = kStepBack;
        m_nIndexStep = m_FileIndx_Cur - number;
    } else {
        m_nIndexStepDir = kStepForward;
        m_nIndexStep = number - m_FileIndx_Cur;
    }
    m_FileIndx_Cur = number;
    if (m_FileIndx_Cur == 0) KV_TRACE("CheckGridFileIndx: no current recording\n");
}

// The index starts at 0 while grid rows use the recording number, hence the + 1. Callers passing
// false select the row themselves.
void CKORVEXDlg::UpdateGridScroll(int index, bool select) {
    KV_TRACE("CKORVEXDlg::UpdateGridScroll\n");
    if (select) SelectGridRecording(index + 1);
    QScrollBar* bar = m_grid->verticalScrollBar();
    bar->setValue(GridScrollFor(index, m_grid->viewport()->height(), bar->value()));
    m_grid->viewport()->update();
}

// Any nonzero advance moves one recording forward, whatever its size or sign. Only the window
// changes; the engine is not told.
void CKORVEXDlg::UpdateFileFocus(int advance) {
    KV_TRACE("CKORVEXDlg::UpdateFileFocus\n");
    if (m_FileIndx_Cur < 1) return;
    m_fileList->setFocus();
    if (QTreeWidgetItem* item = m_fileList->currentItem()) m_fileList->scrollToItem(item);
    const auto number = WrapFileNumber(m_FileIndx_Cur + (advance != 0 ? 1 : 0), m_nLastRecord + 1);
    if (!number) {
        KV_TRACE("UpdateFileFocus: no current recording\n");
        return;
    }
    m_FileIndx_Cur = *number;
    UpdateGridScroll(m_FileIndx_Cur - 1, false);
    SelectGridRecording(m_FileIndx_Cur);
}

// Returns 1 only after seeking to a frame, and 0 when the position is rejected or the frame is
// negative. The play state is read first so that it can be restored at the end.
int CKORVEXDlg::GotoFilePosition(int listRow, int number, int frame) {
    const bool wasPlaying = m_engine.RMIsPlaying(m_hPlayer);
    SwitchRepeatOff();
    if (listRow != m_nListSel) {
        if (QTreeWidgetItem* old = m_fileList->topLevelItem(m_nListSel)) old->setSelected(false);
        if (QTreeWidgetItem* item = m_fileList->topLevelItem(listRow)) {
            m_fileList->setCurrentItem(item);
            item->setSelected(true);
            m_fileList->scrollToItem(item);
        }
    }
    const int recordings = m_nLastRecord + 1;
    // The range test protects the table lookup. Recording 3 reads entry 2, and a FrameCount of 900
    // gives last frame 899; a number outside the table gives -1.
    const int lastFrame = number >= 1 && number <= recordings
                              ? static_cast<int>(m_recordTable.entries[static_cast<std::size_t>(number - 1)].FrameCount) - 1
                              : -1;
    if (!IsValidFilePosition(listRow, number, frame, recordings, lastFrame, m_fileList->topLevelItemCount())) return 0;
    if (number != m_FileIndx_Cur) {
        m_grid->setFocus();
        UpdateGridScroll(number - 1, true);
        CheckGridFileIndx(number);
        m_bThumbnail = false;
        if (m_view1 != nullptr) m_view1->repaint();
        m_engine.RMPlayFile(m_hPlayer, number - 1);
    }
    int result = 0;
    // The seek follows RMPlayFile so that the frame applies to the newly chosen file. The slider
    // is set directly because OnPlayPos ignores positions while paused.
    if (frame >= 0) {
        if (m_view1 != nullptr) m_view1->repaint();
        m_engine.RMSeek(m_hPlayer, frame);
        SetPlayPosition(frame);
        result = 1;
    }
    if (wasPlaying) {
        m_engine.RMPlay(m_hPlayer);
        m_bPaused = false;
    } else {
        m_engine.RMPause(m_hPlayer);
        m_bPaused = true;
    }
    UpdatePlayButton();
    return result;
}

}  // namespace qlx::ui
