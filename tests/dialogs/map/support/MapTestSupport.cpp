/*
 * Gives the map tests their surroundings on loopback: an HTTP server that answers a complete
 * request head with the stub script, ports that hang or refuse, a settings file that names the
 * addresses, and a host that keeps recordings in memory. A test starts the server first, writes
 * its addresses with WriteMapSettings and then builds the map window on a FakeMapHost. What the
 * window asks of the host is noted in lists and counters, and its window messages end up in a
 * RecordingTarget, where the test reads them back. The server works through Qt signals, so it
 * answers only while the test keeps the event loop running.
 */
#include "MapTestSupport.h"

#include "app/services/Settings.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace qlx::ui::testing {

namespace {

QString SourcePath(const char* relative) {
    // Without the variable the path is taken relative to the current folder.
    const char* root = std::getenv("QLX_SOURCE_DIR");
    return QDir(QString::fromLocal8Bit(root != nullptr ? root : ".")).filePath(QString::fromLatin1(relative));
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order; the remaining fields stay zero
    // from the initialiser.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// After a bind to port 0 the system has chosen the port, and this reads it back. A failure gives
// 0, which the callers treat as no port.
std::uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace

// --- the stub library's server -------------------------------------------------------------

StubMapServer::StubMapServer() {
    // If the file cannot be read, the script stays empty and Start refuses, so a test fails in its
    // setup and not later on a blank map.
    QFile file(SourcePath("tests/fixtures/map/stub-maps.js"));
    if (file.open(QIODevice::ReadOnly)) {
        m_script = file.readAll();
    }
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The head of a request may arrive in pieces. peek leaves the bytes in the buffer,
                // so the next readyRead sees the whole text again, until the blank line that ends
                // the head is there.
                if (!socket->peek(socket->bytesAvailable()).contains("\r\n\r\n")) {
                    return;
                }
                // Consuming the head keeps a later readyRead from answering the same request
                // twice.
                socket->readAll();
                ++m_requests;
                QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\nContent-Length: ";
                reply += QByteArray::number(m_script.size());
                // Without no-store the browser could take the script from its cache on a reload,
                // and the tests' request count would not rise.
                reply += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
                reply += m_script;
                socket->write(reply);
                // The socket closes after the pending bytes are written, and its disconnected
                // signal then deletes it.
                socket->disconnectFromHost();
            });
        }
    });
}

StubMapServer::~StubMapServer() { Stop(); }

bool StubMapServer::Start(std::uint16_t port) {
    if (m_script.isEmpty() || !m_server.listen(QHostAddress::LocalHost, port)) {
        return false;
    }
    // The port is stored only on success and survives Stop, so Start(Port()) can listen on the
    // same address again.
    m_port = m_server.serverPort();
    return true;
}

void StubMapServer::Stop() { m_server.close(); }

QString StubMapServer::ScriptUrl() const { return QStringLiteral("http://127.0.0.1:%1/maps/api/js?v=3").arg(m_port); }

QString StubMapServer::CheckUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

// --- ports that do not answer ---------------------------------------------------------------

NeverAnsweringPort::NeverAnsweringPort() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    // On failure m_port stays 0 and Ok() is false. The destructor still closes whichever sockets
    // were opened.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 0) != 0) {
        return;
    }
    const std::uint16_t port = BoundPort(m_listener);
    m_filler = socket(AF_INET, SOCK_STREAM, 0);
    address = Loopback(port);
    // The kernel completes this connection without an accept, which fills the queue. The port is
    // published only then, since before that a first connect would still succeed.
    if (m_filler >= 0 && connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        m_port = port;
    }
}

NeverAnsweringPort::~NeverAnsweringPort() {
    if (m_filler >= 0) {
        close(m_filler);
    }
    if (m_listener >= 0) {
        close(m_listener);
    }
}

std::uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    std::uint16_t port = 0;
    // The socket is bound to learn a free port but never listens, and closing it gives the port
    // back.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        port = BoundPort(fd);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// --- settings and screens ---------------------------------------------------------------------

