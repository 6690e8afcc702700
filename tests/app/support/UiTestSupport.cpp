/*
 * Gives the user-interface tests their common tools: capturing message boxes, waiting while events
 * are delivered, starting this program again and finding the artifact folder. A BoxRecorder lives
 * as the process's message-box sink from construction to destruction and guards its list with a
 * mutex. The waiting helpers must run on the thread whose events they are to deliver.
 */
#include "UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cstdlib>

namespace qlx::ui::testing {

BoxRecorder::BoxRecorder() {
    // The sink captures this, so the recorder cannot be copied and has to take the sink away
    // before it dies.
    SetMessageBoxSink([this](const MessageBoxRequest& request) {
        const std::lock_guard lock(m_lock);
        m_boxes.push_back(request);
        // An answer of 0 means "not set" and falls back to the default button of the box's style.
        return m_answer != 0 ? m_answer : DefaultMessageBoxAnswer(request.style);
    });
}

BoxRecorder::~BoxRecorder() {
    // Leaves no sink at all: a recorder set before this one is not put back.
    SetMessageBoxSink(nullptr);
}

std::vector<MessageBoxRequest> BoxRecorder::Boxes() const {
    // Returns a copy made under the lock, so the caller can walk it while more boxes arrive.
    const std::lock_guard lock(m_lock);
    return m_boxes;
}

std::size_t BoxRecorder::Count() const {
    const std::lock_guard lock(m_lock);
    return m_boxes.size();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // Tested before the first turn, so a condition that already holds returns without handling an
    // event.
    while (!done()) {
        if (timer.elapsed() > timeout.count()) {
            // One last look, for a condition met by the events of the final turn.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from using a full core.
        QThread::msleep(1);
    }
    return true;
}

void Pump(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

ChildResult RunSelf(const QString& filter, const QStringList& environment, int timeoutMs) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child sets up its own offscreen screen from QLX_TEST_SCREEN.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Split at the first '=', so "A=b=c" sets A to "b=c". These entries come after the defaults
    // and override them, including the platform.
    for (const QString& entry : environment) {
        const qsizetype eq = entry.indexOf(u'=');
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    // Under the sanitizers a child on an X server: its software GL keeps
    // allocations in a driver it unloads (no module to suppress them by), and the
    // slow unwinder can stall inside its code generator.
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")) == QStringLiteral("xcb") &&
        environment.filter(QRegularExpression(QStringLiteral("^ASAN_OPTIONS="))).isEmpty()) {
        // Replaces a value inherited from this process; one passed in environment is kept.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Disabled tests are included, so a test meant for a child run can be disabled in the normal
    // run and still be started here.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    ChildResult result;
    // After a timeout the exit code stays -1 and the output holds what the child wrote before it
    // was killed.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        result.output = QString::fromLocal8Bit(child.readAll());
        return result;
    }
    // A crash also gives -1, so it cannot pass for an exit code of 0.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.output = QString::fromLocal8Bit(child.readAll());
    return result;
}

std::string ArtifactFolder() {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    // Without the variable the folder is made below the current directory.
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("test-artifacts");
    QDir().mkpath(folder);
    return folder.toStdString();
}

}  // namespace qlx::ui::testing
