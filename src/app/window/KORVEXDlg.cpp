// The main window: construction, controls, the close path, painting and the
// routing of commands and engine messages.

#include "app/window/KORVEXDlg.h"

#include "app/controls/AboutDlg.h"
#include "app/controls/BitmapSlider.h"
#include "app/controls/ColorHeaderCtrl.h"
#include "app/controls/GridCellDelegate.h"
#include "app/controls/TextProgressCtrl.h"
#include "app/services/ControlId.h"
#include "app/services/KORVEXApp.h"
#include "app/controls/LabelHyperLink.h"
#include "app/services/LangString.h"
#include "app/services/NetworkState.h"
#include "app/services/PowerStatus.h"
#include "app/window/MainWindowHosts.h"
#include "app/services/ResourceIds.h"
#include "app/controls/SkinBitmaps.h"
#include "app/window/SourceProtection.h"
#include "app/window/SourceWatcher.h"
#include "app/services/UiMessageBox.h"
#include "app/services/UiThread.h"
#include "app/controls/VxSkinButton.h"
#include "app/controls/WaitDialog.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

// The static control that stands for the picture area's first view has a
// 12-pixel left and 38-pixel top margin in the video area.
constexpr int kVideoAreaLeft = 12;
constexpr int kVideoAreaTop = 38;

QString Css(const QColor& c) {
    return c.name(QColor::HexRgb);
}

}  // namespace

// The message link is built before the body runs, because CreateControls gives its handle to the
// sliders and the source watcher takes it too. The filter goes on the application rather than on
// this window, so that keys are also seen when a view in full screen has become a window of its
// own.
CKORVEXDlg::CKORVEXDlg(EngineLink& engine, QWidget* parent)
    : CVxSkinDialog(IDD_KORVEX_DIALOG, parent),
      m_engine(engine),
      m_link(this, [this](const WindowMessage& m) { return OnWindowMessage(m); }),
      m_layout(nullptr) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("QLXViewer"));
    setAcceptDrops(true);
    m_hIcon = QIcon(QPixmap::fromImage(LoadBitmapResource(IDI_MAINFRAME)));
    m_dThreshold.fill(kDefaultThreshold);
    m_bThresholdOn.fill(true);
    // The layout starts with the grid and list regions on, the map and G-sensor
    // regions off, and view-size mode 2.
    m_layout.Grid().SetEnabled(true);
    m_layout.List().SetEnabled(true);
    m_layout.Map().SetEnabled(false);
    m_layout.GSensor().SetEnabled(false);
    CreateControls();
    m_sourceWatcher = std::make_unique<SourceWatcher>(m_link.Handle());
    qApp->installEventFilter(this);
}

// The filter goes first, so no key event reaches a window that is being taken down. DoModal has
// normally run OnDestroy already; the flag keeps the engine handles from being released a second
// time, and covers a window that was built but not run. The settings are written while the members
// they come from still exist.
CKORVEXDlg::~CKORVEXDlg() {
    qApp->removeEventFilter(this);
    if (!m_bDestroyed) {
        OnDestroy();
    }
    m_link.Close();
    WriteSettingsAtExit();
    // A view or surface left in full screen is a top-level window of its own.
    if (m_view1 != nullptr && m_view1->isWindow()) {
        delete m_view1;
    }
    if (m_fullScreenView != nullptr && m_fullScreenView->isWindow()) {
        delete m_fullScreenView;
    }
}

