/*
 * Scans source folders and prepares the texts and photo lists shown for them. The public folder
 * functions first look up the folder's device and hand it to a recursive helper, which skips or
 * keeps whatever lies on another device. Photo handling is layered: a folder walk feeds
 * BuildPhotoList, and both CountPhotos and PhotoIteration work on its result. File system errors
 * do not throw from the scans; they end in an empty, zero or shortened answer.
 */
#include "app/window/RecordingLists.h"

#include "platform/LocalTime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <system_error>

namespace qlx::ui {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<uint8_t, const char*>, 7> kResolutionLabels = {{
    {8, "Full HD"}, {1, "HD"}, {2, "SD"}, {3, "NTSC"}, {4, "PAL"}, {5, "2CH"}, {6, "WVGA"},
}};
constexpr int kYearBase = 2000;

struct Node {
    fs::path path;
    bool folder = false;
    uint64_t size = 0;
};

// The regular files and folders of one folder on device, sorted; none of
// them a link.
std::vector<Node> ListNodes(const fs::path& folder, dev_t device) {
    std::vector<Node> nodes;
    std::error_code error;
    // An unreadable folder yields an end iterator and thus an empty list; an error midway keeps
    // the nodes found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat st {};
        // lstat describes a link itself, so links fail both type tests below. The device test
        // stops the walk at mount points.
        if (::lstat(it->path().c_str(), &st) != 0 || st.st_dev != device) continue;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            nodes.push_back({it->path(), S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)});
        }
    }
    // Directory iteration has no defined order, and the photo walk relies on this one.
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.path < b.path; });
    return nodes;
}

std::optional<dev_t> FolderDevice(const fs::path& folder) {
    struct stat st {};
    // stat follows links, so the starting folder may itself be reached through one; only entries
    // below it are refused.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return st.st_dev;
}

uint64_t TreeBytes(const fs::path& folder, dev_t device) {
    uint64_t total = 0;
    for (const Node& node : ListNodes(folder, device)) total += node.folder ? TreeBytes(node.path, device) : node.size;
    return total;
}

// True when something is left in the folder. Any entry but a folder on the
// device holds it, so only folders are looked at (a card folder holds a
// thousand files).
bool PruneEmpty(const fs::path& folder, dev_t device) {
    bool holds = false;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code gone;
        const fs::file_type type = it->symlink_status(gone).type();
        struct stat st {};
        if (gone) continue;
        if (type == fs::file_type::directory && ::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == device) {
            // Subfolders are collected first and pruned after the loop, so nothing is removed
            // while this folder is being iterated.
            folders.push_back(it->path());
        } else {
            holds = true;
        }
    }
    std::sort(folders.begin(), folders.end());
    // The call stands left of the || so that each subfolder is pruned even when holds is already
    // true.
    for (const fs::path& sub : folders) holds = PruneEmpty(sub, device) || holds;
    // Catches entries skipped above. is_empty also returns false on an error, so a folder that
    // cannot be read is kept.
    if (!holds && !fs::is_empty(folder, error)) holds = true;  // links and other entries stay
    // The result is not needed: if the removal fails, the parent's own emptiness test still finds
    // this folder and keeps the parent.
    if (!holds) ::rmdir(folder.c_str());
    return holds;
}

void CollectPhotos(const fs::path& folder, dev_t device, QStringList& out) {
    for (const Node& node : ListNodes(folder, device)) {
        if (node.folder) {
            CollectPhotos(node.path, device, out);
        } else {
            const QString path = QString::fromStdString(node.path.string());
            if (IsJpegFile(path)) out.append(path);
        }
    }
}

// The length test keeps the root "/" intact; "/media/card//" becomes "/media/card".
QString StripTrailingSeparators(QString path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

}  // namespace

QStringList SortPathList(const QStringList& paths) {
    // QString compares by character code, so "B.jpg" comes before "a.jpg".
    const std::set<QString> sorted(paths.begin(), paths.end());
    return QStringList(sorted.begin(), sorted.end());
}

QStringList SortPhotoPathList(const QStringList& paths) {
    QStringList photos;
    for (const QString& path : paths) {
        if (IsJpegFile(path)) photos.append(path);
    }
    return SortPathList(photos);
}

bool IsJpegFile(const QString& path) {
    const QString lower = path.toLower();
    return lower.contains(QStringLiteral(".jpeg")) || lower.contains(QStringLiteral(".jpg"));
}

SourcePathSet SetSourcePaths(const QString& path) {
    SourcePathSet set;
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b.avi" gives "/a", "/b.avi" gives "/", and a name without a slash gives an empty folder.
    set.folder = slash <= 0 ? (slash == 0 ? QStringLiteral("/") : QString()) : path.left(slash);
    set.chosen = {path};
    set.source = {set.folder};
    return set;
}

QString FileListRowText(const QString& path) {
    const QString trimmed = StripTrailingSeparators(path);
    // Without a slash lastIndexOf returns -1, so mid(0) keeps the whole name.
    return trimmed.mid(trimmed.lastIndexOf('/') + 1) + QLatin1Char(' ');
}

QString GetCheckedSizeText(int rowCount, const std::vector<double>& checkedSizesMB) {
    if (rowCount <= 0) return QStringLiteral("?MB");
    double total = 0.0;
    for (const double size : checkedSizesMB) total += size;
    // Truncated once after summing: 1.6 and 1.6 give 3MB, not 2MB. Rows with none checked give
    // 0MB.
    return QStringLiteral("%1MB").arg(static_cast<long long>(std::trunc(total)));
}

