// The main window's operations on selected recordings: backup, delete, unlock
// and KML of the checked folders or of the groups the backup dialog picks, the
// worker thread that runs a file job, and the handling of the jobs' messages.

#include "app/window/KORVEXDlg.h"

#include "app/controls/WaitDialog.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiMessageBox.h"
#include "app/window/FileJobs.h"
#include "dialogs/FormatDlg.h"
#include "dialogs/MovFileSearch.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

#include "app/controls/TextProgressCtrl.h"

#include <QEventLoop>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <ctime>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;

// Collects recordings from the checked rows, or takes records ready-made through
// SaveSelectedClips, keeps them in m_jobRecords and starts one file job on them. A command first
// sets its mode flag, because SaveSelectedClips derives the operation from the flags and
// OnJobEnded uses them to choose what to reload. StartFileJob either runs the job on m_fileWorker
// or hands it to the engine; the worker touches the window by posted messages, apart from the
// shared m_bJobBusy. That flag turns away new commands while a job runs and, when cleared, tells
// the worker to stop.
constexpr unsigned kIdsRepairableMark = 175;   // " -Repairable"
constexpr unsigned kIdsCardUnlock = 184;       // "Please make sure your SD Card is UNLocked !!"
constexpr unsigned kIdsBadPassword = 185;      // "Input string is invalid as password."
constexpr unsigned kIdsInitFailed = 333;
constexpr unsigned kIdsRepairComplete = 336;
constexpr unsigned kIdsSureDelete = 351;
constexpr unsigned kIdsSureUnlock = 352;
constexpr unsigned kIdsLockedDelete = 354;
constexpr unsigned kIdsRepairableLeftOut = 467;
// Codes on which OnSourceBoxDone shows a message and ends the job; it ignores other values.
constexpr int kClipJobCardLocked = -9;
constexpr int kClipJobInitFailed = -10;

// Tests the displayed label, not the record table. PublishRecordTable appends the mark when a
// folder's table arrives, and FillSourceList rewrites the label without it. A missing mark gives
// -1, which fails the comparison.
bool HasRepairableMark(const QString& text) {
    // The mark counts after the row's first character.
    return text.indexOf(LoadLangString(kIdsRepairableMark), 1) > 0;
}

// Order and count are kept, so row numbers taken from the file list still address the same folders
// in the result.
std::vector<fs::path> ToPaths(const QStringList& list) {
    std::vector<fs::path> out;
    for (const QString& s : list) out.emplace_back(s.toStdString());
    return out;
}

QStringList ToStrings(const std::vector<fs::path>& list) {
    QStringList out;
    for (const fs::path& p : list) out << QString::fromStdString(p.string());
    return out;
}

}  // namespace

// --- selection ---------------------------------------------------------------------------

std::vector<int> CKORVEXDlg::CheckedListRows() const {
    // The result is an ascending snapshot of row numbers, so callers may uncheck rows while
    // looping over it. Without a file list it is empty.
    std::vector<int> rows;
    for (int i = 0; m_fileList != nullptr && i < m_fileList->topLevelItemCount(); ++i) {
        if (m_fileList->topLevelItem(i)->checkState(0) == Qt::Checked) rows.push_back(i);
    }
    return rows;
}

void CKORVEXDlg::UncheckAllRows() {
    for (int i = 0; m_fileList != nullptr && i < m_fileList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_fileList->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) item->setCheckState(0, Qt::Unchecked);
    }
}

// Returns whether a checked row is left. With rows 0 and 2 checked and row 2 marked, row 2 is
// unchecked and named in the message, and the result is true. False covers both nothing checked
// and nothing but repairable rows checked; RunFolderCommand then opens the backup dialog.
bool CKORVEXDlg::UncheckRepairableRows() {
    QStringList leftOut;
    for (const int row : CheckedListRows()) {
        QTreeWidgetItem* item = m_fileList->topLevelItem(row);
        if (HasRepairableMark(item->text(0))) {
            item->setCheckState(0, Qt::Unchecked);
            leftOut << item->text(0).trimmed();
        }
    }
    if (!leftOut.isEmpty()) {
        UiMessageBox(LoadLangString(kIdsRepairableLeftOut).replace(QStringLiteral("%s"), leftOut.join('\n')), {},
                     MB_OK | MB_ICONINFORMATION, this);
    }
    return !CheckedListRows().empty();
}

