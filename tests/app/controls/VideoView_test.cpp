/*
 * Drives real video view widgets through painting, resizing, clicks and the pop-up menu, with a
 * fake in place of the main window. A test sets the fake's fields to choose what the view is told,
 * acts on the view, then reads back pixels, geometry or the fake's counters. Pictures go in
 * through Present and are checked by grabbing the widget after the event loop has turned.
 * SetMainWindow comes before anything else is asked of a view, since its state comes from the
 * host.
 */
#include "app/controls/ColorCStatic.h"
#include "app/window/VideoViewHost.h"

#include "UiTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

// Answers the view from plain fields and counts or records its calls without touching the view
// itself. What a test sees change on the widget, such as its geometry, is therefore the view's own
// work.
class FakeViewHost : public VideoViewHost {
public:
    QWidget* HostWindow() override { return &window; }
    bool IsWaitBusy() const override { return false; }
    bool IsFileJobBusy() const override { return fileJob; }
    bool IsViewsLocked() const override { return false; }
    bool IsThumbnailShown() const override { return thumbnails; }
    double GetCurrentAspect() const override { return aspect; }
    bool IsPaused() const override { return paused; }
    bool IsKeepAspect() const override { return true; }
    int ControlState() const override { return state; }
    bool IsPlaying() const override { return playing; }
    bool IsViewFullScreen() const override { return viewFullScreen; }
    // IsViewFullScreen answers from this flag afterwards. If it were not kept, the second double
    // click would be handled with the host still reporting a view in its window.
    void SetViewFullScreen(bool on, const QRect& r) override {
        viewFullScreen = on;
        normal = r;
    }
    void EnterFullScreen(QWidget*, const QRect&) override { ++entered; }
    void LeaveFullScreen() override { ++left; }
    void OnFullScreenChanged(int) override {}
    // A call without force is not counted, so the count of 1 in the click test also proves that
    // the page was forced.
    void ShowThumbnails(bool force, bool) override { thumbnailCalls += force ? 1 : 0; }
    void ShowCurrentPhoto() override {}
    bool HitThumbnail(const QPoint&) override { return false; }
    int CurrentThumbnailCell() const override { return 0; }
    void OpenThumbnail(int, int) override {}
    void RedrawThumbnailPageAroundSelection(int) override {}
    bool IsEmptyThumbnailArea(const QPoint&) override { return false; }
    void PreviousThumbnailPage() override {}
    void OnViewMenuCommand(int command) override { commands.push_back(command); }
    void RedrawVideo() override { ++redraws; }
    int redraws = 0;

    QWidget window;
    double aspect = 0.0;
    bool thumbnails = false;
    bool paused = false;
    bool playing = false;
    bool fileJob = false;
    bool viewFullScreen = false;
    int state = 0;
    int entered = 0;
    int left = 0;
    int thumbnailCalls = 0;
    QRect normal;
    std::vector<int> commands;
};

// Each bar takes half the space the fitted picture leaves, cut to a whole number, plus 9 pixels at
// the sides or 3 above and below. For 4:3 in 853 x 480 the picture is 640 wide, so 106.5 becomes
// 106 and 106 + 9 gives 115.
TEST(VideoView, BarsBesideOrAboveThePicture) {
    struct Case {
        double aspect;
        QSize client;
        QRect first;
        QRect second;
    };
    const Case cases[] = {
        // (1280 - 480 x 16/9) / 2 = 213.33: bars 213 + 9 = 222 wide.
        {16.0 / 9.0, QSize(1280, 480), QRect(0, 0, 222, 480), QRect(1280 - 222, 0, 222, 480)},
        // (853 - 640) / 2 = 106.5: 115 wide.
        {4.0 / 3.0, QSize(853, 480), QRect(0, 0, 115, 480), QRect(853 - 115, 0, 115, 480)},
        // A 4:3 picture in a tall view: bars above and below, (480 - 360) / 2 + 3.
        {4.0 / 3.0, QSize(480, 480), QRect(0, 0, 480, 63), QRect(0, 480 - 63, 480, 63)},
    };
    for (const Case& c : cases) {
        FakeViewHost host;
        CColorCStatic view;
        view.SetMainWindow(&host);
        host.aspect = c.aspect;
        const auto bars = view.BarRects(c.client);
        EXPECT_EQ(bars.first, c.first) << c.client.width();
        EXPECT_EQ(bars.second, c.second) << c.client.width();
    }
    // No recording, or the thumbnail page: the whole bitmap, no bars.
    FakeViewHost host;
    CColorCStatic view;
    view.SetMainWindow(&host);
    EXPECT_TRUE(view.BarRects(QSize(853, 480)).first.isNull());
    host.aspect = 16.0 / 9.0;
    host.thumbnails = true;
    EXPECT_TRUE(view.BarRects(QSize(853, 480)).first.isNull());
}

