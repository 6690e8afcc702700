#pragma once
// UTF-16 <-> UTF-8 conversion for paths and texts. Never throws: a text that is
// not well formed (a lone surrogate in UTF-16; overlong forms, surrogates, values
// above U+10FFFF or cut sequences in UTF-8) gives no result instead.
//
// Paths are UTF-8 std::filesystem::path inside the program and std::u16string
// where a record or an interface of the design carries UTF-16. Linux names are
// bytes, so a name that is not UTF-8 has no UTF-16 form.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qlx {

std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// Also refuses a path with a zero character inside.
std::optional<std::filesystem::path> PathFromUtf16(std::u16string_view path);
std::optional<std::u16string> PathToUtf16(const std::filesystem::path& path);

// The path's bytes as UTF-8 text (std::filesystem::path::native on Linux).
inline const std::string& PathBytes(const std::filesystem::path& path) { return path.native(); }

}  // namespace qlx
