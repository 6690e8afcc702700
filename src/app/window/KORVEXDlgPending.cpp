// Operations of the main window whose work belongs to the transport, recording
// list, snapshot, file-job, GPS panel, side-window, thumbnail and card-job code.
// The window's frame routes to them already; until that code is added they keep
// the window in its no-source state: nothing opens, nothing plays, no side
// window exists.

#include "app/window/KORVEXDlg.h"

#include "app/controls/WaitDialog.h"

#include <QTableWidget>

namespace qlx::ui {

void CKORVEXDlg::OnGoogleMap() {}
void CKORVEXDlg::OnGSensor() {}
void CKORVEXDlg::OnSpeedMph() {}
void CKORVEXDlg::OnSpeedKmh() {}

intptr_t CKORVEXDlg::OnEventEntry(const WindowMessage&) { return 0; }
intptr_t CKORVEXDlg::OnGpsValue(const WindowMessage&) { return 0; }
intptr_t CKORVEXDlg::OnGpsClear(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnGSensorData(const WindowMessage&) { return 0; }
intptr_t CKORVEXDlg::OnGSensorInfo(const WindowMessage&) { return 0; }
intptr_t CKORVEXDlg::OnFileOpened(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnGSensorClosed(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnMapClosed(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnMapRefresh(uintptr_t, intptr_t) { return 0; }

void CKORVEXDlg::CreateGpsPanel() {}
void CKORVEXDlg::CreateGpsHeadingIcon() {}
void CKORVEXDlg::ShowGSensorWindow(int, int) {}
void CKORVEXDlg::ShowMapWindow(int, int) {}
void CKORVEXDlg::ShowGpsInfo(int) {}
void CKORVEXDlg::CreateMapWindow() {}
void CKORVEXDlg::UpdateMapWindow() {}
void CKORVEXDlg::SetSpeedLabelText() {}

// Side-window links: none exists until the side-window code makes them.
MapWindowLink* CKORVEXDlg::MapLink() { return nullptr; }
GSensorWindowLink* CKORVEXDlg::GSensorLink() { return nullptr; }

}  // namespace qlx::ui