void CKORVEXDlg::CreateControls() {
    // Makes one skin button whose click goes to OnCommand with the button's own control ID. The ID
    // is captured by value because the connection outlives this call. The button is also entered
    // in m_buttons, where SkinButton looks it up later.
    auto button = [this](int id) {
        auto* b = new CVxSkinButton(this);
        SetControlId(b, id);
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons.push_back(b);
        return b;
    };
    // In the order of the window's template (the font adjustment walks it).
    m_view1 = new CColorCStatic(this);
    SetControlId(m_view1, IDC_VIEW1);
    m_view2 = new CColorCStatic(this);
    SetControlId(m_view2, IDC_VIEW2);
    m_view2->hide();
    m_fileList = new QTreeWidget(this);
    SetControlId(m_fileList, IDC_FILELIST);
    m_fileList->setRootIsDecorated(false);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listHeader = new CColorHeaderCtrl(m_fileList);
    m_fileList->setHeader(m_listHeader);
    m_fileList->setColumnCount(4);
    m_grid = new QTableWidget(this);
    SetControlId(m_grid, IDC_GRID);
    m_grid->verticalHeader()->hide();
    m_gridDelegate = new CGridCellDelegate(m_grid);
    m_grid->setItemDelegate(m_gridDelegate);
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { OnLButtonDownGrid(row); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnLDButtonDownGrid(row); });
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list is flat, so the index of the top-level item is the file-list row that the handlers
    // expect.
    connect(m_fileList, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnClickFileList(m_fileList->indexOfTopLevelItem(item)); });
    connect(m_fileList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnDblclkFileList(m_fileList->indexOfTopLevelItem(item)); });
    m_fullScreenView = new QWidget(this);
    SetControlId(m_fullScreenView, IDC_FULLSCREEN);
    m_fullScreenView->setStyleSheet(QStringLiteral("background: black;"));
    m_fullScreenView->setAutoFillBackground(true);
    m_fullScreenView->hide();
    for (const int id : {IDC_OPEN, IDC_STOP, IDC_PLAY, IDC_NEXT, IDC_BACK, IDC_SAVE, IDC_SNAPSHOT, IDC_TOOLBOX,
                         IDC_MINIMIZE, IDC_EXIT}) {
        button(id);
    }
    m_progress = new CTextProgressCtrl(this);
    SetControlId(m_progress, IDC_PROGRESS);
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);
    m_progress->hide();
    m_positionSlider = new CBitmapSlider(this);
    SetControlId(m_positionSlider, IDC_POSITION_SLIDER);
    m_positionSlider->SetNotifyWindow(m_link.Handle());
    m_volumeSlider = new CBitmapSlider(this);
    SetControlId(m_volumeSlider, IDC_VOLUME_SLIDER);
    m_volumeSlider->SetNotifyWindow(m_link.Handle());
    m_link1136 = new CLabelHyperLink(this);
    SetControlId(m_link1136, IDC_LINK);
    // The window's label binding: no target, no link, so a click opens nothing.
    m_link1136->hide();
}

// Runs the initialisation once, then the modal loop. When the initialisation has already called
// EndDialog, the loop is skipped and the stored result is returned. After a loop the stored result
// also wins over the value of exec(). The engine is released before returning, so the caller gets
// back a window that can no longer play.
int CKORVEXDlg::DoModal() {
    if (!m_bInitialised) {
        OnInitDialog();
    }
    int result = IDCANCEL;
    if (m_endResult) {
        result = *m_endResult;
    } else {
        m_bInModalLoop = true;
        result = exec();
        m_bInModalLoop = false;
        if (m_endResult) {
            result = *m_endResult;
        }
    }
    if (!m_bDestroyed) {
        OnDestroy();
    }
    return result;
}

// Outside the loop there is nothing to end, so the result is only kept for DoModal to find. For
// example EndDialog(IDCANCEL) during the initialisation makes DoModal return 2 without showing the
// window modally.
void CKORVEXDlg::EndDialog(int result) {
    m_endResult = result;
    if (m_bInModalLoop) {
        done(result);
    }
}

void CKORVEXDlg::Step(int number) {
    emit initStep(number);
}

// --- close path ------------------------------------------------------------------

void CKORVEXDlg::CloseSource() {
    // Playback stops and the engine closes its file before the job below works on the same files
    // on disk. Other source types, such as the photo source 'P', skip this step.
    if (m_cSourceType == 'F' || m_cSourceType == 'L' || m_cSourceType == 'C') {
        m_engine.RMStop(m_hPlayer);
        m_engine.RMCloseFile(m_hPlayer);
    }
    CWaitDialog wait;
    wait.SetOwnerWindow(this);
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    wait.Run(
        [](CWaitDialog* dlg) {
            // The job captures nothing and gets the window through the dialog's parameter. It
            // reads plain members and leaves the widgets alone, as wait jobs must. Its result is 1
            // when there was nothing to do and 0 when a folder could not be protected again.
            auto* self = static_cast<CKORVEXDlg*>(dlg->GetParam());
            SourceProtection* protection = self->m_protection;
            if (protection == nullptr) {
                dlg->m_nResult = 1;
                return;
            }
            // An empty source path means the source is the list of folders in m_SourcePaths;
            // otherwise only the one file is handled.
            if (self->m_strSourcePath.isEmpty()) {
                // Every folder is protected again; a folder that cannot be walked
                // is reported and the others still get their protection back.
                int result = 1;
                for (const QString& path : self->m_SourcePaths) {
                    if (protection->StripFolderProtection(path.toStdString()) == 0) {
                        KV_TRACE("CloseSource: a folder could not be protected again\n");
                        result = 0;
                    }
                }
                dlg->m_nResult = result;
                return;
            }
            const std::filesystem::path file = self->m_strSourcePath.toStdString();
            // Only a file that surely carries the marker loses its header.
            if (protection->IsFileProtected(file) == 1) {
                dlg->m_nResult = protection->ClearFileHeader(file);
            } else {
                dlg->m_nResult = 1;
            }
        },
        this, 100, 0);
}

