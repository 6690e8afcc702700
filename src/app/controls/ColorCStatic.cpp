/*
 * Shows the engine's pictures, the thumbnail page or a photo, and turns clicks into calls to the
 * host. Present and Clear may come from an engine thread: they fill a back picture under
 * m_frameLock and queue an update, and paintEvent swaps it to the front. Client and screen sizes
 * are kept in device pixels in atomics, while painting works in logical pixels. A left press waits
 * on a timer, so that a double click can still turn it into a full-screen switch. The menus are
 * built once, and PreparePopup refreshes them before each showing.
 */
#include "app/controls/ColorCStatic.h"

#include "app/services/LangString.h"
#include "app/controls/SkinBitmaps.h"
#include "app/services/UiThread.h"
#include "app/window/VideoViewHost.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstring>

namespace qlx::ui {
namespace {

constexpr int kClickTimer = 1;
// Bars left and right grow by this much over the gap, above and below by this.
constexpr int kSideBarExtra = 9;
constexpr int kTopBarExtra = 3;

// Control states of the main window that the menu reads.
constexpr int kStateNothingOpen = 0;
constexpr int kStateReset = 2;
constexpr int kStateCardOpened = 3;
constexpr int kStateSourceOpened = 10;

}  // namespace

CColorCStatic::CColorCStatic(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    BuildMenus();
    UpdateMenuTexts();
}

CColorCStatic::~CColorCStatic() {
    // No engine thread may present into a view that goes.
    const std::lock_guard lock(m_frameLock);
    m_backPicture = QImage();
}

void CColorCStatic::LoadBackground() {
    m_bmpBackground = LoadBitmapResource(IDB_VIDEO_BACKGROUND);
    update();
}

void CColorCStatic::SetMode(int mode) {
    m_nMode = mode == kDisplayText ? kDisplayText : kDisplayDefault;
    update();
}

void CColorCStatic::SetText(const QString& text) {
    m_strText = text;
    update();
}

// --- menus -------------------------------------------------------------------

void CColorCStatic::BuildMenus() {
    // Each entry carries its command ID as data and starts without text; Item finds it by that ID
    // later.
    auto add = [](QMenu& menu, int command) {
        QAction* action = menu.addAction(QString());
        action->setData(command);
        return action;
    };
    for (const int command : {ID_MENU_PAUSE, ID_MENU_STOP, ID_MENU_OPEN, ID_MENU_SNAPSHOT, ID_MENU_FAST,
                              ID_MENU_SLOW, ID_MENU_TOOLBOX, ID_MENU_MAP, ID_MENU_GSENSOR}) {
        add(m_windowMenu, command);
    }
    m_windowChannels = m_windowMenu.addMenu(QStringLiteral("CH"));
    add(*m_windowChannels, ID_MENU_CH1)->setText(QStringLiteral("CH1"));
    add(*m_windowChannels, ID_MENU_CH2)->setText(QStringLiteral("CH2"));
    add(*m_windowChannels, ID_MENU_CH1CH2)->setText(QStringLiteral("CH1+CH2"));
    m_windowMenu.addSeparator();
    // X11 has no system menu: the About entry lives here.
    add(m_windowMenu, IDM_ABOUTBOX);

    for (const int command : {ID_FS_PAUSE, ID_FS_FAST, ID_FS_SLOW, ID_FS_RATIO}) {
        add(m_fullMenu, command);
    }
    m_fullChannels = m_fullMenu.addMenu(QStringLiteral("CH"));
    add(*m_fullChannels, ID_FS_CH1)->setText(QStringLiteral("CH1"));
    add(*m_fullChannels, ID_FS_CH2)->setText(QStringLiteral("CH2"));
    add(*m_fullChannels, ID_FS_CH1CH2)->setText(QStringLiteral("CH1+CH2"));

    for (QMenu* menu : {&m_windowMenu, &m_fullMenu}) {
        // One handler per menu is enough, as QMenu also reports the entries of its submenus.
        // Entries without a command ID as data are ignored.
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            if (m_host != nullptr && action->data().isValid()) {
                m_host->OnViewMenuCommand(action->data().toInt());
            }
        });
    }
}

// Searches the top level of both menus only; the channel entries in the submenus are not found
// here.
QAction* CColorCStatic::Item(int command) const {
    for (const QMenu* menu : {&m_windowMenu, &m_fullMenu}) {
        for (QAction* action : menu->actions()) {
            if (action->data().isValid() && action->data().toInt() == command) {
                return action;
            }
        }
    }
    return nullptr;
}

void CColorCStatic::SetItemText(int command, unsigned stringId) {
    if (QAction* action = Item(command)) {
        action->setText(LoadLangString(stringId));
    }
}

