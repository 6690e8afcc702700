/*
 * Checks that one copy of the program runs per folder, and that a later start ends itself after
 * asking the running copy to come to the front. A lock file decides who is first and a socket
 * carries the request. The early tests use several SingleInstance objects in one process; the last
 * one starts the real viewer and follows it through a second start and a kill.
 */
#include "app/services/SingleInstance.h"

#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::WaitUntil;

TEST(SingleInstance, TheSecondCopyEndsAndRaisesTheFirst) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    SingleInstance first(folder);
    int raised = 0;
    first.SetRaiseHandler([&] { ++raised; });
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
    SingleInstance second(folder);
    EXPECT_FALSE(second.CheckSingleInstance());
    // The request arrives through the socket, so the count is waited for and not read at once.
    EXPECT_TRUE(WaitUntil([&] { return raised == 1; }, 5s));
    first.Close();
    // The second object still exists here, so a copy that lost the check must not hold the lock.
    SingleInstance third(folder);
    EXPECT_TRUE(third.CheckSingleInstance()) << "free again once the first closed";
}

TEST(SingleInstance, ALockLeftByAKilledCopyIsFree) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    // Used just for its two paths; it never runs the check, so it takes no lock itself.
    SingleInstance probe(folder);
    // The lock file of a process that no longer exists, and its socket file.
    QFile lock(probe.LockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("999999\nqlxviewer\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile stale(probe.ServerPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(folder);
    EXPECT_TRUE(next.CheckSingleInstance());
    int raised = 0;
    next.SetRaiseHandler([&] { ++raised; });
    SingleInstance again(folder);
    EXPECT_FALSE(again.CheckSingleInstance());
    EXPECT_TRUE(WaitUntil([&] { return raised == 1; }, 5s)) << "the socket was made anew";
}

// Nobody, not even root, can create a folder under /proc, so no lock can be made there. The check
// then lets the program start.
TEST(SingleInstance, AFolderWithoutALockStillStarts) {
    SingleInstance nowhere(QStringLiteral("/proc/no-such-folder"));
    EXPECT_TRUE(nowhere.CheckSingleInstance());
}

// Two starts of the program itself.
TEST(SingleInstance, TwoStartsOfTheViewer) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const QString viewer = QString::fromLocal8Bit(binary) + QStringLiteral("/qlxviewer");
    ASSERT_TRUE(QFileInfo::exists(viewer));
    TempDir runtime;
    TempDir settings;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    env.insert("QLX_SETTINGS_DIR", QString::fromStdString(settings.path().string()));
    env.remove("QLX_EXTRA_DRIVES");
    // The trace line the test waits for.
    env.insert("QLX_TRACE", "1");
    const QString socket = QString::fromStdString((runtime / "PLM4085").string());

    QProcess first;
    first.setProcessEnvironment(env);
    // peek reads one channel, so merging makes the trace line visible whether it goes to standard
    // output or standard error.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(viewer);
    ASSERT_TRUE(first.waitForStarted());
    // The second start must wait for the socket, or it could come before the first copy can be
    // reached.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(socket); }, 20s));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(viewer);
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second start ends by itself";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Waiting lets QProcess collect new output. peek leaves it in the buffer, so a line
            // that arrives in two pieces is still found whole on a later pass.
            first.waitForReadyRead(50);
            return first.peek(1 << 20).contains("brought to the front by a second start");
        },
        10s));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A killed copy leaves its lock and socket; the next start runs all the same.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // The process must be gone and reaped before the third start, or its lock could still seem to
    // have a living owner.
    first.waitForFinished();
    ASSERT_TRUE(QFileInfo::exists(socket));
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(viewer);
    ASSERT_TRUE(third.waitForStarted());
    EXPECT_FALSE(third.waitForFinished(3000)) << "it keeps running: the lock was free";
    third.kill();
    third.waitForFinished();
}

}  // namespace
}  // namespace qlx::ui
