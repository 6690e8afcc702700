// The main window follows playback: the position slider, the current
// recording's grid row as the engine goes from file to file, and the end of
// the list. Engine messages arrive in order on the GUI thread.

#include "app/KORVEXDlg.h"

#include "app/BitmapSlider.h"
#include "app/Transport.h"
#include "platform/DebugLog.h"

#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace qlx::ui {
namespace {

constexpr int kRedrawAfterNextMs = 200;  // timer 102

}  // namespace

void CKORVEXDlg::SetPlayPosition(int position) {
    if (m_positionSlider != nullptr && !m_bSliderDragging) m_positionSlider->SetPos(position);
    m_nPlayPos = position;
}

intptr_t CKORVEXDlg::OnPlayPos(uintptr_t, intptr_t position) {
    if (!m_bPaused) SetPlayPosition(static_cast<int>(position));
    return 0;
}

intptr_t CKORVEXDlg::OnPlayLength(uintptr_t, intptr_t length) {
    m_nLastFrame = std::max(static_cast<int>(length) - 1, 0);
    if (m_positionSlider != nullptr) m_positionSlider->SetRange(0, m_nLastFrame, true);
    return 0;
}

intptr_t CKORVEXDlg::OnPlayNext(uintptr_t, intptr_t index) {
    KV_TRACE("CKORVEXDlg::OnPlayNext %d\n", m_FileIndx_Cur);
    if (m_FileIndx_Cur >= 1) {
        if (m_bSkipFirstPlayNext && m_FileIndx_Cur == 1) {
            m_bSkipFirstPlayNext = false;
            return 0;
        }
        const auto next = WrapFileNumber(static_cast<int>(index) + 1, m_nLastRecord + 1);
        if (next) {
            m_FileIndx_Cur = *next;
            m_grid->setCurrentCell(m_FileIndx_Cur, 1);
            m_grid->scrollToItem(m_grid->item(m_FileIndx_Cur, 1));
        }
    }
    QTimer::singleShot(kRedrawAfterNextMs, this, [this] { m_engine.RMRedrawVideo(); });
    if (m_FileIndx_Cur == 0) KV_TRACE("OnPlayNext: no current recording\n");
    return 0;
}

intptr_t CKORVEXDlg::OnPlayListEnd(uintptr_t, intptr_t) {
    if (m_cSourceType != 'L' && m_cSourceType != 'F' && m_cSourceType != 'C') return 0;
    m_bPaused = true;
    SetPlayPosition(0);
    UpdatePlayButton();
    m_nSpeedIndex = kSpeedNormal;
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    return 0;
}

void CKORVEXDlg::OnLButtonDownGrid(int row) {
    if (m_bJobBusy) return;
    if (m_bRepeat) {
        m_bRepeat = false;
        m_engine.RMSetSegment(m_hPlayer, -1, -1);
    }
    // The header row and rows past the table change nothing.
    if (row < 1 || row > m_nLastRecord + 1) return;
    m_FileIndx_Cur = row;
    m_nSpeedIndex = kSpeedNormal;
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    SetPlayPosition(0);
    m_engine.RMStop(m_hPlayer);
    m_engine.RMPlayFile(m_hPlayer, row - 1);
    m_engine.RMRedrawVideo();
    m_bPaused = true;
    UpdatePlayButton();
    m_grid->setCurrentCell(row, 1);
}

void CKORVEXDlg::OnLDButtonDownGrid(int row) {
    // The click before it has loaded the recording; Qt sends no click for the
    // release that ends a double click.
    if (m_bJobBusy || row < 1 || row > m_nLastRecord + 1) return;
    if (!m_engine.RMIsPlaying(m_hPlayer)) OnPause();
}

}  // namespace qlx::ui
