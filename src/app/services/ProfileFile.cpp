/*
 * Reads and edits settings files line by line. Each call loads the whole file through
 * ReadProfileText, which turns it into UTF-8, and Parse, which splits it into a Document;
 * FindSection and FindKey then locate a line by index. Edits change that line list and hand it to
 * Store, so comments and unknown lines pass through untouched. No state is kept between calls
 * except the path, and nothing here locks the file across the load and the store.
 */
#include "app/services/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <vector>

namespace qlx::ui {
namespace {

constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// Windows-1252 code points of the bytes 0x80 to 0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one code point as one to four bytes: the lead byte holds the top bits and each further
// byte six more. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decides between UTF-8 and Windows-1252 for a file without a byte-order mark. It checks the lead
// bytes and the number of continuation bytes after them; plain ASCII and empty text pass.
bool IsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (c < 0x80) {
            n = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            // The leads 0xC0 and 0xC1 are excluded because they could only spell ASCII in two
            // bytes.
            n = 1;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            n = 3;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n, so that index must lie inside the text before
        // the loop below reads it.
        if (n > 0 && i + n >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

// Decodes from start, which lets the caller skip the byte-order mark. An odd byte at the end is
// dropped.
std::string FromUtf16Le(const std::string& bytes, std::size_t start) {
    std::string out;
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) |
                        (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                                 (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half of a surrogate pair carries ten bits. D83D DE00 gives 0x10000 + 0xF400
                // + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                // Skips the low half; the loop's own step passes the high one.
                i += 2;
            } else {
                // Only the high half is replaced by U+FFFD; the unit after it is decoded by itself
                // in the next round.
                unit = 0xFFFD;
            }
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // A low half without a high one before it, or a high half with no full unit after it.
            unit = 0xFFFD;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// Outside 0x80 to 0x9F a byte equals its code point, so only that range needs the table: 0x80
// becomes U+20AC, while 0xE9 stays U+00E9. Every byte has a result, so this decoding cannot fail.
std::string FromCp1252(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xA0) {
            AppendUtf8(out, kCp1252High[c - 0x80]);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string Trim(const std::string& s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isSpace(s[b])) {
        ++b;
    }
    while (e > b && isSpace(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// ASCII letters compare without case, as the profile functions do for names.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Document {
    std::vector<std::string> lines;
    std::string eol = "\r\n";
};

// Splits the text into lines without their ends and picks the line end for writing. LF is chosen
// only when the text has line feeds and no CRLF at all; mixed ends and text without a line break
// get CRLF.
Document Parse(const std::string& text) {
    Document doc;
    if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos) {
        doc.eol = std::string(1, '\n');
    }
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            doc.lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts, so "a\nb" and "a\nb\n" give the same two lines.
    if (!line.empty()) {
        if (line.back() == '\r') {
            line.pop_back();
        }
        doc.lines.push_back(line);
    }
    return doc;
}

// The section name of a line "[name]", or none.
std::optional<std::string> SectionOf(const std::string& line) {
    const std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        // The first closing bracket ends the name and the rest of the line is ignored: "[ a ] x"
        // names the section "a".
        const std::size_t close = t.find(']');
        if (close != std::string::npos) {
            return Trim(t.substr(1, close - 1));
        }
    }
    return std::nullopt;
}

// Key and value of a line "key=value", or none.
std::optional<std::pair<std::string, std::string>> EntryOf(const std::string& line) {
    // The first equals sign splits the line, so a value may contain more of them: "a = b=c" gives
    // "a" and "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    const std::string key = Trim(line.substr(0, eq));
    // A line starting with a semicolon is a comment, even when it contains an equals sign.
    if (key.empty() || key.front() == ';') {
        return std::nullopt;
    }
    return std::make_pair(key, Trim(line.substr(eq + 1)));
}

// Removes one pair only, and only when both ends carry the same quote character. Values arrive
// already trimmed, so blanks inside the quotes survive.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Line range [begin, end) of a section's body, or none.
struct SectionRange {
    std::size_t header;
    std::size_t begin;
    std::size_t end;
};

// When a name occurs twice, the first section wins and the later one is not looked at. The body
// runs up to the next header or the end of the file.
std::optional<SectionRange> FindSection(const Document& doc, const std::string& section) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const auto name = SectionOf(doc.lines[i]);
        if (name && SameName(*name, section)) {
            std::size_t end = i + 1;
            while (end < doc.lines.size() && !SectionOf(doc.lines[end])) {
                ++end;
            }
            return SectionRange{i, i + 1, end};
        }
    }
    return std::nullopt;
}

// Returns an index into doc.lines, not one relative to the range; the first match wins.
std::optional<std::size_t> FindKey(const Document& doc, const SectionRange& range, const std::string& key) {
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const auto entry = EntryOf(doc.lines[i]);
        if (entry && SameName(entry->first, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// A file that gives no text becomes a document without lines, in which every lookup fails and
// which writes with CRLF.
Document Load(const std::filesystem::path& path) {
    const auto text = ReadProfileText(path);
    return text ? Parse(*text) : Document{};
}

// One write may take only part of the data, so the loop goes on from what is done; an interrupted
// call is repeated.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Store(const std::filesystem::path& path, const Document& doc) {
    std::string data;
    for (const std::string& line : doc.lines) {
        data += line;
        data += doc.eol;
    }
    // Preferred: a new file beside the old one, renamed over it.
    std::string temp = path.string() + ".XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int tfd = ::mkstemp(name.data());
    if (tfd >= 0) {
        struct stat st {};
        // mkstemp creates the file readable by its owner alone, so the old file's permission bits
        // are copied, or 0644 is set for a new file.
        if (::stat(path.c_str(), &st) == 0) {
            ::fchmod(tfd, st.st_mode & 07777);
        } else {
            ::fchmod(tfd, 0644);
        }
        // The data must be flushed before the rename; otherwise a crash could leave the final name
        // on incomplete contents.
        const bool ok = WriteAll(tfd, data) && ::fsync(tfd) == 0;
        const bool closed = ::close(tfd) == 0;
        if (ok && closed && ::rename(name.data(), path.c_str()) == 0) {
            return true;
        }
        ::unlink(name.data());
        return false;
    }
    // The folder takes no new file: rewrite the file in place, as the platform does.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = WriteAll(fd, data);
    // close comes first in the condition so that the descriptor is released even when writing
    // failed.
    return ::close(fd) == 0 && ok;
}

}  // namespace

std::optional<std::string> ReadProfileText(const std::filesystem::path& path) {
    // Only a regular file is a settings file; a folder or a device in its place reads as none.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the very one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                ::close(fd);
                return std::nullopt;
            }
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The marks are tested before the contents, since FF FE could never pass as UTF-8 and would
    // end up decoded as Windows-1252.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == kUtf16LeBom[0] &&
        static_cast<unsigned char>(bytes[1]) == kUtf16LeBom[1]) {
        return FromUtf16Le(bytes, 2);
    }
    if (bytes.size() >= 3 && std::equal(std::begin(kUtf8Bom), std::end(kUtf8Bom), bytes.begin(),
                                        [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
        bytes.erase(0, 3);
    }
    // Tried before Windows-1252, which accepts any bytes and so has to come last.
    if (IsValidUtf8(bytes)) {
        return bytes;
    }
    return FromCp1252(bytes);
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
    const Document doc = Load(m_path);
    const auto range = FindSection(doc, section);
    if (!range) {
        return def;
    }
    const auto at = FindKey(doc, *range, key);
    if (!at) {
        return def;
    }
    // FindKey returns only lines that EntryOf can split, so the result needs no check here.
    return Unquote(EntryOf(doc.lines[*at])->second);
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int def) const {
    // Asked separately because GetString alone cannot tell a missing key from an empty value: the
    // first gives def, the second 0.
    if (!HasKey(section, key)) {
        return def;
    }
    const std::string value = GetString(section, key);
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Capping at 2147483648 in each step keeps a long digit string from overflowing. The cap
        // is one above the largest int so that its negative is still exact: "9999999999" ends as
        // 2147483647 after the clamp, "-9999999999" as -2147483648.
        n = std::min<long long>(n * 10 + (value[i] - '0'), 0x7FFFFFFFLL + 1);
    }
    n = negative ? -n : n;
    return static_cast<int>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

bool ProfileFile::HasKey(const std::string& section, const std::string& key) const {
    const Document doc = Load(m_path);
    const auto range = FindSection(doc, section);
    return range && FindKey(doc, *range, key).has_value();
}

bool ProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Document doc = Load(m_path);
    const std::string line = key + "=" + value;
    if (const auto range = FindSection(doc, section)) {
        if (const auto at = FindKey(doc, *range, key)) {
            // The whole line is replaced, so the key takes the caller's spelling and old blanks or
            // quotes go.
            doc.lines[*at] = line;
        } else {
            // After the section's last non-empty line.
            std::size_t insert = range->end;
            while (insert > range->begin && Trim(doc.lines[insert - 1]).empty()) {
                --insert;
            }
            // Blank lines before the next header stay below the new entry: with "[a]", "x=1", ""
            // and "[b]", the range ends at 3 and the line goes in at 2.
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insert), line);
        }
    } else {
        doc.lines.push_back("[" + section + "]");
        doc.lines.push_back(line);
    }
    return Store(m_path, doc);
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key) {
    Document doc = Load(m_path);
    const auto range = FindSection(doc, section);
    if (!range) {
        // Nothing to remove means no Store, so the file is neither rewritten nor created.
        return true;
    }
    const auto at = FindKey(doc, *range, key);
    if (!at) {
        return true;
    }
    // Only the first line with this key goes; a duplicate further down would then be the one
    // found.
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return Store(m_path, doc);
}

bool ProfileFile::DeleteSection(const std::string& section) {
    Document doc = Load(m_path);
    const auto range = FindSection(doc, section);
    if (!range) {
        return true;
    }
    // Takes the header and the whole body, including its comments and blank lines.
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    return Store(m_path, doc);
}

// Comments, blank lines and lines without a key do not count as content.
bool ProfileFile::IsSectionEmpty(const std::string& section) const {
    const Document doc = Load(m_path);
    const auto range = FindSection(doc, section);
    if (!range) {
        return true;
    }
    for (std::size_t i = range->begin; i < range->end; ++i) {
        if (EntryOf(doc.lines[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace qlx::ui
