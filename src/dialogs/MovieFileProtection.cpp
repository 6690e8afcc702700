/*
 * Hands the close path's calls to the protection functions and turns their bool results into 1 or
 * 0.
 */
#include "dialogs/MovieFileProtection.h"

#include "dialogs/MovieProtection.h"

namespace qlx::ui {

int MovieFileProtection::StripFolderProtection(const std::filesystem::path& folder) {
    return RelockFolder(folder) ? 1 : 0;
}

int MovieFileProtection::IsFileProtected(const std::filesystem::path& file) {
    // Qualified, because the bare name would call this method again.
    return qlx::ui::IsFileProtected(file);
}

int MovieFileProtection::ClearFileHeader(const std::filesystem::path& file) {
    return qlx::ui::ClearFileHeader(file) ? 1 : 0;
}

}  // namespace qlx::ui
