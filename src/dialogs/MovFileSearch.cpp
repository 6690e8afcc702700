/*
 * Searches folders for movie files without leaving the device of the start folder. DeviceOf fixes
 * that device, KindOf holds each entry against it, and ListEntries hands the sorted remainder to
 * the recursive search and the sub-folder search. An error ends a listing quietly: the entries
 * read so far still count and the caller is not told.
 */
#include "dialogs/MovFileSearch.h"

#include "platform/FolderListing.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace qlx::ui {
namespace fs = std::filesystem;

namespace {

enum class EntryKind { Other, File, Folder };

struct Entry {
    fs::path path;
    EntryKind kind = EntryKind::Other;
};

// Uses stat, so the start folder may itself be a link; the entries below it go through lstat.
std::optional<dev_t> DeviceOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return st.st_dev;
}

// Links and entries on another device are Other.
EntryKind KindOf(const fs::path& path, dev_t device) {
    struct stat st {};
    // A folder with another file system mounted on it reports that system's device and drops out
    // here.
    if (::lstat(path.c_str(), &st) != 0 || st.st_dev != device) return EntryKind::Other;
    return S_ISREG(st.st_mode) ? EntryKind::File : S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

// The entries of one folder on device, sorted; links and other devices are
// left out.
std::vector<Entry> ListEntries(const fs::path& folder, dev_t device) {
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const EntryKind kind = KindOf(it->path(), device);
        if (kind != EntryKind::Other) entries.push_back({it->path(), kind});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

// Started with depth 0 it takes files from the folder, a/ and a/b/, but does not enter a/b/c/. A
// sub-folder's files come at the sub-folder's place in the name order.
void FindOnDevice(const fs::path& folder, int depth, dev_t device, std::vector<fs::path>& out) {
    for (const Entry& entry : ListEntries(folder, device)) {
        if (entry.kind == EntryKind::Folder) {
            if (depth < kMovSearchDepth) FindOnDevice(entry.path, depth + 1, device, out);
        } else if (HasExtension(entry.path, kMovExtension)) {
            out.push_back(entry.path);
        }
    }
}

}  // namespace

void FindMovFiles(const fs::path& folder, int depth, std::vector<fs::path>& out) {
    if (folder.empty()) return;
    if (const auto device = DeviceOf(folder)) FindOnDevice(folder, depth, *device, out);
}

void FindMovFolders(const fs::path& folder, std::vector<fs::path>& out) {
    const auto device = DeviceOf(folder);
    if (!device) return;
    for (const Entry& entry : ListEntries(folder, *device)) {
        if (entry.kind == EntryKind::Folder && HasMovFiles(entry.path)) out.push_back(entry.path);
    }
}

bool HasMovFiles(const fs::path& folder) {
    const auto device = DeviceOf(folder);
    if (!device) return false;
    // The first movie file answers: a card folder holds a thousand.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The name is tested first, which spares an lstat for other files; a folder called x.mov
        // fails the second test.
        if (HasExtension(it->path(), kMovExtension) && KindOf(it->path(), *device) == EntryKind::File) return true;
    }
    return false;
}

}  // namespace qlx::ui
