/*
 * Carries out backup, delete and KML export over recordings picked by index. A selection first
 * becomes job records, each a run of consecutive indexes, and the jobs walk these runs through a
 * parallel list of files or a fetch function. Between files a job checks the shared busy flag, and
 * after each finished one it calls step. The first failure ends a job; what was finished before it
 * stays done and is counted in the result. The table, the file list and the records must describe
 * the same order, or a job would touch the wrong files.
 */
#include "app/window/FileJobs.h"

#include "app/window/RecordingLists.h"
#include "dialogs/MovFileSearch.h"
#include "engine/clip/KmlWriter.h"
#include "platform/DebugLog.h"
#include "platform/LocalTime.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;

bool IsLockedEntry(const RecTableEntry& entry) { return (entry.LockFlags & kLockBits) != 0; }

// A time that cannot be converted gives a fixed name of the same shape, so the record still gets a
// file name.
std::string TimeName(int64_t time) {
    const std::optional<std::tm> fields = LocalFields(static_cast<std::time_t>(time));
    if (!fields) return "00000000_000000";
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &*fields);
    return std::string(text, length);
}

// dest equals folder or lies inside it.
bool IsInside(const fs::path& dest, const fs::path& folder) {
    std::error_code error;
    const fs::path a = fs::weakly_canonical(dest, error).lexically_normal();
    const fs::path b = fs::weakly_canonical(folder, error).lexically_normal();
    const auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

std::optional<dev_t> DeviceOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// The file's folder is compared with the home folder by device number. When HOME is unset or
// either lookup fails the answer is false, and RecycleFile then deletes for good.
bool OnHomeVolume(const fs::path& file) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return false;
    const auto fileDevice = DeviceOf(file.parent_path().empty() ? fs::path(".") : file.parent_path());
    const auto homeDevice = DeviceOf(home);
    return fileDevice && homeDevice && *fileDevice == *homeDevice;
}

// lstat does not follow links, so a link whose target is gone still exists here and can be
// deleted.
bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Stops before the next file once the window cleared the flag.
bool Stopped(const FileJobControl& control, FileJobResult& result) {
    if (control.busy.load()) return false;
    result.stopped = true;
    return true;
}

void Fail(FileJobResult& result, unsigned text) {
    ++result.failed;
    result.failureText = text;
}

}  // namespace

// The ranges are spelled out so that the locale has no say; the bytes of a UTF-8 letter outside
// ASCII fail.
bool CheckPasswordString(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return letterOrDigit || c == '-' || c == '.' || c == '@' || c == '_';
    });
}

std::vector<JobEntry> BuildJobRecords(const std::vector<RecTableEntry>& table, RecordMode mode,
                                      const fs::path& backupFolder) {
    std::vector<int> chosen;
    // All yields consecutive indexes and so a single record. With LockedRuns and entries 1, 2 and
    // 5 locked, the result is one record from 1 with two entries and one from 5 with one.
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        if (mode == RecordMode::All || IsLockedEntry(table[static_cast<std::size_t>(i)])) chosen.push_back(i);
    }
    return BuildJobRecords(table, chosen, backupFolder);
}

std::vector<JobEntry> BuildJobRecords(const std::vector<RecTableEntry>& table, const std::vector<int>& chosen,
                                      const fs::path& backupFolder) {
    std::vector<JobEntry> records;
    std::map<std::string, int> names;
    int previous = -1;
    for (const int index : chosen) {
        if (index < 0 || index >= static_cast<int>(table.size())) continue;
        const RecTableEntry& entry = table[static_cast<std::size_t>(index)];
        // A gap in the indexes starts a new record, named after the entry that opens it.
        if (records.empty() || index != previous + 1) {
            JobEntry record;
            record.first = index;
            std::string name = TimeName(entry.StartTime);
            // Two groups that start in one second (or in the repeated hour of a
            // change of clock) keep apart.
            const int seen = ++names[name];
            if (seen > 1) name += "_" + std::to_string(seen);
            // Plain text joining adds no separator, so backupFolder must end with one if the name
            // is to lie inside it.
            record.outputName = fs::path(backupFolder.string() + name);
            records.push_back(record);
        }
        records.back().group = entry.HdrByte16;
        ++records.back().count;
        previous = index;
    }
    return records;
}

int CountJobFiles(const std::vector<JobEntry>& records, int n) {
    int total = 0;
    for (int i = 0; i < n && i < static_cast<int>(records.size()); ++i) {
        total += std::max(0, records[static_cast<std::size_t>(i)].count);
    }
    return total;
}

bool CopyRecording(const fs::path& file, const fs::path& folder, const std::optional<KeyMaterial>& key) {
    const fs::path dest = folder / file.filename();
    const fs::path part = fs::path(dest.string() + std::string(kPartialSuffix));
    std::error_code error;
    // Clears a partial copy that an interrupted run may have left.
    fs::remove(part, error);
    bool ok = fs::copy_file(file, part, fs::copy_options::overwrite_existing, error) && !error;
    // Protection is set or stripped on the partial copy, so a file never stands under its final
    // name in a half-treated state. The two helpers signal success differently: ProtectCopy with
    // 0, StripProtection with true.
    if (ok && key) {
        ok = ProtectCopy(part, key->Bytes()) == 0;
    } else if (ok) {
        ok = StripProtection(part);
    }
    if (ok) {
        // This rename is the only step that touches dest, and it replaces an older copy of the
        // same name.
        fs::rename(part, dest, error);
        ok = !error;
    }
    if (!ok) {
        DebugPrint("backup: the copy of %s failed\n", file.filename().c_str());
        fs::remove(part, error);
    }
    return ok;
}

