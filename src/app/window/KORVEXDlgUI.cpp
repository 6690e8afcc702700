/*
 * Lays out the main window for the current view mode and screen size. The Apply methods work out
 * rectangles from the mode, the metrics and the rectangles of neighbouring regions, which they
 * reach through the shared CObjLayout; the window itself is reached through LayoutHost. Create
 * binds the regions, reads the screen size and runs the first Relayout, which returns at once
 * until then. The body is sized from the video, list and grid, while the buttons, map and volume
 * slider are placed from the body, so Relayout computes the body twice and repeats what depends on
 * it.
 */
#include "app/window/KORVEXDlgUI.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/controls/SkinBitmaps.h"
#include "app/controls/VxSkinButton.h"
#include "app/window/ScreenFit.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qlx::ui {
namespace {

// The body height of the built-in skin; the buttons move down by what a body
// grows beyond it.
constexpr int kSkinBodyHeight = 752;
constexpr int kBodyHeightShort = 568;    // screens from 600 up to 767 high
constexpr int kBodyHeightExact = 736;    // screens exactly 768 high
constexpr int kShortScreenMin = 600;
constexpr int kSmallScreenWidth = 1024;
constexpr int kSmallScreenHeight = 768;
constexpr int kMapSide = 300;
constexpr int kGridWidth = 292;           // 932 - 640
constexpr int kGridListWidth = 288;
constexpr int kMapSquare = 280;           // 928 - 8 - 640
constexpr int kListBaseHeight = 640;
constexpr int kColumnBase = 120;
constexpr int kButtonRowY = 720;
constexpr int kButtonStep = 45;
constexpr int kToolStep = 24;
constexpr int kSizeButtonStep = 25;
constexpr int kToolButtons = 7;
constexpr int kVolumeX = 634;
constexpr int kVolumeWidth = 100;
constexpr int kVolumeIconGap = 20;
// The volume slider ends this far left of the tool buttons (the 1024-pixel layout's gap).
constexpr int kVolumeToolGap = 18;
// Room kept beside the "Sel All" label, and the shortest volume slider.
constexpr int kSelectAllLabelGap = 4;
constexpr int kMinVolumeWidth = 40;

// Entries are read by the same index that GetButtonID takes, so the table must keep the order of
// the button ids.
struct LayoutButton {
    int bitmap;
    unsigned tooltip;  // 0: none
};

// Bitmaps and tooltips of the layout buttons 1112 + i. The size buttons are
// named by the modes they choose (1116 large, 1118 small).
constexpr LayoutButton kLayoutButtons[CObjLayout::kButtonCount] = {
    {IDB_DELETE, IDS_DELETE},       {IDB_UNLOCK, IDS_UNLOCK},         {IDB_GSENSOR, IDS_GSENSOR_ON},
    {IDB_MAP, IDS_MAP_ON},          {IDB_SIZE_SMALL, IDS_LARGE_SIZE}, {IDB_SIZE_MEDIUM, IDS_MEDIUM_SIZE},
    {IDB_SIZE_LARGE, IDS_SMALL_SIZE}, {IDB_UNIT_KMH, 0},              {IDB_UNIT_MPH, 0},
    {IDB_REPAIR, IDS_REPAIR_VIDEO}, {IDB_DOCK, 0},                    {IDB_DOCK, 0},
    {IDB_KML, IDS_KML},             {IDB_ROTATE, 0},                  {IDB_REPEAT_OFF, IDS_REPEAT_ON},
};

// The controls of the button groups, in placing order.
constexpr int kGroup0[] = {IDC_EXIT, IDC_MINIMIZE};
constexpr int kGroup1[] = {IDC_LAYOUT_LARGE, IDC_LAYOUT_MEDIUM, IDC_LAYOUT_SMALL};
constexpr int kGroup2[] = {IDC_BACK, IDC_STOP, IDC_PLAY, IDC_NEXT};
constexpr int kGroup3[] = {IDC_OPEN, IDC_SNAPSHOT, IDC_SAVE, IDC_LAYOUT_DELETE, IDC_TOOLBOX};
constexpr int kGroup4[] = {IDC_LAYOUT_REPEAT, IDC_LAYOUT_ROTATE, IDC_LAYOUT_KML,  IDC_LAYOUT_MAP,
                           IDC_LAYOUT_GSENSOR, IDC_LAYOUT_REPAIR, IDC_LAYOUT_UNLOCK};

// The counts are written by hand. Create repeats them in m_groupCounts, and CiButton::Apply has
// its own limits in the placing loops, so a new button means changing all three.
struct Group {
    const int* ids;
    int count;
};
constexpr Group kButtonGroups[] = {{kGroup0, 2}, {kGroup1, 3}, {kGroup2, 4}, {kGroup3, 5}, {kGroup4, 7}};

// The text is put together from a translated word and a fixed angle, so it cannot come straight
// from the tooltip table in UpdateToolTips.
QString RotationTip() {
    return QStringLiteral("%1 180\u00B0").arg(LoadLangString(IDS_ROTATION));
}

QRect ScreenRectOf(const QWidget* window) {
    return window->frameGeometry();
}

// The left edge of the row of seven tool buttons at the bottom right.
int ToolRowX(int bodyWidth) {
    // Seven steps of 24 plus a margin of 16: a body 932 wide gives 932 - 168 - 16 = 748.
    // PlaceExtras uses the same edge to stop the volume slider short of the buttons.
    return bodyWidth - kToolStep * kToolButtons - 16;
}

}  // namespace

