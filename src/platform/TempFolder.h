#pragma once
// The user's temporary folder and private folders made in it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace qlx {

// $TMPDIR when it names an absolute path, else /tmp.
std::filesystem::path TemporaryFolder();

// A new folder "<prefix>XXXXXX" inside parent (mkdtemp: a fresh name, user-only
// rights), or none when it cannot be made. The caller removes it.
std::optional<std::filesystem::path> MakeTempFolder(std::string_view prefix,
                                                    const std::filesystem::path& parent = TemporaryFolder());

}  // namespace qlx