void WriteMapSettings(const QString& scriptUrl, const QString& checkUrl, const QString& apiKey) {
    const QString folder = QDir::home().filePath(QStringLiteral("map-settings"));
    QDir().mkpath(folder);
    // The variable has to be set before the settings are read, so a test calls this before it
    // builds a window from them.
    qputenv(kSettingsDirVariable, folder.toLocal8Bit());
    // Truncating drops what an earlier call wrote, so its ApiKey line cannot leak into a test that
    // gives none.
    std::ofstream out(QDir(folder).filePath(QString::fromLatin1(kSettingsFileName)).toStdString(), std::ios::trunc);
    out << "[Map]\r\nScriptUrl=" << scriptUrl.toStdString() << "\r\nCheckUrl=" << checkUrl.toStdString() << "\r\n";
    if (!apiKey.isEmpty()) {
        out << "ApiKey=" << apiKey.toStdString() << "\r\n";
    }
}

std::filesystem::path ScreensFolder() {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const std::filesystem::path folder = std::filesystem::path(binary != nullptr ? binary : ".") / "screens";
    std::filesystem::create_directories(folder);
    return folder;
}

// --- the fake main window ------------------------------------------------------------------------

class RecordingTarget : public MessageTarget {
public:
    bool Post(WindowMessage message) override {
        Record(message);
        return true;
    }
    intptr_t Send(WindowMessage message) override {
        Record(message);
        return 1;
    }
    std::vector<FakeMapHost::Message> Messages() const {
        std::lock_guard<std::mutex> hold(m_lock);
        // Returns a copy made under the lock, which later messages do not change.
        return m_messages;
    }

private:
    void Record(const WindowMessage& message) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back({message.message, message.wParam});
    }
    mutable std::mutex m_lock;
    std::vector<FakeMapHost::Message> m_messages;
};

FakeMapHost::FakeMapHost() : m_target(std::make_shared<RecordingTarget>()), m_handle(m_target) {}

FakeMapHost::~FakeMapHost() = default;

// Recordings are numbered from 1: the table grows first and its new size becomes the key of the
// track. Ten seconds give 300 frames.
void FakeMapHost::AddRecording(int seconds, std::vector<_GpsValEntry> track) {
    RecTableEntry entry;
    entry.FrameCount = static_cast<uint32_t>(seconds * kFps);
    entry.FrameRate = kFps;
    entry.Duration = seconds;
    m_table.push_back(entry);
    m_tracks[static_cast<int>(m_table.size())] = std::move(track);
}

bool FakeMapHost::FetchGpsTrack(int number, std::vector<_GpsValEntry>& out) {
    // Counted before the lookup, so a count of 0 proves that the window did not even ask.
    ++fetches;
    const auto found = m_tracks.find(number);
    if (found == m_tracks.end()) {
        return false;
    }
    out = found->second;
    return true;
}

// Notes the request as it comes, without a range check, so the tests see exactly what the window
// let through.
int FakeMapHost::GotoFilePosition(int listRow, int number, int frame) {
    gotos.push_back({listRow, number, frame});
    return 1;
}

void FakeMapHost::RefreshMapTrack(int reload, int redraw) {
    // The call is noted before the hook runs, and it is noted without a hook as well.
    refreshCalls.emplace_back(reload, redraw);
    if (onRefresh) {
        onRefresh(reload, redraw);
    }
}

std::vector<FakeMapHost::Message> FakeMapHost::Messages() const { return m_target->Messages(); }

std::vector<_GpsValEntry> MakeTrack(int n, double lat, double lng, double dLat, double dLng) {
    std::vector<_GpsValEntry> track;
    track.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        _GpsValEntry entry;
        // Sample 2 lies at frame 60. Positions are computed from i and not summed up, so a test
        // can repeat the same expression and compare closely, without rounding errors that grow
        // along the track.
        entry.index = i * FakeMapHost::kFps;
        entry.valid = 1;
        entry.latitude = lat + i * dLat;
        entry.longitude = lng + i * dLng;
        entry.speed = 36.0;
        entry.heading = 90.0;
        track.push_back(entry);
    }
    return track;
}

}  // namespace qlx::ui::testing
