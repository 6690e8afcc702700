#pragma once
// What the map tests share: a loopback server of the stub map library, a
// loopback port that never answers, a fake main window (MapHost) with its
// recordings and GPS tracks, the settings file that points the map at the stub,
// and the screenshot folder.

#include "app/window/SideWindowHosts.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qlx::ui::testing {

// Serves tests/fixtures/map/stub-maps.js to every request on 127.0.0.1.
class StubMapServer {
public:
    StubMapServer();
    ~StubMapServer();
    StubMapServer(const StubMapServer&) = delete;
    StubMapServer& operator=(const StubMapServer&) = delete;

    // Listens on port (0: any free one); false when it cannot.
    bool Start(std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return m_port; }
    int Requests() const { return m_requests; }
    QString ScriptUrl() const;
    QString CheckUrl() const;

private:
    QTcpServer m_server;
    QByteArray m_script;
    std::uint16_t m_port = 0;
    int m_requests = 0;
};

// A loopback port whose connects never complete: a listening socket with a
// backlog of 0 that never accepts, its one queue place taken by a filler.
class NeverAnsweringPort {
public:
    NeverAnsweringPort();
    ~NeverAnsweringPort();
    NeverAnsweringPort(const NeverAnsweringPort&) = delete;
    NeverAnsweringPort& operator=(const NeverAnsweringPort&) = delete;
    bool Ok() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};

// A loopback port with nothing listening (a connect is refused at once).
std::uint16_t ClosedPort();

// Writes QLX_SETTINGS_DIR's settings file (a fresh folder of the test home).
void WriteMapSettings(const QString& scriptUrl, const QString& checkUrl, const QString& apiKey = {});

// The folder build/screens (made when missing).
std::filesystem::path ScreensFolder();

// Message targets that record what the map window sends.
class RecordingTarget;

class FakeMapHost : public MapHost {
public:
    static constexpr int kFps = 30;
    FakeMapHost();
    ~FakeMapHost() override;

    // One recording of `seconds` at 30 fps with its GPS track.
    void AddRecording(int seconds, std::vector<_GpsValEntry> track);
    void SetCurrent(int number) { m_current = number; }

    int CurrentFileNumber() const override { return m_current; }
    const std::vector<RecTableEntry>& RecordTable() const override { return m_table; }
    int CurrentListRow() const override { return 0; }
    bool FetchGpsTrack(int number, std::vector<_GpsValEntry>& out) override;
    _GpsValEntry& CurrentGps() override { return m_gps; }
    int GotoFilePosition(int listRow, int number, int frame) override;
    void UpdateGpsMark() override { ++marks; }
    void RefreshMapTrack(int reload, int redraw) override;
    void ShowMapWindow(int mode, int show) override { showCalls.push_back({mode, show}); }
    QRect MapRect() const override { return mapRect; }
    int ViewMode() const override { return viewMode; }
    int SideWindowState() const override { return sideState; }
    void SetRepeatOff() override {}
    WindowHandle MainWindowHandle() const override { return m_handle; }

    struct Goto {
        int row, number, frame;
    };
    struct Message {
        uint32_t message;
        uintptr_t wParam;
    };
    std::vector<Goto> gotos;
    std::vector<std::pair<int, int>> showCalls;
    std::vector<std::pair<int, int>> refreshCalls;
    std::vector<Message> Messages() const;
    int marks = 0;
    int fetches = 0;
    QRect mapRect{900, 60, 300, 420};
    int viewMode = 1;
    int sideState = 1;
    // Called by RefreshMapTrack (a test's stand-in of the main window's redraw).
    std::function<void(int, int)> onRefresh;

private:
    std::vector<RecTableEntry> m_table;
    std::map<int, std::vector<_GpsValEntry>> m_tracks;
    _GpsValEntry m_gps;
    int m_current = 0;
    std::shared_ptr<RecordingTarget> m_target;
    WindowHandle m_handle;
};

// A GPS track of n samples, one per second (frame = second * 30), starting at
// (lat, lng) and moving by (dLat, dLng) per sample; every sample has a fix.
std::vector<_GpsValEntry> MakeTrack(int n, double lat, double lng, double dLat, double dLng);

}  // namespace qlx::ui::testing