// Differs from OnCancel only in the result, 1 against 2. The source is closed first, while the
// engine handles still exist, because EndDialog lets DoModal go on to OnDestroy.
void CKORVEXDlg::OnExit() {
    CloseSource();
    EndDialog(IDOK);
}

void CKORVEXDlg::OnCancel() {
    CloseSource();
    EndDialog(IDCANCEL);
}

// QDialog calls this for Esc among others. Passing it to OnCancel makes such an end close the
// source too, which the base version would not do.
void CKORVEXDlg::reject() {
    OnCancel();
}

void CKORVEXDlg::accept() {
    // Enter never closes the window.
}

void CKORVEXDlg::closeEvent(QCloseEvent* event) {
    // The event is refused so that Qt does not close the window by itself; the end comes through
    // OnCancel and EndDialog. A close request before the modal loop runs, or after OnDestroy, has
    // no effect.
    event->ignore();
    if (!m_bDestroyed && m_bInModalLoop) {
        OnCancel();
    }
}

void CKORVEXDlg::OnDestroy() {
    // The function does not test this flag itself; its callers do, so it is set before any of the
    // work. The player goes before the engine handles, and the file workers are joined in between
    // because they may still be using the engine.
    m_bDestroyed = true;
    m_engine.RMDestroyPlayer(m_hPlayer);
    m_hPlayer = nullptr;
    m_engine.RMStopSourceBox(m_hEngine[0]);
    // The workers end before the engine owner goes.
    JoinFileWorkers();
    // Empty slots are skipped, and a released slot is set to null so that no stale handle stays
    // behind.
    for (EngineHandle& handle : m_hEngine) {
        if (handle != nullptr) {
            m_engine.RMDestroyCtrl(handle);
            handle = nullptr;
        }
    }
}

// --- painting ----------------------------------------------------------------------

QRect CKORVEXDlg::VideoAreaFor(int w, int h) {
    int left = kVideoAreaLeft;
    int top = kVideoAreaTop;
    int right = w + kVideoAreaLeft;
    int bottom = h + 40;
    // The area's own width and height decide whether it stands alone or covers
    // the second view and the 4-pixel gap as well.
    if (!(3 * w > 5 * (h + 2))) {
        // The limit is a 5:3 shape of the area, whose height is h + 2. A view of 800 by 450
        // compares 2400 with 2260 and stands alone, 800 wide. One of 400 by 450 compares 1200 with
        // 2260, so right goes from 412 to 816 and the area is 804 wide: two views and the gap.
        right = 2 * right + 4 - left;
    }
    // QRect counts both corner points as inside, hence the minus one; without it the area would be
    // a pixel too wide and too high.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<QRect> CKORVEXDlg::GetVideoArea() const {
    if (m_view1 == nullptr) {
        return std::nullopt;
    }
    return VideoAreaFor(m_view1->width(), m_view1->height());
}

bool CKORVEXDlg::PaintVideoBackground(QPainter& painter) {
    const auto area = GetVideoArea();
    if (!area) {
        return false;
    }
    painter.fillRect(*area, Qt::black);
    return true;
}

void CKORVEXDlg::paintEvent(QPaintEvent* event) {
    // A widget can have only one active painter at a time, so the skin is painted and finished
    // before the painter for the texts is opened. While the window is minimised or busy, only the
    // skin is drawn.
    CVxSkinDialog::paintEvent(event);
    if (isMinimized() || m_bBusy) {
        return;
    }
    QPainter painter(this);
    PaintTextItems(painter);
}