FileJobResult BackupCopy(const std::vector<JobEntry>& records, const std::vector<fs::path>& files,
                         const fs::path& backupFolder, const std::optional<KeyMaterial>& key,
                         const FileJobControl& control) {
    FileJobResult result;
    for (const JobEntry& record : records) {
        for (int i = record.first; i < record.first + record.count; ++i) {
            if (Stopped(control, result)) return result;
            if (i < 0 || i >= static_cast<int>(files.size())) continue;
            const fs::path& file = files[static_cast<std::size_t>(i)];
            // A file /card/DCIM/100/a.mov goes to 100/a.mov under the backup folder, so equal
            // names from different folders stay apart as long as the folder names differ.
            const fs::path dest = backupFolder / file.parent_path().filename();
            std::error_code error;
            // The inside check comes before anything is created: backing up to /card/DCIM would
            // lead back to /card/DCIM/100, where the rename would replace the recording itself.
            // create_directories also returns false for a folder that already exists, so only a
            // set error counts as failure.
            if (IsInside(dest, file.parent_path()) || (!fs::create_directories(dest, error) && error) ||
                !CopyRecording(file, dest, key)) {
                Fail(result, kIdsSaveFileError);
                return result;
            }
            ++result.done;
            control.step();
        }
    }
    return result;
}

bool RecycleFile(const fs::path& file) {
    // A file that is already gone gives false as well, and the delete jobs count that as a
    // failure.
    if (!Exists(file)) return false;
    if (OnHomeVolume(file)) {
        QString trashed;
        // A failed move to the trash is not followed by a permanent delete; the file stays and the
        // job reports it.
        return QFile::moveToTrash(QString::fromStdString(file.string()), &trashed);
    }
    // A card: the trash would keep the space in use on it.
    std::error_code error;
    return fs::remove(file, error) && !error;
}

FileJobResult DeleteRecordings(const std::vector<JobEntry>& records, const std::vector<fs::path>& files,
                               const std::vector<fs::path>& chosen, const std::vector<fs::path>& sources,
                               const FileJobControl& control) {
    FileJobResult result;
    result.remainingChosen = chosen;
    result.remainingSources = sources;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        for (int i = record->first + record->count - 1; i >= record->first; --i) {
            if (Stopped(control, result)) break;
            if (i < 0 || i >= static_cast<int>(files.size())) continue;
            const fs::path& file = files[static_cast<std::size_t>(i)];
            if (!RecycleFile(file)) {
                Fail(result, kIdsDeleteFailed);
                break;
            }
            std::erase(result.remainingChosen, file);
            ++result.done;
            control.step();
        }
        // The breaks above leave only the inner loop, so a stop or a failure has to be passed on
        // here.
        if (result.stopped || result.failed > 0) break;
    }
    // This runs after a stop or a failure too, so the lists match what was really deleted. The
    // source leaves the list only when no chosen path remains.
    if (!chosen.empty()) {
        const fs::path folder = chosen.front().parent_path();
        RemoveEmptyFolders(folder);
        if (result.remainingChosen.empty()) std::erase(result.remainingSources, folder);
    }
    return result;
}

FileJobResult DeleteCheckedFolders(const std::vector<fs::path>& sources, const std::vector<int>& checked,
                                   const FileJobControl& control) {
    FileJobResult result;
    // Rows are marked here instead of being erased, so the indexes in checked stay valid and the
    // remaining sources keep their order.
    std::vector<bool> gone(sources.size(), false);
    std::vector<int> order = checked;
    std::sort(order.rbegin(), order.rend());
    for (const int row : order) {
        if (Stopped(control, result)) break;
        if (row < 0 || row >= static_cast<int>(sources.size())) continue;
        const fs::path& folder = sources[static_cast<std::size_t>(row)];
        std::vector<fs::path> movies;
        FindMovFiles(folder, 0, movies);
        // all_of stops at the first file that cannot be deleted; those before it are already gone.
        // A folder without movie files passes.
        const bool all = std::all_of(movies.begin(), movies.end(), [](const fs::path& f) { return RecycleFile(f); });
        RemoveEmptyFolders(folder);
        if (!all) {
            Fail(result, kIdsDeleteFailed);
            break;
        }
        // The row leaves the source list even when other files keep its folder on disk.
        gone[static_cast<std::size_t>(row)] = true;
        ++result.done;
        control.step();
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!gone[i]) result.remainingSources.push_back(sources[i]);
    }
    return result;
}

FileJobResult ExportKml(const std::vector<JobEntry>& records, const GpsFetch& fetch, const FileJobControl& control) {
    FileJobResult result;
    for (const JobEntry& record : records) {
        if (Stopped(control, result)) return result;
        KmlWriter writer;
        if (!writer.Create(fs::path(record.outputName.string() + ".kml"), "")) {
            Fail(result, kIdsSaveFileError);
            return result;
        }
        // A stop in the middle of a record leaves this loop but still closes the file, which then
        // holds the points written so far and counts as done. The check at the next record ends
        // the job.
        for (int i = record.first; i < record.first + record.count && !Stopped(control, result); ++i) {
            for (const _GpsValEntry& gps : fetch(i)) {
                // Only entries marked valid with 1 are written, longitude first.
                if (gps.valid == 1) writer.WritePoint(gps.longitude, gps.latitude);
            }
            control.step();
        }
        if (!writer.Close()) {
            Fail(result, kIdsSaveFileError);
            return result;
        }
        ++result.done;
    }
    return result;
}

}  // namespace qlx::ui
