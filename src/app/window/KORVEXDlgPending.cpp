// Operations of the main window whose work belongs to the transport, recording
// list, snapshot, file-job, GPS panel, side-window, thumbnail and card-job code.
// The window's frame routes to them already; until that code is added they keep
// the window in its no-source state: nothing opens, nothing plays, no side
// window exists.

#include "app/window/KORVEXDlg.h"

#include "app/controls/WaitDialog.h"

#include <QTableWidget>

namespace qlx::ui {

void CKORVEXDlg::OnSave() {}
void CKORVEXDlg::SaveSnapshot() {}
void CKORVEXDlg::OnToolBox() {}
void CKORVEXDlg::OnSelAll() {}
void CKORVEXDlg::OnDelete() {}
void CKORVEXDlg::OnUnlock() {}
void CKORVEXDlg::OnKml() {}
void CKORVEXDlg::OnDiskCheck() {}

intptr_t CKORVEXDlg::OnJobDone(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnJobProgress(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnSourceBoxDone(uintptr_t, intptr_t) { return 0; }
intptr_t CKORVEXDlg::OnRepairDone(uintptr_t, intptr_t) { return 0; }

bool CKORVEXDlg::ResumeDiskRepair(CWaitDialog*) { return false; }
bool CKORVEXDlg::ResumeCardFormat(CWaitDialog*) { return false; }
void CKORVEXDlg::PrepareSelectAllBox() {}
void CKORVEXDlg::PlaceSelectAllBox() {}
void CKORVEXDlg::PaintSelectAllLabel() {}
bool CKORVEXDlg::SelectBackupFolder() { return false; }
void CKORVEXDlg::JoinFileWorkers() {}
void CKORVEXDlg::SyncThumbnailPage() {}
void CKORVEXDlg::BuildThumbnailPage(int, int) {}

void CKORVEXDlg::OnFullScreenChanged(int) {}
void CKORVEXDlg::ShowThumbnails(bool, bool) {}
void CKORVEXDlg::ShowCurrentPhoto() {}
bool CKORVEXDlg::HitThumbnail(const QPoint&) { return false; }
void CKORVEXDlg::OpenThumbnail(int, int) {}
void CKORVEXDlg::RedrawThumbnailPageAroundSelection(int) {}
bool CKORVEXDlg::IsEmptyThumbnailArea(const QPoint&) { return false; }
void CKORVEXDlg::PreviousThumbnailPage() {}

}  // namespace qlx::ui
