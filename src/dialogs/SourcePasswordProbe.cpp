/*
 * Turns the outcome of a folder password probe into a plain yes or no for the source chooser.
 */
#include "dialogs/SourcePasswordProbe.h"

#include "dialogs/MovieProtection.h"

#include <string>

namespace qlx::ui {

bool VerifySourcePassword(std::filesystem::path path, std::string_view password) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const FolderPasswordCheck check = ProbeFolderPassword(text, password);
    if (check.result == kProtectDone) return true;
    // "Not protected" counts as a fit only when the probe met no protected file on its way.
    return check.result == kProtectNotProtected && !check.sawProtected;
}

}  // namespace qlx::ui
