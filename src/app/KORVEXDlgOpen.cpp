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
#include "dialogs/MovFileSearch.h"
#include "platform/DebugLog.h"

#include <QTableWidget>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsNoVideoData = 302;
constexpr unsigned kIdsFileNotFound = 355;
constexpr int kQuickTimeContainer = 4;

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

void CKORVEXDlg::OpenFolderWorker() {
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
        UiMessageBox(LoadLangString(kIdsFileNotFound), {}, MB_ICONINFORMATION, nullptr);
        ui([&] { m_vecFilePath.clear(); });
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

}  // namespace qlx::ui