bool CKORVEXDlg::ChooseBackupFolder() {
    if (!SelectBackupFolder()) return false;
    // Get_FolderPath's outcome is judged by the member string, so a true result of this method
    // means m_strBackupFolder is not empty.
    if (m_strBackupFolder.isEmpty()) Get_FolderPath();
    return !m_strBackupFolder.isEmpty();
}

// --- commands ----------------------------------------------------------------------------

void CKORVEXDlg::OnSave() { RunFolderCommand(FileOperation::Backup); }

void CKORVEXDlg::OnKml() {
    // The window is disabled just for the folder choice and the start of the job. StartWorker does
    // not wait, so the export may still be running when the window is enabled again; m_bJobBusy
    // and the disabled lists guard it from then on.
    setEnabled(false);
    RunFolderCommand(FileOperation::Kml);
    setEnabled(true);
}

void CKORVEXDlg::RunFolderCommand(FileOperation operation) {
    if (m_bJobBusy) return;
    const bool wasPlaying = m_engine.RMIsPlaying(m_hPlayer);
    if (wasPlaying) OnPause();
    if (!ChooseBackupFolder()) {
        // A cancelled folder choice resumes the playback paused above, provided m_bFolderChosen is
        // set and the player is still paused.
        if (m_bFolderChosen && wasPlaying && m_bPaused) OnPause();
        return;
    }
    SetMapPause();
    // Must precede RunCheckedSources, which reads the check marks again and would otherwise take
    // the repairable folders too.
    const bool checked = UncheckRepairableRows();
    if (operation == FileOperation::Backup) m_bSaveJob = true;
    if (operation == FileOperation::Kml) m_bKmlMode = true;
    if (checked) {
        RunCheckedSources(operation);
        return;
    }
    RunBackupDialog();
}

void CKORVEXDlg::OnUnlock() {
    if (m_bJobBusy) return;
    if (m_engine.RMIsPlaying(m_hPlayer)) OnPause();
    SetMapPause();
    // Set before either road is taken: SaveSelectedClips would start a backup without it, and
    // OnJobEnded needs it to reload the whole source.
    m_bUnlockMode = true;
    if (!CheckedListRows().empty()) {
        if (UiMessageBox(LoadLangString(kIdsSureUnlock), {}, MB_OKCANCEL, this) == IDOK) {
            RunCheckedSources(FileOperation::Unlock);
        } else {
            m_bUnlockMode = false;
            UncheckAllRows();
        }
    } else {
        RunBackupDialog();
    }
    RefreshMapWindow();
    update();
}

void CKORVEXDlg::OnDelete() {
    if (m_bJobBusy) return;
    if (m_engine.RMIsPlaying(m_hPlayer)) OnPause();
    SetMapPause();
    // Leaves before the mode is set, so an empty table cannot leave delete mode on for a later
    // job.
    if (m_recordTable.entries.empty()) return;
    m_bDeleteMode = true;
    if (!CheckedListRows().empty()) {
        // The second question comes after the first is accepted, and just when a checked folder
        // holds a read-only recording.
        if (UiMessageBox(LoadLangString(kIdsSureDelete), {}, MB_OKCANCEL, this) == IDOK && ConfirmDeleteCheckedLocked()) {
            StartDeleteCheckedRows();
        } else {
            m_bDeleteMode = false;
            UncheckAllRows();
        }
        return;
    }
    RunBackupDialog();
}

// m_bJobBusy still set on return means that a job was started from the dialog. The modes then have
// to survive, because OnJobEnded reads them when that job finishes.
void CKORVEXDlg::RunBackupDialog() {
    if (m_backupDialog) m_backupDialog(*this);
    // A dialog that started no job leaves no mode behind.
    if (!m_bJobBusy) {
        m_bDeleteMode = m_bUnlockMode = m_bKmlMode = false;
        m_bSaveJob = false;
    }
}