void CKORVEXDlg::PaintTextItems(QPainter& painter) {
    PaintGpsTextItems(painter);
    PaintSelectionTexts(painter);
}

void CKORVEXDlg::CenterOnWindow(QWidget* parent, QWidget* child) {
    const QRect p = parent->frameGeometry();
    const QRect c = child->frameGeometry();
    // The frame sizes are used, so title bar and borders count. With a parent at 100 that is 800
    // wide and a child 300 wide, the child's left edge lands at 100 + 400 - 150 = 350.
    child->move(p.left() + p.width() / 2 - c.width() / 2, p.top() + p.height() / 2 - c.height() / 2);
}

void CKORVEXDlg::OnSysCommand(int id) {
    // The low four bits of a Windows system command are reserved for the system, so they are
    // masked off before the comparison.
    if ((id & 0xFFF0) == CColorCStatic::IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CKORVEXDlg::OnMinimize() {
    showMinimized();
}

// --- routing ------------------------------------------------------------------------

bool CKORVEXDlg::event(QEvent* event) {
    if (event->type() == kKvEventType) {
        auto* kv = static_cast<KvEvent*>(event);
        const unsigned id = kv->Message().message;
        // Dropped while the initialisation drains the queue.
        if (m_bDropPlayNext && id == WM_KV_PLAY_NEXT) {
            // A dropped message is still answered, with 0, but it reaches no handler and
            // windowMessageHandled is not emitted for it.
            kv->Reply(0);
            return true;
        }
        // The link calls OnWindowMessage, and the signal follows once the handler is done, so a
        // listener sees the state the message left behind. Engine messages end here and do not go
        // on to the base class.
        m_link.Dispatch(event);
        emit windowMessageHandled(id);
        return true;
    }
    return CVxSkinDialog::event(event);
}

// Sees the events of the whole program, since the filter sits on the application. Returning true
// swallows the event; false lets it go its normal way. Only key presses are looked at.
bool CKORVEXDlg::PreTranslateMessage(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // Qt delivers a key to the native QWindow before the widget with the focus. The cast lets that
    // first delivery pass, so the key is judged once its widget is known.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Esc leaves full screen whichever of the program's windows has the focus,
    // but not from an open menu or a box above the window, which Esc closes.
    const QWidget* modal = QApplication::activeModalWidget();
    if (key->key() == Qt::Key_Escape && m_bFullScreen && m_view1->IsFullScreenView() &&
        QApplication::activePopupWidget() == nullptr && (modal == nullptr || modal == this)) {
        // The view being in full screen, its double-click handling leaves it.
        m_view1->OnLButtonDblClk();
        return true;
    }
    // isAncestorOf holds only within one window, so keys in separate dialogs pass untouched and
    // Enter still works there. The first view is tested on its own because in full screen it is a
    // top-level window and no longer counts as a descendant.
    if (widget != this && !isAncestorOf(widget) && widget != m_view1 && !m_view1->isAncestorOf(widget)) {
        return false;
    }
    // Swallowed here, Enter cannot press the button that has the focus or a default button.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        return true;
    }
    return false;
}

bool CKORVEXDlg::eventFilter(QObject* watched, QEvent* event) {
    if (PreTranslateMessage(watched, event)) {
        return true;
    }
    return CVxSkinDialog::eventFilter(watched, event);
}

// The single entry for buttons and view menus, so a control and its menu twins share one handler.
// The pause commands are split: the play button and the full-screen menu go to OnPause, the normal
// menu to OnMenuPause. An ID that matches neither a case nor the layout range is ignored.
void CKORVEXDlg::OnCommand(int id) {
    switch (id) {
    case IDC_MINIMIZE: OnMinimize(); break;
    case IDC_EXIT: OnExit(); break;
    case IDC_OPEN:
    case CColorCStatic::ID_MENU_OPEN: OnOpen(); break;
    case IDC_STOP:
    case CColorCStatic::ID_MENU_STOP: OnStop(); break;
    case IDC_PLAY:
    case CColorCStatic::ID_FS_PAUSE: OnPause(); break;
    case CColorCStatic::ID_MENU_PAUSE: OnMenuPause(); break;
    case IDC_SAVE: OnSave(); break;
    case IDC_SNAPSHOT:
    case CColorCStatic::ID_MENU_SNAPSHOT: SaveSnapshot(); break;
    case IDC_BACK:
    case CColorCStatic::ID_MENU_SLOW:
    case CColorCStatic::ID_FS_SLOW: OnSlowPlay(); break;
    case IDC_NEXT:
    case CColorCStatic::ID_MENU_FAST:
    case CColorCStatic::ID_FS_FAST: OnFastPlay(); break;
    case IDC_TOOLBOX:
    case CColorCStatic::ID_MENU_TOOLBOX: OnToolBox(); break;
    case CColorCStatic::ID_MENU_MAP: OnGoogleMap(); break;
    case CColorCStatic::ID_MENU_GSENSOR: OnGSensor(); break;
    case CColorCStatic::ID_FS_RATIO: OnRatio(); break;
    case CColorCStatic::ID_MENU_CH1:
    case CColorCStatic::ID_FS_CH1: OnCh1(); break;
    case CColorCStatic::ID_MENU_CH2:
    case CColorCStatic::ID_FS_CH2: OnCh2(); break;
    case CColorCStatic::ID_MENU_CH1CH2:
    case CColorCStatic::ID_FS_CH1CH2: OnCh1Ch2(); break;
    case IDC_SELALL: OnSelAll(); break;
    default:
        if (id >= IDC_LAYOUT_DELETE && id <= IDC_LAYOUT_LAST) {
            OnLayoutButton(id);
        }
        break;
    }
}

intptr_t CKORVEXDlg::OnWindowMessage(const WindowMessage& m) {
    const uintptr_t w = m.wParam;
    const intptr_t l = m.lParam;
    // Some message names differ from what their handler is called, for example WM_KV_JOB_FAILED
    // goes to OnSourceBoxDone and WM_KV_EXPORT_CLIP to OnMapRefresh, so follow the case and not
    // the name. An unknown message gives 0, the same as the enable, disable and dock messages.
    switch (m.message) {
    case WM_KV_PLAY_END: return OnPlayListEnd(w, l);
    case WM_KV_POSITION: return OnPlayPos(w, l);
    case WM_KV_LENGTH: return OnPlayLength(w, l);
    case WM_KV_PLAY_NEXT: return OnPlayNext(w, l);
    case WM_KV_PAUSE_RESUME: return OnPauseResume(w, l);
    case WM_KV_EVENT_MARK: return OnEventEntry(m);
    case WM_KV_JOB_DONE: return OnJobDone(m);
    case WM_KV_JOB_PROGRESS: return OnJobProgress(w, l);
    case WM_KV_JOB_FAILED: return OnSourceBoxDone(w, l);
    case WM_KV_REPAIR_DONE: return OnRepairDone(w, l);
    case WM_KV_UI_ENABLE: OnUiEnable(); return 0;
    case WM_KV_UI_DISABLE: OnUiDisable(); return 0;
    case WM_KV_DOCK_TOGGLE: OnDockToggle(static_cast<int>(w)); return 0;
    case WM_KV_GPS_UPDATE: return OnGpsValue(m);
    case WM_KV_GPS_CLEAR: return OnGpsClear(w, l);
    case WM_KV_GSENSOR_DATA: return OnGSensorData(m);
    case WM_KV_GSENSOR_INFO: return OnGSensorInfo(m);
    case WM_KV_FILE_START: return OnFileOpened(w, l);
    case WM_KV_GSENSOR_CLOSED: return OnGSensorClosed(w, l);
    case WM_KV_MAP_CLOSED: return OnMapClosed(w, l);
    case WM_KV_EXPORT_CLIP: return OnMapRefresh(w, l);
    case WM_KV_CARD_REMOVED: return OnSourceRemoved(w, l);
    case WM_KV_SLIDER_MOVING: return OnSliderMoving(w, l);
    case WM_KV_SLIDER_MOVED: return OnSliderMoved(w, l);
    case WM_KV_SNAPSHOT_DONE: return OnSnapshotDone(m);
    default: return 0;
    }
}

// --- LayoutHost ------------------------------------------------------------------------

QSize CKORVEXDlg::ScreenSizeForLayout() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the layout still gets a usable size, 1280 by 1024.
    return screen != nullptr ? screen->geometry().size() : QSize(1280, 1024);
}