// Red is the lowest byte and blue the third, the reverse of Qt's 0xRRGGBB order: 0x00FF8000
// becomes red 0, green 128, blue 255. The top byte is ignored and the colour is opaque.
QColor ColorRef(std::uint32_t colorref) {
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

// Half of what the screen lacks to 1024 pixels: 800 wide gives 112, while 1024 and wider give 0.
int GetScreenOffsetX(int screenWidth) {
    return screenWidth <= kSmallScreenWidth ? (kSmallScreenWidth - screenWidth) / 2 : 0;
}

// A third of what the screen lacks to 768 pixels: 600 high gives 168 / 3 = 56. The file list is
// shortened by this amount.
int GetScreenOffsetY(int screenHeight) {
    return screenHeight <= kSmallScreenHeight ? (kSmallScreenHeight - screenHeight) / 3 : 0;
}

// This is the layout's test for a floating window. A docked child fails isWindow, and a frameless
// top-level window fails the flag test, so both count as not floating.
bool HasSizingFrame(const QWidget* window) {
    return window != nullptr && window->isWindow() && !(window->windowFlags() & Qt::FramelessWindowHint);
}

// --- CObjLayoutBase ------------------------------------------------------------

void CObjLayoutBase::Bind(CObjLayout* layout, QWidget* parent, QWidget* control) {
    // The control may be null, and it is not final for the map and G-sensor regions: the attach,
    // dock and docked-test methods below replace it with the window the host has at that moment.
    m_layout = layout;
    m_pParent = parent;
    m_pControl = control;
}

// On a null window the result is false and *floats is left untouched, so the caller has to
// initialise it. The null is still stored as the region's control.
bool CObjLayoutBase::AttachWindow(QWidget* window, bool* floats) {
    m_pControl = window;
    if (window == nullptr) {
        return false;
    }
    *floats = HasSizingFrame(window);
    return true;
}

// Besides answering, this records the window as the region's control, which is why GSensorDocked
// and MapDocked are not const. Visible here means a frame width other than zero; Qt's own
// visibility flag is not consulted.
bool CObjLayoutBase::IsDockedVisible(QWidget* window) {
    m_pControl = window;
    return window != nullptr && window->frameGeometry().width() != 0 && !HasSizingFrame(window);
}

void CObjLayoutBase::AttachAndPlace(QWidget* window) {
    m_pControl = window;
    if (window != nullptr) {
        CObjLayout::MoveControl(window, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height());
    }
}

bool CObjLayoutBase::Dock(QWidget* window) {
    m_pControl = window;
    if (window == nullptr || m_pParent == nullptr) {
        return false;
    }
    // Both frames are read before setParent, because afterwards the window's position is relative
    // to the parent and no longer to the screen.
    const QRect w = window->frameGeometry();
    const QRect p = m_pParent->frameGeometry();
    window->hide();
    // A child of the main window: no caption, no pop-up, no sizing frame. The
    // container is re-parented, never a browser view inside it.
    window->setParent(m_pParent, Qt::Widget);
    // Turns the screen position into one inside the parent, less 4 and 30 pixels: a window at
    // (300, 200) over a parent at (100, 100) goes to (196, 70). setParent leaves the widget
    // hidden, so it has to be shown again later; Relayout does that for the G-sensor window near
    // its end.
    window->setGeometry(w.left() - p.left() - 4, w.top() - p.top() - 30, w.width(), w.height());
    // Docking clears the floating flag. DockStep saves and restores it around the call in mode 0,
    // where the docking is temporary.
    m_bFloating = false;
    return true;
}

// --- regions -------------------------------------------------------------------

void CiView::Apply() {
    const CObjLayout& l = *m_layout;
    const int m = l.Host()->ViewSizeMode();
    const QSize size = l.VideoSize();
    int w = size.width();
    // On small screens the mode 2 video gives up the horizontal screen offset: at 800 pixels it is
    // 640 - 112 = 528 wide. The height stays that of the mode.
    if (m == 2 && l.ScreenWidth() <= kSmallScreenWidth) {
        w = 640 - (kSmallScreenWidth - l.ScreenWidth()) / 2;
    }
    // The start values serve the modes other than 0 when the list is off. With the list on, the
    // metrics give the position; mode 0 keeps y and starts at the left edge.
    int x = 1;
    int y = 36;
    if (m != 0 && m_layout->List().IsEnabled()) {
        x = l.Metrics().video.x;
        y = l.Metrics().video.y;
    } else if (m == 0) {
        x = 0;
    }
    m_rect = LRect::Of(x, y, w, size.height());
}

// Reads the video, list and grid rectangles as they stand, so the result is final only after those
// regions have been applied. The position starts from where the window is now, not from the
// previous m_rect.
void CiBody::Apply() {
    CObjLayout& l = *m_layout;
    const int m = l.Host()->ViewSizeMode();
    const QRect screenRect = ScreenRectOf(m_pParent);
    int x = screenRect.left();
    int y = screenRect.top();
    const LRect& V = l.View().Rect();
    const LRect& L = l.List().Rect();
    const LRect& G = l.Grid().Rect();
    const int s = l.Metrics().slider.h;
    const int g = l.Metrics().gsensor.h;
    const int bw = l.Metrics().body.w;
    const int bh = l.Metrics().body.h;
    const bool listShown = l.List().IsEnabled();
    int width = 0;
    int height = 0;
    if (m == 0) {
        // Entering mode 0 remembers the window position for the way back. Zero in both coordinates
        // means nothing is saved, so later passes in mode 0 do not overwrite the first position.
        if (m_saved.x == 0 && m_saved.y == 0 && (x != 0 || y != 0)) {
            m_saved = {x, y};
        }
        width = V.Width();
        height = s + L.Height() + V.Height() + 84;
    } else if (m == 1) {
        // The saved position is used once and then cleared; a second Apply in the same layout pass
        // therefore relies on the window having been moved there already.
        if (m_saved.x != 0 || m_saved.y != 0) {
            x = m_saved.x;
            y = m_saved.y;
            m_saved = {0, 0};
        }
        if (listShown) {
            width = bw + 212;
            height = L.bottom + 56;
        } else {
            // Without the list the body is as wide as the video plus the grid, if that is enabled,
            // and a docked G-sensor strip adds to the height below.
            width = V.Width() + 4 + (l.Grid().IsEnabled() ? G.Width() : 0);
            height = s + V.bottom + 48 + (l.GSensorDocked() ? g : 0);
        }
    } else {
        if (m_saved.x != 0 && m_saved.y != 0) {
            x = m_saved.x;
            y = m_saved.y;
            m_saved = {0, 0};
        }
        if (m == 2) {
            if (listShown) {
                width = bw - l.ScreenOffsetX();
                // The metrics cap the height. Create lowers that cap to 568 or 736 on short
                // screens, so a long list cannot push the body past it.
                height = std::min(L.bottom + 56, bh);
            } else {
                width = 936;
                height = s + V.bottom + 48 + (l.GSensorDocked() ? g : 0);
            }
        } else {
            width = G.Width() + V.right + 16;
            height = L.bottom + 56;
        }
    }
    const int sw = l.ScreenWidth();
    const int sh = l.ScreenHeight();
    // No layout is wider than its screen (at 800 pixels mode 2 would be 824).
    if (const int limit = l.FittedScreenWidth(); limit > 0) {
        width = std::min(width, limit);
    }
    // Relayout turns this correction off for its first pass. On screens 640 pixels wide or less,
    // or 2000 and more, the position is left alone.
    if (m_bKeepOnScreen && sw > 640 && sw < 2000) {
        // e is how far the body would reach past the right edge. With screen 1024, x 200 and width
        // 932 it is 108, so x becomes 92. If the shift would exceed x, the body starts at 1
        // instead.
        const int e = width - sw + x;
        if (e > 0) {
            x = e <= x ? x - e : 1;
        }
        // The same for the bottom edge, with 32 pixels kept free: screen 768, y 50 and height 700
        // give f = 14, so y becomes 36. A body too tall to fit starts at 0.
        const int f = height - sh + y + 32;
        if (f > 0) {
            y = f <= y ? y - f : 0;
        }
    }
    m_rect = LRect::Of(x, y, width, height);
}

void CiProgressBar::Apply() {
    const CObjLayout& l = *m_layout;
    const LRect& V = m_layout->View().Rect();
    // The bar covers the lowest 20 pixels of the video. In mode 0 its width comes from the window
    // frame as it is now, so the body must have been moved before this runs.
    const int w = l.Host()->ViewSizeMode() == 0 ? ScreenRectOf(m_pParent).width() - 2 : V.Width();
    m_rect = LRect::Of(V.left, V.bottom - 20, w, 20);
}

void CiSliderBar::Apply() {
    CObjLayout& l = *m_layout;
    const int m = l.Host()->ViewSizeMode();
    const int vw = l.VideoSize().width();
    // Zero stands for no matching picture: a video narrower than 640 keeps the channel bitmaps
    // already loaded.
    int channel = 0;
    int active = 0;
    if (vw >= 1280) {
        channel = IDB_SLIDER_1284;
        active = IDB_SLIDER_1284_ACTIVE;
    } else if (vw >= 848) {
        channel = IDB_SLIDER_857;
        active = IDB_SLIDER_857_ACTIVE;
    } else if (vw >= 640) {
        const bool narrow = l.ScreenWidth() < 801;
        channel = narrow ? IDB_SLIDER_532 : IDB_SLIDER_644;
        active = narrow ? IDB_SLIDER_532_ACTIVE : IDB_SLIDER_644_ACTIVE;
    }
    CBitmapSlider* slider = l.Host()->PositionSlider();
    // Bitmaps are loaded only when the choice differs from the one remembered in m_channelBitmap,
    // so repeated layout passes do not reload them.
    if (slider != nullptr && channel != 0 && channel != l.m_channelBitmap) {
        slider->LoadChannelBitmaps(channel, active, false);
        l.m_channelBitmap = channel;
    }
    const LRect& V = l.View().Rect();
    int y = V.bottom;
    // A docked G-sensor strip lies between video and slider. On small screens the strip sits in
    // the right-hand column instead, and in mode 0 it overlays the video, so the slider stays
    // directly below the picture.
    if (m != 0 && l.GSensor().IsEnabled() && !l.IsSmallScreen() && l.GSensorDocked()) {
        y += l.Metrics().gsensor.h;
    }
    const QWidget* view = l.Host()->VideoView();
    const int clientWidth = view != nullptr ? view->width() : V.Width();
    m_rect = LRect::Of(V.left, y, clientWidth + 4, l.Metrics().slider.h);
    // This region moves its own widget; the progress bar, list and grid are moved by Relayout
    // after their Apply.
    if (slider != nullptr) {
        m_pControl = slider;
        CObjLayout::MoveControl(slider, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height());
    }
}

void CiFileList::Apply() {
    CObjLayout& l = *m_layout;
    const int m = l.Host()->ViewSizeMode();
    const LRect& V = l.View().Rect();
    int y = V.bottom;
    // At scale 0.25 the list is 160 pixels high, and 160 - 56 = 104 on a screen 600 high.
    int height = static_cast<int>(m_fScale * kListBaseHeight) - l.ScreenOffsetY();
    if (l.GSensorDocked() && !l.IsSmallScreen() && m != 0) {
        y += l.GSensor().GetHeight();
        // The strip's height is taken off the list as the list moves down, so its bottom edge does
        // not change.
        height -= l.GSensor().GetHeight();
    }
    if (l.Metrics().listUnderSlider == 1) {
        y += l.Slider().GetHeight();
    }
    m_rect = LRect::Of(V.left, y, V.Width(), height);
    // What four columns of 120, the scroll arrow and 5 pixels leave over is shared out in
    // quarters. With a width of 640 and an arrow of 17, spare is 138 and each column gets 120 + 34
    // = 154. A negative spare narrows the columns.
    const int spare = m_rect.Width() - 4 * kColumnBase - l.Host()->HScrollArrowWidth() - 5;
    for (int& column : m_columns) {
        column = kColumnBase + spare / 4;
    }
}

void CiFileGrid::Apply() {
    CObjLayout& l = *m_layout;
    if (!l.GridFilled()) {
        // The flag is set before SetGridDate, so a nested Apply would not fill the grid again. It
        // is set even when there is no record to show.
        l.SetGridFilled(true);
        if (l.Host()->LastRecordIndex() != -1) {
            l.Host()->SetGridDate();
        }
    }
    const int m = l.Host()->ViewSizeMode();
    if (m == 0) {
        // m_rect keeps its old value here. Relayout tests IsShown after this call and then leaves
        // the grid widget where it was.
        m_bShown = false;
        return;
    }
    m_bShown = true;
    const LRect& V = l.View().Rect();
    int x = V.right;
    int y = V.top;
    int width = kGridWidth;
    int height = 0;
    const bool gsensorDocked = l.GSensorDocked();
    if (l.List().IsEnabled()) {
        width = FitColumnWidth(x, kGridListWidth - V.left, l.FittedScreenWidth());
        height = V.Height();
        // On larger screens the strip lies under the video and the grid runs down beside it. On
        // small screens the strip stands on top of the grid, which starts lower and loses the same
        // height.
        if (gsensorDocked) {
            if (!l.IsSmallScreen()) {
                height += l.GSensor().GetHeight();
            } else {
                y += l.GSensor().GetHeight();
                height -= l.GSensor().GetHeight();
            }
        }
        // Carries the grid down past the slider to the bottom of the list, which is why Relayout
        // applies the list first.
        if (l.Metrics().listUnderSlider == 1) {
            height += l.List().GetHeight() + l.Slider().GetHeight();
        }
        // A docked map that is switched on takes the top of this column. The grid loses its height
        // from above and its bottom edge stays put.
        if (l.MapDocked() && l.Host()->IsMapOn()) {
            y += l.Map().GetHeight();
            height -= l.Map().GetHeight();
        }
    } else {
        width = FitColumnWidth(x, width, l.FittedScreenWidth());
        // Uses the body rectangle from the earlier pass of Relayout, since the final body is
        // computed after the grid.
        height = l.Body().GetHeight() - 84 + (gsensorDocked ? l.GSensor().GetHeight() : 0);
    }
    m_rect = LRect::Of(x, y, width, height);
}

void CiGoogleMap::Apply() {
    CObjLayout& l = *m_layout;
    QWidget* window = l.Host()->MapWindow();
    // A floating or disabled map keeps its last rectangle. The other regions read that rectangle
    // only after checking that the map is docked.
    if (m_pParent == nullptr || window == nullptr || !m_bEnabled || m_bFloating) {
        return;
    }
    if (l.Host()->ViewSizeMode() == 0) {
        m_rect = LRect::Of(0, 36, 1280, 720);
    } else {
        const LRect& V = l.View().Rect();
        // With the list on, the map is a square of at most 280 before fitting to the screen.
        // Without it the side is what the body leaves right of the video, so the map is applied
        // again once the body is final.
        const int side = l.List().IsEnabled() ? FitColumnWidth(V.right, kMapSquare, l.FittedScreenWidth())
                                              : l.Body().GetWidth() - V.right - 2;
        m_rect = LRect::Of(V.right, V.top, side, side);
    }
    AttachAndPlace(window);
}

void CiGSensor::Apply() {
    CObjLayout& l = *m_layout;
    QWidget* window = l.Host()->GSensorWindow();
    if (m_pParent == nullptr || window == nullptr) {
        return;
    }
    const int m = l.Host()->ViewSizeMode();
    const LRect& V = l.View().Rect();
    const int g = l.Metrics().gsensor.h;
    const QRect screenRect = window->frameGeometry();
    if (m != 0) {
        // A floating strip stays where the user has it and keeps its height; only its width
        // follows the video.
        if (m_bFloating) {
            m_rect = LRect::Of(screenRect.left(), screenRect.top(), V.Width() - 3, screenRect.height());
        } else {
            m_rect = LRect::Of(V.left + 1, V.bottom, V.Width() - 3, g);
            // On small screens there is no room under the video, so the strip goes into the
            // right-hand column: below the map when that is on, otherwise at the top. The map's
            // rectangle must therefore be set first.
            if (l.IsSmallScreen()) {
                if (l.MapDocked()) {
                    const LRect& M = l.Map().Rect();
                    m_rect = LRect::Of(M.left, l.Host()->IsMapOn() ? M.bottom : V.top, M.Width(), g);
                } else {
                    const int width = l.List().IsEnabled() ? kGridListWidth - V.left : kGridWidth;
                    m_rect = LRect::Of(V.right, V.top, FitColumnWidth(V.right, width, l.FittedScreenWidth()), g);
                }
            }
        }
    } else if (m_bFloating) {
        // GetHeight is the height from the previous layout, since m_rect is only now being
        // replaced. The 1 makes up for QRect::bottom, which is the last row inside the rectangle.
        m_rect = LRect::Of(screenRect.left(), screenRect.bottom() + 1 - GetHeight() - 48,
                           ScreenRectOf(m_pParent).width(), screenRect.height());
    } else {
        l.Host()->UpdateGSensorBackground();
        m_rect = LRect::Of(0, 36, 1280, 720);
    }
    // A window with a sizing frame overrides the position and height found above and keeps the
    // width. With g = 119 and a scale of 1.5 the height is 1.5 * 100 + 45 = 195.
    if (HasSizingFrame(window)) {
        const int height = static_cast<int>(l.Host()->GSensorScale() * (g - 19) + 45);
        m_rect = LRect::Of(0, l.Body().GetTop(), m_rect.Width(), height);
    }
    m_pControl = window;
    // In mode 0 only the rectangle is computed here; DockStep and Relayout place the window
    // themselves.
    if (m_bEnabled && m != 0) {
        AttachAndPlace(window);
    }
}

void CiButton::SetRepeatState(int state) {
    // The state is kept even when there is no layout yet. Apply needs it, because its button loop
    // puts the repeat-off picture back on each pass.
    m_nRepeatState = state;
    if (m_layout == nullptr) {
        return;
    }
    if (CVxSkinButton* repeat = m_layout->Host()->SkinButton(IDC_LAYOUT_REPEAT)) {
        repeat->SetBitmaps(state == 1 ? IDB_REPEAT_ON : IDB_REPEAT_OFF);
        repeat->update();
    }
}

void CiButton::Apply() {
    CObjLayout& l = *m_layout;
    LayoutHost& host = *l.Host();
    // The top of m_rect is not a position but the shift of the bottom button rows. Relayout sets
    // it to body height - 752, so a body 568 high gives -184 and the row moves from 720 to 536.
    const int dy = m_rect.top;
    struct Bitmap {
        int id;
        int bitmap;
    };
    constexpr Bitmap kTransport[] = {{IDC_PLAY, IDB_PAUSE}, {IDC_STOP, IDB_STOP},       {IDC_OPEN, IDB_OPEN},
                                     {IDC_BACK, IDB_BACK},  {IDC_NEXT, IDB_NEXT},       {IDC_SNAPSHOT, IDB_SNAPSHOT},
                                     {IDC_SAVE, IDB_SAVE},  {IDC_TOOLBOX, IDB_TOOLBOX}};
    // Play gets the pause picture here whatever the player is doing; the UpdatePlayButton call at
    // the end puts the right one back.
    for (const Bitmap& b : kTransport) {
        if (CVxSkinButton* button = host.SkinButton(b.id)) {
            button->SetBitmaps(b.bitmap);
        }
    }
    const int sw = l.ScreenWidth();
    const int sh = l.ScreenHeight();
    for (int i = 0; i < CObjLayout::kButtonCount; ++i) {
        const int id = CObjLayout::GetButtonID(i);
        CVxSkinButton* button = host.SkinButton(id);
        if (button == nullptr) {
            continue;
        }
        if (id == IDC_LAYOUT_MPH || id == IDC_LAYOUT_KMH) {
            const LayoutPoint pair = l.Metrics().buttons[static_cast<std::size_t>(i)];
            if (pair.x + pair.y != l.m_buttonPairSum) {
                button->move(pair.x, pair.y);
                l.m_buttonPairSum = pair.x + pair.y;
            }
        }
        button->SetBitmaps(kLayoutButtons[i].bitmap);
        if (id == IDC_LAYOUT_DELETE || id == IDC_LAYOUT_UNLOCK || id == IDC_LAYOUT_REPAIR ||
            id == IDC_LAYOUT_ROTATE || id == IDC_LAYOUT_REPEAT) {
            button->show();
        }
        // Feature buttons are shown only if the metrics switch the feature on; when it is off they
        // are left as they were, not hidden.
        if (l.Metrics().mapFeature != 0 && (id == IDC_LAYOUT_MAP || id == IDC_LAYOUT_KML)) {
            button->show();
        }
        if (l.Metrics().gsensorFeature != 0 && id == IDC_LAYOUT_GSENSOR) {
            button->show();
        }
        // The height test is strict, unlike the one for m_bSmall: a screen 1366 by 768 keeps the
        // size buttons, although the layout treats it as small.
        if ((sw <= kSmallScreenWidth || sh < kSmallScreenHeight) &&
            (id == IDC_LAYOUT_LARGE || id == IDC_LAYOUT_MEDIUM || id == IDC_LAYOUT_SMALL)) {
            button->hide();
        }
    }
    if (CVxSkinButton* repeat = host.SkinButton(IDC_LAYOUT_REPEAT)) {
        repeat->SetBitmaps(m_nRepeatState == 1 ? IDB_REPEAT_ON : IDB_REPEAT_OFF);
    }
    // Sizes come first: the rectangles are reset to the picture size, or to the widget size for
    // plain controls, because the placing below keeps width and height and changes only the
    // corner. A missing control gets an empty rectangle.
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < kButtonGroups[g].count; ++k) {
            CObjLayoutBase& item = l.Item(g, k);
            int w = 0;
            int h = 0;
            if (const auto* button = qobject_cast<const CVxSkinButton*>(item.Control())) {
                button->GetImageSize(&w, &h);
            } else if (item.Control() != nullptr) {
                w = item.Control()->width();
                h = item.Control()->height();
            }
            item.SetRect(LRect::Of(0, 0, w, h));
        }
    }
    auto place = [&l](int group, int index, int x, int y) {
        CObjLayoutBase& item = l.Item(group, index);
        item.SetRect(LRect::Of(x, y, item.GetWidth(), item.GetHeight()));
    };
    const int bodyWidth = l.Body().GetWidth();
    place(0, 0, bodyWidth - 50, 1);
    // Minimise ends where the close button begins (25 pixels left of it when it
    // is no wider).
    place(0, 1, std::min(bodyWidth - 75, bodyWidth - 50 - l.Item(0, 1).GetWidth()), 1);
    for (int k = 0; k < 4; ++k) {
        place(2, k, 270 + k * kButtonStep, kButtonRowY + dy);
    }
    const LRect& V = l.View().Rect();
    // In mode 0 the size buttons stand 220 pixels further left. They run from right to left, so
    // the large button is the rightmost.
    const int sizeX = host.ViewSizeMode() == 0 ? V.right - 253 : V.right - 33;
    for (int k = 0; k < 3; ++k) {
        place(1, k, sizeX - k * kSizeButtonStep, V.top - 16);
    }
    for (int k = 0; k < 5; ++k) {
        place(3, k, 16 + k * kButtonStep, kButtonRowY + dy);
    }
    const int toolX = ToolRowX(bodyWidth);
    for (int k = 0; k < kToolButtons; ++k) {
        place(4, k, toolX + k * kToolStep, kButtonRowY + dy);
    }
    // Widgets move only after all the rectangles are known. The order of the groups does not
    // matter here.
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < kButtonGroups[g].count; ++k) {
            CObjLayoutBase& item = l.Item(g, k);
            if (item.Control() != nullptr) {
                item.Control()->move(item.GetLeft(), item.GetTop());
            }
        }
    }
    host.UpdatePlayButton();
}

