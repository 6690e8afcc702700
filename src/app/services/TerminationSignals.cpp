/*
 * Carries SIGTERM and SIGINT from signal context into the Qt event loop through a connected socket
 * pair. The handler writes the signal number to one end, the notifier wakes OnReadable at the
 * other, and that emits closeRequested. The global descriptor links handler and instance and also
 * marks who owns the signals.
 */
#include "app/services/TerminationSignals.h"

#include "platform/DebugLog.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qlx::ui {
namespace {

// The write end of the installed instance's pipe, for the handler.
std::atomic<int> g_signalFd{-1};

// May interrupt any code, so it uses only an atomic load and write, and puts errno back for the
// code it interrupted.
extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    const int fd = g_signalFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int fds[2] = {-1, -1};
    // Non-blocking at both ends: a full buffer cannot hang the handler, and the read loop ends
    // once the data is drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        KV_TRACE("termination signals: no socket pair (errno %d)\n", errno);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    int expected = -1;
    // Succeeds only while no instance is registered (-1). The descriptor is in place before the
    // handlers are, so no signal finds it missing.
    if (!g_signalFd.compare_exchange_strong(expected, m_writeFd)) {
        KV_TRACE("termination signals: already installed\n");
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    ::sigaction(SIGINT, &action, &m_oldInt);
    m_installed = true;
}

TerminationSignals::~TerminationSignals() {
    // Only the owner clears the global; the old handlers return before the descriptors close.
    if (m_installed) {
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        g_signalFd.store(-1);
    }
    m_notifier.reset();
    if (m_readFd >= 0) ::close(m_readFd);
    if (m_writeFd >= 0) ::close(m_writeFd);
}

// Drains all waiting bytes and keeps the last: SIGINT (2) then SIGTERM (15) in one go emit
// closeRequested(15) once.
void TerminationSignals::OnReadable() {
    unsigned char bytes[16];
    int last = 0;
    ssize_t got = 0;
    while ((got = ::read(m_readFd, bytes, sizeof(bytes))) > 0) {
        last = bytes[got - 1];
    }
    if (last != 0) {
        KV_TRACE("signal %d: closing the window\n", last);
        emit closeRequested(last);
    }
}

}  // namespace qlx::ui
