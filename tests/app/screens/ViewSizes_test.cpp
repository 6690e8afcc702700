// The main window's view sizes and full screen on screens of three sizes, each
// under an X server of its own: the rectangles of the view, the grid, the list
// and the window for every size the screen offers, no control over another, the
// window on its screen; full screen covers the screen and is left by a double
// click on its picture or by Esc, with real pointer and key input (xdotool),
// while the window runs modally as it does in the program.

#include "app/window/KORVEXDlg.h"

#include "app/services/ControlId.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "dialogs/SourcegetDlg.h"
#include "platform/Surface.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeClip;
using testing::FakeEngine;

constexpr const char* kScreenVariable = "QLX_XVFB_SCREEN";

// The rectangles of one view size on one screen, in the window's coordinates.
struct ViewCase {
    QSize screen;
    const char* name;         // large (CH2), medium (CH1), small (CH1+CH2)
    int mode;
    QRect view;
    QRect grid;               // empty: hidden
    QRect list;
    QSize window;
};

const ViewCase kViewCases[] = {
    {QSize(1280, 1024), "medium", 1, QRect(8, 38, 853, 480), QRect(861, 38, 280, 651), QRect(8, 529, 853, 160),
     QSize(1148, 745)},
    {QSize(1280, 1024), "large", 0, QRect(0, 36, 1280, 720), QRect(), QRect(0, 767, 1280, 160), QSize(1280, 975)},
    {QSize(1280, 1024), "small", 2, QRect(8, 38, 640, 360), QRect(648, 38, 280, 531), QRect(8, 409, 640, 160),
     QSize(936, 625)},
    // Smaller screens offer the small size only.
    {QSize(1024, 768), "small", 2, QRect(8, 38, 640, 360), QRect(648, 38, 280, 531), QRect(8, 409, 640, 160),
     QSize(936, 625)},
    {QSize(800, 600), "small", 2, QRect(8, 38, 528, 360), QRect(536, 38, 256, 475), QRect(8, 409, 528, 104),
     QSize(800, 568)},
};

QString ScreensFolder() {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return folder;
}

QString ScreenName(QSize screen) {
    return QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
}

// The whole screen as the X server shows it.
QImage ShootScreen(const QString& name) {
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(QDir(ScreensFolder()).filePath(name + QStringLiteral(".png")));
    return shot;
}

bool RunXdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

void DoubleClickAt(QPoint global) {
    EXPECT_TRUE(RunXdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click",
                            "--repeat", "2", "--delay", "80", "1"}));
}

std::string Describe(const QWidget& control) {
    const QRect r = control.geometry();
    return std::to_string(ControlId(&control)) + " " + control.metaObject()->className() + " (" +
           std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

// The visible controls of the window that overlap another, as text. The position
// slider is left out: the skin's channel bitmaps are the view's width + 4, so its
// right end runs 4 pixels into the column beside the view.
std::string Overlaps(const QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisibleTo(&window) && !child->geometry().isEmpty() &&
            ControlId(child) != IDC_POSITION_SLIDER) {
            controls.push_back(child);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t k = i + 1; k < controls.size(); ++k) {
            if (controls[i]->geometry().intersects(controls[k]->geometry())) {
                out += Describe(*controls[i]) + " x " + Describe(*controls[k]) + "\n";
            }
        }
    }
    return out;
}

// A button's or a label's text fits its control (a radio button also holds its indicator).
bool TextFits(const QWidget& control) {
    QString text;
    int extra = 4;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        text = button->text();
        extra += qobject_cast<const QRadioButton*>(&control) != nullptr ? 20 : 0;
    } else if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        text = label->text();
    }
    return control.fontMetrics().horizontalAdvance(text) + extra <= control.width() &&
           control.fontMetrics().height() <= control.height();
}

// A test card for the view: a frame, and a distinct colour at the centre.
constexpr std::uint32_t kCardColour = 0x3060A0;
constexpr std::uint32_t kCardCentre = 0xE0C020;

void PresentCard(FakeEngine& engine) {
    const PixelSize client = engine.channel1->ClientSize();
    Surface card(client.width, client.height);
    card.Fill(kCardColour);
    card.FillRect({client.width / 2 - 20, client.height / 2 - 20, client.width / 2 + 20, client.height / 2 + 20},
                  kCardCentre);
    // From another thread, as the engine presents.
    std::thread([&] { engine.channel1->Present(card.View(), PixelRect{0, 0, client.width, client.height}); }).join();
    testing::Pump(300ms);
}

