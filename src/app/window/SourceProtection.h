#pragma once
// The movie-file protection operations the main window's close path calls
// (restore and re-protect of ".CRYPTO" files). The protection module provides
// them; until it is set, the close path finds nothing to protect again.

#include <filesystem>

namespace qlx::ui {

class SourceProtection {
public:
    virtual ~SourceProtection() = default;
    // Clears the header of every protected file below folder; 0 when the folder
    // cannot be walked.
    virtual int StripFolderProtection(const std::filesystem::path& folder) = 0;
    // 1 when the file carries the protection marker; other values (0 none,
    // 4 unreadable, ...) leave the file alone.
    virtual int IsFileProtected(const std::filesystem::path& file) = 0;
    // Zeroes the file's protected header; nonzero on success.
    virtual int ClearFileHeader(const std::filesystem::path& file) = 0;
};

}  // namespace qlx::ui