void CColorCStatic::SetItemEnabled(int command, bool enabled) {
    if (QAction* action = Item(command)) {
        action->setEnabled(enabled);
    }
}

// Leaves out the pause and ratio entries: their text depends on the host's state, and PreparePopup
// sets it.
void CColorCStatic::UpdateMenuTexts() {
    SetItemText(ID_MENU_STOP, 109);
    SetItemText(ID_MENU_OPEN, 106);
    SetItemText(ID_MENU_SNAPSHOT, 110);
    SetItemText(ID_MENU_FAST, 112);
    SetItemText(ID_FS_FAST, 112);
    SetItemText(ID_MENU_SLOW, 113);
    SetItemText(ID_FS_SLOW, 113);
    SetItemText(ID_MENU_TOOLBOX, 114);
    SetItemText(ID_MENU_MAP, 202);
    SetItemText(ID_MENU_GSENSOR, 203);
    SetItemText(IDM_ABOUTBOX, 411);
}

// Returns the menu for the current view, brought up to date from the host. Without a host it
// counts as nothing open, not paused and not playing. A control state with no branch here leaves
// the entries enabled or disabled as they were before.
QMenu* CColorCStatic::PreparePopup() {
    UpdateMenuTexts();
    const bool paused = m_host != nullptr && m_host->IsPaused();
    const unsigned playText = paused ? 108 : 107;
    const int state = m_host != nullptr ? m_host->ControlState() : kStateNothingOpen;
    const bool playing = m_host != nullptr && m_host->IsPlaying();
    if (!m_bViewFullScreen) {
        // The channel sub-menu goes the first time; it stays gone.
        if (m_windowChannels) {
            m_windowMenu.removeAction(m_windowChannels->menuAction());
            delete m_windowChannels.data();
        }
        SetItemText(ID_MENU_PAUSE, playText);
        if (state == kStateNothingOpen) {
            SetItemEnabled(ID_MENU_OPEN, true);
            for (const int c : {ID_MENU_PAUSE, ID_MENU_STOP, ID_MENU_SNAPSHOT, ID_MENU_FAST, ID_MENU_SLOW,
                                ID_MENU_TOOLBOX}) {
                SetItemEnabled(c, false);
            }
        } else if (state == kStateReset) {
            for (const int c : {ID_MENU_PAUSE, ID_MENU_STOP, ID_MENU_SNAPSHOT, ID_MENU_FAST, ID_MENU_SLOW}) {
                SetItemEnabled(c, false);
            }
        } else if (state == kStateCardOpened || state == kStateSourceOpened) {
            for (const int c : {ID_MENU_OPEN, ID_MENU_PAUSE, ID_MENU_SNAPSHOT, ID_MENU_TOOLBOX}) {
                SetItemEnabled(c, true);
            }
            for (const int c : {ID_MENU_STOP, ID_MENU_FAST, ID_MENU_SLOW}) {
                SetItemEnabled(c, playing);
            }
        }
        return &m_windowMenu;
    }
    if (m_fullChannels) {
        m_fullMenu.removeAction(m_fullChannels->menuAction());
        delete m_fullChannels.data();
    }
    if (state == kStateCardOpened || state == kStateSourceOpened) {
        SetItemEnabled(ID_FS_FAST, playing);
        SetItemEnabled(ID_FS_SLOW, playing);
    }
    SetItemText(ID_FS_PAUSE, playText);
    SetItemText(ID_FS_RATIO, m_host != nullptr && m_host->IsKeepAspect() ? 152 : 153);
    return &m_fullMenu;
}

// --- painting ------------------------------------------------------------------

CColorCStatic::Bars CColorCStatic::BarRects(const QSize& client) const {
    // An aspect of 0, also used when there is no host or thumbnails are shown, gives empty bars.
    const double aspect = m_host != nullptr && !m_host->IsThumbnailShown() ? m_host->GetCurrentAspect() : 0.0;
    const int W = client.width();
    const int H = client.height();
    if (aspect <= 0.0 || W <= 0 || H <= 0) {
        return {};
    }
    // A picture narrower than the client gets bars at the sides, otherwise above and below. With
    // 1000 x 500 and aspect 1.5 the picture is 750 wide, the gap 125 and each bar 134. With 800 x
    // 600 and aspect 2 the gap is 100 and each bar 103. An equal aspect still gives bars of 3,
    // which the picture then covers.
    if (aspect < static_cast<double>(W) / H) {
        const double b = (W - H * aspect) * 0.5;
        const int t = static_cast<int>(b) + kSideBarExtra;
        return {QRect(0, 0, t, H), QRect(W - t, 0, t, H)};
    }
    const double b = (H - W / aspect) * 0.5;
    const int t = static_cast<int>(b) + kTopBarExtra;
    return {QRect(0, 0, W, t), QRect(0, H - t, W, t)};
}