// --- CObjLayout ------------------------------------------------------------------

CObjLayout::CObjLayout(LayoutHost* host) : m_host(host) {
    m_list.SetScale(0.25F);
    m_grid.SetEnabled(true);
    m_list.SetEnabled(true);
}

int CObjLayout::ScreenOffsetX() const {
    return GetScreenOffsetX(m_sw);
}

int CObjLayout::ScreenOffsetY() const {
    return GetScreenOffsetY(m_sh);
}

int CObjLayout::FittedScreenWidth() const {
    const int m = m_host != nullptr ? m_host->ViewSizeMode() : 2;
    // Zero means no limit; that is the answer for modes outside 0 to 2. Without a host, mode 2 is
    // assumed.
    return m >= 0 && m <= 2 ? m_sw : 0;
}

QSize CObjLayout::VideoSize() const {
    const int m = m_host != nullptr ? m_host->ViewSizeMode() : 2;
    // The clamp keeps the table index between 0 and 5: mode -1 gives the first size, mode 7 the
    // last.
    return kViewSizes[static_cast<std::size_t>(std::clamp(m, 0, 5))];
}

bool CObjLayout::GSensorDocked() {
    return m_gsensor.IsDockedVisible(m_host->GSensorWindow());
}

bool CObjLayout::MapDocked() {
    return m_map.IsDockedVisible(m_host->MapWindow());
}

