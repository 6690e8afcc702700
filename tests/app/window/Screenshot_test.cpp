// Screenshots of the viewer under a private X server, kept in the build's
// test-artifacts folder.

#include "app/window/KORVEXDlg.h"

#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::Xvfb;

QString Artifact(const QString& name) {
    return QDir(QString::fromStdString(testing::ArtifactFolder())).filePath(name);
}

// The bounding box of the pure white runs of 20 pixels or more: the empty grid
// and file list (white texts and the check box are narrower).
QRect WhiteArea(const QImage& shot, QRect within) {
    constexpr int kRun = 20;
    const auto white = [&shot](int x, int y) {
        return shot.valid(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    };
    int left = within.right();
    int top = within.bottom();
    int right = within.left();
    int bottom = within.top();
    for (int y = within.top(); y <= within.bottom(); y += 2) {
        for (int x = within.left(); x <= within.right(); x += 2) {
            if (white(x, y) && white(x + kRun / 2, y) && white(x + kRun, y)) {
                left = std::min(left, x);
                right = std::max(right, x + kRun);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool HasColourNear(const QImage& shot, QRect area, const std::function<bool(QColor)>& test) {
    area = area.intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(shot.pixelColor(x, y))) {
                return true;
            }
        }
    }
    return false;
}

bool IsAccent(QColor c) {
    return c.red() > 200 && c.green() > 90 && c.green() < 180 && c.blue() < 90;
}

struct ScreenCase {
    QSize screen;
    QSize window;        // mode 1 on a large screen, mode 2 on a small one
    QPoint gridCorner;   // the grid's right and the list's bottom edge in the window
};

TEST(Screenshot, TheStartedViewer) {
    if (!Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    const char* binary = std::getenv("QLX_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const ScreenCase cases[] = {{QSize(1280, 1024), QSize(1148, 745), QPoint(1141, 689)},
                                {QSize(1024, 768), QSize(936, 625), QPoint(928, 569)}};
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.screen.width());
        Xvfb server;
        ASSERT_TRUE(server.Start(c.screen));
        TempDir runtime;
        TempDir settings;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A sanitizer build's viewer: the browser view and the X server's GL driver
        // keep allocations it cannot suppress by module, and delete some with another type.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", server.Display());
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        env.insert("QLX_SETTINGS_DIR", QString::fromStdString(settings.path().string()));
        env.remove("QLX_EXTRA_DRIVES");
        QProcess viewer;
        viewer.setProcessEnvironment(env);
        viewer.setProcessChannelMode(QProcess::ForwardedChannels);
        viewer.start(QString::fromLocal8Bit(binary) + "/qlxviewer");
        ASSERT_TRUE(viewer.waitForStarted());
        const QString path =
            Artifact(QStringLiteral("viewer-%1x%2.png").arg(c.screen.width()).arg(c.screen.height()));
        // Until the window is drawn and two screenshots agree.
        QImage shot;
        QImage previous;
        for (int i = 0; i < 60; ++i) {
            QThread::msleep(300);
            ASSERT_TRUE(server.Screenshot(path));
            previous = shot;
            shot = QImage(path);
            if (!previous.isNull() && shot == previous && WhiteArea(shot, shot.rect()).width() > 100) {
                break;
            }
        }
        viewer.kill();
        viewer.waitForFinished();
        ASSERT_FALSE(shot.isNull());
        const QRect white = WhiteArea(shot, shot.rect());
        const QPoint origin = white.bottomRight() + QPoint(1, 1) - c.gridCorner;
        const QRect window(origin, c.window);
        EXPECT_TRUE(QRect(QPoint(0, 0), c.screen).contains(window)) << "the whole window is on the screen";
        // The logo's accent ring at the top left, the black title strip.
        EXPECT_TRUE(HasColourNear(shot, QRect(window.topLeft() + QPoint(6, 3), QSize(30, 32)), IsAccent));
        EXPECT_EQ(shot.pixelColor(window.topLeft() + QPoint(600, 10)), QColor(Qt::black));
        // The video view's background: dark, not black, not white.
        const QColor video = shot.pixelColor(window.topLeft() + QPoint(30, 60));
        EXPECT_GT(video.value(), 0);
        EXPECT_LT(video.value(), 80);
        // The bottom bar with its buttons: the Open button's icon is light.
        const int bar = c.window.height() - 32 + 12;
        EXPECT_TRUE(HasColourNear(shot, QRect(window.topLeft() + QPoint(16, bar - 8), QSize(45, 16)),
                                  [](QColor p) { return p.value() > 150; }));
        const QColor panel = shot.pixelColor(window.topLeft() + QPoint(250, c.window.height() - 20));
        EXPECT_GT(panel.value(), 0);
        EXPECT_LT(panel.value(), 60);
        // The window's corners are cut.
        EXPECT_EQ(shot.pixelColor(window.topLeft()), QColor(Qt::black));
    }
}

TEST(Screenshot, APictureHandedToTheViewIsShown) {
    if (!Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    Xvfb server;
    ASSERT_TRUE(server.Start(QSize(1280, 1024)));
    const QString path = Artifact(QStringLiteral("viewer-presented-frame.png"));
    QFile::remove(path);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A sanitizer build's viewer: the browser view and the X server's GL driver
    // keep allocations it cannot suppress by module, and delete some with another type.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", server.Display());
    env.insert("QLX_SHOT_PATH", path);
    // The X connection's D-Bus thread keeps a buffer it never frees.
    if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
        env.insert("LSAN_OPTIONS", QStringLiteral("suppressions=%1/tests/app/xcb-lsan.supp").arg(source));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DISABLED_XvfbChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    // The child put the window at (0, 0): the picture fills the mode-1 view at (8, 38).
    EXPECT_EQ(shot.pixelColor(8 + 426, 38 + 240), QColor(0x30, 0xA0, 0xE0));
    EXPECT_EQ(shot.pixelColor(8 + 100, 38 + 100), QColor(0xF0, 0xD0, 0x20)) << "the picture's own corner mark";
}

// Run by the test above, on its X server.
TEST(DISABLED_XvfbChild, PresentAFrame) {
    TempDir settings;
    setenv(kSettingsDirVariable, settings.path().c_str(), 1);
    testing::BoxRecorder boxes;
    testing::FakeEngine engine;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.move(0, 0);
    dlg.show();
    testing::Pump(500ms);
    ASSERT_NE(engine.channel1, nullptr);
    const PixelSize client = engine.channel1->ClientSize();
    ASSERT_EQ(client, (PixelSize{853, 480}));
    Surface picture(640, 360);
    picture.Fill(0x30A0E0);
    picture.FillRect({60, 60, 90, 90}, 0xF0D020);
    std::thread engineThread([&] { engine.channel1->Present(picture.View(), PixelRect{0, 0, 853, 480}); });
    engineThread.join();
    testing::Pump(1000ms);
    QProcess import;
    import.start("import", {"-window", "root", QString::fromLocal8Bit(std::getenv("QLX_SHOT_PATH"))});
    ASSERT_TRUE(import.waitForFinished(20000));
    EXPECT_EQ(import.exitCode(), 0);
}

}  // namespace
}  // namespace qlx::ui
