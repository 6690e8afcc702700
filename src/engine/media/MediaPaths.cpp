/*
 * Classifies a path for the media loaders. The folder test trusts the file system when the path
 * exists and reads the text otherwise, while the drive test is only a lookup in the card locator.
 */
#include "engine/media/MediaPaths.h"

#include <string>
#include <system_error>

#include "formats/card/CardLocator.h"

namespace qlx {

bool IsFolderPath(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw, so a failed query falls through to the text test.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status)) {
        return std::filesystem::is_directory(status);
    }
    const std::string& text = path.native();
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        // "/clips/a.avi" meets '.' first and is a file; "/clips.old/day" meets '/' first and is a
        // folder.
        if (*it == '/' || *it == '\\') {
            return true;
        }
        if (*it == '.') {
            return false;
        }
    }
    return true;
}

bool IsRemovableDrive(const std::filesystem::path& path) {
    return CardLocator::Instance().Resolve(path.string()).has_value();
}

}  // namespace qlx
