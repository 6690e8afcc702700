#pragma once
// The main window's file jobs on selected recordings, without any widget: the
// backup copy (optionally protected), the delete of recordings or of checked
// folders, the KML export, the job records of a selection and the password
// text check. The window runs each job on a thread of its own; the job calls
// step() after each finished file, stops before the next one once `busy` is
// cleared, and returns what happened, which the window applies on its thread.

#include "app/window/RecordTable.h"
#include "dialogs/MovieProtection.h"
#include "engine/clip/JobEntry.h"
#include "engine/output/GpsValEntry.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx::ui {

inline constexpr unsigned kIdsSaveFileError = 305;  // "Save file error!!"
inline constexpr unsigned kIdsDeleteFailed = 236;   // "Fails to delete. "
inline constexpr std::string_view kPartialSuffix = ".part";

// What a file job leaves for the window.
struct FileJobResult {
    int done = 0;                 // files copied, deleted or exported
    int failed = 0;               // files that failed
    unsigned failureText = 0;     // the string of the box to show, 0: none
    bool stopped = false;         // ended by a cleared busy flag
    // Delete jobs: the chosen paths and source folders that remain.
    std::vector<std::filesystem::path> remainingChosen;
    std::vector<std::filesystem::path> remainingSources;
};

struct FileJobControl {
    const std::atomic<bool>& busy;
    std::function<void()> step;
};

// ASCII letters and digits and "-", ".", "@", "_"; an empty text passes.
bool CheckPasswordString(std::string_view text);

// The job records of a selection. Unlock: one per run of consecutive locked
// entries; every other operation: one over all entries. Each is named
// "<backupFolder><%Y%m%d_%H%M%S of its first start>" (local time) and carries
// the header byte of its last entry; names made twice get "_2", "_3", ...
enum class RecordMode { All, LockedRuns };
std::vector<JobEntry> BuildJobRecords(const std::vector<RecTableEntry>& table, RecordMode mode,
                                      const std::filesystem::path& backupFolder);
// The same over chosen entries (ascending indexes into table): one record per
// run of consecutive indexes.
std::vector<JobEntry> BuildJobRecords(const std::vector<RecTableEntry>& table, const std::vector<int>& chosen,
                                      const std::filesystem::path& backupFolder);
// The recordings of the first n records (counts of 0 or less add nothing).
int CountJobFiles(const std::vector<JobEntry>& records, int n);

// Copies file into folder: "<name>.part" first, renamed when complete, then
// protected with the key or stripped to a plain file. A failure removes the
// partial copy and leaves nothing under the final name.
bool CopyRecording(const std::filesystem::path& file, const std::filesystem::path& folder,
                   const std::optional<KeyMaterial>& key);

// The files of the records (indexes into the engine's list `files`) go to
// backupFolder/<their folder's name>/. A destination inside a recording's own
// folder is refused (305).
FileJobResult BackupCopy(const std::vector<JobEntry>& records, const std::vector<std::filesystem::path>& files,
                         const std::filesystem::path& backupFolder, const std::optional<KeyMaterial>& key,
                         const FileJobControl& control);

// Deletes one file (a link as a link): into the desktop's trash on the home
// folder's volume, else for good. False when it is still there.
bool RecycleFile(const std::filesystem::path& file);

// The records' files, last to first; afterwards the folder of the first chosen
// path goes when it was emptied (a folder that still holds any file stays).
FileJobResult DeleteRecordings(const std::vector<JobEntry>& records, const std::vector<std::filesystem::path>& files,
                               const std::vector<std::filesystem::path>& chosen,
                               const std::vector<std::filesystem::path>& sources, const FileJobControl& control);

// The checked source folders (indexes into sources), last to first: their
// movie files go, then the folders the delete emptied. A failure ends the job
// (236); the folders not deleted stay in remainingSources.
FileJobResult DeleteCheckedFolders(const std::vector<std::filesystem::path>& sources, const std::vector<int>& checked,
                                   const FileJobControl& control);

// One "<record name>.kml" per record with the fixes of its recordings.
using GpsFetch = std::function<std::vector<_GpsValEntry>(int index)>;
FileJobResult ExportKml(const std::vector<JobEntry>& records, const GpsFetch& fetch, const FileJobControl& control);

}  // namespace qlx::ui
