#pragma once
// What the main window asks of its two side windows, the map window and the
// G-sensor graph window. The main window holds them through these links only;
// the windows themselves live in src/dialogs and come from a SideWindowFactory
// that the application installs (tests install fakes).
//
// Every call runs on the UI thread.

#include "app/window/SideWindowHosts.h"
#include "engine/media/SideDataRecords.h"
#include "engine/output/GpsValEntry.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace qlx::ui {

// The map window (dialog 165) and the page it shows.
class MapWindowLink {
public:
    virtual ~MapWindowLink() = default;

    // The window itself (docked into the main window or floating).
    virtual QWidget* Widget() = 0;

    // The page's status: "ready", "pause" or "stop", pushed to the page.
    virtual void SetReady() = 0;
    virtual void SetPause() = 0;
    virtual void SetStop() = 0;
    // Puts a GPS record and the show-info flag into the page values.
    virtual void SetMark(const _GpsValEntry& entry, bool showInfo) = 0;
    // Loads the GPS track of file `number` (1-based) through the player, only
    // while the map server is reachable; true when the track is not empty.
    virtual bool LoadGpsTrack(int number) = 0;
    // The first record whose index is at least `frame` (or the last one), with
    // its index replaced by `frame`; nothing without a track.
    virtual std::optional<_GpsValEntry> GetGpsEntryAt(int frame) const = 0;
    virtual bool HasGpsData() const = 0;
    // Shows the window or, with the placeholder set, hides it and shows the
    // placeholder picture in the main window's map area.
    virtual void UpdateMapWindow() = 0;
    // Runs "Createline()" and "CreateGridLine(n, isStart, isFreePos)".
    virtual void DrawRoute(bool isStart, bool isFreePos) = 0;
    virtual void RunPageScript(const QString& script) = 0;
    // Calls a script function of the page by name ("ClearCrashPos", ...).
    virtual void CallPageFunction(const QString& name) = 0;
    // JS2C_ConnectTest's answer: the map server is reachable.
    virtual bool ConnectTest() const = 0;
    // One internet check under the wait dialog (at start-up, right after the
    // window was made); the answer after it.
    virtual bool CheckOnce() { return ConnectTest(); }

    // The members the main window reads and sets.
    virtual bool PageReady() const = 0;        // m_pageReady
    virtual bool IsShown() const = 0;          // m_isShow
    virtual void SetShown(bool shown) = 0;
    virtual bool MapOn() const = 0;            // m_mapOn
    virtual void SetMapOn(bool on) = 0;
    virtual bool HideMap() const = 0;          // m_hideMap: the placeholder shows
    virtual void SetHideMap(bool hide) = 0;

    // The range of recordings the page draws: first (1-based), count, current.
    struct Range {
        int first = 1;
        int count = 0;
        int current = 0;
    };
    virtual Range Recordings() const = 0;
    virtual void SetRecordings(const Range& range) = 0;
};

// The G-sensor graph window (dialog 183).
class GSensorWindowLink {
public:
    virtual ~GSensorWindowLink() = default;

    virtual QWidget* Widget() = 0;

    virtual void SetBackColor(const QColor& colour) = 0;
    virtual void SetViewMode(int mode) = 0;
    virtual void UpdateBackground() = 0;
    virtual void PrepareGraph() = 0;
    // The current recording's table (shared, never changed) and its info.
    virtual void SetSamples(GSensorTablePtr table) = 0;
    virtual void SetSampleInfo(const GSensorInfo& info) = 0;
    virtual void ResetSampleInfo(const GSensorInfo& info) = 0;
    // Stores the cursor's x and, with data, shows that frame's values.
    virtual void SetPosition(int x, int frame) = 0;
    // The sample at frame * (samples - 1) / frames, in G; none without data.
    struct Sample {
        double x = 0;
        double y = 0;
        double z = 0;
    };
    virtual std::optional<Sample> GetSampleAt(int frame, int frames) const = 0;
    virtual void DrawValues(double x, double y, double z) = 0;
    // Sends file `number`'s event marks to the map page.
    virtual void SendCrashPoints(int number, bool trackLoaded) = 0;
    virtual void Reset() = 0;
    // The three current values from three 4-character decimal texts (value / 512 G);
    // -1.0 for none.
    virtual void SetValues(double x, double y, double z) = 0;
    struct Values {
        double x = -1.0;
        double y = -1.0;
        double z = -1.0;
    };
    virtual Values CurrentValues() const = 0;
    // The file's thresholds and z polarity ("GP") from its user record.
    virtual void SetGpsFlag(int flag) = 0;
    virtual int GpsFlag() const = 0;
    // The event levels set in the tool box.
    virtual void SetThresholds(const EventSettings& settings) = 0;
};

// Makes the two side windows; the main window passes itself as their host.
class SideWindowFactory {
public:
    virtual ~SideWindowFactory() = default;
    virtual std::unique_ptr<MapWindowLink> MakeMapWindow(MapHost& host, QWidget* parent) = 0;
    virtual std::unique_ptr<GSensorWindowLink> MakeGSensorWindow(GSensorHost& host, QWidget* parent) = 0;
};

}  // namespace qlx::ui