// An empty string means a backup without a key, and so does a window with no prompt installed.
// nullopt means that the backup must not start, be it from the prompt itself or from a rejected
// password.
std::optional<QString> CKORVEXDlg::AskBackupPassword() {
    if (!m_passwordPrompt) return QString();
    std::optional<QString> password = m_passwordPrompt(this);
    if (password && !CheckPasswordString(password->toStdString())) {
        UiMessageBox(LoadLangString(kIdsBadPassword), {}, MB_OK | MB_ICONINFORMATION, this);
        return std::nullopt;
    }
    return password;
}

bool CKORVEXDlg::ConfirmDeleteCheckedLocked() {
    if (m_bRepairAll) return true;
    // A folder's recordings are locked when their files are read-only.
    bool locked = false;
    for (const int row : CheckedListRows()) {
        if (row >= m_SourcePaths.size()) continue;
        std::vector<fs::path> movies;
        FindMovFiles(m_SourcePaths[row].toStdString(), 0, movies);
        // Once one read-only file is found, the permissions of later folders are no longer read.
        // Mode 0444 counts as locked and 0644 does not; a file whose status cannot be read does
        // not count as locked.
        locked = locked || std::any_of(movies.begin(), movies.end(), [](const fs::path& f) {
                     std::error_code error;
                     const auto perms = fs::status(f, error).permissions();
                     return !error && (perms & fs::perms::owner_write) == fs::perms::none;
                 });
    }
    return !locked || UiMessageBox(LoadLangString(kIdsLockedDelete), {}, MB_OKCANCEL | MB_ICONQUESTION, this) == IDOK;
}

// --- starting a job ----------------------------------------------------------------------------

void CKORVEXDlg::RunCheckedSources(FileOperation operation) {
    if (operation == FileOperation::Backup) {
        // Asked before the lists are touched, so giving up here leaves the check marks and the
        // open folder as they were.
        const std::optional<QString> password = AskBackupPassword();
        if (!password) {
            m_bSaveJob = false;
            return;
        }
        m_strBackupPassword = *password;
    }
    std::vector<fs::path> list;
    for (const int row : CheckedListRows()) {
        if (row < m_SourcePaths.size()) FindMovFiles(m_SourcePaths[row].toStdString(), 0, list);
    }
    // Kept across the reload and put back below, so that m_vecFilePath describes the open folder
    // again and not the checked ones.
    const std::vector<fs::path> openFolderFiles = m_vecFilePath;
    m_bJobBusy = true;  // no click reaches the lists meanwhile
    m_bBusy = true;
    ReloadFolderList(list);
    m_bBusy = false;
    // Cleared again because the road without records returns to an idle window; StartFileJob sets
    // it anew through ShowJobProgress.
    m_bJobBusy = false;
    const std::vector<fs::path> files = m_engine.RMGetFilePathList(m_hPlayer);
    std::vector<RecTableEntry> table = m_recordTable.entries;
    // Drops table entries that have no file path at their index: 12 entries with 10 paths leave
    // 10, while 8 entries with 10 paths stay 8.
    table.resize(std::min(table.size(), files.size()));
    m_jobRecords = BuildJobRecords(table, operation == FileOperation::Unlock ? RecordMode::LockedRuns : RecordMode::All,
                                   m_strBackupFolder.toStdString());
    m_vecFilePath = openFolderFiles;
    // The job works from m_jobRecords from here on, so the check marks are no longer needed.
    UncheckAllRows();
    if (m_jobRecords.empty()) {
        m_bUnlockMode = false;
        m_bSaveJob = false;
        // The lists show the checked folders: the open folder comes back.
        if (m_fileList != nullptr && m_nListSel >= 0) OpenListRow(m_nListSel, !m_bSingleFile);
        return;
    }
    StartFileJob(operation, CountJobFiles(m_jobRecords, static_cast<int>(m_jobRecords.size())), files);
}

// Returns true on each road, even when busy, without records or after a refused password, so the
// result does not tell whether a job started. RunBackupDialog looks at m_bJobBusy for that.
bool CKORVEXDlg::SaveSelectedClips(std::vector<JobEntry> records, double /*totalSeconds*/) {
    if (m_bJobBusy || records.empty()) return true;
    // Delete wins over unlock and unlock over KML; backup is what remains when none of the three
    // flags is set.
    const FileOperation operation = m_bDeleteMode ? FileOperation::Delete
                                    : m_bUnlockMode ? FileOperation::Unlock
                                    : m_bKmlMode    ? FileOperation::Kml
                                                    : FileOperation::Backup;
    if (operation == FileOperation::Backup) {
        const std::optional<QString> password = AskBackupPassword();
        if (!password) return true;
        m_strBackupPassword = *password;
    }
    m_jobRecords = std::move(records);
    const int files = CountJobFiles(m_jobRecords, static_cast<int>(m_jobRecords.size()));
    StartFileJob(operation, files, m_engine.RMGetFilePathList(m_hPlayer));
    return true;
}

