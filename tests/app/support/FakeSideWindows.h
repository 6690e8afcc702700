/*
 * Stands in for the map and G-sensor windows so that the main window can be driven without a web
 * page or a real graph. A test fills a FakeSideState, gives it to the factory, and keeps its own
 * shared pointer, so the answers can be set before a window exists and the log can be read after
 * it is gone. The log methods prefix entries with "map." or "gsensor." and append to one vector,
 * which gives the order of calls across both windows. Answers are read from the state at the
 * moment of the call, so a test may change them halfway.
 */
#pragma once
// Fake map and G-sensor windows for the main-window tests: each records its
// calls by name in a log the factory shares, answers as the test sets, and is a
// plain QWidget of its own.

#include "app/window/SideWindowLinks.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace qlx::ui::testing {

// Declared ahead because the shared state points to both fakes, while each fake holds the shared
// state.
class FakeMapWindow;
class FakeGSensorWindow;

// What the fakes answer and what they were told; the factory and the fakes share it.
struct FakeSideState {
    // Entries are compared as whole strings, such as "map.SetPause" or "gsensor.SetViewMode(2)";
    // an argument appears where the method adds it.
    std::vector<std::string> calls;
    // The map's answers.
    bool connect = true;
    bool pageReady = true;
    bool trackLoads = true;
    std::vector<_GpsValEntry> track;
    // The live windows (null once gone).
    FakeMapWindow* map = nullptr;
    // Does not own the window: the factory gives that to its caller as a unique_ptr, so a test has
    // to expect null here once the main window lets go of it.
    FakeGSensorWindow* gsensor = nullptr;
    int gsensorMade = 0;

    bool Called(const std::string& call) const;
    std::size_t Count(const std::string& call) const;
};

class FakeMapWindow final : public MapWindowLink {
public:
    FakeMapWindow(std::shared_ptr<FakeSideState> state, QWidget* parent);
    ~FakeMapWindow() override;

    // The fake keeps ownership, so the pointer must not be deleted or kept beyond the fake's life.
    QWidget* Widget() override { return m_widget.get(); }
    void SetReady() override { Log("SetReady"); }
    void SetPause() override { Log("SetPause"); }
    void SetStop() override { Log("SetStop"); }
    void SetMark(const _GpsValEntry& entry, bool showInfo) override;
    bool LoadGpsTrack(int number) override;
    std::optional<_GpsValEntry> GetGpsEntryAt(int frame) const override;
    // A track set by the test is not enough: m_loaded starts false, so this stays false until a
    // load has been accepted, and also after a load when the track is empty.
    bool HasGpsData() const override { return m_loaded && !m_state->track.empty(); }
    void UpdateMapWindow() override { Log("UpdateMapWindow"); }
    void DrawRoute(bool isStart, bool isFreePos) override;
    void RunPageScript(const QString& script) override { Log("Run:" + script.toStdString()); }
    void CallPageFunction(const QString& name) override { Log("Call:" + name.toStdString()); }
    bool ConnectTest() const override { return m_state->connect; }
    bool PageReady() const override { return m_state->pageReady; }
    bool IsShown() const override { return m_shown; }
    // Changes the flag and nothing else: the QWidget is neither shown nor hidden and the log gets
    // no entry, so tests check it through IsShown().
    void SetShown(bool shown) override { m_shown = shown; }
    bool MapOn() const override { return m_mapOn; }
    void SetMapOn(bool on) override { m_mapOn = on; }
    bool HideMap() const override { return m_hideMap; }
    void SetHideMap(bool hide) override { m_hideMap = hide; }
    Range Recordings() const override { return m_range; }
    void SetRecordings(const Range& range) override { m_range = range; }

    // The last mark the page was given.
    std::optional<_GpsValEntry> lastMark;

private:
    // Not const, so the const queries of this class cannot write to the log through it.
    void Log(const std::string& call) { m_state->calls.push_back("map." + call); }

    std::shared_ptr<FakeSideState> m_state;
    std::unique_ptr<QWidget> m_widget;
    bool m_loaded = false;
    bool m_shown = false;
    bool m_mapOn = false;
    // Starts true while m_mapOn starts false, so a new fake reports a hidden map that is off.
    bool m_hideMap = true;
    Range m_range;
};

class FakeGSensorWindow final : public GSensorWindowLink {
public:
    FakeGSensorWindow(std::shared_ptr<FakeSideState> state, GSensorHost& host, QWidget* parent);
    ~FakeGSensorWindow() override;

    QWidget* Widget() override { return m_widget.get(); }
    void SetBackColor(const QColor& colour) override;
    void SetViewMode(int mode) override { Log("SetViewMode(" + std::to_string(mode) + ")"); }
    void UpdateBackground() override { Log("UpdateBackground"); }
    void PrepareGraph() override { Log("PrepareGraph"); }
    void SetSamples(GSensorTablePtr table) override;
    void SetSampleInfo(const GSensorInfo& info) override;
    void ResetSampleInfo(const GSensorInfo& info) override;
    void SetPosition(int x, int frame) override;
    std::optional<Sample> GetSampleAt(int frame, int frames) const override;
    void DrawValues(double x, double y, double z) override;
    void SendCrashPoints(int number, bool trackLoaded) override;
    void Reset() override { Log("Reset"); }
    // The log entry carries no numbers; a test reads them back through CurrentValues(), which
    // holds the last call's values.
    void SetValues(double x, double y, double z) override { m_values = {x, y, z}; Log("SetValues"); }
    Values CurrentValues() const override { return m_values; }
    void SetGpsFlag(int flag) override { m_gpsFlag = flag; Log("SetGpsFlag(" + std::to_string(flag) + ")"); }
    int GpsFlag() const override { return m_gpsFlag; }
    void SetThresholds(const EventSettings& settings) override { thresholds = settings; Log("SetThresholds"); }
    // Closes as the real window does: tells the main window from its close handler.
    void CloseFromWindow();

    GSensorTablePtr samples;
    std::optional<GSensorInfo> info;
    // Empty until SetThresholds is called, which tells "never sent" apart from settings that
    // happen to equal the defaults.
    std::optional<EventSettings> thresholds;
    QColor backColour;

private:
    void Log(const std::string& call) { m_state->calls.push_back("gsensor." + call); }

    std::shared_ptr<FakeSideState> m_state;
    // A reference, so the host has to outlive this window.
    GSensorHost& m_host;
    std::unique_ptr<QWidget> m_widget;
    Values m_values;
    // Starts at -1, so a flag of 0 that was really sent can be told from none sent.
    int m_gpsFlag = -1;
};

class FakeSideWindowFactory final : public SideWindowFactory {
public:
    explicit FakeSideWindowFactory(std::shared_ptr<FakeSideState> state) : m_state(std::move(state)) {}
    std::unique_ptr<MapWindowLink> MakeMapWindow(MapHost& host, QWidget* parent) override;
    std::unique_ptr<GSensorWindowLink> MakeGSensorWindow(GSensorHost& host, QWidget* parent) override;

private:
    std::shared_ptr<FakeSideState> m_state;
};

}  // namespace qlx::ui::testing