void CKORVEXDlg::SetScreenSize(int width, int height, bool small) {
    m_nScreenWidth = width;
    m_nScreenHeight = height;
    m_bSmallScreen = small;
}

int CKORVEXDlg::HScrollArrowWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_fileList);
}

QWidget* CKORVEXDlg::VideoView() {
    return m_view1;
}

QWidget* CKORVEXDlg::ProgressBar() {
    return m_progress;
}

QWidget* CKORVEXDlg::VolumeIcon() {
    // Null until the icon has been made, which CreateControls does not do.
    return m_volumeIcon;
}

QWidget* CKORVEXDlg::Grid() {
    return m_grid;
}

QWidget* CKORVEXDlg::FileList() {
    return m_fileList;
}

QWidget* CKORVEXDlg::Control(int id) {
    // Skin buttons are looked up first, since that search also covers the layout buttons; any
    // other ID goes to the general search by control ID.
    if (CVxSkinButton* b = SkinButton(id)) {
        return b;
    }
    return FindControl(this, id);
}

CVxSkinButton* CKORVEXDlg::SkinButton(int id) {
    for (CVxSkinButton* b : m_buttons) {
        if (ControlId(b) == id) {
            return b;
        }
    }
    if (id >= IDC_LAYOUT_DELETE && id < IDC_LAYOUT_DELETE + CObjLayout::kButtonCount) {
        // The range check keeps the index inside the array. A slot is null until its layout button
        // exists, so callers must test the result.
        return m_layoutButtons[static_cast<std::size_t>(id - IDC_LAYOUT_DELETE)];
    }
    return nullptr;
}

