/*
 * Lets the holder of a lock file run and turns later starts away. CheckSingleInstance decides: the
 * holder opens a local server, a later start sends it a raise request and gets false. OnConnection
 * passes such requests to the raise handler, and Close gives up server and lock.
 */
#include "app/services/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qlx::ui {
namespace {

// Applies to connecting and to writing separately, so a second start can wait about 4 seconds in
// all.
constexpr int kConnectTimeoutMs = 2000;
constexpr char kRaiseRequest[] = "raise\n";

}  // namespace

QString RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

SingleInstance::SingleInstance(QString folder) : m_folder(folder.isEmpty() ? RuntimeFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() {
    Close();
}

QString SingleInstance::LockPath() const {
    return QDir(m_folder).filePath(QString::fromLatin1(kSingleInstanceName) + QStringLiteral(".lock"));
}

QString SingleInstance::ServerPath() const {
    return QDir(m_folder).filePath(QString::fromLatin1(kSingleInstanceName));
}

bool SingleInstance::CheckSingleInstance() {
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(LockPath());
    // Zero means one try without waiting.
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be made here: the start goes on without one.
            m_lock.reset();
            return true;
        }
        m_lock.reset();
        QLocalSocket socket;
        socket.connectToServer(ServerPath());
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(kRaiseRequest);
            socket.waitForBytesWritten(kConnectTimeoutMs);
            socket.disconnectFromServer();
        }
        // Also reached when the connection failed: a held lock alone ends this start.
        return false;
    }
    // Ours now: a socket left by a killed copy goes first.
    QLocalServer::removeServer(ServerPath());
    m_server = std::make_unique<QLocalServer>();
    // Must be set before listen, which applies it to the new socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(ServerPath())) {
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    } else {
        // The lock still keeps others out; only raise requests cannot arrive.
        m_server.reset();
    }
    return true;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Frees each connection when its peer leaves, not only when the server goes.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().startsWith("raise") && m_raise) {
                m_raise();
            }
        });
    }
}

// The server goes before the lock. In the other order a new copy could take the lock and open its
// socket at the same path, which closing this server would then remove. A second call does
// nothing.
void SingleInstance::Close() {
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

}  // namespace qlx::ui
