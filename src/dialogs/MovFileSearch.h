#pragma once
// The searches of the source chooser for movie files: ".mov" in any case,
// regular files only, in name order, never through a symbolic link and never
// onto another file system (a card's tree is walked, not what it points to).

#include <filesystem>
#include <vector>

namespace qlx::ui {

inline constexpr const char* kMovExtension = ".mov";
inline constexpr int kMovSearchDepth = 2;  // levels of sub-folders searched

// Appends the movie files of folder and of its sub-folders down to two levels.
void FindMovFiles(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& out);
// Appends every immediate sub-folder of folder that directly holds a movie file.
void FindMovFolders(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);
// True when the folder directly holds a movie file.
bool HasMovFiles(const std::filesystem::path& folder);

}  // namespace qlx::ui