void CColorCStatic::DrawBackground(QPainter& painter, const QSize& client) {
    const Bars bars = BarRects(client);
    if (bars.first.isNull() || m_bmpBackground.isNull()) {
        DrawBackgroundFull(painter, client);
        return;
    }
    const int W = client.width();
    const int H = client.height();
    const int bw = m_bmpBackground.width();
    const int bh = m_bmpBackground.height();
    // Bars that aren't empty prove that there is a host: BarRects returns none without one.
    const double aspect = m_host->GetCurrentAspect();
    if (bars.first.height() == H) {
        const double b = (W - H * aspect) * 0.5;
        // Cuts the matching strip out of the background, so that the bars look like parts of one
        // stretched picture: a gap of 125 in 1000 with an 800 wide background takes 101 pixels
        // from each side.
        const int s = static_cast<int>(b * bw / W) + 1;
        painter.drawImage(bars.first, m_bmpBackground, QRect(0, 0, s, bh));
        painter.drawImage(bars.second, m_bmpBackground, QRect(bw - s, 0, s, bh));
    } else {
        const double b = (H - W / aspect) * 0.5;
        const int s = static_cast<int>(b * bh / H) + 1;
        painter.drawImage(bars.first, m_bmpBackground, QRect(0, 0, bw, s));
        painter.drawImage(bars.second, m_bmpBackground, QRect(0, bh - s, bw, s));
    }
}

void CColorCStatic::DrawBackgroundFull(QPainter& painter, const QSize& client) {
    if (m_bmpBackground.isNull()) {
        painter.fillRect(QRect(QPoint(0, 0), client), Qt::black);
        return;
    }
    painter.drawImage(QRect(QPoint(0, 0), client), m_bmpBackground);
}

void CColorCStatic::SetPageImage(const QImage& image) {
    if (image.cacheKey() == m_pageImage.cacheKey() && image.isNull() == m_pageImage.isNull()) {
        return;
    }
    m_pageImage = image;
    // Set during paintEvent, the picture is drawn by that same paint further on; an update would
    // only ask for another.
    if (!m_bPainting) {
        update();
    }
}

void CColorCStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_host == nullptr) {
        return;
    }
    // The main window hands over its own picture first (thumbnail page, photo);
    // it never paints on the view.
    if (!m_host->IsWaitBusy()) {
        m_bPainting = true;
        if (m_host->IsThumbnailShown()) {
            m_host->ShowThumbnails(false, false);
        } else {
            m_host->ShowCurrentPhoto();
        }
        m_bPainting = false;
    }
    bool blackout = false;
    {
        const std::lock_guard lock(m_frameLock);
        // Takes the newest frame by swapping. The old front picture becomes the back one, so
        // Present can reuse its memory while the size stays the same, and the drawing below needs
        // no lock.
        if (m_backFresh) {
            m_picture.swap(m_backPicture);
            m_pictureRect = m_backRect;
            m_backFresh = false;
        }
        blackout = m_cleared;
        // Reset together with taking the frame, so that a frame that comes later queues a new
        // update.
        m_updatePosted = false;
    }
    const QRect client = contentsRect();
    painter.translate(client.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), client.size()));
    if (!m_pageImage.isNull()) {
        painter.drawImage(QPoint(0, 0), m_pageImage);
    } else if (!blackout) {
        if (m_picture.isNull() || m_host->IsThumbnailShown()) {
            DrawBackground(painter, client.size());
        } else {
            // The bars first, the picture last: the bars reach into the picture.
            DrawBackground(painter, client.size());
            // m_pictureRect is in device pixels and the painter in logical ones: at a ratio of 2,
            // a rect of 1600 x 900 is drawn 800 x 450.
            const double ratio = devicePixelRatioF();
            const QRectF target(m_pictureRect.left() / ratio, m_pictureRect.top() / ratio,
                                m_pictureRect.width() / ratio, m_pictureRect.height() / ratio);
            painter.drawImage(target, m_picture);
        }
    }
    if (m_nMode == kDisplayText) {
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, fontMetrics().ascent()), m_strText);
    }
}

// --- presentation ------------------------------------------------------------------

