// Card batch jobs: the job record in the user's state folder.
//
// The record is text, one "key=value" line per field; a backslash and a line
// break in a value are written as "\\" and "\n".

#include "formats/card/CardJob.h"

#include <cerrno>
#include <charconv>
#include <map>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DebugLog.h"

namespace qlx::cardjob {
namespace fs = std::filesystem;

namespace {

// WriteRecord sets exactly this mode and LoadRecord demands it bit for bit, so a record left at
// 0644 is refused.
constexpr mode_t kRecordMode = 0600;
// LoadRecord sizes its buffer from the file's length, so this cap bounds what it allocates.
constexpr size_t kMaxRecordBytes = 64 * 1024;

// These names are what stands in the file: a changed name makes records already written
// unreadable.
constexpr std::pair<Kind, const char*> kKinds[] = {{Kind::Repair, "repair"}, {Kind::Format, "format"}};
constexpr std::pair<State, const char*> kStates[] = {{State::Confirmed, "confirmed"}, {State::Done, "done"},
                                                     {State::Denied, "denied"},       {State::Busy, "busy"},
                                                     {State::Failed, "failed"}};

// A value without a table row gives an empty name, which ValueOf will not match on reading, so a
// new enumerator needs its row.
template <typename E, size_t N>
const char* NameOf(const std::pair<E, const char*> (&names)[N], E value) {
    for (const auto& [v, name] : names) {
        if (v == value) {
            return name;
        }
    }
    return "";
}

template <typename E, size_t N>
std::optional<E> ValueOf(const std::pair<E, const char*> (&names)[N], std::string_view text) {
    for (const auto& [v, name] : names) {
        if (text == name) {
            return v;
        }
    }
    return std::nullopt;
}

// Keeps a value on one line, because Fields splits the text at raw line breaks. An equals sign
// stays as it is, since only the first one in a line separates.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash must be followed by a second one or by n; one at the end of the value, or
        // before another character, makes the whole value bad.
        if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != 'n')) {
            return std::nullopt;
        }
        out += text[++i] == 'n' ? '\n' : '\\';
    }
    return out;
}

// The whole text must be the number: "12x" stops before the end, and a value too large for T comes
// back as an error. A minus sign is refused for the unsigned fields.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// The fields of a record text by key; nothing for a repeated key or a bad line.
std::optional<std::map<std::string, std::string>> Fields(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        // A last line without a line break gives npos here; the line then takes the rest and text
        // becomes empty, which ends the loop.
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        const size_t eq = line.find('=');
        auto value = eq == std::string_view::npos ? std::nullopt : Unescape(line.substr(eq + 1));
        // emplace reports false for a key already present, so the second of two equal keys refuses
        // the whole text instead of replacing the first.
        if (!value || !fields.emplace(std::string(line.substr(0, eq)), std::move(*value)).second) {
            return std::nullopt;
        }
    }
    return fields;
}

}  // namespace

// The keys written here must be the same set as kKeys in ParseRecord, which refuses a missing or
// an additional one; their order does not matter.
std::string FormatRecord(const Record& r) {
    std::string text;
    const auto add = [&](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += Escape(value);
        text += '\n';
    };
    add("kind", NameOf(kKinds, r.kind));
    add("volume", r.volume.string());
    add("image", r.identity.image ? "1" : "0");
    add("rdev", std::to_string(r.identity.rdev));
    add("disk", r.identity.disk);
    add("model", r.identity.model);
    add("dev", std::to_string(r.identity.dev));
    add("ino", std::to_string(r.identity.ino));
    add("size", std::to_string(r.identity.size));
    add("drive", r.drive_text);
    add("start", r.start_folder);
    add("id", r.id);
    add("state", NameOf(kStates, r.state));
    add("error", std::to_string(r.error));
    return text;
}

