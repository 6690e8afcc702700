// The side windows across changes of view size, on fake windows that record
// what they are told, and the placement helpers of the window.

#include "app/window/ViewSideWindows.h"

#include "app/window/ScreenFit.h"
#include "app/window/SideWindowLinks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qlx::ui {
namespace {

using Calls = std::vector<std::string>;

// Fake map, G-sensor and main windows write the calls that matter into one shared list, so a test
// can compare the order of calls across all three. A view mode is applied to the main-window fake,
// whose handlers change the fake windows as a side effect. Mode 0 remembers what was shown and
// closes it; modes 1 and 2 bring it back from the saved bits. The remaining tests check the
// decoding of those bits and the arithmetic that keeps windows and columns on the screen.
class FakeMap final : public MapWindowLink {
public:
    explicit FakeMap(Calls& calls) : m_calls(calls) {}
    QWidget* Widget() override { return nullptr; }
    void SetReady() override {}
    void SetPause() override {}
    void SetStop() override {}
    void SetMark(const _GpsValEntry&, bool) override {}
    bool LoadGpsTrack(int) override { return false; }
    std::optional<_GpsValEntry> GetGpsEntryAt(int) const override { return std::nullopt; }
    bool HasGpsData() const override { return hasGps; }
    void UpdateMapWindow() override { m_calls.push_back("map.UpdateMapWindow"); }
    void DrawRoute(bool, bool) override {}
    void RunPageScript(const QString&) override {}
    void CallPageFunction(const QString&) override {}
    bool ConnectTest() const override { return true; }
    bool PageReady() const override { return true; }
    bool IsShown() const override { return shown; }
    void SetShown(bool on) override { shown = on; }
    bool MapOn() const override { return shown; }
    void SetMapOn(bool) override {}
    bool HideMap() const override { return hide; }
    void SetHideMap(bool on) override {
        hide = on;
        m_calls.push_back(std::string("map.SetHideMap(") + (on ? "1" : "0") + ")");
    }
    Range Recordings() const override { return {}; }
    void SetRecordings(const Range&) override {}

    bool hasGps = false;
    bool shown = false;
    bool hide = false;

private:
    // Refers to the list owned by FakeWindows, so that list must outlive the window.
    Calls& m_calls;
};

// Records just the three calls a mode change makes on an open G-sensor window; the other overrides
// do nothing or return empty values, so they cannot disturb the expected lists.
class FakeGSensor final : public GSensorWindowLink {
public:
    explicit FakeGSensor(Calls& calls) : m_calls(calls) {}
    QWidget* Widget() override { return nullptr; }
    void SetBackColor(const QColor&) override {}
    void SetViewMode(int mode) override { m_calls.push_back("gsensor.SetViewMode(" + std::to_string(mode) + ")"); }
    void UpdateBackground() override { m_calls.push_back("gsensor.UpdateBackground"); }
    void PrepareGraph() override { m_calls.push_back("gsensor.PrepareGraph"); }
    void SetSamples(GSensorTablePtr) override {}
    void SetSampleInfo(const GSensorInfo&) override {}
    void ResetSampleInfo(const GSensorInfo&) override {}
    void SetPosition(int, int) override {}
    std::optional<Sample> GetSampleAt(int, int) const override { return std::nullopt; }
    void DrawValues(double, double, double) override {}
    void SendCrashPoints(int, bool) override {}
    void Reset() override {}
    void SetValues(double, double, double) override {}
    Values CurrentValues() const override { return {}; }
    void SetGpsFlag(int) override {}
    int GpsFlag() const override { return 0; }
    void SetThresholds(const EventSettings&) override {}

private:
    Calls& m_calls;
};

// The main window's side: its handlers make and drop the G-sensor window and
// show or hide the map, as the real handlers do.
class FakeWindows final : public ViewSideWindows {
public:
    GSensorWindowLink* GSensor() override { return gsensor.get(); }
    MapWindowLink* Map() override { return map.get(); }
    // The call is logged before it takes effect. Closing destroys the window, so a pointer
    // obtained from GSensor() earlier is dangling afterwards; opening creates a window only if
    // there is none and otherwise keeps the existing one.
    void ShowGSensorWindow(int command, int flag) override {
        calls.push_back("ShowGSensorWindow(" + std::to_string(command) + "," + std::to_string(flag) + ")");
        if (command == kSideWindowClose) {
            gsensor.reset();
        } else if (!gsensor) {
            gsensor = std::make_unique<FakeGSensor>(calls);
        }
    }
    void ShowMapWindow(int command, int value) override {
        calls.push_back("ShowMapWindow(" + std::to_string(command) + "," + std::to_string(value) + ")");
        // Unlike the G-sensor window, the map is never created or destroyed here, only marked
        // shown or hidden. A test that needs a map has to put one in place itself.
        if (map) {
            map->shown = command != kSideWindowClose;
        }
    }
    bool MapServerReachable() override { return reachable; }
    bool ShowGpsInfo() const override { return true; }
    int SavedSideWindows() const override { return saved; }
    // Moves the shown bits into the saved ones and then clears them. A second call would therefore
    // save 0 and lose what was remembered.
    void RememberSideWindows() override {
        calls.push_back("Remember");
        saved = shown;
        shown = 0;
    }

