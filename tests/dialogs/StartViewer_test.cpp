// The viewer started under a private X server with a copy of the samples' card
// tree as its drive: the first recording's first frame shows in the view.

#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qlx::ui {
namespace {

using qlx::fixtures::TempDir;
using testing::Xvfb;

// Saturated red: the first bar of the samples' test pattern, which nothing in the
// skin draws (its accent is orange).
bool IsPatternRed(QColor c) {
    return c.red() > 200 && c.green() < 40 && c.blue() < 40;
}

int PatternRedPixels(const QImage& shot) {
    int count = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4) {
            count += IsPatternRed(shot.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

TEST(StartViewer, TheFirstFrameOfTheFirstRecordingShows) {
    if (!Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    const char* binary = std::getenv("QLX_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const std::filesystem::path dcim = qlx::fixtures::SamplesDir() / "card" / "DCIM";
    ASSERT_TRUE(std::filesystem::is_directory(dcim)) << dcim;

    // Start-up tidies the drive's empty folders: it gets a copy.
    TempDir drive;
    std::filesystem::copy(dcim, drive / "DCIM", std::filesystem::copy_options::recursive);
    TempDir runtime;
    TempDir settings;
    Xvfb server;
    ASSERT_TRUE(server.Start(QSize(1280, 1024)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A sanitizer build's viewer: the browser view and the X server's GL driver
    // keep allocations it cannot suppress by module, and delete some with another type.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", server.Display());
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    env.insert("QLX_SETTINGS_DIR", QString::fromStdString(settings.path().string()));
    env.insert("QLX_EXTRA_DRIVES", QString::fromStdString(drive.path().string()));
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    viewer.start(QString::fromLocal8Bit(binary) + "/qlxviewer");
    ASSERT_TRUE(viewer.waitForStarted());

    const QString path = QDir(QString::fromStdString(testing::ArtifactFolder())).filePath("viewer-first-frame.png");
    int red = 0;
    for (int i = 0; i < 60 && red < 100; ++i) {
        QThread::msleep(300);
        ASSERT_TRUE(server.Screenshot(path));
        red = PatternRedPixels(QImage(path));
    }
    viewer.kill();
    viewer.waitForFinished();
    EXPECT_GE(red, 100) << "the picture of the first recording is in the view; see " << path.toStdString();
}

}  // namespace
}  // namespace qlx::ui
