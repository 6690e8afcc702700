/*
 * Builds the list of source drives from the kernel's mount table, then adds the folders named in
 * an environment variable. Each mount line is split into fields, its device number is looked up
 * under /sys to see whether the disk is removable, and only then are its paths decoded. The parser
 * takes that lookup as a function, so it can work on any text without touching the system.
 * Unreadable files, broken lines and missing folders shorten the list and are not reported.
 */
#include "app/window/DriveList.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace qlx::ui {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Gives the first line without its newline, or an empty text when the file cannot be read; the
// caller's comparison with "1" then fails.
std::string ReadSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

bool IsRemovableBlockDevice(const std::string& majorMinor, const std::filesystem::path& sysRoot) {
    std::error_code error;
    const std::filesystem::path link = sysRoot / "dev" / "block" / majorMinor;
    // The entry is a link into the device tree, and the walk upwards needs the real path: 8:17 may
    // resolve to a folder ending in sdb/sdb1. A number without an entry counts as not removable.
    std::filesystem::path device = std::filesystem::canonical(link, error);
    if (error) {
        return false;
    }
    // A partition's own folder has no "removable"; its disk's has.
    for (int level = 0; level < 2 && !device.empty(); ++level) {
        const std::filesystem::path flag = device / "removable";
        if (std::filesystem::exists(flag, error)) {
            if (ReadSmallFile(flag) == "1") {
                return true;
            }
            // SD readers often say 0: an mmc disk counts as removable all the same.
            return device.filename().string().rfind("mmcblk", 0) == 0;
        }
        device = device.parent_path();
    }
    return false;
}

std::vector<DriveEntry> ParseMountInfo(const std::string& text,
                                       const std::function<bool(const std::string& majorMinor)>& isRemovable) {
    std::vector<DriveEntry> drives;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // Splitting at blanks works because blanks inside paths are still escaped here; decoding
        // the line first would shift the fields.
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        // id, parent, MAJ:MIN, root, mount point, options, ..., "-", type, source, options
        if (parts.size() < 7) {
            continue;
        }
        // The optional fields before "-" vary in number and may be absent, so the search starts at
        // index 6, right after the options. The source stands two places after the dash.
        std::size_t dash = 6;
        while (dash < parts.size() && parts[dash] != "-") {
            ++dash;
        }
        // A root other than "/" means that only a subfolder of the file system is mounted there,
        // as with a bind mount, so it is not listed as a drive.
        if (dash + 2 >= parts.size() || parts[3] != "/") {
            continue;
        }
        if (!isRemovable(parts[2])) {
            continue;
        }
        drives.push_back({Unescape(parts[4]), Unescape(parts[dash + 2])});
    }
    return drives;
}

std::vector<DriveEntry> ParseExtraDrives(const std::string& text) {
    std::vector<DriveEntry> drives;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further ':' the item runs to the end of the text, and start then passes the
        // size and ends the loop. "/a::/b" gives "/a", an empty item that is skipped, and "/b".
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string item = text.substr(start, end - start);
        std::error_code error;
        if (!item.empty() && std::filesystem::is_directory(item, error)) {
            drives.push_back({std::filesystem::path(item), {}});
        }
        start = end + 1;
    }
    return drives;
}

std::vector<DriveEntry> ListRemovableDrives() {
    std::ifstream in("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<DriveEntry> drives =
        ParseMountInfo(text, [](const std::string& majorMinor) { return IsRemovableBlockDevice(majorMinor); });
    if (const char* extra = std::getenv(kExtraDrivesVariable); extra != nullptr) {
        for (DriveEntry& entry : ParseExtraDrives(extra)) {
            drives.push_back(std::move(entry));
        }
    }
    return drives;
}

}  // namespace qlx::ui
