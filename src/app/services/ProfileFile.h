#pragma once
// A settings file with the semantics of the platform's profile functions, which
// the settings of the design rely on: sections and keys match without regard to
// letter case, values are trimmed and lose one pair of enclosing quotes, a
// missing file or key gives the default, and a write keeps every other line of
// the file. Files are read as UTF-16LE (with its byte-order mark), UTF-8 or, when
// neither fits, as ANSI (Windows-1252); they are written as UTF-8, keeping their
// line ends (CRLF for a new file). A write replaces the file in one step when its
// folder allows, so a failed write leaves the old file whole. Every call reads
// the file anew.

#include <filesystem>
#include <optional>
#include <string>

namespace qlx::ui {

class ProfileFile {
public:
    explicit ProfileFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& Path() const { return m_path; }

    // The value (UTF-8) or def.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def = {}) const;
    // The value's leading decimal number (sign allowed), or def when the key is
    // missing; a value without digits gives 0, as the platform's reader does.
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // True when the key exists in the section.
    bool HasKey(const std::string& section, const std::string& key) const;

    // Writes the key (making the file and the section when needed); false when
    // the file cannot be written.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Removes one key, or a whole section; true also when there was nothing to remove.
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    // True when the section holds no key (also when it does not exist).
    bool IsSectionEmpty(const std::string& section) const;

private:
    std::filesystem::path m_path;
};

// Text of a file in one of the encodings above, as UTF-8; none when unreadable.
std::optional<std::string> ReadProfileText(const std::filesystem::path& path);

}  // namespace qlx::ui