void CObjLayout::MoveControl(QWidget* window, int x, int y, int w, int h) {
    // Null is accepted, so callers can pass optional host controls without a test of their own.
    if (window != nullptr) {
        window->setGeometry(x, y, w, h);
    }
}

void CObjLayout::Create(LayoutHost* host) {
    // Leaving here keeps m_bCreated as it was, and Relayout does nothing while that is false.
    if (host == nullptr || host->Window() == nullptr) {
        return;
    }
    m_host = host;
    QWidget* main = host->Window();
    // 1. Bind the regions.
    m_body.Bind(this, main, main);
    m_view.Bind(this, main, host->VideoView());
    m_progress.Bind(this, main, host->ProgressBar());
    m_slider.Bind(this, main, host->PositionSlider());
    m_grid.Bind(this, main, host->Grid());
    m_list.Bind(this, main, host->FileList());
    m_list.SetScale(0.25F);
    m_map.Bind(this, main, host->MapWindow());
    m_gsensor.Bind(this, main, host->GSensorWindow());
    m_volume.Bind(this, main, host->VolumeSlider());
    m_buttons.Bind(this, main, nullptr);
    // An empty rectangle gives the buttons no shift for their first Apply, before Relayout knows
    // the real body height.
    m_buttons.SetRect({});
    m_buttons.SetRepeatState(0);
    m_dockGSensor.Bind(this, main, host->Control(IDC_LAYOUT_DOCK_GSENSOR));
    m_dockMap.Bind(this, main, host->Control(IDC_LAYOUT_DOCK_MAP));
    // 2. The button groups.
    m_groupCounts = {2, 3, 4, 5, 7, 0, 0, 0, 0, 0};
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < kButtonGroups[g].count; ++k) {
            Item(g, k).Bind(this, main, host->Control(kButtonGroups[g].ids[k]));
        }
    }
    m_bCreated = true;
    // 3, 10 to 12. Progress bar, grid and list look.
    host->StyleControls(m_metrics);
    // 4. The body, and the G-sensor window without caption or sizing frame.
    m_body.SetRect(LRect::Of(m_metrics.body.x, m_metrics.body.y, m_metrics.body.w, m_metrics.body.h));
    MoveControl(main, m_metrics.body.x, m_metrics.body.y, m_metrics.body.w, m_metrics.body.h);
    if (QWidget* gsensor = host->GSensorWindow(); gsensor != nullptr && gsensor->isWindow()) {
        // Without the frame HasSizingFrame is false, so DockStep treats the window as one to dock.
        // Changing the flag hides the window; Relayout shows it again.
        gsensor->setWindowFlag(Qt::FramelessWindowHint, true);
    }
    // 5. The grid's first rectangle.
    m_grid.SetRect(LRect::Of(m_metrics.grid.x, m_metrics.grid.y, m_metrics.grid.w, m_metrics.grid.h));
    // 6. The window buttons.
    if (CVxSkinButton* minimize = host->SkinButton(IDC_MINIMIZE)) {
        minimize->move(m_metrics.minimize.x, m_metrics.minimize.y);
        minimize->SetBitmaps(IDB_MIN);
    }
    if (CVxSkinButton* exit = host->SkinButton(IDC_EXIT)) {
        exit->move(m_metrics.exit.x, m_metrics.exit.y);
        exit->SetBitmaps(IDB_EXIT);
    }
    // 7. The buttons once.
    m_buttons.Apply();
    // 8. The dock buttons: a quarter of bitmap 224.
    const QSize dock = GetBitmapSize(IDB_DOCK);
    m_dockGSensor.SetRect(LRect::Of(0, 0, dock.width() / 4, dock.height()));
    m_dockMap.SetRect(LRect::Of(0, 0, dock.width() / 4, dock.height()));
    // 9. The title.
    main->setWindowTitle(QStringLiteral("QLXViewer"));
    // 13. Tooltips.
    UpdateToolTips();
    // 14. Grid and list shown by their enabled flags.
    for (CObjLayoutBase* region : {static_cast<CObjLayoutBase*>(&m_grid), static_cast<CObjLayoutBase*>(&m_list)}) {
        if (region->Control() != nullptr) {
            region->Control()->setVisible(region->IsEnabled());
        }
        region->SetShown(region->IsEnabled());
    }
    // 15. The screen.
    const QSize screen = host->ScreenSizeForLayout();
    m_sw = screen.width();
    m_sh = screen.height();
    // Either dimension is enough, and both limits are included: a screen 1366 by 768 counts as
    // small.
    m_bSmall = m_sw <= kSmallScreenWidth || m_sh <= kSmallScreenHeight;
    host->SetScreenSize(m_sw, m_sh, m_bSmall);
    // Changes the cap for the body height before the first Relayout. A screen 720 high gets 568
    // and one of 768 gets 736; lower than 600 or higher than 768 keeps the metrics' value.
    if (m_sh >= kShortScreenMin && m_sh < kSmallScreenHeight) {
        m_metrics.body.h = kBodyHeightShort;
    } else if (m_sh == kSmallScreenHeight) {
        m_metrics.body.h = kBodyHeightExact;
    }
    // 16, 17. The G-sensor region's default and the map's first square.
    m_gsensor.SetEnabled(m_metrics.gsensorDefault != 0);
    m_map.SetRect(LRect::Of(m_metrics.map.x, m_metrics.map.y, kMapSide, kMapSide));
    // 18.
    Relayout(true);
}

