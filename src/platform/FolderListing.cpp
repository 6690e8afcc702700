/*
 * Walks one directory, keeps the regular files whose names pass the suffix test, and sorts them,
 * because the system returns entries in no particular order. Errors travel through error_code
 * values, so a failed folder or file shortens or weakens the result instead of throwing.
 */
#include "platform/FolderListing.h"

#include <algorithm>
#include <system_error>

namespace qlx {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool HasExtension(const std::filesystem::path& path, std::string_view extension) {
    const std::filesystem::path filename = path.filename();
    const std::string& name = filename.native();
    if (name.size() < extension.size()) {
        return false;
    }
    // A plain suffix test: "avi" without its dot would also match "xavi". The size check above
    // keeps the subtraction from wrapping.
    const std::string_view tail = std::string_view(name).substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder, std::string_view extension) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return entries;
    }
    // A read error midway ends the walk and keeps the entries gathered so far.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const std::filesystem::directory_entry& entry = *it;
        std::error_code entryError;
        if (!entry.is_regular_file(entryError) || !HasExtension(entry.path(), extension)) {
            continue;
        }
        const uint64_t size = entry.file_size(entryError);
        // A file whose size cannot be read stays in the list with size 0.
        entries.push_back(FolderEntry{entry.path(), entryError ? 0 : size});
    }
    // Compares bytes, so "B.avi" comes before "a.avi".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.path.native() < b.path.native(); });
    return entries;
}

}  // namespace qlx
