/*
 * Drives CObjLayout with a host made of plain widgets and compares the outcome with fixed pixel
 * figures. A test sets the host's screen size and mode, then calls Create and, to place things,
 * Relayout. The layout fetches widgets from the host and moves them, so results can be read from
 * the layout's own areas as well as from widget geometry. The layout and the window's position
 * keep their state between relayouts, which the tests for mode changes and moved windows depend
 * on.
 */
#include "app/window/KORVEXDlgUI.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/ControlId.h"
#include "app/services/ResourceIds.h"
#include "app/controls/VxSkinButton.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qlx::ui {

// gtest finds this overload through the argument's namespace, so it stands outside the unnamed
// namespace below. Failures then print corners and not raw bytes.
void PrintTo(const LRect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// A window of plain widgets that the layout places.
class FakeHost : public LayoutHost {
public:
    explicit FakeHost(QSize screen) : m_screen(screen) {
        // The start position differs from the skin's (0, 0), so a body found at the origin proves
        // that the layout moved the window.
        m_window.setGeometry(50, 60, 100, 100);
        // The window owns every widget made here as its child, so the raw pointers need no delete.
        m_view = new QWidget(&m_window);
        m_progress = new QWidget(&m_window);
        m_grid = new QWidget(&m_window);
        m_list = new QWidget(&m_window);
        m_icon = new QWidget(&m_window);
        m_position = new CBitmapSlider(&m_window);
        m_volume = new CBitmapSlider(&m_window);
        for (const int id : {IDC_OPEN, IDC_STOP, IDC_PLAY, IDC_NEXT, IDC_BACK, IDC_SAVE, IDC_SNAPSHOT, IDC_TOOLBOX,
                             IDC_MINIMIZE, IDC_EXIT}) {
            AddButton(id);
        }
        // The layout names its own buttons by index. They start hidden, so one that is visible
        // later was shown by the layout.
        for (int i = 0; i < CObjLayout::kButtonCount; ++i) {
            AddButton(CObjLayout::GetButtonID(i))->hide();
        }
    }

    CVxSkinButton* AddButton(int id) {
        auto* b = new CVxSkinButton(&m_window);
        SetControlId(b, id);
        // Control and SkinButton both look up this map. Adding an id twice would make them return
        // the newer button, while the older one stays in the window.
        m_buttons[id] = b;
        return b;
    }

    QWidget* Window() override { return &m_window; }
    int ViewSizeMode() const override { return mode; }
    QSize ScreenSizeForLayout() const override { return m_screen; }
    // Only the small flag is kept, for the tests to read; the size stays the one given to the
    // constructor.
    void SetScreenSize(int, int, bool small) override { smallScreen = small; }
    int HScrollArrowWidth() const override { return 17; }
    QWidget* VideoView() override { return m_view; }
    QWidget* ProgressBar() override { return m_progress; }
    CBitmapSlider* PositionSlider() override { return m_position; }
    CBitmapSlider* VolumeSlider() override { return m_volume; }
    QWidget* VolumeIcon() override { return m_icon; }
    QWidget* Grid() override { return m_grid; }
    QWidget* FileList() override { return m_list; }
    QWidget* Control(int id) override {
        // Ids that were never added give null, and only buttons are found this way.
        const auto it = m_buttons.find(id);
        return it == m_buttons.end() ? nullptr : it->second;
    }
    CVxSkinButton* SkinButton(int id) override {
        const auto it = m_buttons.find(id);
        return it == m_buttons.end() ? nullptr : it->second;
    }
    QWidget* MapWindow() override { return map.get(); }
    QWidget* GSensorWindow() override { return nullptr; }
    bool IsMapOn() const override { return false; }
    bool MapServerReachable() override { return false; }
    void HideMapPlaceholder() override { ++placeholders; }
    void UpdateGSensorBackground() override {}
    double GSensorScale() const override { return 1.0; }
    // -1 stands for an empty table, so SetGridDate must not be called.
    int LastRecordIndex() const override { return -1; }
    bool IsGpsInfoShown() const override { return gpsInfo; }
    void SetGridDate() override { ++gridFills; }
    void UpdatePlayButton() override {}
    void SetToolTip(int id, const QString& text) override { tips[id] = text; }
    void SetFileListColumnWidths(const std::array<int, 4>& w) override { columns = w; }
    void StyleControls(const LayoutMetrics&) override {}

    int mode = 2;
    bool smallScreen = false;
    bool gpsInfo = false;
    int gridFills = 0;
    int placeholders = 0;
    std::array<int, 4> columns{};
    std::map<int, QString> tips;
    // Null unless a test sets it. Once the layout docks the map, the window owns it as a child
    // too, and the test must release this pointer.
    std::unique_ptr<QWidget> map;
    QWidget m_window;

private:
    QSize m_screen;
    QWidget* m_view;
    QWidget* m_progress;
    QWidget* m_grid;
    QWidget* m_list;
    QWidget* m_icon;
    CBitmapSlider* m_position;
    CBitmapSlider* m_volume;
    std::map<int, CVxSkinButton*> m_buttons;
};

// Built from x, y, width and height because QRect::right() and bottom() are one less than position
// plus size.
LRect Of(const QRect& r) {
    return LRect::Of(r.x(), r.y(), r.width(), r.height());
}


// Expected figures for one mode. buttonY is the top of the lower button row, 32 above the bottom
// of the body: 745 - 32 = 713 in mode 1.
struct ModeCase {
    int mode;
    LRect view;
    LRect list;
    LRect grid;  // of the region (mode 0 keeps the grid's last rectangle and hides it)
    LRect body;
    int buttonY;
    int columnWidth;
};

// The rectangles each view-size mode gives on a 1280 x 1024 screen; the layout
// first puts the window at the skin's body origin (0, 0).
TEST(Layout, ViewSizeModesOnALargeScreen) {
    // The parts stack up from the video. In mode 1 it ends at 38 + 480 = 518, the slider row takes
    // 11, and the list starts at 529 and ends at 689. The grid begins at the video's right edge, 8
    // + 853 = 861, and reaches down to the end of the list, 689 - 38 = 651. The body ends 56 below
    // that, at 745.
    const ModeCase cases[] = {
        {1, LRect::Of(8, 38, 853, 480), LRect::Of(8, 529, 853, 160), LRect::Of(861, 38, 280, 651),
         LRect::Of(0, 0, 1148, 745), 713, 207},
        {2, LRect::Of(8, 38, 640, 360), LRect::Of(8, 409, 640, 160), LRect::Of(648, 38, 280, 531),
         LRect::Of(0, 0, 936, 625), 593, 154},
        {3, LRect::Of(8, 38, 1280, 480), LRect::Of(8, 529, 1280, 160), LRect::Of(1288, 38, 280, 651),
         LRect::Of(1, 0, 1584, 745), 713, 314},
        {4, LRect::Of(8, 38, 853, 320), LRect::Of(8, 369, 853, 160), LRect::Of(861, 38, 280, 491),
         LRect::Of(0, 0, 1157, 585), 553, 207},
        {5, LRect::Of(8, 38, 640, 240), LRect::Of(8, 289, 640, 160), LRect::Of(648, 38, 280, 411),
         LRect::Of(0, 0, 944, 505), 473, 154},
    };
    for (const ModeCase& c : cases) {
        // A new host and layout for each mode keep saved positions from one case out of the next.
        FakeHost host(QSize(1280, 1024));
        host.mode = c.mode;
        CObjLayout layout(&host);
        layout.Create(&host);
        layout.Relayout(true);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(layout.View().Rect(), c.view);
        EXPECT_EQ(Of(host.VideoView()->geometry()), c.view);
        EXPECT_EQ(layout.List().Rect(), c.list);
        EXPECT_EQ(layout.Grid().Rect(), c.grid);
        EXPECT_EQ(layout.Body().Rect(), c.body);
        EXPECT_EQ(Of(host.m_window.geometry()), c.body);
        EXPECT_EQ(host.Control(IDC_PLAY)->y(), c.buttonY);
        EXPECT_EQ(host.Control(IDC_PLAY)->x(), 360);
        EXPECT_EQ(host.Control(IDC_OPEN)->x(), 16);
        // These buttons follow the right edge of the body and the size buttons that of the video.
        // In mode 1 the close button is at 1148 - 50 = 1098, repeat at 1148 - 184 = 964 and the
        // large-size button at 861 - 33 = 828.
        EXPECT_EQ(host.Control(IDC_EXIT)->pos(), QPoint(c.body.Width() - 50, 1));
        EXPECT_EQ(host.Control(IDC_MINIMIZE)->pos(),
                  QPoint(c.body.Width() - 50 - host.Control(IDC_MINIMIZE)->width(), 1))
            << "minimise ends where the close button begins";
        EXPECT_EQ(host.Control(IDC_LAYOUT_REPEAT)->pos(), QPoint(c.body.Width() - 184, c.buttonY));
        EXPECT_EQ(host.Control(IDC_LAYOUT_LARGE)->pos(), QPoint(c.view.right - 33, c.view.top - 16));
        EXPECT_EQ(host.Control(IDC_LAYOUT_SMALL)->pos(), QPoint(c.view.right - 83, c.view.top - 16));
        // The slider row under the video, as wide as the view plus 4.
        EXPECT_EQ(Of(host.PositionSlider()->geometry()),
                  LRect::Of(c.view.left, c.view.bottom, c.view.Width() + 4, 11));
        // The list's width less 24 is shared by four columns, rounded down: (853 - 24) / 4 = 207,
        // (640 - 24) / 4 = 154.
        EXPECT_EQ(host.columns[0], c.columnWidth);
        EXPECT_EQ(Of(host.VolumeSlider()->geometry()), LRect::Of(634, c.body.Height() - 25, 100, 13));
        // The window is never shown, so isVisible() would be false for every child; isVisibleTo()
        // asks whether the widget would show along with the window.
        EXPECT_TRUE(host.Grid()->isVisibleTo(&host.m_window));
        EXPECT_FALSE(host.smallScreen);
    }
}

TEST(Layout, ModeZeroFillsTheWidthAndHidesTheGrid) {
    FakeHost host(QSize(1280, 1024));
    host.mode = 1;
    host.map = std::make_unique<QWidget>();
    host.map->setWindowFlag(Qt::FramelessWindowHint);  // no sizing frame: it docks
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    // Enabled only after the first relayout, so the map is first placed by a later one.
    layout.Map().SetEnabled(true);
    // Entering mode 0 at (0, 0) saves no origin; from (50, 60) it does.
    host.mode = 0;
    layout.Relayout(true);
    EXPECT_EQ(layout.Body().SavedOrigin().x, 0);
    host.mode = 1;
    layout.Relayout(true);
    // The move has to come before the relayout into mode 0, since that one replaces the window's
    // position and saves the old one.
    host.m_window.move(50, 60);
    host.mode = 0;
    layout.Relayout(true);
    // The video takes the full screen width at 16:9: 1280 * 9 / 16 = 720.
    EXPECT_EQ(layout.View().Rect(), LRect::Of(0, 36, 1280, 720));
    EXPECT_FALSE(host.Grid()->isVisibleTo(&host.m_window));
    EXPECT_FALSE(layout.Grid().IsShown());
    // Kept on the screen: x 0, y 1024 - 975 - 32 = 17.
    EXPECT_EQ(layout.Body().Rect(), LRect::Of(0, 17, 1280, 975));
    EXPECT_EQ(layout.Body().SavedOrigin().x, 50);
    EXPECT_EQ(layout.Body().SavedOrigin().y, 60);
    // The map lies over the video area, docked into the window.
    EXPECT_EQ(layout.Map().Rect(), LRect::Of(0, 36, 1280, 720));
    EXPECT_EQ(host.map->parentWidget(), &host.m_window);
    EXPECT_EQ(Of(host.map->geometry()), LRect::Of(0, 36, 1280, 720));
    // The size buttons sit 253 from the right edge here and not 33, and still 16 above the video:
    // 36 - 16 = 20.
    EXPECT_EQ(host.Control(IDC_LAYOUT_LARGE)->pos(), QPoint(1280 - 253, 20));
    // Mode 1 puts the window back where it was.
    host.mode = 1;
    layout.Relayout(true);
    // The saved origin can be used as it is, because the body fits the screen there: 50 + 1148 =
    // 1198 and 60 + 745 = 805.
    EXPECT_EQ(layout.Body().Rect(), LRect::Of(50, 60, 1148, 745));
    EXPECT_TRUE(host.Grid()->isVisibleTo(&host.m_window));
    // The docked map is now a child of m_window, which deletes it. The unique_ptr has to let go,
    // or the map would be deleted twice.
    EXPECT_EQ(host.map.release()->parentWidget(), &host.m_window) << "docking is one-way";
}

struct ScreenCase {
    QSize screen;
    int offsetX;
    int offsetY;
    int bodyHeight;
    int bodyWidth;
    LRect view;
    LRect list;
    LRect grid;
    int buttonY;
    QPoint volume;
    int sliderWidth;
};

// Small screens: mode 2, the skin shifted and shortened. At 800 pixels the body
// (824 by the skin's figures) and the grid are cut to the screen, and the
// volume slider moves left of the tool buttons.
TEST(Layout, SmallScreens) {
    // At 800 x 600 the offsets come off the mode-2 figures: the video is 640 - 112 = 528 wide, the
    // list 160 - 56 = 104 high and the grid 531 - 56 = 475 high. The grid starts at 536 and is cut
    // from 280 to 256, so it ends at 792, 8 short of the screen's edge. The slider is again the
    // video's width plus 4, 532.
    const ScreenCase cases[] = {
        {QSize(1024, 768), 0, 0, 625, 936, LRect::Of(8, 38, 640, 360), LRect::Of(8, 409, 640, 160),
         LRect::Of(648, 38, 280, 531), 593, QPoint(634, 600), 644},
        {QSize(800, 600), 112, 56, 568, 800, LRect::Of(8, 38, 528, 360), LRect::Of(8, 409, 528, 104),
         LRect::Of(536, 38, 256, 475), 536, QPoint(498, 543), 532},
    };
    for (const ScreenCase& c : cases) {
        FakeHost host(c.screen);
        host.mode = 2;
        CObjLayout layout(&host);
        layout.Create(&host);
        layout.Relayout(true);
        SCOPED_TRACE(c.screen.width());
        EXPECT_TRUE(host.smallScreen);
        EXPECT_EQ(layout.ScreenOffsetX(), c.offsetX);
        EXPECT_EQ(layout.ScreenOffsetY(), c.offsetY);
        EXPECT_EQ(layout.View().Rect(), c.view);
        EXPECT_EQ(layout.List().Rect(), c.list);
        EXPECT_EQ(layout.Grid().Rect(), c.grid);
        EXPECT_EQ(layout.Body().GetHeight(), c.bodyHeight);
        EXPECT_EQ(layout.Body().GetWidth(), c.bodyWidth);
        EXPECT_LE(host.VolumeSlider()->geometry().right(), host.Control(IDC_LAYOUT_REPEAT)->x() - 18)
            << "the tool buttons leave the volume slider free";
        EXPECT_EQ(host.Control(IDC_PLAY)->y(), c.buttonY);
        EXPECT_EQ(host.VolumeSlider()->pos(), c.volume);
        EXPECT_EQ(host.PositionSlider()->width(), c.sliderWidth);
        EXPECT_EQ(host.PositionSlider()->ChannelWidth(), c.sliderWidth) << "the channel bitmap fits the view";
        // Small screens do not offer the choice of size, so all three buttons stay hidden.
        for (const int id : {IDC_LAYOUT_LARGE, IDC_LAYOUT_MEDIUM, IDC_LAYOUT_SMALL}) {
            EXPECT_FALSE(host.Control(id)->isVisibleTo(&host.m_window)) << id;
        }
    }
    // 768 high exactly: the body default becomes 736.
    FakeHost host(QSize(1024, 768));
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    // 768 - 32 = 736.
    EXPECT_EQ(layout.Metrics().body.h, 736);
    FakeHost tall(QSize(1280, 1024));
    CObjLayout tallLayout(&tall);
    tallLayout.Create(&tall);
    // Create alone settles the metrics; this layout is never run.
    EXPECT_EQ(tallLayout.Metrics().body.h, 752);
}

TEST(Layout, ColumnsShareTheSpareWidth) {
    // A 944-pixel screen makes the mode-2 video (and the list) 600 wide.
    FakeHost host(QSize(944, 900));
    host.mode = 2;
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    // The offset is (1024 - 944) / 2 = 40, and 640 - 40 = 600. The columns below rest on this
    // width, (600 - 24) / 4 = 144, so the test stops here if it is wrong.
    ASSERT_EQ(layout.List().GetWidth(), 600);
    EXPECT_EQ(host.columns, (std::array<int, 4>{144, 144, 144, 144}));
}

TEST(Layout, TwoRelayoutsAgree) {
    FakeHost host(QSize(1280, 1024));
    host.mode = 1;
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    const LRect view = layout.View().Rect();
    const LRect list = layout.List().Rect();
    const LRect grid = layout.Grid().Rect();
    const LRect body = layout.Body().Rect();
    const QPoint play = host.Control(IDC_PLAY)->pos();
    // Repeating the work must not add offsets or margins a second time, whichever argument is
    // passed.
    layout.Relayout(true);
    layout.Relayout(false);
    EXPECT_EQ(layout.View().Rect(), view);
    EXPECT_EQ(layout.List().Rect(), list);
    EXPECT_EQ(layout.Grid().Rect(), grid);
    EXPECT_EQ(layout.Body().Rect(), body);
    EXPECT_EQ(host.Control(IDC_PLAY)->pos(), play);
}

TEST(Layout, HiddenListMovesTheViewOrigin) {
    FakeHost host(QSize(1280, 1024));
    host.mode = 1;
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    EXPECT_EQ(layout.View().GetLeft(), 8);
    EXPECT_EQ(layout.View().GetTop(), 38);
    // Switching the list off also moves the video from the framed origin (8, 38) to (1, 36), so
    // the body's figures below start from there.
    layout.List().SetEnabled(false);
    layout.Relayout(true);
    EXPECT_EQ(layout.View().GetLeft(), 1);
    EXPECT_EQ(layout.View().GetTop(), 36);
    EXPECT_FALSE(host.FileList()->isVisibleTo(&host.m_window));
    // Without the list the body is the video, its slider and the grid beside it.
    EXPECT_EQ(layout.Body().GetWidth(), 853 + 4 + 292);
    // 516 is the bottom of the video, 36 + 480. The slider adds 11 and the button area 48.
    EXPECT_EQ(layout.Body().GetHeight(), 11 + 516 + 48);
}

TEST(Layout, OffScreenWindowsComeBackButNotBeyondTheEdges) {
    FakeHost host(QSize(1280, 1024));
    host.mode = 1;
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    host.m_window.move(400, 500);
    layout.Relayout(true);
    // 1148 wide at 400 overflows by 268; 745 high at 500 by 253.
    EXPECT_EQ(layout.Body().GetLeft(), 132);
    // The vertical limit keeps 32 pixels free at the bottom of the screen: 500 + 745 + 32 - 1024 =
    // 253, and 500 - 253 = 247. Sideways nothing is kept free: 400 + 1148 - 1280 = 268.
    EXPECT_EQ(layout.Body().GetTop(), 247);
    host.mode = 3;
    layout.Relayout(true);
    // Mode 3 is 1584 wide, so shifting by the overflow would give a negative left edge and push
    // the left side off the screen.
    EXPECT_EQ(layout.Body().GetLeft(), 1) << "wider than the screen: x 1";
}

TEST(Layout, TooltipsFollowTheModesTheyChoose) {
    FakeHost host(QSize(1280, 1024));
    CObjLayout layout(&host);
    layout.Create(&host);
    layout.Relayout(true);
    EXPECT_EQ(host.tips[IDC_LAYOUT_LARGE], "large size display");
    EXPECT_EQ(host.tips[IDC_LAYOUT_MEDIUM], "medium size display");
    EXPECT_EQ(host.tips[IDC_LAYOUT_SMALL], "small size display");
    EXPECT_EQ(host.tips[IDC_LAYOUT_ROTATE], QString::fromUtf8("Rotation 180°"));
    EXPECT_EQ(host.tips[IDC_LAYOUT_MAP], "Map ON");
    // The host's IsMapOn is false throughout, so the map's text follows IsGpsInfoShown.
    // UpdateToolTips refreshes the texts without another relayout.
    host.gpsInfo = true;
    layout.UpdateToolTips();
    EXPECT_EQ(host.tips[IDC_LAYOUT_MAP], "Map OFF");
    EXPECT_EQ(host.tips[IDC_LAYOUT_GSENSOR], "Acceleration graph ON");
    EXPECT_EQ(host.gridFills, 0) << "an empty table fills no grid";
}

TEST(Layout, ScreenOffsets) {
    struct Case {
        int w;
        int h;
        int ox;
        int oy;
    };
    // Across, half of what is missing to 1024: (1024 - 800) / 2 = 112. Down, a third of what is
    // missing to 768: (768 - 600) / 3 = 56. Larger screens give 0, not a negative offset, and a
    // single missing pixel rounds down to 0.
    const Case cases[] = {{800, 600, 112, 56}, {1024, 768, 0, 0}, {1025, 769, 0, 0}, {640, 480, 192, 96}, {1023, 767, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetScreenOffsetX(c.w), c.ox) << c.w;
        EXPECT_EQ(GetScreenOffsetY(c.h), c.oy) << c.h;
    }
}

}  // namespace
}  // namespace qlx::ui