TEST(VideoView, PaintsTheBarsThenTheLastPictureHandedOver) {
    FakeViewHost host;
    CColorCStatic view(&host.window);
    view.SetMainWindow(&host);
    view.LoadBackground();
    view.setGeometry(0, 0, 853, 480);
    host.window.show();
    host.aspect = 16.0 / 9.0;
    // A picture from an engine thread, as the outputs hand it over.
    Surface picture(640, 360);
    picture.Fill(0x20C040);
    // The test joins before it turns the event loop, so Present must return without waiting for
    // the UI thread, or both threads would hang. The picture is taken over later, while WaitUntil
    // runs.
    std::thread engine([&] { view.Present(picture.View(), PixelRect{0, 0, 853, 480}); });
    engine.join();
    ASSERT_TRUE(WaitUntil([&] { return !view.LastPicture().isNull(); }, 2s));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(426, 240), QColor(0x20, 0xC0, 0x40)) << "the picture, last";
    EXPECT_EQ(view.ClientSize(), (PixelSize{853, 480}));
    EXPECT_EQ(view.ScreenSize(), (PixelSize{1280, 1024}));
    // A clear blacks the whole view out until the next picture.
    view.Clear();
    QCoreApplication::processEvents();
    const QImage black = view.grab().toImage();
    EXPECT_EQ(black.pixelColor(426, 240), QColor(Qt::black));
    EXPECT_EQ(black.pixelColor(5, 5), QColor(Qt::black));
}

// The view's window is still hidden at first, so its 640 x 360 geometry does not count and
// ClientSize gives 0 x 0. The first show brings a usable size and one redraw request; the later
// resize must not add a second.
TEST(VideoView, ShowingTheViewAsksForTheKeptPictureOnce) {
    FakeViewHost host;
    CColorCStatic view(&host.window);
    view.SetMainWindow(&host);
    view.setGeometry(0, 0, 640, 360);
    EXPECT_EQ(view.ClientSize(), (PixelSize{0, 0})) << "no size before the window shows";
    EXPECT_EQ(host.redraws, 0);
    host.window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.redraws, 1) << "a picture handed over before could not be placed";
    view.setGeometry(0, 0, 800, 450);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.redraws, 1) << "a resize of a shown view asks nothing";
}

// A view of 320 x 240, shown.
struct ShownView {
    ShownView() {
        view.SetMainWindow(&host);
        view.setGeometry(0, 0, 320, 240);
        host.window.show();
    }
    // The order of these members matters: the view is destroyed first and leaves the window's list
    // of children. If the host went first, its window would delete the view as a child, although
    // it was never made with new.
    FakeViewHost host;
    CColorCStatic view{&host.window};
};

TEST(VideoView, NewestPictureWinsWhenPaintingLags) {
    ShownView shown;
    CColorCStatic& view = shown.view;
    Surface first(8, 8);
    // The subtraction borrows through the lower bytes and gives 0xFEFFFF, so a leftover of this
    // picture would show red 0xFE where the second one has 0.
    first.Fill(0xFF0000 - 1);
    Surface second(8, 8);
    second.Fill(0x0000FE);
    view.Present(first.View(), {0, 0, 320, 240});
    view.Present(second.View(), {0, 0, 320, 240});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.grab().toImage().pixelColor(160, 120), QColor(0, 0, 0xFE));
}

TEST(VideoView, APartOfAWiderSurfaceShowsItsOwnPixels) {
    ShownView shown;
    CColorCStatic& view = shown.view;
    Surface surface(16, 8);
    surface.FillRect({0, 0, 8, 8}, 0xFE0000);
    surface.FillRect({8, 0, 16, 8}, 0x00FE00);
    // The part is 8 pixels wide but its rows lie 16 apart in the surface, so a copy stepping by
    // the part's own width would pick up red. Stretched to 320, one source pixel covers 40: x = 2
    // falls in column 8 and x = 317 in column 8 + 7 = 15, the two ends of the green half.
    view.Present(surface.View({8, 0, 16, 8}), {0, 0, 320, 240});
    QCoreApplication::processEvents();
    const QImage picture = view.grab().toImage();
    for (const QPoint at : {QPoint(2, 2), QPoint(160, 120), QPoint(317, 237)}) {
        EXPECT_EQ(picture.pixelColor(at), QColor(0, 0xFE, 0)) << at.x() << "," << at.y();
    }
}