QColor Colour(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

// A window over a drive with one movie folder of three recordings, opened at start.
class ScreenWindow {
public:
    ScreenWindow() {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        SetUiLanguageId(0);
        for (const char* name : {"A.MOV", "B.MOV", "C.MOV"}) {
            const fs::path file = drive / "DCIM/100MEDIA" / name;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << "x";
        }
        setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
        engine.infos = {FakeClip(0), FakeClip(2), FakeClip(4)};
        dlg = std::make_unique<CKORVEXDlg>(engine);
    }
    ~ScreenWindow() {
        dlg.reset();
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }

    TempDir settings;
    TempDir drive;
    BoxRecorder boxes;
    FakeEngine engine;
    std::unique_ptr<CKORVEXDlg> dlg;
};

QSize ScreenOfChild() {
    QSize screen;
    if (const char* text = std::getenv(kScreenVariable)) {
        int w = 0;
        int h = 0;
        if (std::sscanf(text, "%dx%d", &w, &h) == 2) {
            screen = QSize(w, h);
        }
    }
    return screen;
}

// Runs the child tests under an X server of each size.
void RunUnderEachScreen(const char* filter, bool realInput) {
    if (!testing::Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    if (realInput && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768), QSize(800, 600)}) {
        SCOPED_TRACE(ScreenName(screen).toStdString());
        testing::Xvfb server;
        ASSERT_TRUE(server.Start(screen));
        QStringList env{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + server.Display(),
                        QString::fromLatin1(kScreenVariable) + QStringLiteral("=") + ScreenName(screen)};
        // The X connection's D-Bus thread keeps a buffer it never frees.
        if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
            env << QStringLiteral("LSAN_OPTIONS=suppressions=%1/tests/app/xcb-lsan.supp").arg(source);
        }
        const auto result = testing::RunSelf(QString::fromLatin1(filter), env, 120000);
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
    }
}

TEST(ViewSizeScreens, EveryViewSizeOfEachScreen) {
    RunUnderEachScreen("DISABLED_ViewSizeScreenChild.ViewSizes", false);
}

TEST(ViewSizeScreens, FullScreenCoversTheScreenAndIsLeftByMouseAndEsc) {
    RunUnderEachScreen("DISABLED_ViewSizeScreenChild.FullScreen", true);
}

// Run by the tests above, on their X servers.
TEST(DISABLED_ViewSizeScreenChild, ViewSizes) {
    const QSize screen = ScreenOfChild();
    ASSERT_TRUE(screen.isValid());
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), screen);
    ScreenWindow w;
    CKORVEXDlg& dlg = *w.dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.PublishRecordTable(BuildRecordTable(w.engine.infos), 0);
    dlg.show();
    testing::Pump(500ms);
    ASSERT_EQ(dlg.GridTable()->rowCount(), 4) << "the header row and three recordings";
    for (const ViewCase& c : kViewCases) {
        if (c.screen != screen) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // The channel commands choose the size: CH2 large, CH1 medium, CH1+CH2 small.
        switch (c.mode) {
        case 0: dlg.OnCh2(); break;
        case 1: dlg.OnCh1(); break;
        default: dlg.OnCh1Ch2(); break;
        }
        testing::Pump(300ms);
        ASSERT_EQ(dlg.ViewSizeMode(), c.mode);
        PresentCard(w.engine);
        EXPECT_EQ(dlg.View1()->geometry(), c.view);
        EXPECT_EQ(dlg.GridTable()->isVisible(), !c.grid.isEmpty());
        if (!c.grid.isEmpty()) {
            EXPECT_EQ(dlg.GridTable()->geometry(), c.grid);
        }
        EXPECT_EQ(dlg.FileListWidget()->geometry(), c.list);
        EXPECT_EQ(dlg.frameGeometry().size(), c.window);
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(dlg.frameGeometry())) << "the window is on its screen";
        EXPECT_EQ(Overlaps(dlg), "") << "no control lies over another";
        const QImage shot = ShootScreen(QStringLiteral("view-%1-%2").arg(QLatin1String(c.name), ScreenName(screen)));
        const QPoint centre = dlg.View1()->mapToGlobal(dlg.View1()->rect().center());
        EXPECT_EQ(shot.pixelColor(centre), Colour(kCardCentre)) << "the picture fills the view";
        EXPECT_EQ(shot.pixelColor(centre - QPoint(c.view.width() / 4, 0)), Colour(kCardColour));
        // The bottom bar is whole: no black band across its top at the right.
        const QPoint bar = dlg.mapToGlobal(QPoint(c.window.width() - 200, c.window.height() - 48));
        EXPECT_GT(shot.pixelColor(bar).value(), 20) << "the bottom bar's top edge at the right";
    }
    // The source chooser in its template's geometry, every control inside it.
    SourceSelection selection;
    CSourcegetDlg chooser(selection, [] {});
    chooser.move(40, 40);
    chooser.show();
    testing::Pump(300ms);
    for (const QWidget* control : chooser.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(chooser.rect().contains(control->geometry())) << Describe(*control);
        EXPECT_TRUE(TextFits(*control)) << Describe(*control) << " cuts its text";
    }
    EXPECT_EQ(Overlaps(chooser), "");
    ShootScreen(QStringLiteral("chooser-%1").arg(ScreenName(screen)));
}