// dockState remembers what was done last, so the window is hidden and re-parented only on a
// change: 0 is disabled, 1 docked in a normal mode, 2 docked for mode 0 or from a floating region
// without a frame.
void CObjLayout::DockStep(CObjLayoutBase& region, QWidget* window, int& dockState) {
    if (!region.IsEnabled()) {
        // Forgetting the state makes the region dock afresh when it is enabled again.
        dockState = 0;
        return;
    }
    bool floats = false;
    if (!region.AttachWindow(window, &floats)) {
        return;
    }
    if (m_host->ViewSizeMode() == 0) {
        if (!floats) {
            if (dockState != 2) {
                // Dock clears the floating flag, but mode 0 borrows the window only for a time.
                // Keeping the flag lets a later normal mode still see that the region was
                // floating.
                const bool floating = region.IsFloating();
                region.Dock(window);
                region.SetFloating(floating);
                dockState = 2;
            }
            region.Apply();
        }
        region.AttachAndPlace(window);
        return;
    }
    if (!region.IsFloating()) {
        // State 2 left by mode 0 also leads here, so going back to a normal mode docks the window
        // once more.
        if (dockState != 1) {
            region.Dock(window);
            dockState = 1;
        }
        // The region is marked floating but its window has no frame, so it is docked, which clears
        // the mark; the next pass then takes the branch above.
        region.Apply();
    } else if (!floats) {
        if (dockState != 2) {
            region.Dock(window);
            dockState = 2;
        }
        region.Apply();
    }
}

