// The main window's view sizes, control states, size commands, docking and
// full screen.

#include "app/window/KORVEXDlg.h"

#include "app/services/ResourceIds.h"
#include "app/controls/VxSkinButton.h"
#include "app/window/ScreenFit.h"
#include "app/window/SideWindowLinks.h"
#include "app/window/ToolBoxRunner.h"
#include "app/window/ViewSideWindows.h"
#include "platform/DebugLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>
#include <QTreeWidget>

#include <string_view>

namespace qlx::ui {
namespace {

// The states of UpdateControlState, in the columns of the table below.
constexpr int kStates[] = {0, 2, 3, 7, 10, 11, 12};
// Doubles as the "not found" column in UpdateControlState, since valid columns run from 0 to
// kStateCount - 1.
constexpr std::size_t kStateCount = std::size(kStates);

// Up to six controls share one row of letters. Only the first count entries of ids are used; the
// others are zero.
struct ControlRow {
    int ids[6];
    int count;
    // One letter per state: E enables, D disables, a blank leaves the control.
    std::string_view states;
};

constexpr int kDisplayModes = 3;

// The position of a letter matches the position of the state in kStates, so each string needs
// exactly seven characters; the lookup has no bounds check. For IDC_OPEN, "E  DED " enables in
// states 0 and 10, disables in 7 and 11, and leaves the button alone in 2, 3 and 12. A new state
// needs a letter in every row.
constexpr ControlRow kControlRows[] = {
    {{IDC_OPEN}, 1, "E  DED "},
    {{IDC_STOP}, 1, "DD EE E"},
    {{IDC_PLAY}, 1, "DDEDEDE"},
    {{IDC_SAVE}, 1, "DDEDEDE"},
    {{IDC_SNAPSHOT}, 1, "DDEDEDE"},
    {{IDC_BACK}, 1, "DDEDEDE"},
    {{IDC_NEXT}, 1, "DDEDEDE"},
    {{IDC_TOOLBOX}, 1, "   D DE"},
    {{IDC_LAYOUT_DELETE, IDC_LAYOUT_UNLOCK, IDC_LAYOUT_REPAIR, IDC_LAYOUT_KML, IDC_LAYOUT_ROTATE, IDC_LAYOUT_REPEAT},
     6,
     "DDEDEDE"},
    {{IDC_LAYOUT_GSENSOR, IDC_LAYOUT_MAP}, 2, "EDEEEDE"},
    {{IDC_FILELIST, IDC_GRID}, 2, "   D   "},
    {{IDC_SELALL}, 1, "     DE"},
};

}  // namespace

// The main window as a change of view size sees its side windows.
class DlgSideWindows final : public ViewSideWindows {
public:
    // Holds a plain reference and owns nothing, so it must not outlive the dialog;
    // OnViewSizeChange creates it on the stack for a single call.
    explicit DlgSideWindows(CKORVEXDlg& dlg) : m_dlg(dlg) {}
    GSensorWindowLink* GSensor() override { return m_dlg.GSensorLink(); }
    MapWindowLink* Map() override { return m_dlg.MapLink(); }
    void ShowGSensorWindow(int command, int flag) override { m_dlg.ShowGSensorWindow(command, flag); }
    void ShowMapWindow(int command, int value) override { m_dlg.ShowMapWindow(command, value); }
    bool MapServerReachable() override { return m_dlg.MapServerReachable(); }
    bool ShowGpsInfo() const override { return m_dlg.m_bShowGpsInfo; }
    int SavedSideWindows() const override { return m_dlg.m_nSavedSideWindows; }
    void RememberSideWindows() override {
        // The copy has to come before the reset: a current mask of 3 ends up as saved 3 and
        // current 0.
        m_dlg.m_nSavedSideWindows = m_dlg.m_nSideWindows;
        m_dlg.m_nSideWindows = 0;
    }

private:
    CKORVEXDlg& m_dlg;
};

void CKORVEXDlg::UpdateControlState(int state, int /*flag*/) {
    // Recorded even when the state is not in kStates; such a state then changes no control.
    m_nControlState = state;
    std::size_t column = kStateCount;
    for (std::size_t i = 0; i < kStateCount; ++i) {
        if (kStates[i] == state) {
            column = i;
        }
    }
    if (column == kStateCount) {
        return;
    }
    for (const ControlRow& row : kControlRows) {
        const char action = row.states[column];
        // Blanks make the result depend on the states applied before: a control keeps whatever the
        // last non-blank letter gave it.
        if (action == ' ') {
            continue;
        }
        for (int k = 0; k < row.count; ++k) {
            if (QWidget* control = Control(row.ids[k])) {
                control->setEnabled(action == 'E');
            }
        }
    }
}

void CKORVEXDlg::OnViewSizeChange(int mode) {
    KV_TRACE("CKORVEXDlg::OnViewSizeChange\n");
    if (mode == m_nViewMode) {
        return;
    }
    // Both mode fields are set before Relayout, because the layout computes its rectangles from
    // the current view-size mode.
    m_nPrevViewMode = m_nViewMode;
    m_nViewMode = mode;
    if (mode != 0) {
        m_view1->show();
    }
    m_layout.Relayout(true);
    UpdateFileFocus(0);
    RedrawKeptPicture();
    DlgSideWindows sideWindows(*this);
    ApplyViewModeToSideWindows(mode, sideWindows);
    // Mode 0 shows the view only after the layout and the side windows are done, while the other
    // modes show it before the layout.
    if (mode == 0) {
        m_view1->show();
    }
    SyncThumbnailPage();
    if (m_bThumbnail) {
        BuildThumbnailPage(1, 0);
    } else {
        OpenThumbnail(m_nThumbCell, 1);
    }
}

// The size commands (the menus' CH2, CH1 and CH1+CH2): paused around the
// change when playing.
void CKORVEXDlg::ChangeViewSize(int mode) {
    // Tested here as well as in OnViewSizeChange, so that choosing the current size does not pause
    // and restart playback.
    if (m_nViewMode == mode) {
        return;
    }
    if (m_engine.RMIsPlaying(m_hPlayer)) {
        // OnPause toggles, so the second call below resumes. The flag records that playback was
        // running; without it, a source that was already paused would start playing after the
        // resize.
        m_bResumeAfterResize = true;
        OnPause();
    }
    OnViewSizeChange(mode);
    if (m_bResumeAfterResize) {
        OnPause();
        m_bResumeAfterResize = false;
    }
}

void CKORVEXDlg::OnCh2() {
    // Modes index CObjLayout::kViewSizes: 0 is 1280 x 720, 1 is 853 x 480 and 2 is 640 x 360.
    ChangeViewSize(0);
}

void CKORVEXDlg::OnCh1() {
    ChangeViewSize(1);
}

void CKORVEXDlg::OnCh1Ch2() {
    ChangeViewSize(2);
}

// The tool box pauses playback and leaves it paused; a paused source is not
// touched (a toggle would start it).
void CKORVEXDlg::OnToolBox() {
    if (m_engine.RMIsPlaying(m_hPlayer)) {
        OnPause();
    }
    if (m_toolBoxRunner != nullptr) {
        m_toolBoxRunner->Run(*this);
    }
    if (m_bThumbnail) {
        ShowThumbnails(true, false);
    }
}

void CKORVEXDlg::SetToolBoxRunner(std::unique_ptr<ToolBoxRunner> runner) {
    // The dialog takes ownership and destroys any earlier runner. With a null runner, OnToolBox
    // still pauses but runs nothing.
    m_toolBoxRunner = std::move(runner);
}

void CKORVEXDlg::AddSideWindow(int bit) {
    m_nSideWindows |= bit;
    // Outside mode 0 the saved mask follows the current one. In mode 0 it stays as it was, so
    // changes made there do not overwrite what was remembered for the other modes.
    if (m_nViewMode != 0) {
        m_nSavedSideWindows = m_nSideWindows;
    }
}

void CKORVEXDlg::RemoveSideWindow(int bit) {
    m_nSideWindows &= ~bit;
    if (m_nViewMode != 0) {
        m_nSavedSideWindows = m_nSideWindows;
    }
}

bool CKORVEXDlg::IsGSensorRemembered() const {
    // The qualified name is needed: unqualified, it would find this member, which takes no
    // argument, instead of the free function.
    return qlx::ui::IsGSensorRemembered(m_nSavedSideWindows);
}

bool CKORVEXDlg::IsMapRemembered() const {
    return qlx::ui::IsMapRemembered(m_nSavedSideWindows);
}

void CKORVEXDlg::CycleDisplayMode() {
    // Steps 0, 1, 2 and back to 0.
    m_nDisplayMode = (m_nDisplayMode + 1) % kDisplayModes;
    m_engine.RMSetDisplayMode(m_hPlayer, m_nDisplayMode);
    update();
}

void CKORVEXDlg::KeepWindowOnScreen() {
    // The frame is included because move() also positions the frame's corner. Only the position is
    // applied, never a changed size.
    const QRect window = frameGeometry();
    const QRect kept = qlx::ui::KeepWindowOnScreen(window, QSize(m_nScreenWidth, m_nScreenHeight));
    if (kept != window) {
        move(kept.topLeft());
    }
}

void CKORVEXDlg::OnLayoutButton(int id) {
    switch (id) {
    case IDC_LAYOUT_DELETE: OnDelete(); break;
    case IDC_LAYOUT_UNLOCK: OnUnlock(); break;
    case IDC_LAYOUT_GSENSOR: OnGSensor(); break;
    case IDC_LAYOUT_MAP: OnGoogleMap(); break;
    case IDC_LAYOUT_LARGE: OnCh2(); break;
    case IDC_LAYOUT_MEDIUM: OnCh1(); break;
    case IDC_LAYOUT_SMALL: OnCh1Ch2(); break;
    case IDC_LAYOUT_MPH: OnSpeedMph(); break;
    case IDC_LAYOUT_KMH: OnSpeedKmh(); break;
    case IDC_LAYOUT_REPAIR: OnDiskCheck(); break;
    case IDC_LAYOUT_DOCK_MAP: OnDockMap(); break;
    case IDC_LAYOUT_DOCK_GSENSOR: OnDockGSensor(); break;
    case IDC_LAYOUT_KML: OnKml(); break;
    case IDC_LAYOUT_ROTATE: OnRotate(); break;
    case IDC_LAYOUT_REPEAT: OnRepeat(); break;
    default: break;  // 1127 does nothing
    }
}

void CKORVEXDlg::OnDockToggle(int id) {
    // Docking cannot be toggled in mode 0.
    if (m_nViewMode == 0) {
        return;
    }
    CObjLayoutBase* region = nullptr;
    QWidget* window = nullptr;
    if (id == IDD_MAP) {
        region = &m_layout.Map();
        window = m_pMapDlg.data();
    } else if (id == IDD_GSENSOR) {
        region = &m_layout.GSensor();
        window = m_pGSensorDlg.data();
    }
    if (region == nullptr || window == nullptr) {
        return;
    }
    bool floats = false;
    // Binds the window as the region's control before Dock makes it a child of the main window.
    region->AttachWindow(window, &floats);
    // Floating or docked, the window ends docked and placed by the layout.
    region->Dock(window);
    m_layout.Relayout(false);
}

void CKORVEXDlg::OnDockMap() {
    OnDockToggle(IDD_MAP);
}

void CKORVEXDlg::OnDockGSensor() {
    OnDockToggle(IDD_GSENSOR);
}

void CKORVEXDlg::OnRotate() {
    m_bRotate180 = !m_bRotate180;
    m_engine.RMSetRotate180(m_hEngine[0], m_bRotate180);
    m_view1->update();
    // A paused picture gets no new frame to show the rotation, so it is redrawn here.
    RedrawKeptPicture();
}

void CKORVEXDlg::OnRatio() {
    m_bKeepAspect = !m_bKeepAspect;
    m_engine.RMSetKeepAspect(m_hEngine[0], m_bKeepAspect);
    m_engine.RMRedrawVideo();
}

void CKORVEXDlg::OnUiEnable() {
    UpdateControlState(3);
    // The table leaves the grid and file list untouched in states 3 and 2, so this pair of methods
    // switches them itself.
    m_grid->setEnabled(true);
    m_fileList->setEnabled(true);
}

void CKORVEXDlg::OnUiDisable() {
    UpdateControlState(2);
    m_fileList->setEnabled(false);
    m_grid->setEnabled(false);
}

void CKORVEXDlg::EnterFullScreen(QWidget* parent, const QRect& rect) {
    m_bFullScreen = true;
    // The full-screen surface: a black window over the rectangle, under the view.
    QRect target = rect;
    if (parent == nullptr) {
        if (const QScreen* screen = m_view1->screen()) {
            // Without a parent, rect is relative to the view's screen: (0, 0) on a screen starting
            // at x = 1920 becomes (1920, 0).
            target.translate(screen->geometry().topLeft());
        }
    }
    m_fullScreenView->setEnabled(true);
    if (m_fullScreenView->isWindow() && m_fullScreenView->isVisible()) {
        // Entered already (a click on the full-screen picture): the view stays on top.
        m_fullScreenView->setGeometry(target);
        return;
    }
    // A window of the main window (or of parent): a window of its own would be
    // blocked while the main window runs modally.
    m_fullScreenView->setParent(parent != nullptr ? parent : this,
                                Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus);
    // Must follow setParent, which moves the widget to (0, 0) and hides it; hence also the show()
    // below.
    m_fullScreenView->setGeometry(target);
    m_fullScreenView->show();
    m_fullScreenView->raise();
}

void CKORVEXDlg::LeaveFullScreen() {
    m_fullScreenView->setParent(this, Qt::Widget);
    // A child's geometry is relative to its parent, while the saved rectangle is in global
    // coordinates. With the client area at (100, 50), a saved corner of (108, 88) becomes (8, 38).
    const QPoint origin = mapFromGlobal(m_rcViewNormal.topLeft());
    m_fullScreenView->setGeometry(QRect(origin, m_rcViewNormal.size()));
    m_fullScreenView->hide();
    m_fullScreenView->setEnabled(false);
    m_bFullScreen = false;
}

void CKORVEXDlg::SetViewFullScreen(bool on, const QRect& windowRect) {
    m_bViewFullScreen = on;
    // The rectangle is ignored when switching off, so the one LeaveFullScreen restores from is
    // kept.
    if (on) {
        m_rcViewNormal = windowRect;
    }
    RedrawKeptPicture();
}

void CKORVEXDlg::RedrawKeptPicture() {
    // During playback the next frame repaints the view anyway, and without an open source there is
    // no picture to redraw.
    if (m_engine.RMIsOpen(m_hPlayer) && !m_engine.RMIsPlaying(m_hPlayer)) {
        m_engine.RMRedrawVideo();
    }
}

double CKORVEXDlg::GetAspectRatio() const {
    // m_FileIndx_Cur counts from 1, so 1 means record 0 and anything lower means no current file.
    // A result of 0.0 stands for an unknown ratio, also for unlisted codes; callers must check it
    // before dividing.
    if (m_FileIndx_Cur < 1) {
        return 0.0;
    }
    switch (RecordingResolutionCode(m_FileIndx_Cur - 1)) {
    case 1:
    case 8: return 16.0 / 9.0;
    case 2: return 4.0 / 3.0;
    default: return 0.0;
    }
}

}  // namespace qlx::ui
