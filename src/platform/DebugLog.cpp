/*
 * Sends debug text to stderr and, once a file is open, to that file as well; trace lines go to
 * stderr alone. The print functions format into a fixed stack buffer and pass the result to the
 * one DebugLog instance. A single lock guards the descriptor and the three switches, and the
 * methods ending in Locked expect the caller to hold it. Printing never opens the file: Open or
 * OpenAt must have succeeded first.
 */
#include "platform/DebugLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx {
namespace {

constexpr mode_t kLogFileMode = 0600;
constexpr mode_t kStateFolderMode = 0700;

// Unset and empty both give the fallback. Only the exact spellings "0", "false" and "off" mean
// false, so "OFF" or "no" counts as true.
bool EnvFlag(const char* name, bool fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "off") == 0);
}

// Loops because write may take only part of the text. An interrupted call is retried; any other
// error silently drops the rest, as a log has nowhere to report it.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

const char* BaseName(const char* file) {
    const char* slash = std::strrchr(file, '/');
    return slash != nullptr ? slash + 1 : file;
}

}  // namespace

bool MakeUserFolders(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        // Each prefix is created in turn, parents first. EEXIST is the normal case for "/" and
        // other folders already there, which keep their own rights.
        if (::mkdir(partial.c_str(), kStateFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

DebugLog& DebugLog::Instance() {
    static DebugLog log;
    return log;
}

// The environment is read once, when Instance first runs; later changes need the setters.
// QLX_TRACE gives both the console and the trace switch their starting value.
DebugLog::DebugLog()
    : m_fileEnabled(EnvFlag("QLX_DEBUG_LOG", false)),
      m_consoleEnabled(EnvFlag("QLX_TRACE", true)),
      m_traceEnabled(EnvFlag("QLX_TRACE", true)) {}

DebugLog::~DebugLog() {
    const std::lock_guard lock(m_lock);
    CloseLocked();
}

std::filesystem::path DebugLog::StateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Relative values are ignored, so the folder never depends on the working directory. With
    // neither variable usable the path is empty, which Open treats as failure.
    if (state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / kStateFolderName;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / kStateFolderName;
    }
    return {};
}

bool DebugLog::Open() {
    const std::lock_guard lock(m_lock);
    // An open file counts as success even if the file switch has since been turned off.
    if (m_fd >= 0) {
        return true;
    }
    if (!m_fileEnabled) {
        return false;
    }
    const std::filesystem::path folder = StateFolder();
    if (folder.empty() || !MakeUserFolders(folder)) {
        return false;
    }
    return OpenLocked(folder / kDebugLogName);
}

bool DebugLog::OpenAt(const std::filesystem::path& path) {
    const std::lock_guard lock(m_lock);
    // Unlike Open, this ignores the file switch and replaces the current file. The old one is
    // closed first, so a failure leaves no log open.
    CloseLocked();
    return OpenLocked(path);
}

// The caller holds m_lock and has made sure m_fd is -1; otherwise the old descriptor would leak.
bool DebugLog::OpenLocked(const std::filesystem::path& path) {
    // O_NOFOLLOW: a link planted at the name is refused, not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // A file left from before keeps its rights through O_CREAT; make it user-only.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fchmod(fd, kLogFileMode) != 0) {
        ::close(fd);
        return false;
    }
    // Stored only after all checks pass, so Write never sees a rejected descriptor.
    m_fd = fd;
    return true;
}

void DebugLog::Close() {
    const std::lock_guard lock(m_lock);
    CloseLocked();
}

void DebugLog::CloseLocked() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // -1 marks the log as closed and makes a second close do nothing.
        m_fd = -1;
    }
}

bool DebugLog::IsOpen() const {
    const std::lock_guard lock(m_lock);
    return m_fd >= 0;
}

void DebugLog::SetFileEnabled(bool enabled) {
    const std::lock_guard lock(m_lock);
    // Only a later Open looks at this; a file already open stays open and is still written.
    m_fileEnabled = enabled;
}

bool DebugLog::FileEnabled() const {
    const std::lock_guard lock(m_lock);
    return m_fileEnabled;
}

void DebugLog::SetConsoleEnabled(bool enabled) {
    const std::lock_guard lock(m_lock);
    m_consoleEnabled = enabled;
}

bool DebugLog::ConsoleEnabled() const {
    const std::lock_guard lock(m_lock);
    return m_consoleEnabled;
}

void DebugLog::SetTraceEnabled(bool enabled) {
    const std::lock_guard lock(m_lock);
    m_traceEnabled = enabled;
}

bool DebugLog::TraceEnabled() const {
    const std::lock_guard lock(m_lock);
    return m_traceEnabled;
}

void DebugLog::Write(std::string_view text) {
    // Held across both writes, so texts from different threads do not mix within this log.
    const std::lock_guard lock(m_lock);
    if (m_consoleEnabled) {
        WriteAll(STDERR_FILENO, text);
    }
    if (m_fd >= 0) {
        WriteAll(m_fd, text);
    }
}

void DebugLog::WriteTrace(std::string_view text) {
    const std::lock_guard lock(m_lock);
    if (m_traceEnabled) {
        WriteAll(STDERR_FILENO, text);
    }
}

std::size_t FormatDebugLine(char (&line)[kDebugLineSize], const char* format, va_list args) {
    const int length = std::vsnprintf(line, kDebugLineSize, format, args);
    if (length < 0) {
        line[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have had. For a cut line the clamp gives
    // the characters really stored, without the terminator.
    return std::min(static_cast<std::size_t>(length), kDebugLineSize - 1);
}

void DebugPrintV(const char* format, va_list args) {
    char line[kDebugLineSize];
    const std::size_t length = FormatDebugLine(line, format, args);
    DebugLog::Instance().Write(std::string_view(line, length));
}

void DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void TracePrint(const char* file, int line, const char* format, ...) {
    DebugLog& log = DebugLog::Instance();
    // Skips the formatting when tracing is off. WriteTrace tests the switch again under its lock,
    // since it may change in between.
    if (!log.TraceEnabled()) {
        return;
    }
    char text[kDebugLineSize];
    va_list args;
    va_start(args, format);
    const std::size_t length = FormatDebugLine(text, format, args);
    va_end(args);
    // The prefix is added after formatting and so takes no room from the text: "src/a.cpp", 12 and
    // "x" give "a.cpp:12: x". No newline is added.
    std::string out = BaseName(file);
    out += ':';
    out += std::to_string(line);
    out += ": ";
    out.append(text, length);
    log.WriteTrace(out);
}

}  // namespace qlx
