#pragma once
// The engine's debug logger and the trace lines of the lower layers.
//
// DebugPrint formats like printf into a 512-byte buffer (longer text is cut at
// 511 characters) and writes it to the standard error output and, once the log
// file is open, to "debug.txt" in the user's state folder. The file is written
// only when enabled (QLX_DEBUG_LOG=1 in the environment, or SetFileEnabled), is
// created user-only and never through a symbolic link.
//
// KV_TRACE writes "file:line: text" to the standard error output only.
// QLX_TRACE=0 in the environment switches both console outputs off; the viewer
// program keeps them off unless QLX_TRACE is set.
//
// Never pass passwords, digests, keys or GPS coordinates to either.

#include <cstdarg>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace qlx {

inline constexpr std::size_t kDebugLineSize = 512;
inline constexpr const char* kDebugLogName = "debug.txt";
inline constexpr const char* kStateFolderName = "qlxviewer";

class DebugLog {
public:
    // The one logger of the process.
    static DebugLog& Instance();

    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Opens (truncating) the log file in the state folder when file logging is
    // enabled; a second call keeps the open file. True when the file is open.
    bool Open();
    // Opens (truncating) the log file at path, enabled or not; replaces an open one.
    bool OpenAt(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const;

    void SetFileEnabled(bool enabled);
    bool FileEnabled() const;
    // The standard error copy of DebugPrint.
    void SetConsoleEnabled(bool enabled);
    bool ConsoleEnabled() const;
    // KV_TRACE lines.
    void SetTraceEnabled(bool enabled);
    bool TraceEnabled() const;

    // Writes text to the console (when enabled) and to the file (when open).
    void Write(std::string_view text);
    // Writes text to the console when tracing is enabled.
    void WriteTrace(std::string_view text);

    // $XDG_STATE_HOME/qlxviewer, or ~/.local/state/qlxviewer.
    static std::filesystem::path StateFolder();

private:
    DebugLog();
    ~DebugLog();

    bool OpenLocked(const std::filesystem::path& path);
    void CloseLocked();

    mutable std::mutex m_lock;
    int m_fd = -1;
    bool m_fileEnabled = false;
    bool m_consoleEnabled = true;
    bool m_traceEnabled = true;
};

// Creates each missing folder of path user-only (0700); false when one cannot
// be made. Folders that exist keep their rights.
bool MakeUserFolders(const std::filesystem::path& path);

// The engine's logger (see above).
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Formats into kDebugLineSize bytes, cut at kDebugLineSize - 1 characters.
std::size_t FormatDebugLine(char (&line)[kDebugLineSize], const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

void TracePrint(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace qlx

#define KV_TRACE(...) ::qlx::TracePrint(__FILE__, __LINE__, __VA_ARGS__)
