#pragma once
// The screen tests' two halves: the parent starts a private X server and runs
// one disabled case of its own program on it; the child takes its screenshots
// into build/screens.

#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/TempDir.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qlx::ui::testing {

// build/screens/<name>.png, its folder made when missing.
inline QString ScreenPath(const QString& name) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + ".png");
}

// The whole screen of the child's server (or of display), kept as
// build/screens/<name>.png.
inline QImage TakeScreenshot(const QString& name, const QString& display = {}) {
    const QString path = ScreenPath(name);
    QStringList args = {QStringLiteral("-window"), QStringLiteral("root"), path};
    if (!display.isEmpty()) args = QStringList{QStringLiteral("-display"), display} + args;
    QProcess import;
    import.start(QStringLiteral("import"), args);
    if (!import.waitForFinished(20000) || import.exitCode() != 0) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Where widget is in a screenshot.
inline QRect OnScreen(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Runs DISABLED_<filter> of this program on a fresh server of the given size.
inline void RunOnXvfb(const QString& filter, QSize screen, QStringList env = {}) {
    if (!Xvfb::Available()) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start(screen));
    fixtures::TempDir runtime;
    env << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("DISPLAY=") + server.Display()
        << QStringLiteral("XDG_RUNTIME_DIR=") + QString::fromStdString(runtime.path().string());
    // The X and D-Bus client libraries and the movie library keep buffers until exit.
    if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
        const std::string supp = (runtime / "lsan.supp").string();
        std::ofstream out(supp);
        for (const char* part : {"/tests/lsan.supp", "/tests/app/xcb-lsan.supp"}) {
            out << std::ifstream(std::string(source) + part).rdbuf() << '\n';
        }
        env << QStringLiteral("LSAN_OPTIONS=suppressions=") + QString::fromStdString(supp);
    }
    const ChildResult result = RunSelf(QStringLiteral("DISABLED_") + filter, env, 150000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
}

}  // namespace qlx::ui::testing