std::optional<Record> ParseRecord(std::string_view text) {
    auto fields = Fields(text);
    static constexpr const char* kKeys[] = {"kind", "volume", "image", "rdev",  "disk", "model", "dev",
                                            "ino",  "size",   "drive", "start", "id",   "state", "error"};
    // Fields has no repeated keys, so an equal count together with the presence test below leaves
    // no room for an unknown key.
    if (!fields || fields->size() != std::size(kKeys)) {
        return std::nullopt;
    }
    for (const char* key : kKeys) {
        if (!fields->contains(key)) {
            return std::nullopt;
        }
    }
    auto& f = *fields;
    Record r;
    const auto kind = ValueOf(kKinds, f["kind"]);
    const auto state = ValueOf(kStates, f["state"]);
    // The numbers are parsed straight into r, which is dropped when a later test fails. Disk,
    // model, drive and start may be empty; the id and volume may not, and the volume must be
    // absolute because the runner changes its folder before using it.
    if (!kind || !state || (f["image"] != "0" && f["image"] != "1") || !ParseNumber(f["rdev"], r.identity.rdev) ||
        !ParseNumber(f["dev"], r.identity.dev) || !ParseNumber(f["ino"], r.identity.ino) ||
        !ParseNumber(f["size"], r.identity.size) || !ParseNumber(f["error"], r.error) || f["id"].empty() ||
        f["volume"].empty() || f["volume"].front() != '/') {
        return std::nullopt;
    }
    r.kind = *kind;
    r.state = *state;
    r.identity.image = f["image"] == "1";
    r.identity.disk = f["disk"];
    r.identity.model = f["model"];
    r.volume = f["volume"];
    r.drive_text = f["drive"];
    r.start_folder = f["start"];
    r.id = f["id"];
    return r;
}

fs::path RecordPath() {
    const fs::path folder = DebugLog::StateFolder();
    return folder.empty() ? fs::path() : folder / kRecordName;
}

// The text is completed in a temporary file and then renamed, so a reader finds the old record or
// the whole new one. The rename puts a new inode under the name; a flock taken through LoadRecord
// stays with the old inode.
bool WriteRecord(const fs::path& file, const Record& record) {
    const fs::path folder = file.parent_path();
    struct stat st {};
    if (file.empty() || !MakeUserFolders(folder) || ::stat(folder.c_str(), &st) != 0) {
        return false;
    }
    // Whoever can write to the folder can replace the file whatever its own mode, so the folder's
    // owner and write bits count too.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EPERM;
        return false;
    }
    // The temporary file lies in the same folder because rename does not cross file systems.
    // mkostemp fills in the X characters in place, so temp is the real name for the unlinks below.
    std::string temp = (folder / ".card-job-XXXXXX").string();
    const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    const std::string text = FormatRecord(record);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // unlink may change errno, which the caller reads as the reason for the failure.
            const int error = errno;
            ::unlink(temp.c_str());
            errno = error;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so that the final name does not come to stand for
    // content still on its way to the disk.
    if (::fchmod(fd.get(), kRecordMode) != 0 || ::fsync(fd.get()) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

// A record that is already gone counts as deleted.
bool DeleteRecord(const fs::path& file) {
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

LoadedRecord LoadRecord(const fs::path& file, bool lock) {
    LoadedRecord loaded;
    // With O_NOFOLLOW a link in the last path part fails to open and ends as Refused. O_NONBLOCK
    // keeps the open from waiting on a FIFO, which the file type test then turns away.
    loaded.lock = UniqueFd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!loaded.lock.valid()) {
        loaded.status = errno == ENOENT ? LoadStatus::Missing : LoadStatus::Refused;
        return loaded;
    }
    struct stat st {};
    // The returns below that set no other status leave it at Refused.
    loaded.status = LoadStatus::Refused;
    // fstat asks about the open descriptor, not the path, so the file tested is the file read even
    // if the name changes meanwhile.
    if (::fstat(loaded.lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != kRecordMode || static_cast<uint64_t>(st.st_size) > kMaxRecordBytes) {
        KV_TRACE("card job: the record %s is refused (not the user's own)\n", file.c_str());
        return loaded;
    }
    // LOCK_NB answers at once instead of waiting for the holder. The lock lasts as long as the
    // returned descriptor, so the caller must keep the result alive.
    if (lock && ::flock(loaded.lock.get(), LOCK_EX | LOCK_NB) != 0) {
        loaded.status = errno == EWOULDBLOCK ? LoadStatus::Locked : LoadStatus::Refused;
        return loaded;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    // A file that shrank since fstat gives a short read and stays Refused.
    if (::pread(loaded.lock.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return loaded;
    }
    auto record = ParseRecord(text);
    if (!record) {
        KV_TRACE("card job: the record %s does not parse\n", file.c_str());
        return loaded;
    }
    loaded.record = std::move(*record);
    loaded.status = LoadStatus::Ok;
    return loaded;
}

// Empty when the random source fails; ParseRecord refuses a record with an empty id.
std::string NewJobId() {
    uint8_t bytes[16] = {};
    size_t done = 0;
    while (done < sizeof(bytes)) {
        const ssize_t n = ::getrandom(bytes + done, sizeof(bytes) - done, 0);
        if (n < 0 && errno != EINTR) {
            return {};
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const uint8_t b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 digits.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

}  // namespace qlx::cardjob
