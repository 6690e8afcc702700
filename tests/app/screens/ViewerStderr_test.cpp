// The viewer keeps its standard error output for real errors: started on a
// drive whose recordings it opens by itself, playing nothing wrong, it writes
// nothing there; what it has to say (the movie library's notes among it) goes
// to its debug log. A SIGTERM then ends it cleanly.

#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "platform/DebugLog.h"

#include "ScreenChild.h"
#include "fixtures/Samples.h"

#include <QFile>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QByteArray ReadAll(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Screens, TheViewerWritesNoNoiseToStandardError) {
    if (!testing::Xvfb::Available()) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    const char* binary = std::getenv("QLX_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    testing::Xvfb server;
    ASSERT_TRUE(server.Start(QSize(1280, 1024)));
    fixtures::TempDir runtime;
    fixtures::TempDir settings;
    fixtures::TempDir state;
    fixtures::TempDir drive;
    fs::copy(fixtures::SamplesDir() / "road/DCIM", drive / "DCIM", fs::copy_options::recursive);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // A sanitizer build's viewer: the browser view and the X server's GL driver

    // keep allocations it cannot suppress by module, and delete some with another type.

    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", server.Display());
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    env.insert("XDG_STATE_HOME", QString::fromStdString(state.path().string()));
    env.insert(kSettingsDirVariable, QString::fromStdString(settings.path().string()));
    env.insert(kExtraDrivesVariable, QString::fromStdString(drive.path().string()));
    env.insert("QLX_DEBUG_LOG", "1");
    env.remove("QLX_TRACE");
    if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
        // The sanitizer's list of used suppressions would be the only stderr text.
        env.insert("LSAN_OPTIONS",
                   QStringLiteral("suppressions=%1/tests/app/xcb-lsan.supp:print_suppressions=0").arg(source));
    }
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(QString::fromLocal8Bit(binary) + "/qlxviewer");
    ASSERT_TRUE(viewer.waitForStarted());

    // Running, with the drive's first recording opened: the debug log says so.
    const fs::path log = state / kStateFolderName / kDebugLogName;
    ASSERT_TRUE(testing::WaitUntil([&] { return ReadAll(log).contains("quicktime movie"); }, 30s))
        << ReadAll(log).toStdString();
    testing::Pump(500ms);
    EXPECT_FALSE(testing::TakeScreenshot(QStringLiteral("viewer-started-on-a-drive"), server.Display()).isNull());

    // A viewer that is gone has no pid: kill(0) would hit this test's whole group.
    const auto pid = static_cast<pid_t>(viewer.processId());
    ASSERT_EQ(viewer.state(), QProcess::Running) << viewer.readAll().toStdString();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(viewer.waitForFinished(30000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    QByteArray errors = viewer.readAllStandardError();
    // As root (CI) the browser view runs without its sandbox and says so once;
    // users never run as root.
    if (::geteuid() == 0) errors.replace("Sandboxing disabled by user.\n", "");
    EXPECT_EQ(errors.toStdString(), "");
    EXPECT_EQ(viewer.readAllStandardOutput().toStdString(), "");
    EXPECT_TRUE(fs::exists(settings / kSettingsFileName));
    const QByteArray logged = ReadAll(log);
    EXPECT_TRUE(logged.contains("video: 1 track(s)")) << logged.toStdString();
    EXPECT_FALSE(logged.contains("Cannot init context")) << "no scaler is tried for a view of no size";
    EXPECT_FALSE(logged.contains("0x0 surface"));
}

}  // namespace
}  // namespace qlx::ui