void CColorCStatic::UpdateSizes() {
    const double ratio = devicePixelRatioF();
    // Read before the sizes change: the step from no size to a real one, as when the view is
    // shown, makes the host redraw the video below.
    const bool hadNoSize = m_clientWidth.load() <= 0 || m_clientHeight.load() <= 0;
    if (isVisible()) {
        m_clientWidth = static_cast<int>(std::lround(contentsRect().width() * ratio));
        m_clientHeight = static_cast<int>(std::lround(contentsRect().height() * ratio));
    } else {
        m_clientWidth = 0;
        m_clientHeight = 0;
    }
    const QScreen* s = screen();
    if (s != nullptr) {
        m_screenWidth = static_cast<int>(std::lround(s->geometry().width() * ratio));
        m_screenHeight = static_cast<int>(std::lround(s->geometry().height() * ratio));
    }
    if (hadNoSize && m_clientWidth.load() > 0 && m_clientHeight.load() > 0 && m_host != nullptr) {
        m_host->RedrawVideo();
    }
}

PixelSize CColorCStatic::ClientSize() const {
    return {m_clientWidth.load(), m_clientHeight.load()};
}

PixelSize CColorCStatic::ScreenSize() const {
    return {m_screenWidth.load(), m_screenHeight.load()};
}

// Copies the picture, so the caller's surface is not needed after the return; an empty one leaves
// the last frame standing. dest is in device pixels, as ClientSize reports them.
void CColorCStatic::Present(const SurfaceView& picture, const PixelRect& dest) {
    if (picture.IsEmpty()) {
        return;
    }
    {
        const std::lock_guard lock(m_frameLock);
        if (m_backPicture.width() != picture.Width() || m_backPicture.height() != picture.Height()) {
            m_backPicture = QImage(picture.Width(), picture.Height(), QImage::Format_RGB32);
        }
        const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * Surface::kBytesPerPixel;
        for (int y = 0; y < picture.Height(); ++y) {
            // Goes row by row, as the two images may pad their lines differently; a surface pixel
            // must have RGB32's four-byte layout.
            std::memcpy(m_backPicture.scanLine(y), picture.Row(y), rowBytes);
        }
        m_backRect = QRect(dest.left, dest.top, dest.Width(), dest.Height());
        m_backFresh = true;
        m_cleared = false;
    }
    // Only the first frame since the last paint queues an update, so a fast engine can't pile them
    // up. The call is queued because widgets may be touched only on the UI thread.
    if (!m_updatePosted.exchange(true)) {
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    }
}

// Blacks the view out: an empty fresh frame replaces the picture at the next paint, and m_cleared
// keeps the video area black until Present or ForgetPicture resets it.
void CColorCStatic::Clear() {
    {
        const std::lock_guard lock(m_frameLock);
        m_backPicture = QImage();
        m_backRect = QRect();
        m_backFresh = true;
        m_cleared = true;
    }
    if (!m_updatePosted.exchange(true)) {
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    }
}

// Drops both pictures and the blackout, so that the background can show again instead of black.
void CColorCStatic::ForgetPicture() {
    {
        const std::lock_guard lock(m_frameLock);
        m_picture = QImage();
        m_pictureRect = QRect();
        m_backPicture = QImage();
        m_backRect = QRect();
        m_backFresh = false;
        m_cleared = false;
    }
    update();
}

QImage CColorCStatic::LastPicture() const {
    const std::lock_guard lock(m_frameLock);
    // A fresh back picture is newer than the one on screen. copy() makes a deep copy, which stays
    // valid when the buffers are written again.
    return m_backFresh ? m_backPicture.copy() : m_picture.copy();
}

QRect CColorCStatic::LastPictureRect() const {
    const std::lock_guard lock(m_frameLock);
    return m_backFresh ? m_backRect : m_pictureRect;
}

void CColorCStatic::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateSizes();
}

void CColorCStatic::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move can bring the view to another screen with a different size or ratio.
    UpdateSizes();
    if (m_host != nullptr && !m_bViewFullScreen) {
        update();
    }
}

void CColorCStatic::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateSizes();
}

void CColorCStatic::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Sets the client size to 0, so that showing the view later counts as a new size.
    UpdateSizes();
}

// --- clicks ------------------------------------------------------------------

void CColorCStatic::mousePressEvent(QMouseEvent* event) {
    if (m_host == nullptr || m_host->IsViewsLocked()) {
        return;
    }
    // Measured from the contents, not the widget: with the full-screen frame of 2, a press at
    // (102, 52) is (100, 50).
    const QPoint point = event->position().toPoint() - contentsRect().topLeft();
    if (event->button() == Qt::LeftButton) {
        if (m_bClickBusy || m_host->IsFileJobBusy()) {
            return;
        }
        m_ptClick = point;
        // The single click waits for the double-click time.
        m_clickTimer.start(QApplication::doubleClickInterval());
        return;
    }
    if (event->button() == Qt::RightButton) {
        // A right click on an empty thumbnail area turns the page back and opens no menu.
        if (m_host->IsEmptyThumbnailArea(point)) {
            m_host->PreviousThumbnailPage();
            return;
        }
        m_ptClick = point;
        if (m_host->IsThumbnailShown()) {
            m_host->HitThumbnail(point);
        }
        QMenu* menu = PreparePopup();
        menu->popup(event->globalPosition().toPoint());
    }
}

