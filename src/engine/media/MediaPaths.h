#pragma once
// What a path names, for the loaders of the media player.

#include <filesystem>

namespace qlx {

// True when the path names a folder. An existing path is asked of the file
// system; for one that does not exist the text decides: scanning back from its
// end, a separator before any '.' (the last part has no extension) names a
// folder, a '.' first names a file, and a text with neither names a folder.
bool IsFolderPath(const std::filesystem::path& path);

// True when the path lies on a removable disk (or a card image the card
// locator lists): a drive whose removal the card file system can watch.
bool IsRemovableDrive(const std::filesystem::path& path);

}  // namespace qlx
