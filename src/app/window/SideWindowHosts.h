#pragma once
// What the side windows (map, G-sensor graph) and the tool box ask back of the
// main window. CKORVEXDlg implements the hosts; tests fake them. Every call runs
// on the UI thread.

#include "app/window/RecordTable.h"
#include "engine/output/GpsValEntry.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qlx::ui {

class MapWindowLink;

// The G-sensor event levels: one threshold (G) and switch per kind (rows 0-4:
// the axes' levels, row 5: its switch only), whether the recording's own
// thresholds come first, and the drive-assist marks.
struct EventSettings {
    static constexpr int kCount = 6;
    std::array<double, kCount> threshold{};
    std::array<bool, kCount> on{};
    bool ownThresholdsFirst = true;
    bool driveAssist = true;
};

class MapHost {
public:
    virtual ~MapHost() = default;
    // The current file number (1-based; 0: none) and the recording table.
    virtual int CurrentFileNumber() const = 0;
    virtual const std::vector<RecTableEntry>& RecordTable() const = 0;
    virtual int CurrentListRow() const = 0;
    // The GPS records of file `number` (1-based) through the player.
    virtual bool FetchGpsTrack(int number, std::vector<_GpsValEntry>& out) = 0;
    virtual _GpsValEntry& CurrentGps() = 0;  // m_CurGps
    virtual int GotoFilePosition(int listRow, int number, int frame) = 0;
    virtual void UpdateGpsMark() = 0;
    virtual void RefreshMapTrack(int reload, int redraw) = 0;
    virtual void ShowMapWindow(int mode, int show) = 0;
    virtual QRect MapRect() const = 0;
    virtual int ViewMode() const = 0;
    virtual int SideWindowState() const = 0;
    virtual void SetRepeatOff() = 0;
};

class GSensorHost {
public:
    virtual ~GSensorHost() = default;
    virtual int CurrentFileNumber() const = 0;
    virtual const std::vector<RecTableEntry>& RecordTable() const = 0;
    virtual EventSettings Events() const = 0;
    // The user record of second `second` of the current recording (empty: none).
    virtual std::span<const uint8_t> UserRecordOfSecond(int second) const = 0;
    virtual int ViewMode() const = 0;
    virtual int SideWindowState() const = 0;
    // The map window, to tell it the event marks (null when there is none).
    virtual MapWindowLink* MapWindow() = 0;
    // The position slider's value (a frame index) and the file list's selected row.
    virtual int PlayPosition() const = 0;
    virtual int SelectedListRow() const = 0;
    virtual void SetRepeatOff() = 0;
    // Sends a window message to the main window (WM_KV_GSENSOR_CLOSED).
    virtual intptr_t SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

}  // namespace qlx::ui