void CKORVEXDlg::ShowJobProgress(int files) {
    m_bJobBusy = true;
    m_dProgress = 0.0;
    // The share of one file, as a fraction: 4 files give 0.25, and OnJobProgress adds 25 for each
    // message. With no files the step is 0, which avoids the division.
    m_dProgressStep = files > 0 ? 1.0 / files : 0.0;
    if (m_progress != nullptr) {
        m_progress->SetPos(0);
        m_progress->show();
    }
    // RestoreAfterJob makes the matching call with 12 and enables the grid and list disabled here.
    UpdateControlState(11, 0);
    if (m_grid != nullptr) m_grid->setEnabled(false);
    if (m_fileList != nullptr) m_fileList->setEnabled(false);
}

void CKORVEXDlg::StartFileJob(FileOperation operation, int files, const std::vector<fs::path>& paths) {
    m_engine.RMStopSourceBox(m_hEngine[0]);
    ShowJobProgress(files);
    // The jobs get their own copy, so the worker does not read m_jobRecords, which RestoreAfterJob
    // clears on the window's side.
    const std::vector<JobEntry> records = m_jobRecords;
    switch (operation) {
    case FileOperation::Delete: {
        m_bRepeat = false;
        m_bViewsLocked = true;
        // Closes the player's file and the card before the worker starts deleting. The callers
        // have fetched paths from the player by then, as it must still have its files for that.
        StopEngineForDelete();
        // Both lists are copied for the worker. It returns what is left of them in its result, and
        // OnJobEnded puts that into the members.
        const std::vector<fs::path> chosen = m_vecFilePath;
        const std::vector<fs::path> sources = ToPaths(m_SourcePaths);
        StartWorker([records, paths, chosen, sources](const FileJobControl& control) {
            return DeleteRecordings(records, paths, chosen, sources, control);
        });
        break;
    }
    case FileOperation::Unlock:
        // The engine carries out the unlock without m_fileWorker. A refusal ends the job at once;
        // otherwise the window stays busy after this call.
        if (!m_engine.RMUnlockByGroup(records)) OnJobEnded(FileJobResult{0, 1, kIdsSaveFileError, false, {}, {}});
        break;
    case FileOperation::Kml: {
        // The worker uses the engine by reference, so the engine must outlive the thread. The GPS
        // values are fetched there one index at a time.
        EngineLink& engine = m_engine;
        const PlayerHandle player = m_hPlayer;
        StartWorker([records, &engine, player](const FileJobControl& control) {
            const GpsFetch fetch = [&engine, player](int index) {
                std::vector<_GpsValEntry> out;
                engine.RMGetGPSData(player, out, index, 1);
                return out;
            };
            return ExportKml(records, fetch, control);
        });
        break;
    }
    case FileOperation::Backup: {
        // Stays without a value when the password is empty, and BackupCopy then gets no key.
        std::optional<KeyMaterial> key;
        if (!m_strBackupPassword.isEmpty()) {
            key.emplace();
            if (!key->Assign(m_strBackupPassword.toStdString())) key.reset();
        }
        const fs::path folder = m_strBackupFolder.toStdString();
        StartWorker([records, paths, folder, key](const FileJobControl& control) {
            return BackupCopy(records, paths, folder, key, control);
        });
        break;
    }
    }
}

void CKORVEXDlg::StopEngineForDelete() {
    m_engine.RMStop(m_hPlayer);
    m_engine.RMCloseFile(m_hPlayer);
    m_engine.RMCloseCard();
    m_engine.RMStopSourceBox(m_hEngine[0]);
    // Shows the player as paused, so the play button matches the engine stopped above.
    m_bPaused = true;
    UpdatePlayButton();
}

