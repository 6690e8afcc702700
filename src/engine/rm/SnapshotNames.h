#pragma once
// The names a snapshot is written under and the text its message shows.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace qlx {

inline constexpr std::string_view kSnapshotExtension = ".jpg";
// The message shows paths of up to this many characters whole, longer ones as
// ".." and their last kSnapshotMessageTail characters.
inline constexpr size_t kSnapshotMessageWhole = 34;
inline constexpr size_t kSnapshotMessageTail = 34;

// A snapshot by name: the path as it stands when its name ends in ".jpg" (any
// letter case) after at least one character, else with ".jpg" appended (so
// ".jpg" alone becomes ".jpg.jpg" and "x.jpgx" becomes "x.jpgx.jpg").
std::filesystem::path SnapshotFilePath(const std::filesystem::path& text);

// "%Y%m%d-%H-%M-%S" of a time as local time ("" when it cannot be shown).
std::string SnapshotTimeText(std::time_t time);

// A snapshot by time: the folder joined with the time text, "-counter" when
// counter is above 0, and ".jpg".
std::filesystem::path SnapshotByTimePath(const std::filesystem::path& folder, std::string_view timeText, int counter);

// The first line of the snapshot message for a path.
std::u16string SnapshotMessageLine(const std::filesystem::path& path);

}  // namespace qlx