void CObjLayout::PlaceExtras() {
    m_map.Apply();
    m_gsensor.Apply();
    QWidget* icon = m_host->VolumeIcon();
    QWidget* volume = m_host->VolumeSlider();
    if (icon != nullptr || volume != nullptr) {
        // Read from the real window and not from m_body, so the window must already have its new
        // size.
        const int h = ScreenRectOf(m_host->Window()).height() - 26;
        const int d = static_cast<int>(std::lround(ScreenOffsetX() * 5.0 / 8.0));
        // Left of the tool buttons, which move left with a narrower body.
        const int end = std::min(kVolumeX - d + kVolumeWidth, ToolRowX(m_body.GetWidth()) - kVolumeToolGap);
        // The slider keeps its right end and grows to the left. A body 932 wide puts the tool row
        // at 748, so end is min(734, 730) = 730 and x is 630 when there is no screen offset.
        int x = end - kVolumeWidth;
        // Never over the "Sel All" label: on a narrow body the slider gets shorter.
        if (QWidget* box = m_host->Control(IDC_SELALL)) {
            // The label is measured because its length changes with the language and the window
            // font.
            const int label = QFontMetrics(m_host->Window()->font()).horizontalAdvance(LoadLangString(IDS_SEL_ALL));
            const int labelEnd = box->geometry().right() + kSelectAllLabelGap + label;
            x = std::max(x, labelEnd + kSelectAllLabelGap + kVolumeIconGap);
        }
        MoveControl(icon, x - kVolumeIconGap, h, 16, 16);
        // The width never falls below 40: with end 598 and x pushed to 580, it is 40 and not 18,
        // so the slider then runs past end.
        MoveControl(volume, x, h + 1, std::max(kMinVolumeWidth, end - x), 13);
    }
    if (QWidget* link = m_host->Control(IDC_LINK)) {
        link->hide();
    }
}

