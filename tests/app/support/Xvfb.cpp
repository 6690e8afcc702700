/*
 * Runs an Xvfb process for as long as the object lives and hands its display to screenshots and
 * child test runs. Start looks for a display number with no socket or lock file, launches the
 * server and waits for its socket to appear; only then are m_server and m_display set. Screenshot
 * and ChildEnvironment use m_display, so they need a successful Start first. The destructor stops
 * the server.
 */
#include "Xvfb.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qlx::ui::testing {
namespace {

// With kDisplays these bound the numbers tried to 120 through 519.
constexpr int kFirstDisplay = 120;
constexpr int kDisplays = 400;
constexpr int kStartTimeoutMs = 8000;

}  // namespace

bool Xvfb::Available() {
    // Both programs are needed: Xvfb for the server and import for Screenshot.
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty();
}

Xvfb::~Xvfb() {
    if (m_server) {
        // Asked to end first, which lets the server remove its socket and lock file; killed if it
        // has not gone after three seconds.
        m_server->terminate();
        if (!m_server->waitForFinished(3000)) {
            m_server->kill();
            m_server->waitForFinished();
        }
    }
}

bool Xvfb::Start(QSize size) {
    const int base = kFirstDisplay + static_cast<int>(QCoreApplication::applicationPid() % kDisplays);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The process id spreads parallel runs, and the modulo wraps within the range. Process
        // 12345 starts at 120 + 345 = 465; attempt 8 gives (345 + 56) % 400 = 1, so 121. As 7 and
        // 400 share no factor, the 20 attempts use different numbers.
        const int number = kFirstDisplay + (base - kFirstDisplay + attempt * 7) % kDisplays;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (QFileInfo::exists(socket) || QFileInfo::exists(lock)) {
            continue;
        }
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral("Xvfb"),
                      {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        // A program that cannot be launched would fail for any number, so no other display is
        // tried.
        if (!server->waitForStarted()) {
            return false;
        }
        // Up to 160 looks, 50 ms apart; the socket is the sign that clients can connect.
        for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
            if (QFileInfo::exists(socket)) {
                m_server = std::move(server);
                m_display = QStringLiteral(":%1").arg(number);
                return true;
            }
            // The server may end early, for instance when another process took the display after
            // the check above; the next number is then tried.
            if (server->state() != QProcess::Running) {
                break;
            }
            QThread::msleep(50);
        }
        server->kill();
        server->waitForFinished();
    }
    return false;
}

bool Xvfb::Screenshot(const QString& path) const {
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-display"), m_display, QStringLiteral("-window"), QStringLiteral("root"), path});
    // False as well when import takes longer than 20 seconds.
    return import.waitForFinished(20000) && import.exitCode() == 0;
}

QStringList Xvfb::ChildEnvironment(const std::filesystem::path& runtime) const {
    QStringList env = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + m_display,
                       QStringLiteral("XDG_RUNTIME_DIR=") + QString::fromStdString(runtime.string())};
    if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
        // The sanitizer option names one file, so both lists are joined; the newline after each
        // keeps the last rule of one from running into the first of the next.
        const std::filesystem::path supp = runtime / "lsan.supp";
        std::ofstream out(supp);
        for (const char* part : {"/tests/lsan.supp", "/tests/app/xcb-lsan.supp"}) {
            out << std::ifstream(std::string(source) + part).rdbuf() << '\n';
        }
        env.append(QStringLiteral("LSAN_OPTIONS=suppressions=") + QString::fromStdString(supp.string()));
    }
    // Under the sanitizers: the X server's software GL keeps allocations in a
    // driver it unloads (no module to suppress them by), and the slow unwinder
    // can stall inside its code generator. The offscreen runs still check leaks.
    env.append(QStringLiteral("ASAN_OPTIONS=fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0"));
    return env;
}

}  // namespace qlx::ui::testing
