// SIGTERM and SIGINT close the viewer as its close box does: in this process
// through the self-pipe, and for the program itself, whose settings are written
// on the way out.

#include "app/services/TerminationSignals.h"

#include "app/services/Settings.h"

#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::WaitUntil;

struct SignalCase {
    int signal;
    const char* name;
};
constexpr SignalCase kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};

TEST(TerminationSignals, ASignalBecomesACloseRequestOnTheEventLoop) {
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        struct sigaction before {};
        ::sigaction(c.signal, nullptr, &before);
        {
            TerminationSignals termination;
            ASSERT_TRUE(termination.IsInstalled());
            int requested = 0;
            QObject::connect(&termination, &TerminationSignals::closeRequested,
                             [&](int signal) { requested = signal; });
            ASSERT_EQ(::raise(c.signal), 0);
            EXPECT_EQ(requested, 0) << "nothing runs inside the handler";
            EXPECT_TRUE(WaitUntil([&] { return requested != 0; }, 10s));
            EXPECT_EQ(requested, c.signal);
        }
        struct sigaction after {};
        ::sigaction(c.signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "the old handler is back";
    }
}

TEST(TerminationSignals, OneInstanceOwnsTheSignals) {
    TerminationSignals first;
    TerminationSignals second;
    EXPECT_TRUE(first.IsInstalled());
    EXPECT_FALSE(second.IsInstalled());
}

// The program on the offscreen platform: a signal ends it with exit code 0 and
// the settings file written at the close, also while the start-up source's job
// shows a box (its movie does not load).
TEST(TerminationSignals, TheViewerClosesCleanly) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const struct {
        const char* name;
        int signal;
        bool brokenDrive;
    } cases[] = {{"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false}, {"SIGTERM over a box", SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runtime;
        TempDir settings;
        TempDir drive;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A sanitizer build's viewer: the browser view deletes some objects with
        // another type and keeps allocations it cannot suppress by module.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        env.insert("QLX_SETTINGS_DIR", QString::fromStdString(settings.path().string()));
        env.remove("QLX_EXTRA_DRIVES");
        if (c.brokenDrive) {
            std::filesystem::create_directories(drive / "DCIM/100MEDIA");
            std::ofstream(drive / "DCIM/100MEDIA/MOV_0001.MOV") << "not a movie";
            env.insert("QLX_EXTRA_DRIVES", QString::fromStdString(drive.path().string()));
        }
        env.insert("QLX_TRACE", "1");
        const QString ini = QString::fromStdString((settings / kSettingsFileName).string());
        QProcess viewer;
        viewer.setProcessEnvironment(env);
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        viewer.start(QString::fromLocal8Bit(binary) + "/qlxviewer");
        ASSERT_TRUE(viewer.waitForStarted());
        // Running: the window's initialisation has filled the grid (or is at
        // the start-up source's box).
        ASSERT_TRUE(WaitUntil(
            [&] {
                viewer.waitForReadyRead(50);
                return viewer.peek(1 << 20).contains("SetGridDate");
            },
            30s))
            << viewer.readAll().toStdString();
        QFile::remove(ini);
        // A viewer that is gone has no pid: kill(0) would hit this test's whole group.
        const auto pid = static_cast<pid_t>(viewer.processId());
        ASSERT_EQ(viewer.state(), QProcess::Running) << viewer.readAll().toStdString();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, c.signal), 0);
        ASSERT_TRUE(viewer.waitForFinished(30000)) << "the signal ends the program";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAll().toStdString();
        ASSERT_TRUE(QFileInfo::exists(ini)) << "the settings are written at the close";
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("LanguageID"));
    }
}

}  // namespace
}  // namespace qlx::ui
