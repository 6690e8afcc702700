#pragma once
// Writes a file whole or not at all: the pieces go to a new temporary file in
// the target's folder, which is renamed over the target once closed.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace qlx {

enum class SnapshotFileResult { Written, CreateFailed, WriteFailed, CloseFailed };

SnapshotFileResult WriteSnapshotFile(const std::filesystem::path& path,
                                     std::initializer_list<std::span<const uint8_t>> pieces);

}  // namespace qlx