double GetFileSizeMB(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK) != 0) return 0.0;
    return static_cast<double>(st.st_size) / kBytesPerMiB;
}

double GetFolderSizeMB(const fs::path& folder) {
    const auto device = FolderDevice(folder);
    return device ? static_cast<double>(TreeBytes(folder, *device)) / kBytesPerMiB : 0.0;
}

void RemoveEmptyFolders(const fs::path& folder) {
    if (const auto device = FolderDevice(folder)) PruneEmpty(folder, *device);
}

bool HasDcimFolder(const fs::path& root) {
    const auto device = FolderDevice(root);
    if (!device) return false;
    struct stat st {};
    const fs::path dcim = root / kDcimFolderName;
    // A link named DCIM does not count, and a root without the folder is rejected before its
    // entries are read.
    if (::lstat(dcim.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The name must match exactly, also on a file system that ignores case.
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == kDcimFolderName) return true;
    }
    return false;
}

QString GetResolutionText(uint8_t code) {
    for (const auto& [value, label] : kResolutionLabels) {
        if (value == code) return QString::fromLatin1(label);
    }
    return {};
}

QString GridStartTimeText(const RecTableEntry& entry) {
    const auto fields = LocalFields(static_cast<std::time_t>(entry.StartTime));
    // A time that cannot be converted leaves the cell empty.
    if (!fields) return {};
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(fields->tm_hour, 2, 10, QLatin1Char('0'))
                             .arg(fields->tm_min, 2, 10, QLatin1Char('0'))
                             .arg(fields->tm_sec, 2, 10, QLatin1Char('0'));
    const bool marked = entry.IsLocked() || entry.Repairable == 1;
    return (marked ? QStringLiteral(" ") : QStringLiteral("        ")) + time + QLatin1Char(' ');
}

QStringList FindPhotoFiles(const fs::path& folder) {
    QStringList photos;
    if (const auto device = FolderDevice(folder)) CollectPhotos(folder, *device, photos);
    return photos;
}

// A single chosen folder is replaced by the photos below it; several paths, or one file, are used
// as given. Only 'P' sorts by the full path text, which can differ from the walk: the walk visits
// folder "a" before "a-b", but as text "a-b/1.jpg" precedes "a/1.jpg". For other types the chosen
// paths come back unfiltered.
QStringList BuildPhotoList(const QStringList& chosen, char sourceType) {
    if (chosen.size() == 1) {
        const fs::path folder = StripTrailingSeparators(chosen.front()).toStdString();
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            const QStringList found = FindPhotoFiles(folder);
            return sourceType == 'P' ? SortPathList(found) : found;
        }
    }
    return sourceType == 'P' ? SortPhotoPathList(chosen) : chosen;
}

int CountPhotos(const QStringList& chosen, char sourceType) {
    const QStringList list = BuildPhotoList(chosen, sourceType);
    // Counts by name alone, so the total can exceed what PhotoIteration delivers, which skips
    // files it cannot stat.
    return static_cast<int>(std::count_if(list.begin(), list.end(), IsJpegFile));
}

std::optional<RMFileInfo> PhotoFileInfo(const fs::path& photo) {
    struct stat st {};
    if (::stat(photo.c_str(), &st) != 0) return std::nullopt;
    const auto fields = LocalFields(st.st_mtime);
    if (!fields) return std::nullopt;
    RMFileInfo info;
    info.header.resolution = kPhotoResolution;
    info.header.ordinal = 0;
    info.header.frameRate = kPhotoFrameRate;
    // The year is one byte counted from 2000: a tm_year of 124 is stored as 24, and
    // RecorderTimeToTime adds the base back.
    info.header.startTime = {static_cast<uint8_t>(fields->tm_year + 1900 - kYearBase),
                             static_cast<uint8_t>(fields->tm_mon + 1), static_cast<uint8_t>(fields->tm_mday),
                             static_cast<uint8_t>(fields->tm_hour), static_cast<uint8_t>(fields->tm_min),
                             static_cast<uint8_t>(fields->tm_sec)};
    info.header.lockFlags = 0;
    info.header.noFrames = 0;
    return info;
}

// Starts a walk and must come before Next(), which has no paths until the list is built here.
const RMFileInfo* PhotoIteration::First(const QStringList& chosen, char sourceType) {
    m_nPhotoIter = 0;
    m_PhotoPaths = BuildPhotoList(chosen, sourceType);
    return Next();
}

const RMFileInfo* PhotoIteration::Next() {
    while (m_nPhotoIter < m_PhotoPaths.size()) {
        // The index moves on before the checks, so a skipped path is not tried again in this walk.
        const QString& path = m_PhotoPaths[m_nPhotoIter++];
        if (!IsJpegFile(path)) continue;
        if (const auto info = PhotoFileInfo(path.toStdString())) {
            m_info = *info;
            // The pointer refers to the member that the next successful step overwrites, so copy
            // the info to keep it.
            return &m_info;
        }
    }
    // After the end the index is back at 0, so another Next() walks the same list again.
    m_nPhotoIter = 0;
    return nullptr;
}

}  // namespace qlx::ui