void CObjLayout::Relayout(bool dockWindows) {
    if (!m_bCreated) {
        return;
    }
    QWidget* main = m_host->Window();
    const int m = m_host->ViewSizeMode();
    // 1.
    m_view.Apply();
    bool locked = false;
    // The video widget is moved only when its width changes. Painting of the main window is held
    // back from here until the slider is placed, so the steps between do not show.
    if (m_view.GetWidth() != m_lastVideoWidth) {
        MoveControl(m_host->VideoView(), m_view.GetLeft(), m_view.GetTop(), m_view.GetWidth(), m_view.GetHeight());
        m_lastVideoWidth = m_view.GetWidth();
        main->setUpdatesEnabled(false);
        locked = true;
    }
    // 2 to 5.
    m_body.SetKeepOnScreen(false);
    m_body.Apply();
    m_body.SetKeepOnScreen(true);
    // The window has to move now: the buttons' neighbours measure the real frame, and the second
    // body pass takes its position from the window, the saved position having been used up by the
    // first.
    MoveControl(main, m_body.GetLeft(), m_body.GetTop(), m_body.GetWidth(), m_body.GetHeight());
    m_buttons.Apply();
    PlaceExtras();
    m_progress.Apply();
    MoveControl(m_host->ProgressBar(), m_progress.GetLeft(), m_progress.GetTop(), m_progress.GetWidth(),
                m_progress.GetHeight());
    // 6.
    const bool gridShown = m_grid.IsEnabled() && m != 0;
    if (m_grid.Control() != nullptr) {
        m_grid.Control()->setVisible(gridShown);
    }
    m_grid.SetShown(gridShown);
    if (m_list.Control() != nullptr) {
        m_list.Control()->setVisible(m_list.IsEnabled());
    }
    m_list.SetShown(m_list.IsEnabled());
    // 7.
    if (dockWindows) {
        // The map goes first, because on small screens the G-sensor strip is placed below the
        // map's rectangle.
        DockStep(m_map, m_host->MapWindow(), m_mapDock);
        DockStep(m_gsensor, m_host->GSensorWindow(), m_gsensorDock);
    }
    // 8.
    if (m_gsensor.IsEnabled()) {
        // Done again even after DockStep, so a call without docking still updates the strip, and
        // mode 0, where Apply does not place it, is covered too.
        m_gsensor.Apply();
        if (QWidget* window = m_host->GSensorWindow()) {
            m_gsensor.AttachAndPlace(window);
        }
    }
    // 9.
    m_list.Apply();
    // The list must be settled before the grid, which adds the list's height to its own.
    MoveControl(m_host->FileList(), m_list.GetLeft(), m_list.GetTop(), m_list.GetWidth(), m_list.GetHeight());
    m_grid.Apply();
    if (m_grid.IsShown()) {
        MoveControl(m_host->Grid(), m_grid.GetLeft(), m_grid.GetTop(), m_grid.GetWidth(), m_grid.GetHeight());
    }
    // The final body, now from the current list and grid and with the correction that keeps it on
    // the screen.
    m_body.Apply();
    MoveControl(main, m_body.GetLeft(), m_body.GetTop(), m_body.GetWidth(), m_body.GetHeight());
    // 10.
    const int offset = m_body.GetHeight() - kSkinBodyHeight;
    // The buttons were placed with the shift of the previous layout; now that the body height is
    // known they are placed again with the right one.
    m_buttons.SetRect({0, offset, 0, offset});
    m_buttons.Apply();
    m_map.Apply();
    PlaceExtras();
    // 11, 12.
    m_host->SetFileListColumnWidths(m_list.ColumnWidths());
    m_slider.Apply();
    // 13.
    if (locked) {
        main->setUpdatesEnabled(true);
    }
    // 14.
    if (QWidget* gsensor = m_host->GSensorWindow()) {
        // Needed after docking or a flag change, both of which hide the window in Qt.
        gsensor->show();
        gsensor->update();
    }
    // 15.
    if (QWidget* map = m_host->MapWindow()) {
        if (!m_host->MapServerReachable() || m_host->LastRecordIndex() < 1) {
            m_host->HideMapPlaceholder();
        }
        map->update();
    }
}

