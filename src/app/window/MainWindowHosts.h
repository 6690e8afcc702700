#pragma once
// The main window as the host of its side windows. The host interfaces share
// names with the window's own members (MapWindow, RecordTable), so the window
// answers them through this object, which it owns.

#include "app/window/SideWindowHosts.h"

namespace qlx::ui {

class CKORVEXDlg;

class MainWindowHosts final : public MapHost, public GSensorHost {
public:
    explicit MainWindowHosts(CKORVEXDlg& window) : m_window(window) {}

    // MapHost and GSensorHost
    int CurrentFileNumber() const override;
    const std::vector<RecTableEntry>& RecordTable() const override;
    int ViewMode() const override;
    int SideWindowState() const override;

    // MapHost
    int CurrentListRow() const override;
    bool FetchGpsTrack(int number, std::vector<_GpsValEntry>& out) override;
    _GpsValEntry& CurrentGps() override;
    int GotoFilePosition(int listRow, int number, int frame) override;
    void UpdateGpsMark() override;
    void RefreshMapTrack(int reload, int redraw) override;
    void ShowMapWindow(int mode, int show) override;
    QRect MapRect() const override;
    void SetRepeatOff() override;
    WindowHandle MainWindowHandle() const override;

    // GSensorHost
    EventSettings Events() const override;
    std::span<const uint8_t> UserRecordOfSecond(int second) const override;
    MapWindowLink* MapWindow() override;
    int PlayPosition() const override;
    int SelectedListRow() const override;
    intptr_t SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    CKORVEXDlg& m_window;
};

}  // namespace qlx::ui
