/*
 * Follows the /proc/self/exe link afresh on each call; the folder is that path without its last
 * component, and a failed lookup passes through as no result.
 */
#include "platform/ProgramPath.h"

#include <system_error>

namespace qlx {

std::optional<std::filesystem::path> ProgramPath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> ProgramFolder() {
    auto path = ProgramPath();
    if (!path) {
        return std::nullopt;
    }
    return path->parent_path();
}

}  // namespace qlx
