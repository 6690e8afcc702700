#pragma once
// The running program's own file.

#include <filesystem>
#include <optional>

namespace qlx {

// The program file (/proc/self/exe), or none when the system does not tell.
std::optional<std::filesystem::path> ProgramPath();
// Its folder.
std::optional<std::filesystem::path> ProgramFolder();

}  // namespace qlx
