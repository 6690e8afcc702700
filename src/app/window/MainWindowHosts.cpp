/*
 * Lets the map and G-sensor windows read and steer the main window by passing each call on to it.
 * Nothing is cached here: an answer is taken from the window when asked, and the table and GPS
 * references point straight into its members, so they must not outlive it.
 */
#include "app/window/MainWindowHosts.h"

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"

namespace qlx::ui {

int MainWindowHosts::CurrentFileNumber() const {
    return m_window.m_FileIndx_Cur;
}

const std::vector<RecTableEntry>& MainWindowHosts::RecordTable() const {
    return m_window.m_recordTable.entries;
}

int MainWindowHosts::ViewMode() const {
    return m_window.m_nViewMode;
}

int MainWindowHosts::SideWindowState() const {
    return m_window.m_nSideWindows;
}

int MainWindowHosts::CurrentListRow() const {
    return m_window.m_nListSel;
}

// File numbers count from 1 and the engine's index from 0, so file 1 is fetched as 0.
bool MainWindowHosts::FetchGpsTrack(int number, std::vector<_GpsValEntry>& out) {
    return m_window.m_engine.RMGetGPSData(m_window.m_hPlayer, out, number - 1, 1);
}

_GpsValEntry& MainWindowHosts::CurrentGps() {
    return m_window.m_CurGps;
}

int MainWindowHosts::GotoFilePosition(int listRow, int number, int frame) {
    return m_window.GotoFilePosition(listRow, number, frame);
}

// Marks whatever m_CurGps holds, so a caller changes that record through CurrentGps() first.
void MainWindowHosts::UpdateGpsMark() {
    m_window.UpdateGpsMark(m_window.m_CurGps);
}

void MainWindowHosts::RefreshMapTrack(int reload, int redraw) {
    m_window.RefreshMapTrack(reload, redraw);
}

void MainWindowHosts::ShowMapWindow(int mode, int show) {
    m_window.ShowMapWindow(mode, show);
}

QRect MainWindowHosts::MapRect() const {
    // Built from origin and size because QRect's corner form counts the right and bottom edges as
    // inside.
    const LRect& r = m_window.m_layout.Map().Rect();
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void MainWindowHosts::SetRepeatOff() {
    m_window.SwitchRepeatOff();
}

EventSettings MainWindowHosts::Events() const {
    return m_window.Events();
}

std::span<const uint8_t> MainWindowHosts::UserRecordOfSecond(int second) const {
    return m_window.UserRecord(second);
}

MapWindowLink* MainWindowHosts::MapWindow() {
    return m_window.m_map.get();
}

int MainWindowHosts::PlayPosition() const {
    // The slider's value wins; m_nPlayPos answers while there is no slider.
    return m_window.m_positionSlider != nullptr ? m_window.m_positionSlider->GetPos() : m_window.m_nPlayPos;
}

int MainWindowHosts::SelectedListRow() const {
    return m_window.SelectedFileIndex();
}

intptr_t MainWindowHosts::SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return m_window.m_link.Handle().Send(message, wParam, lParam);
}

WindowHandle MainWindowHosts::MainWindowHandle() const { return m_window.Handle(); }

}  // namespace qlx::ui