void CColorCStatic::contextMenuEvent(QContextMenuEvent* event) {
    // The right button press opened the menu already.
    event->accept();
}

// Handles a left click once no double click followed, at the point stored by the press.
void CColorCStatic::OnTimer() {
    m_clickTimer.stop();
    // Makes left presses and double clicks that arrive while the host works do nothing.
    m_bClickBusy = true;
    if (m_host != nullptr) {
        if (m_host->IsThumbnailShown()) {
            if (m_host->HitThumbnail(m_ptClick)) {
                m_host->OpenThumbnail(m_host->CurrentThumbnailCell(), 1);
            } else {
                // Hands over how many quarter-width squares fit into the height: 800 x 600 gives
                // 600 / 200 = 3. A view under 4 pixels wide has a quarter of 0 and is skipped, as
                // it would divide by zero.
                const int quarter = contentsRect().width() / 4;
                if (quarter > 0) {
                    m_host->RedrawThumbnailPageAroundSelection(contentsRect().height() / quarter);
                }
            }
        } else {
            const bool full = m_host->IsViewFullScreen();
            if (full) {
                const QRect screenRect = ScreenRect();
                m_host->EnterFullScreen(nullptr, QRect(QPoint(0, 0), screenRect.size()));
                setGeometry(screenRect);
                raise();
            }
            m_host->ShowThumbnails(true, full);
        }
    }
    m_bClickBusy = false;
    // Sent after the flag is cleared, so that a slot connected directly finds the view ready for
    // the next click.
    emit singleClickHandled();
}

void CColorCStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_host == nullptr || m_host->IsViewsLocked()) {
        return;
    }
    OnLButtonDblClk();
}

QRect CColorCStatic::ScreenRect() const {
    const QScreen* s = screen();
    if (s == nullptr) {
        s = QGuiApplication::primaryScreen();
    }
    return s != nullptr ? s->geometry() : QRect();
}

void CColorCStatic::OnLButtonDblClk() {
    if (m_bClickBusy || m_host == nullptr || m_host->IsFileJobBusy()) {
        return;
    }
    // The pending single click is dropped.
    m_clickTimer.stop();
    if (!m_bViewFullScreen) {
        // Parent and place are saved before setParent changes them; the way back needs both. The
        // place is in screen coordinates, as those don't depend on the parent.
        m_normalParent = parentWidget();
        m_rcWindow = QRect(mapToGlobal(QPoint(0, 0)), size());
        const QRect screenRect = ScreenRect();
        m_host->EnterFullScreen(nullptr, QRect(QPoint(0, 0), screenRect.size()));
        // A frameless window over the whole screen (no window manager needed),
        // with a 2-pixel black frame: its client is the screen less 4. It stays a
        // window of the main window: a window of its own would take no input
        // while the main window runs modally.
        setParent(m_normalParent.data(), Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setContentsMargins(kFullScreenFrame, kFullScreenFrame, kFullScreenFrame, kFullScreenFrame);
        setGeometry(screenRect);
        // setParent hides the widget, so it must be shown again.
        show();
        raise();
        activateWindow();
        m_bViewFullScreen = true;
        m_host->SetViewFullScreen(true, m_rcWindow);
        m_host->OnFullScreenChanged(1);
    } else {
        QWidget* parent = m_normalParent.data();
        setParent(parent, Qt::Widget);
        setContentsMargins(0, 0, 0, 0);
        // Turns the saved screen place into the parent's coordinates: with the parent at (100,
        // 80), (110, 120) becomes (10, 40). Without a parent the screen place is used as it is.
        const QPoint origin = parent != nullptr ? parent->mapFromGlobal(m_rcWindow.topLeft()) : m_rcWindow.topLeft();
        setGeometry(QRect(origin, m_rcWindow.size()));
        show();
        m_host->LeaveFullScreen();
        m_bViewFullScreen = false;
        m_host->SetViewFullScreen(false, QRect());
        m_host->OnFullScreenChanged(0);
    }
    // The margins can change the contents without a resize event, so the sizes are worked out once
    // more.
    UpdateSizes();
    update();
}

}  // namespace qlx::ui