void CObjLayout::Refresh() {
    if (m_host != nullptr && m_host->Window() != nullptr) {
        // Switching updates off and on again makes Qt schedule a repaint of the whole window.
        m_host->Window()->setUpdatesEnabled(false);
        m_host->Window()->setUpdatesEnabled(true);
    }
}

void CObjLayout::UpdateToolTips() {
    if (m_host == nullptr) {
        return;
    }
    LayoutHost& host = *m_host;
    struct Tip {
        int id;
        unsigned text;
    };
    constexpr Tip kTips[] = {{IDC_PLAY, IDS_PAUSE},        {IDC_STOP, IDS_STOP},
                             {IDC_OPEN, IDS_OPEN},         {IDC_SNAPSHOT, IDS_SNAPSHOT},
                             {IDC_SAVE, IDS_SAVE},         {IDC_NEXT, IDS_FAST},
                             {IDC_BACK, IDS_SLOW},         {IDC_TOOLBOX, IDS_SETTING},
                             {IDC_LAYOUT_DELETE, IDS_DELETE}, {IDC_LAYOUT_UNLOCK, IDS_UNLOCK},
                             {IDC_LAYOUT_REPEAT, IDS_REPEAT_ON}, {IDC_LAYOUT_KML, IDS_KML},
                             {IDC_LAYOUT_REPAIR, IDS_REPAIR_VIDEO}, {IDC_LAYOUT_LARGE, IDS_LARGE_SIZE},
                             {IDC_LAYOUT_MEDIUM, IDS_MEDIUM_SIZE}, {IDC_LAYOUT_SMALL, IDS_SMALL_SIZE}};
    for (const Tip& tip : kTips) {
        host.SetToolTip(tip.id, LoadLangString(tip.text));
        if (tip.id == IDC_LAYOUT_KML) {
            host.SetToolTip(IDC_LAYOUT_ROTATE, RotationTip());
        }
    }
    // Both toggles name what a click will do, not the present state: while the map information is
    // shown, the tip offers to turn it off.
    host.SetToolTip(IDC_LAYOUT_MAP, LoadLangString(host.IsGpsInfoShown() ? IDS_MAP_OFF : IDS_MAP_ON));
    // The existence of the window stands for the G-sensor being on, so the tips have to be
    // refreshed after it is created or closed.
    host.SetToolTip(IDC_LAYOUT_GSENSOR,
                    LoadLangString(host.GSensorWindow() != nullptr ? IDS_GSENSOR_OFF : IDS_GSENSOR_ON));
}

}  // namespace qlx::ui
