// The open workers of the main window: a folder source is loaded into the
// engine, its recording table built and published, and it is left at its
// first recording, not playing. The workers run on a wait job's thread: engine
// calls and scans run there, widgets and members are touched through ui().

#include "app/KORVEXDlg.h"

#include "app/LangString.h"
#include "app/RecordingLists.h"
#include "app/ResourceIds.h"
#include "app/Transport.h"
#include "app/UiMessageBox.h"
#include "app/UiThread.h"
#include "app/WaitDialog.h"
#include "dialogs/MovFileSearch.h"
#include "dialogs/SourcegetDlg.h"
#include "platform/DebugLog.h"

#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsNoVideoData = 302;
constexpr unsigned kIdsFileNotFound = 355;
constexpr int kQuickTimeContainer = 4;
constexpr int kOpenResultDelayMs = 200;

}  // namespace

void CKORVEXDlg::OpenListSource(int row) {
    const QString folder = ui([&] {
        m_cSourceType = 'L';
        return row >= 0 && row < m_SourcePaths.size() ? m_SourcePaths[row] : QString();
    });
    if (folder.isEmpty()) return;
    std::vector<std::filesystem::path> files;
    FindMovFiles(folder.toStdString(), 0, files);
    ui([&] { m_vecFilePath = std::move(files); });
}

void CKORVEXDlg::OpenFolderWorker(bool deferNotFound) {
    // 1. Whatever is open closes.
    m_engine.RMStop(m_hPlayer);
    m_engine.RMCloseFile(m_hPlayer);
    const auto [kind, list] = ui([&] {
        m_bPaused = true;
        UpdatePlayButton();
        m_bSkipFirstPlayNext = false;
        m_FileIndx_Cur = 0;
        m_nLastRecord = -1;
        m_recordTable = RecordTable{};
        SetGridDate();
        return std::pair{m_cSourceType, m_vecFilePath};
    });
    if (kind != 'L') return;
    // 2. The list, sorted and each file once, is loaded.
    m_engine.RMSetContainerType(m_hPlayer, kQuickTimeContainer);
    std::vector<std::filesystem::path> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (m_engine.RMLoadFileListEx(m_hPlayer, sorted) == 0) {
        ui([&] {
            m_vecFilePath.clear();
            m_nOpenState = 0;
        });
        if (deferNotFound) {
            // Timer 101: the box comes on the GUI thread once the wait dialog is gone.
            ui([&] {
                QTimer::singleShot(kOpenResultDelayMs, this, [] {
                    UiMessageBox(LoadLangString(kIdsFileNotFound), {}, MB_ICONINFORMATION, nullptr);
                });
            });
        } else {
            UiMessageBox(LoadLangString(kIdsFileNotFound), {}, MB_ICONINFORMATION, nullptr);
        }
        return;
    }
    std::vector<std::filesystem::path> loaded = m_engine.RMGetFilePathList(m_hPlayer);
    // 3. The table is built here and published in one step.
    RecordTable table = BuildRecordTable(m_engine.RMGetFileInfos(m_hPlayer));
    const bool empty = table.entries.empty();
    ui([&] {
        m_vecFilePath = std::move(loaded);
        PublishRecordTable(std::move(table), 0);
    });
    if (empty) {
        UiMessageBox(LoadLangString(kIdsNoVideoData), LoadLangString(IDS_WARNING), MB_ICONWARNING, nullptr);
        return;
    }
    // 4. The first recording is opened, not played.
    m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
    m_engine.RMPlayFile(m_hPlayer, 0);
    m_engine.RMRedrawVideo();
    ui([&] {
        m_nSpeedIndex = kSpeedNormal;
        m_bPaused = true;
        m_bSkipFirstPlayNext = false;
        UpdatePlayButton();
        m_fileList->setEnabled(true);
        m_grid->setEnabled(true);
        SetGridDate();
    });
}

void CKORVEXDlg::OnOpen() {
    SourceSelection selection;
    selection.lastDrive = m_vecLastDrive;
    selection.passwordNeeded = m_bPwdNeeded;
    selection.startDrive = m_strStartDrive;
    CSourcegetDlg chooser(selection, [this] { CloseSource(); }, this);
    const bool chosen = chooser.exec() == QDialog::Accepted;
    m_vecLastDrive = selection.lastDrive;
    m_bPwdNeeded = selection.passwordNeeded;
    if (!chosen) return;
    m_cSourceType = selection.sourceType;
    m_strSourcePath = selection.singleFile ? selection.filePath : QString();
    m_strFolderPath = selection.folderPath;
    m_strStartDrive = selection.startDrive;
    m_SourcePaths = selection.sourcePaths;
    m_vecFilePath = selection.filePaths;
    FillSourceList();
    m_bBusy = true;
    CWaitDialog wait;
    wait.SetOwnerWindow(this);
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    wait.Run([this](CWaitDialog*) { OpenFolderWorker(true); }, this, 100, 0);
    m_bBusy = false;
}

}  // namespace qlx::ui
