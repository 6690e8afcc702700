/*
 * Builds the paths snapshots are written to and the shortened path text shown to the user. A path
 * comes about in two ways: SnapshotFilePath completes a given name, while SnapshotTimeText makes a
 * stamp that SnapshotByTimePath joins to a folder. The functions keep nothing between calls, so
 * the caller carries one result to the next.
 */
#include "engine/rm/SnapshotNames.h"

#include "platform/LocalTime.h"
#include "platform/PathConv.h"

#include <algorithm>
#include <cctype>

namespace qlx {

std::filesystem::path SnapshotFilePath(const std::filesystem::path& text) {
    const std::string& bytes = PathBytes(text);
    const std::string_view name(bytes);
    // A name that ends in ".jpg" (any case) after at least one character stays.
    if (name.size() > kSnapshotExtension.size()) {
        const std::string_view tail = name.substr(name.size() - kSnapshotExtension.size());
        const bool same = std::equal(tail.begin(), tail.end(), kSnapshotExtension.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
        // The size test above keeps this index in range. A bare extension inside a folder has no
        // name of its own, so "shots/.jpg" becomes "shots/.jpg.jpg".
        if (same && name[name.size() - kSnapshotExtension.size() - 1] != '/') {
            return text;
        }
    }
    return std::filesystem::path(bytes + std::string(kSnapshotExtension));
}

std::string SnapshotTimeText(std::time_t time) {
    const std::optional<std::tm> fields = LocalFields(time);
    if (!fields) {
        return {};
    }
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H-%M-%S", &*fields);
    return std::string(text, length);
}

std::filesystem::path SnapshotByTimePath(const std::filesystem::path& folder, std::string_view timeText, int counter) {
    std::string name(timeText);
    // Counter 0 leaves the plain stamp; 2 turns "20240131-09-05-07" into
    // "20240131-09-05-07-2.jpg".
    if (counter > 0) {
        name += '-';
        name += std::to_string(counter);
    }
    name += kSnapshotExtension;
    return folder / name;
}

std::u16string SnapshotMessageLine(const std::filesystem::path& path) {
    std::u16string text = PathToUtf16(path).value_or(std::u16string{});
    if (text.empty() && !path.empty()) {
        // A name that is not UTF-8: show its bytes one by one.
        for (const char c : PathBytes(path)) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        }
    }
    if (text.size() <= kSnapshotMessageWhole) {
        return text;
    }
    // A 40-unit path loses its first 6 units and shows as 36, dots included.
    return u".." + text.substr(text.size() - kSnapshotMessageTail);
}

}  // namespace qlx