void CKORVEXDlg::StartDeleteCheckedRows() {
    const std::vector<int> checked = CheckedListRows();
    StopEngineForDelete();
    // The step is sized by folders here, not by files: 4 checked folders give 25 per progress
    // message. m_jobRecords is not filled on this road.
    ShowJobProgress(static_cast<int>(checked.size()));
    m_bViewsLocked = true;
    // The checked row numbers index this list, so both are captured before the worker runs and
    // belong to the same state of the file list.
    const std::vector<fs::path> sources = ToPaths(m_SourcePaths);
    StartWorker([sources, checked](const FileJobControl& control) {
        return DeleteCheckedFolders(sources, checked, control);
    });
}

void CKORVEXDlg::StartWorker(std::function<FileJobResult(const FileJobControl&)> job) {
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // worker is joined first. That join may clear m_bJobBusy, which is why the flag is set after
    // it.
    JoinFileWorkers();
    m_bJobBusy = true;
    const WindowHandle window = Handle();
    m_fileWorker = std::thread([this, window, job = std::move(job)] {
        // The job sees m_bJobBusy through the control and can notice a stop. The thread uses this
        // window's member, so it must be joined before the window goes away.
        const FileJobControl control{m_bJobBusy, [&window] { window.Post(WM_KV_JOB_PROGRESS, 0, 0); }};
        FileJobResult result = job(control);
        // Posted as the thread's last step, also after a stop, so the join in OnJobDone has little
        // left to wait for.
        window.Post(WM_KV_JOB_DONE, 0, 0, std::move(result));
    });
}

void CKORVEXDlg::JoinFileWorkers() {
    if (m_fileWorker.joinable()) {
        // The worker stops before its next file.
        m_bJobBusy = false;
        // Blocks the caller until the job returns from the file it is working on.
        m_fileWorker.join();
    }
}

// --- the clip worker's group jobs ------------------------------------------------------------

// The open folder's recordings when its row is checked, as one group named
// "G%Y-%m-%d-%H-%M-%S" of its first start. Nothing in the window's roads
// starts these jobs: the clip worker repairs card clips only.
std::vector<JobEntry> CKORVEXDlg::CheckedOpenRowRecords() const {
    const std::vector<int> checked = CheckedListRows();
    if (m_recordTable.entries.empty() || std::find(checked.begin(), checked.end(), m_nListSel) == checked.end()) {
        return {};
    }
    std::vector<JobEntry> records = BuildJobRecords(m_recordTable.entries, RecordMode::All, {});
    const std::time_t start = static_cast<std::time_t>(m_recordTable.entries.front().StartTime);
    char name[32] = {};
    // A local start of 2024-05-03 14:07:09 gives "G2024-05-03-14-07-09", 20 characters, which fits
    // the buffer. If localtime fails, the name stays empty and the folder alone is used.
    if (const std::tm* fields = std::localtime(&start)) std::strftime(name, sizeof name, "G%Y-%m-%d-%H-%M-%S", fields);
    for (JobEntry& record : records) record.outputName = m_strBackupFolder.toStdString() + name;
    return records;
}

// Returns 1 once records were handed to the engine, even if it refused them. OnJobEnded has then
// already cleared m_bJobBusy, so WaitForQuietRepair returns at once.
int CKORVEXDlg::RepairCheckedClips() {
    const std::vector<JobEntry> records = CheckedOpenRowRecords();
    if (records.empty() || m_bJobBusy) return 0;
    m_jobRecords = records;
    ShowJobProgress(CountJobFiles(records, static_cast<int>(records.size())));
    m_bViewsLocked = true;
    if (!m_engine.RMRepairByGroup(records)) OnJobEnded(FileJobResult{0, 1, kIdsSaveFileError, false, {}, {}});
    UncheckAllRows();
    return 1;
}

void CKORVEXDlg::RepairAllRepairable() {
    // Silences the message of OnRepairDone, which clears the flag again; WaitForQuietRepair takes
    // that as the end of the repair.
    m_bQuietRepair = true;
    if (m_engine.RMIsPlaying(m_hPlayer)) OnPause();
    m_bRepairAll = true;
    bool marked = false;
    for (int i = 0; m_fileList != nullptr && i < m_fileList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_fileList->topLevelItem(i);
        const bool repairable = HasRepairableMark(item->text(0));
        // Replaces the user's own choice: rows without the mark lose their check.
        item->setCheckState(0, repairable ? Qt::Checked : Qt::Unchecked);
        marked = marked || repairable;
    }
    // RepairCheckedClips takes just the open folder, so it returns 0 and nothing is waited for
    // when the marked rows do not include the open one.
    if (marked && RepairCheckedClips() != 0) WaitForQuietRepair();
    m_bQuietRepair = false;
    m_bRepairAll = false;
}

