#pragma once
// The main window's close path over the movie-file protection: folders and
// the single file of a source get their zeroed header back.

#include "app/window/SourceProtection.h"

namespace qlx::ui {

class MovieFileProtection final : public SourceProtection {
public:
    // Locks every protected file of the tree again; 0 when the tree cannot be
    // walked or a file could not be locked (each failure is logged).
    int StripFolderProtection(const std::filesystem::path& folder) override;
    int IsFileProtected(const std::filesystem::path& file) override;
    int ClearFileHeader(const std::filesystem::path& file) override;
};

}  // namespace qlx::ui