TEST(VideoView, ASingleClickWaitsAndADoubleClickCancelsIt) {
    FakeViewHost host;
    CColorCStatic view(&host.window);
    view.SetMainWindow(&host);
    view.setGeometry(10, 20, 320, 240);
    host.window.resize(400, 300);
    host.window.show();
    int singles = 0;
    QObject::connect(&view, &CColorCStatic::singleClickHandled, [&] { ++singles; });
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(singles, 0) << "not before the double-click time";
    ASSERT_TRUE(WaitUntil([&] { return singles == 1; }, std::chrono::milliseconds(QApplication::doubleClickInterval() + 2000)));
    EXPECT_EQ(host.thumbnailCalls, 1) << "a single click shows the thumbnail page";

    // A double click drops the pending single click and goes full screen.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // Longer than the double-click time, so a single click still pending would have fired by now
    // and raised the count to 2.
    testing::Pump(std::chrono::milliseconds(QApplication::doubleClickInterval() + 200));
    EXPECT_EQ(singles, 1);
    EXPECT_TRUE(view.isWindow());
    EXPECT_TRUE(view.IsFullScreenView());
    EXPECT_EQ(view.geometry(), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(view.ClientSize(), (PixelSize{1276, 1020})) << "the client is the screen less 4";
    EXPECT_EQ(host.entered, 1);
    EXPECT_TRUE(host.viewFullScreen);
    // The second double click puts it back where it was.
    view.OnLButtonDblClk();
    EXPECT_FALSE(view.isWindow());
    EXPECT_EQ(view.parentWidget(), &host.window);
    // The fake hands no rectangle back, so the view must itself have kept its place in the parent
    // before going full screen.
    EXPECT_EQ(view.geometry(), QRect(10, 20, 320, 240));
    EXPECT_EQ(host.left, 1);
    EXPECT_FALSE(host.viewFullScreen);
    // While a file job runs, clicks do nothing.
    host.fileJob = true;
    view.OnLButtonDblClk();
    EXPECT_FALSE(view.isWindow());
}

TEST(VideoView, MenuByControlState) {
    struct Case {
        int state;
        bool playing;
        std::vector<int> enabled;
        std::vector<int> grey;
    };
    using V = CColorCStatic;
    // An id in neither list is not checked: the last row says nothing about the snapshot and
    // toolbox items in state 3.
    const Case cases[] = {
        {0, false, {V::ID_MENU_OPEN},
         {V::ID_MENU_PAUSE, V::ID_MENU_STOP, V::ID_MENU_SNAPSHOT, V::ID_MENU_FAST, V::ID_MENU_SLOW, V::ID_MENU_TOOLBOX}},
        {10, false, {V::ID_MENU_OPEN, V::ID_MENU_PAUSE, V::ID_MENU_SNAPSHOT, V::ID_MENU_TOOLBOX},
         {V::ID_MENU_STOP, V::ID_MENU_FAST, V::ID_MENU_SLOW}},
        {3, true, {V::ID_MENU_OPEN, V::ID_MENU_PAUSE, V::ID_MENU_STOP, V::ID_MENU_FAST, V::ID_MENU_SLOW}, {}},
    };
    for (const Case& c : cases) {
        FakeViewHost host;
        CColorCStatic view;
        view.SetMainWindow(&host);
        host.state = c.state;
        host.playing = c.playing;
        QMenu* menu = view.PreparePopup();
        ASSERT_EQ(menu, view.Popup(0));
        auto find = [&](int command) -> QAction* {
            for (QAction* a : menu->actions()) {
                if (a->data().toInt() == command) {
                    return a;
                }
            }
            return nullptr;
        };
        for (const int id : c.enabled) {
            ASSERT_NE(find(id), nullptr) << id;
            EXPECT_TRUE(find(id)->isEnabled()) << c.state << " " << id;
        }
        for (const int id : c.grey) {
            EXPECT_FALSE(find(id)->isEnabled()) << c.state << " " << id;
        }
        for (QAction* a : menu->actions()) {
            EXPECT_EQ(a->menu(), nullptr) << "the channel sub-menu is gone";
        }
        // The fake's paused flag stays false in each row, so the label must read Pause even where
        // playing is false or the item is grey.
        EXPECT_EQ(find(V::ID_MENU_PAUSE)->text(), "Pause") << "playing shows Pause";
        EXPECT_EQ(find(V::ID_MENU_OPEN)->text(), "Open");
        EXPECT_EQ(find(V::IDM_ABOUTBOX)->text(), "&About QLX Viewer");
        // Open is enabled in each row and the host is new each time, so one trigger must leave
        // exactly one command. No events run in between, so it has to arrive during the call.
        find(V::ID_MENU_OPEN)->trigger();
        EXPECT_EQ(host.commands, std::vector<int>{V::ID_MENU_OPEN}) << "commands go to the main window";
    }
}

}  // namespace
}  // namespace qlx::ui