// Checks every 500 ms; a job that ends without its repair message (stopped,
// failed) ends the wait too.
void CKORVEXDlg::WaitForQuietRepair() {
    const auto over = [this] { return !m_bQuietRepair || !m_bJobBusy; };
    if (over()) return;
    // A nested event loop keeps the window's messages flowing, without which the repair message
    // that ends the wait could not arrive. The end may be noticed up to half a second late.
    QEventLoop loop;
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (over()) loop.quit();
    });
    check.start(500);
    loop.exec();
}

int CKORVEXDlg::KmlCheckedClips() {
    const std::vector<JobEntry> records = CheckedOpenRowRecords();
    if (records.empty() || m_bJobBusy) return 0;
    // Set before the start so that OnJobEnded reloads the open row.
    m_bKmlMode = true;
    m_jobRecords = records;
    StartFileJob(FileOperation::Kml, CountJobFiles(records, static_cast<int>(records.size())),
                 m_engine.RMGetFilePathList(m_hPlayer));
    UncheckAllRows();
    return 1;
}

// A direct call on the caller's thread: it neither sets m_bJobBusy nor shows progress, and passes
// on the engine's answer.
bool CKORVEXDlg::ExportGpsLogKml(std::vector<GPSLOG_LIST> entries) {
    return m_engine.RMKMLByGpsLog(m_strBackupFolder.toStdString(), std::move(entries));
}

// --- the jobs' messages -----------------------------------------------------------------------

// A shown map with a track is hidden and shown again, so that its page repaints.
void CKORVEXDlg::RefreshMapWindow() {
    QWidget* map = m_map != nullptr ? m_map->Widget() : nullptr;
    // ConnectTest comes last, so it runs just for a map that is on and has a track.
    if (map == nullptr || !m_map->MapOn() || !m_map->HasGpsData() || !m_map->ConnectTest()) return;
    map->hide();
    map->show();
}

intptr_t CKORVEXDlg::OnJobProgress(uintptr_t, intptr_t) {
    SetMapReady();
    for (const int id : {IDC_MINIMIZE, IDC_EXIT, IDC_LAYOUT_LARGE, IDC_LAYOUT_MEDIUM, IDC_LAYOUT_SMALL}) {
        if (QWidget* control = Control(id)) control->setEnabled(false);
    }
    m_dProgress += m_dProgressStep * 100.0;
    // With 3 files the bar moves to 33, then 66, then about 100. Rounding or additional messages
    // can carry the sum past 100, and the bar then keeps its last position.
    if (m_dProgress <= 100.0 && m_progress != nullptr) m_progress->SetPos(static_cast<int>(m_dProgress));
    KV_TRACE("SetPos %f\n", m_dProgress);
    return 0;
}

intptr_t CKORVEXDlg::OnJobDone(const WindowMessage& message) {
    // The thread is joined before OnJobEnded, whose reload works on the lists and the engine
    // again.
    if (m_fileWorker.joinable()) m_fileWorker.join();
    if (const auto* box = PayloadOf<MessageBoxRequest>(message)) {
        UiMessageBox(QString::fromStdString(box->text), QString::fromStdString(box->caption), box->style, this);
    }
    if (const auto* result = PayloadOf<FileJobResult>(message)) {
        OnJobEnded(*result);
        return 0;
    }
    // Reached when the message carries no job result, for instance just a message box request; the
    // window must still be released.
    OnJobEnded(FileJobResult{});
    return 0;
}

intptr_t CKORVEXDlg::OnSourceBoxDone(uintptr_t, intptr_t code) {
    if (code != kClipJobCardLocked && code != kClipJobInitFailed) return 0;
    UiMessageBox(LoadLangString(code == kClipJobCardLocked ? kIdsCardUnlock : kIdsInitFailed), {}, MB_OK, this);
    OnJobEnded(FileJobResult{});
    return 0;
}