void CKORVEXDlg::SetToolTip(int id, const QString& text) {
    if (QWidget* control = Control(id)) {
        control->setToolTip(text);
    }
}

void CKORVEXDlg::SetFileListColumnWidths(const std::array<int, 4>& widths) {
    // The four widths match the column count set in CreateControls.
    for (int c = 0; c < 4; ++c) {
        m_fileList->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    }
}

void CKORVEXDlg::StyleControls(const LayoutMetrics& metrics) {
    const auto& c = metrics.colours;
    // Progress bar: the bar c8, the text over the background c10 and over the bar c11.
    m_progress->SetRange(0, 100);
    // Styling also empties and hides the bar, so calling this while progress is shown would make
    // it disappear.
    m_progress->SetPos(0);
    m_progress->hide();
    m_progress->SetBarColour(ColorRef(c[8]));
    m_progress->SetTextOnBackColour(ColorRef(c[10]));
    m_progress->SetTextOnBarColour(ColorRef(c[11]));
    // File list: c2 text on white, the header white on grey.
    m_crListText = ColorRef(c[2]);
    m_fileList->setStyleSheet(
        QStringLiteral("QTreeWidget { background: #FFFFFF; color: %1; border: 0; }").arg(Css(m_crListText)));
    StyleListControls();
}

void CKORVEXDlg::UpdatePlayButton() {
    CVxSkinButton* play = SkinButton(IDC_PLAY);
    if (play == nullptr) {
        return;
    }
    // The button shows what the next click does, not the current state: the play picture while
    // paused, the pause picture otherwise.
    if (m_bPaused) {
        play->SetBitmaps(IDB_PLAY);
        play->setToolTip(LoadLangString(IDS_PLAY));
    } else {
        play->SetBitmaps(IDB_PAUSE);
        play->setToolTip(LoadLangString(IDS_PAUSE));
    }
}

// --- VideoViewHost ------------------------------------------------------------------------

bool CKORVEXDlg::IsSourceWatched() const {
    // The watcher is made at the end of the constructor and is not tested here, so this must not
    // be called earlier.
    return m_sourceWatcher->IsWatching();
}

bool CKORVEXDlg::IsPlaying() const {
    return m_engine.RMIsPlaying(m_hPlayer);
}

void CKORVEXDlg::OnViewMenuCommand(int command) {
    // The about box has no case in OnCommand and would be dropped there, so it takes the
    // system-command road.
    if (command == CColorCStatic::IDM_ABOUTBOX) {
        OnSysCommand(command);
        return;
    }
    OnCommand(command);
}

}  // namespace qlx::ui
