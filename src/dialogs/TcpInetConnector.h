#pragma once
// The internet check's connector for a real server: an asynchronous TCP connect
// to a host and port on the UI thread (the host lookup runs in Qt's lookup
// pool, so nothing here blocks). Abort returns at once.

#include "dialogs/InetConnectionAsync.h"

#include <QString>
#include <QTcpSocket>

#include <cstdint>

namespace qlx::ui {

class TcpInetConnector : public InetConnector {
public:
    TcpInetConnector(QString host, std::uint16_t port);
    ~TcpInetConnector() override;
    TcpInetConnector(const TcpInetConnector&) = delete;
    TcpInetConnector& operator=(const TcpInetConnector&) = delete;

    void Start(std::function<void(bool ok)> done) override;
    void Abort() override;

private:
    void Finish(bool ok);

    QString m_host;
    std::uint16_t m_port;
    QTcpSocket m_socket;
    std::function<void(bool)> m_done;
};

// The connector for [Map] CheckUrl of the settings (an offline one when the
// address has no host).
std::unique_ptr<InetConnector> MakeSettingsConnector();

}  // namespace qlx::ui