TEST(DISABLED_ViewSizeScreenChild, FullScreen) {
    const QSize screen = ScreenOfChild();
    ASSERT_TRUE(screen.isValid());
    ScreenWindow w;
    CKORVEXDlg& dlg = *w.dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CColorCStatic* view = dlg.View1();
    const QRect screenRect(QPoint(0, 0), screen);
    const QString size = ScreenName(screen);
    QTimer::singleShot(300ms, &dlg, [&] {
        const QRect normal(view->mapToGlobal(QPoint(0, 0)), view->size());
        // A double click on the picture: the view covers the screen.
        DoubleClickAt(normal.center());
        EXPECT_TRUE(testing::WaitUntil([&] { return view->IsFullScreenView(); }, 5s));
        testing::Pump(300ms);
        EXPECT_TRUE(view->isWindow());
        EXPECT_EQ(view->frameGeometry(), screenRect);
        EXPECT_EQ(dlg.FullScreenView()->frameGeometry(), screenRect) << "the surface under it";
        PresentCard(w.engine);
        QImage shot = ShootScreen(QStringLiteral("fullscreen-%1").arg(size));
        EXPECT_EQ(shot.pixelColor(screenRect.center()), Colour(kCardCentre));
        EXPECT_EQ(shot.pixelColor(10, screen.height() / 2), Colour(kCardColour)) << "the picture reaches the edges";
        // The right-click menu opens over it; Esc closes the menu, not full screen.
        EXPECT_TRUE(RunXdotool({"click", "3"}));
        EXPECT_TRUE(testing::WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
        testing::Pump(200ms);
        ShootScreen(QStringLiteral("fullscreen-menu-%1").arg(size));
        EXPECT_TRUE(RunXdotool({"key", "Escape"}));
        EXPECT_TRUE(testing::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5s));
        testing::Pump(200ms);
        EXPECT_TRUE(view->IsFullScreenView());
        // A second double click leaves full screen: the view is back in its place.
        DoubleClickAt(screenRect.center());
        EXPECT_TRUE(testing::WaitUntil([&] { return !view->IsFullScreenView(); }, 5s));
        testing::Pump(200ms);
        EXPECT_FALSE(view->isWindow());
        EXPECT_EQ(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()), normal);
        EXPECT_FALSE(dlg.FullScreenView()->isVisible());
        // Esc leaves it too, with the focus in the main window behind it.
        DoubleClickAt(normal.center());
        EXPECT_TRUE(testing::WaitUntil([&] { return view->IsFullScreenView(); }, 5s));
        dlg.activateWindow();
        dlg.FileListWidget()->setFocus();
        testing::Pump(200ms);
        EXPECT_TRUE(RunXdotool({"key", "Escape"}));
        EXPECT_TRUE(testing::WaitUntil([&] { return !view->IsFullScreenView(); }, 5s));
        testing::Pump(1000ms);
        ShootScreen(QStringLiteral("fullscreen-left-%1").arg(size));
        EXPECT_TRUE(dlg.isVisible()) << "Esc in full screen does not close the window";
        EXPECT_EQ(Overlaps(dlg), "") << "every control back in its place";
        dlg.EndDialog(CKORVEXDlg::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), CKORVEXDlg::IDOK);
}

}  // namespace
}  // namespace qlx::ui
