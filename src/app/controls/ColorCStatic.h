#pragma once
// The video view: paints the background around the picture (or the whole
// background bitmap when no recording's shape is known), the last picture the
// engine handed over, turns clicks into the main window's thumbnail and
// full-screen actions and shows the context menu whose commands go to it.
//
// It is the engine's present target. Hand-off: an engine thread calls Present,
// which copies the picture into the view's back picture under a lock and asks for
// a repaint; the UI thread swaps the back picture in when it paints. Only the
// newest picture is kept (a picture not yet painted is replaced by the next).

#include "platform/PresentTarget.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace qlx::ui {

class VideoViewHost;

class CColorCStatic : public QWidget, public PresentTarget {
    Q_OBJECT

public:
    static constexpr int kDisplayDefault = 0;
    static constexpr int kDisplayText = 1;
    // The menu commands of menu resource 259.
    static constexpr int ID_MENU_PAUSE = 32860;
    static constexpr int ID_MENU_STOP = 32861;
    static constexpr int ID_MENU_OPEN = 32862;
    static constexpr int ID_MENU_SNAPSHOT = 32863;
    static constexpr int ID_MENU_FAST = 32864;
    static constexpr int ID_MENU_SLOW = 32865;
    static constexpr int ID_MENU_TOOLBOX = 32866;
    static constexpr int ID_MENU_MAP = 32815;
    static constexpr int ID_MENU_GSENSOR = 32867;
    static constexpr int ID_MENU_CH1 = 32870;
    static constexpr int ID_MENU_CH2 = 32871;
    static constexpr int ID_MENU_CH1CH2 = 32872;
    static constexpr int ID_FS_PAUSE = 32819;
    static constexpr int ID_FS_FAST = 32838;
    static constexpr int ID_FS_SLOW = 32839;
    static constexpr int ID_FS_RATIO = 32822;
    static constexpr int ID_FS_CH1 = 32834;
    static constexpr int ID_FS_CH2 = 32835;
    static constexpr int ID_FS_CH1CH2 = 32836;
    // The About entry of the system menu, which X11 does not have.
    static constexpr int IDM_ABOUTBOX = 0x10;
    // The border the full-screen view keeps: its client area is the screen less 4.
    static constexpr int kFullScreenFrame = 2;

    explicit CColorCStatic(QWidget* parent = nullptr);
    ~CColorCStatic() override;

    void SetMainWindow(VideoViewHost* host) { m_host = host; }
    VideoViewHost* MainWindow() const { return m_host; }
    void LoadBackground();
    void SetMode(int mode);
    int Mode() const { return m_nMode; }
    void SetText(const QString& text);

    // Draws the background bars around the picture, or the whole bitmap.
    void DrawBackground(QPainter& painter, const QSize& client);
    void DrawBackgroundFull(QPainter& painter, const QSize& client);
    // Where DrawBackground puts its bars (two rectangles), empty when it draws the whole bitmap.
    struct Bars {
        QRect first;
        QRect second;
    };
    Bars BarRects(const QSize& client) const;

    void UpdateMenuTexts();
    // Double click: into full screen or back. Esc in full screen calls it too.
    void OnLButtonDblClk();
    bool IsFullScreenView() const { return m_bViewFullScreen; }
    // The pop-up the next right click shows (0 window mode, 1 full screen), built for tests.
    QMenu* PreparePopup();
    QMenu* Popup(int index) { return index == 0 ? &m_windowMenu : &m_fullMenu; }

    // Thumbnail page: the main window's own picture (a page of thumbnails or a
    // photo) painted at the client's origin in place of the video; a null image
    // gives the video back. Repaints only when the image changed, so the window
    // may hand it over from the view's own paint.
    void SetPageImage(const QImage& image);
    const QImage& PageImage() const { return m_pageImage; }

    // The last picture handed over, as it will be painted (tests).
    QImage LastPicture() const;
    QRect LastPictureRect() const;
    // Drops the picture: the view shows its empty look until the next one (a
    // closed source). UI thread.
    void ForgetPicture();

    // PresentTarget
    PixelSize ClientSize() const override;
    PixelSize ScreenSize() const override;
    void Present(const SurfaceView& picture, const PixelRect& dest) override;
    void Clear() override;

signals:
    void singleClickHandled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnTimer();
    void BuildMenus();
    void UpdateSizes();
    void SetItemText(int command, unsigned stringId);
    void SetItemEnabled(int command, bool enabled);
    QAction* Item(int command) const;
    QRect ScreenRect() const;

    VideoViewHost* m_host = nullptr;
    QString m_strText;
    int m_nMode = kDisplayDefault;
    QRect m_rcWindow;
    QPoint m_ptClick;
    QMenu m_windowMenu;
    QMenu m_fullMenu;
    QPointer<QMenu> m_windowChannels;
    QPointer<QMenu> m_fullChannels;
    QImage m_bmpBackground;
    bool m_bClickBusy = false;
    QTimer m_clickTimer;
    QPointer<QWidget> m_normalParent;
    // The view covers the screen (one per program: only view 1078 goes full screen).
    bool m_bViewFullScreen = false;

    // Thumbnail page
    QImage m_pageImage;
    bool m_bPainting = false;

    // The hand-off from the engine threads.
    mutable std::mutex m_frameLock;
    QImage m_backPicture;
    QRect m_backRect;
    bool m_backFresh = false;
    bool m_cleared = false;
    QImage m_picture;
    QRect m_pictureRect;
    std::atomic<bool> m_updatePosted{false};
    std::atomic<int> m_clientWidth{0};
    std::atomic<int> m_clientHeight{0};
    std::atomic<int> m_screenWidth{0};
    std::atomic<int> m_screenHeight{0};
};

}  // namespace qlx::ui