// Reports the repair and ends a quiet wait, but does not restore the window; that is left to
// OnJobEnded.
intptr_t CKORVEXDlg::OnRepairDone(uintptr_t, intptr_t) {
    if (!m_bQuietRepair) {
        UiMessageBox(LoadLangString(kIdsRepairComplete), {}, MB_OK | MB_ICONINFORMATION, this);
    }
    m_bQuietRepair = false;
    return 1;
}

// Undoes ShowJobProgress and the buttons disabled by OnJobProgress. The mode flags and m_bJobBusy
// stay as they are, since OnJobEnded still has to read or hold them.
void CKORVEXDlg::RestoreAfterJob() {
    m_engine.RMStopSourceBox(m_hEngine[0]);
    m_dProgress = 0.0;
    UpdateControlState(12, 0);
    for (const int id : {IDC_OPEN, IDC_TOOLBOX, IDC_MINIMIZE, IDC_EXIT, IDC_LAYOUT_LARGE, IDC_LAYOUT_MEDIUM,
                         IDC_LAYOUT_SMALL}) {
        if (QWidget* control = Control(id)) control->setEnabled(true);
    }
    if (m_fileList != nullptr) m_fileList->setEnabled(true);
    if (m_grid != nullptr) m_grid->setEnabled(true);
    if (m_progress != nullptr) {
        m_progress->hide();
        m_progress->SetPos(0);
    }
    m_bViewsLocked = false;
    m_jobRecords.clear();
}

void CKORVEXDlg::OnJobEnded(const FileJobResult& result) {
    RestoreAfterJob();
    if (result.failureText != 0) {
        UiMessageBox(LoadLangString(result.failureText), LoadLangString(IDS_WARNING), MB_OK | MB_ICONWARNING, this);
    }
    const bool deleted = m_bDeleteMode;
    const bool changed = m_bDeleteMode || m_bUnlockMode;
    // A delete that removed nothing and returned no sources, such as a default result, leaves the
    // lists alone instead of emptying them.
    if (deleted && (result.done > 0 || !result.remainingSources.empty())) {
        m_vecFilePath = result.remainingChosen;
        // If chosen files remain but no sources are returned, m_SourcePaths is kept. If both are
        // empty, it is emptied, and ReloadSourceAfterJob then finds no rows.
        if (!result.remainingSources.empty() || result.remainingChosen.empty()) {
            m_SourcePaths = ToStrings(result.remainingSources);
        }
    }
    // Read before the flags are cleared. The open row is loaded again because RunCheckedSources
    // filled the lists with the recordings of the checked folders.
    const bool reloadRow = m_bSaveJob || m_bKmlMode;
    m_bKmlMode = false;
    // The password served this job only.
    m_strBackupPassword.fill(QChar(0));
    m_strBackupPassword.clear();
    if (changed) {
        m_bDeleteMode = m_bUnlockMode = m_bSaveJob = false;
        ReloadSourceAfterJob(deleted);
        RefreshMapWindow();
    } else if (reloadRow) {
        m_bSaveJob = false;
        const int row = std::max(0, m_nListSel);
        if (m_fileList != nullptr && row < m_fileList->topLevelItemCount()) OpenListRow(row, !m_bSingleFile);
    }
    // Cleared after the warning box above, so a command arriving while that box is open is still
    // turned away.
    m_bJobBusy = false;
}

void CKORVEXDlg::ReloadSourceAfterJob(bool deleted) {
    // Taken before FillSourceList clears the list and the selection with it.
    const int remembered = std::max(0, m_nListSel);
    m_engine.RMLoadCardEntries();
    m_engine.RMCloseFile(m_hPlayer);
    FillSourceList();
    const int rows = m_fileList != nullptr ? m_fileList->topLevelItemCount() : 0;
    if (rows == 0) {
        OnSourceRemoved(0, 0);
        return;
    }
    // Keeps the selection near its old place: with row 4 of 5 selected and two folders deleted, 3
    // rows remain and row 2 is opened.
    const int row = std::min(remembered, rows - 1);
    if (deleted) m_nReselect = 0;
    OpenListRow(row, !m_bSingleFile);
}

}  // namespace qlx::ui
