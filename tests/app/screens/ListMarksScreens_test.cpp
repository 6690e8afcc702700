// Screenshots of the recording grid and the file list of a folder with
// locked, repairable and ordinary recordings, one folder ticked, at three
// screen sizes under a private X server (build/screens/lists-marks-WxH.png).
// The child run draws the window on the server, takes the screenshot and
// checks it against the window's own geometry.

#include "app/window/KORVEXDlg.h"

#include "app/controls/GradientRect.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/KORVEXDlgUI.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/TempDir.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::Xvfb;

QString ScreensFolder() {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return folder;
}

TEST(ListMarksScreens, GridAndListOfAMarkedFolder) {
    if (!Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768), QSize(800, 600)}) {
        SCOPED_TRACE(screen.width());
        Xvfb server;
        ASSERT_TRUE(server.Start(screen));
        const QString path =
            QDir(ScreensFolder()).filePath(QStringLiteral("lists-marks-%1x%2.png").arg(screen.width()).arg(screen.height()));
        QFile::remove(path);
        QStringList env{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display(), "QLX_SHOT_PATH=" + path};
        // The X connection's D-Bus thread keeps a buffer it never frees.
        if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
            env << QStringLiteral("LSAN_OPTIONS=suppressions=%1/tests/app/xcb-lsan.supp").arg(source);
        }
        const auto child = testing::RunSelf("DISABLED_ListMarksChild.*", env, 90000);
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

void MakeFile(const fs::path& file, uintmax_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
    fs::resize_file(file, size);
}

RMFileInfo Clip(uint8_t second, uint8_t lockFlags, bool repairable) {
    RMFileInfo info = testing::FakeClip(second);
    info.header.lockFlags = lockFlags;
    info.header.noFrames = repairable ? 1 : 0;
    return info;
}

int CountIn(const QImage& shot, const QRect& area, const std::function<bool(QColor)>& test) {
    int n = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) n += test(shot.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

// Run by the test above, on its X server.
TEST(DISABLED_ListMarksChild, Draw) {
    TempDir settings;
    TempDir drive;
    setenv(kSettingsDirVariable, settings.path().c_str(), 1);
    SetUiLanguageId(0);
    for (const char* name : {"A.MOV", "B.MOV", "C.MOV", "D.MOV", "E.MOV", "F.MOV"}) {
        MakeFile(drive / "DCIM/100MEDIA" / name, 512 * 1024);
    }
    MakeFile(drive / "DCIM/101MEDIA/G.MOV", 1677722);
    setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
    testing::BoxRecorder boxes;
    testing::FakeEngine engine;
    engine.infos = {Clip(0, 0, false),    Clip(2, 0x02, false), Clip(4, 0x08, false),
                    Clip(6, 0x0A, false), Clip(8, 0, true),     Clip(10, 0x02, true)};
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.move(0, 0);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.FileListWidget()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    ASSERT_EQ(dlg.CheckedSize(), "1MB");
    testing::Pump(800ms);
    const QString path = QString::fromLocal8Bit(std::getenv("QLX_SHOT_PATH"));
    QProcess import;
    import.start("import", {"-window", "root", path});
    ASSERT_TRUE(import.waitForFinished(20000));
    ASSERT_EQ(import.exitCode(), 0);
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());

    // The grid: the header's gradient below its light edge, a locked and a
    // repairable row in their colours.
    QTableWidget* grid = dlg.GridTable();
    const auto& c = dlg.Layout().Metrics().colours;
    const auto at = [&](int row, int column, int dx, int dy) {
        const QRect cell = grid->visualItemRect(grid->item(row, column));
        return grid->viewport()->mapToGlobal(cell.topLeft() + QPoint(dx, dy));
    };
    if (grid->isVisible()) {
        EXPECT_EQ(shot.pixelColor(at(0, 1, 30, 1)), GradientBandColour(ColorRef(0x806060), ColorRef(0x202020), 20, 21));
        EXPECT_EQ(shot.pixelColor(at(2, 1, 100, 12)), ColorRef(c[13])) << "locked";
        EXPECT_EQ(shot.pixelColor(at(5, 1, 100, 12)), ColorRef(c[15])) << "repairable";
    }
    // "Sel All" and the ticked size in white beside the box.
    const auto whitish = [](QColor p) { return p.red() > 200 && p.green() > 200 && p.blue() > 200; };
    const QRect label(dlg.mapToGlobal(dlg.SelectAll().Patch(2, -2, dlg.ViewSizeMode()).topLeft()), QSize(65, 20));
    const QRect size(dlg.mapToGlobal(dlg.SelectAll().Patch(-12, -20, dlg.ViewSizeMode()).topLeft()), QSize(65, 20));
    EXPECT_GT(CountIn(shot, label, whitish), 10) << "the label";
    EXPECT_GT(CountIn(shot, size, whitish), 10) << "the size";
}

}  // namespace
}  // namespace qlx::ui
