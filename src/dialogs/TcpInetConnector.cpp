/*
 * Makes one TCP connection attempt at a time and reports whether it succeeded. m_done ties the
 * methods together: Start sets it, and Abort or the first socket signal that reaches Finish takes
 * it away, so it runs at most once per Start.
 */
#include "dialogs/TcpInetConnector.h"

#include "dialogs/MapSettings.h"

#include <utility>

namespace qlx::ui {

TcpInetConnector::TcpInetConnector(QString host, std::uint16_t port) : m_host(std::move(host)), m_port(port) {
    QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this] { Finish(true); });
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket, [this] { Finish(false); });
}

TcpInetConnector::~TcpInetConnector() { Abort(); }

void TcpInetConnector::Start(std::function<void(bool ok)> done) {
    Abort();
    m_done = std::move(done);
    m_socket.connectToHost(m_host, m_port);
}

void TcpInetConnector::Abort() {
    // Cleared before the socket stops, so a signal sent during the abort finds no callback.
    m_done = nullptr;
    m_socket.abort();
}

void TcpInetConnector::Finish(bool ok) {
    if (!m_done) {
        return;
    }
    // The callback is moved out and run last, so it may call Start again without its new callback
    // being lost.
    auto done = std::exchange(m_done, nullptr);
    m_socket.abort();
    done(ok);
}

std::unique_ptr<InetConnector> MakeSettingsConnector() {
    const std::optional<CheckTarget> target = CheckTargetOf(ReadMapSettings().checkUrl);
    if (!target) {
        return MakeOfflineConnector();
    }
    return std::make_unique<TcpInetConnector>(target->host, target->port);
}

}  // namespace qlx::ui
