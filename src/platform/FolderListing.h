#pragma once
// The files of one folder whose name ends in an extension, compared without
// regard to ASCII case (".AVI", ".avi" and ".Avi" all match ".avi"), in name
// order. Sub-folders are not listed. Never throws.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qlx {

struct FolderEntry {
    std::filesystem::path path;  // folder / name
    uint64_t size = 0;
};

// Empty when the folder cannot be read. An empty extension lists every file.
std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder, std::string_view extension);

// True when the path's name ends in extension, without regard to ASCII case.
bool HasExtension(const std::filesystem::path& path, std::string_view extension);

}  // namespace qlx
