/*
 * Picks a base folder from the environment and creates uniquely named folders, reporting failure
 * as an empty optional.
 */
#include "platform/TempFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace qlx {

std::filesystem::path TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] == '/') {
        return folder;
    }
    return "/tmp";
}

std::optional<std::filesystem::path> MakeTempFolder(std::string_view prefix, const std::filesystem::path& parent) {
    // A prefix is a name, never a way out of the parent.
    if (prefix.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string pattern = (parent / std::string(prefix)).native();
    pattern += "XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy, which
    // afterwards holds the path of the new folder.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(buffer.data());
}

}  // namespace qlx