    // Declared before the two windows that refer to it, so it is destroyed after them.
    Calls calls;
    std::unique_ptr<FakeGSensor> gsensor;
    std::unique_ptr<FakeMap> map;
    bool reachable = true;
    int shown = 0;
    // Bit 1 stands for the G-sensor window and bit 2 for the map; -1 means nothing has been
    // remembered yet.
    int saved = -1;
};

TEST(ViewSideWindows, ModeZeroClosesBothAndModeOneBringsThemBack) {
    FakeWindows w;
    w.gsensor = std::make_unique<FakeGSensor>(w.calls);
    w.map = std::make_unique<FakeMap>(w.calls);
    w.map->shown = true;
    w.map->hasGps = true;
    w.shown = 3;
    // The G-sensor window takes the new mode while it still exists, then the shown windows are
    // remembered, and only then are they closed. Remembering after the close would have nothing
    // left to save in a host that tracks its open windows.
    ApplyViewModeToSideWindows(0, w);
    EXPECT_EQ(w.calls, (Calls{"gsensor.UpdateBackground", "gsensor.SetViewMode(0)", "gsensor.PrepareGraph",
                              "Remember", "ShowMapWindow(0,1)", "ShowGSensorWindow(0,1)"}));
    EXPECT_EQ(w.saved, 3);
    EXPECT_EQ(w.shown, 0);
    EXPECT_EQ(w.gsensor, nullptr);

    // Emptying the log leaves only the calls of mode 1 for the next comparison; the saved value 3
    // carries over from mode 0.
    w.calls.clear();
    ApplyViewModeToSideWindows(1, w);
    // With a track and the server reachable the map shows it, not its placeholder.
    EXPECT_EQ(w.calls, (Calls{"ShowGSensorWindow(5,1)", "ShowMapWindow(5,1)", "map.SetHideMap(0)",
                              "map.UpdateMapWindow"}));
    EXPECT_NE(w.gsensor, nullptr);
    EXPECT_TRUE(w.map->shown);
}

// The saved bits, the windows already there, the track and the server state form the starting
// point. The calls are the full expected log, so an extra call fails the case as well.
struct ReturnCase {
    const char* name;
    int saved;
    bool gsensorExists;
    bool mapExists;
    bool mapShown;
    bool hasGps;
    bool reachable;
    Calls calls;
};

// Modes 1 and 2 bring back what mode 0 remembered; an open G-sensor window takes
// the mode first.
TEST(ViewSideWindows, WhatModesOneAndTwoBringBack) {
    // The map shows its track only if both windows were remembered, a track is loaded and the
    // server answers; otherwise it comes back with its placeholder, SetHideMap(1). The map-only
    // case shows this even with a track and a reachable server. A remembered map without a map
    // window is skipped, and windows already shown are not opened again.
    const ReturnCase cases[] = {
        {"nothing kept", -1, false, true, false, true, true, {}},
        {"G-sensor only", 1, false, true, false, true, true, {"ShowGSensorWindow(5,1)"}},
        {"map only: its placeholder", 2, false, true, false, true, true,
         {"ShowMapWindow(5,1)", "map.SetHideMap(1)", "map.UpdateMapWindow"}},
        {"both, no map window", 3, false, false, false, false, false, {"ShowGSensorWindow(5,1)"}},
        {"both, no track", 3, false, true, false, false, true,
         {"ShowGSensorWindow(5,1)", "ShowMapWindow(5,1)", "map.SetHideMap(1)", "map.UpdateMapWindow"}},
        {"both, server unreachable", 3, false, true, false, true, false,
         {"ShowGSensorWindow(5,1)", "ShowMapWindow(5,1)", "map.SetHideMap(1)", "map.UpdateMapWindow"}},
        {"both shown already", 3, true, true, true, true, true,
         {"gsensor.UpdateBackground", "gsensor.SetViewMode(2)", "gsensor.PrepareGraph"}},
    };
    for (const ReturnCase& c : cases) {
        FakeWindows w;
        w.saved = c.saved;
        if (c.gsensorExists) {
            // The windows are put in place directly and not through the handlers, so the setup
            // leaves no entry in the log.
            w.gsensor = std::make_unique<FakeGSensor>(w.calls);
        }
        if (c.mapExists) {
            w.map = std::make_unique<FakeMap>(w.calls);
            w.map->shown = c.mapShown;
            w.map->hasGps = c.hasGps;
        }
        w.reachable = c.reachable;
        ApplyViewModeToSideWindows(2, w);
        EXPECT_EQ(w.calls, c.calls) << c.name;
        EXPECT_EQ(w.saved, c.saved) << c.name << ": only mode 0 changes what is kept";
    }
}

TEST(ViewSideWindows, RememberedBits) {
    struct Case {
        int saved;
        bool gsensor;
        bool map;
    };
    // The -1 case matters because all its bits are set: a plain bit test would report both windows
    // as remembered.
    const Case cases[] = {{-1, false, false}, {0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsGSensorRemembered(c.saved), c.gsensor) << c.saved;
        EXPECT_EQ(IsMapRemembered(c.saved), c.map) << c.saved;
    }
}

TEST(ScreenFit, KeepWindowOnScreen) {
    struct Case {
        QRect window;
        QPoint kept;
    };
    const QSize screen(1024, 768);
    // An overhang moves the window to screen minus size: 1024 - 936 = 88 across and 768 - 625 =
    // 143 down. The left edge is brought to 0 before the right one is checked, so the window 1148
    // wide ends at 1024 - 1148 = -124.
    const Case cases[] = {
        {QRect(50, 50, 936, 625), QPoint(50, 50)},      // on the screen: unchanged
        {QRect(-30, 50, 936, 625), QPoint(0, 50)},      // negative left
        {QRect(50, -5, 936, 625), QPoint(50, 0)},       // negative top
        {QRect(200, 50, 936, 625), QPoint(88, 50)},     // overhang: screen - width
        {QRect(10, 300, 936, 625), QPoint(10, 143)},
        {QRect(-20, 0, 1148, 745), QPoint(-124, 0)},    // wider than the screen: its right edge on the screen's
    };
    for (const Case& c : cases) {
        const QRect kept = KeepWindowOnScreen(c.window, screen);
        EXPECT_EQ(kept.topLeft(), c.kept) << c.window.x() << "," << c.window.y();
        // The window is only moved; its size is never reduced to make it fit.
        EXPECT_EQ(kept.size(), c.window.size());
    }
}

TEST(ScreenFit, ColumnsEndInsideTheScreen) {
    struct Case {
        int x;
        int width;
        int screen;
        int fitted;
    };
    // A column that would pass the right edge ends 8 pixels before it: 800 - 536 - 8 = 256, and
    // 800 - 790 - 8 = 2. One that starts beyond the screen gets 0 instead of a negative width, and
    // a screen width of 0 leaves the column as it is.
    const Case cases[] = {{648, 280, 1024, 280}, {536, 280, 800, 256}, {861, 280, 1280, 280},
                          {790, 280, 800, 2},    {900, 280, 800, 0},   {536, 280, 0, 280}};
    for (const Case& c : cases) {
        EXPECT_EQ(FitColumnWidth(c.x, c.width, c.screen), c.fitted) << c.x << " on " << c.screen;
    }
}

}  // namespace
}  // namespace qlx::ui
