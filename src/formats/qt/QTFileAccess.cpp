// Why this unit exists: libquicktime opens movies by path only and hides its file
// layer, yet every container here must read through a FileIOInstance (deciphered
// windows, card windows, test streams). So the library's file access is routed at
// the C library boundary: the program defines fopen, fopen64, stat and stat64; for
// a pseudo path registered by QTStreamRoute they hand out a glibc fopencookie FILE
// over the stream, every other path goes on to the C library (dlsym RTLD_NEXT).
//
// The four definitions must stay in this object file, next to the opens: an archive
// member that nothing references is left out of the link, and the library would
// then bind to libc without a sign. They are emitted under their own names (hence
// the #undef), with default visibility, so that the program's dynamic symbol table
// exports them to the library.
#undef _FILE_OFFSET_BITS

#include "formats/qt/QTFileAccess.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "formats/core/DiskFileIO.h"
#include "formats/core/ReadAheadFileIO.h"
#include "formats/qt/QTMovieCheck.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

// No real path begins with an escape character; the rest makes each route unique.
constexpr std::string_view kPseudoPrefix = "\x1bqlx-stream/";
// glibc asks an unbuffered cookie for one byte at a time.
constexpr size_t kReadBufferSize = 64 * 1024;
// Largest single stream read or write (counts are 32-bit).
constexpr size_t kMaxTransfer = 1u << 30;

constexpr char kOpenFailed[] = "Opening failed (unsupported filetype)";
constexpr char kReadWriteRefused[] = "read/write mode is not supported";
constexpr char kLogDomain[] = "core";

// What a pseudo path stands for; shared by the route and the FILEs opened on it.
struct RouteTarget {
    FileIOInstance* stream = nullptr;
    std::u16string path;
    std::span<const uint8_t> image;
    int openCount = 0;
    bool readOnly = true;
};

struct RouteFile {
    std::shared_ptr<RouteTarget> target;
    int64_t position = 0;
    int64_t length = 0;
    // A read FILE over a stream reads through it: glibc drops a cookie FILE's
    // buffer on every seek and reads it anew, and the library seeks before
    // nearly every read.
    std::unique_ptr<ReadAheadFileIO> reader;
};

// The one table of live routes: fopen() has no other way to find them.
class RouteTable {
public:
    static RouteTable& Instance() {
        static RouteTable table;
        return table;
    }
    std::string Add(std::shared_ptr<RouteTarget> target) {
        const std::string path = std::string(kPseudoPrefix) + std::to_string(next_.fetch_add(1));
        const std::lock_guard lock(mutex_);
        routes_.emplace(path, std::move(target));
        return path;
    }
    void Remove(const std::string& path) {
        const std::lock_guard lock(mutex_);
        routes_.erase(path);
    }
    std::shared_ptr<RouteTarget> Find(const char* path) {
        const std::lock_guard lock(mutex_);
        const auto it = routes_.find(path);
        return it == routes_.end() ? nullptr : it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<RouteTarget>, std::less<>> routes_;
    std::atomic<uint64_t> next_{1};
};

bool IsPseudoPath(const char* path) {
    return path != nullptr && std::strncmp(path, kPseudoPrefix.data(), kPseudoPrefix.size()) == 0;
}

bool IsReadOnlyMode(std::string_view mode) {
    return !mode.empty() && mode[0] == 'r' && mode.find('+') == std::string_view::npos;
}

// The stream may have been moved by its owner (recorder data, key-frame probe)
// since this FILE last used it.
bool SeekStream(FileIOInstance& stream, int64_t position) {
    return stream.Tell() == position || stream.Seek(position, FILEIO_SEEK_SET) == position;
}

ssize_t ReadRoute(void* cookie, char* buffer, size_t size) {
    auto& file = *static_cast<RouteFile*>(cookie);
    // glibc asks for whole buffers; the all-or-nothing stream read would fail at the end.
    const int64_t left = std::max<int64_t>(file.length - file.position, 0);
    const size_t count = std::min({size, static_cast<size_t>(left), kMaxTransfer});
    if (count == 0) {
        return 0;
    }
    RouteTarget& target = *file.target;
    if (target.stream == nullptr) {
        std::memcpy(buffer, target.image.data() + file.position, count);
    } else if (file.reader != nullptr) {
        if (file.reader->Seek(file.position, FILEIO_SEEK_SET) != file.position ||
            file.reader->Read(buffer, static_cast<uint32_t>(count)) != count) {
            return -1;
        }
    } else if (!SeekStream(*target.stream, file.position) ||
               target.stream->Read(buffer, static_cast<uint32_t>(count)) != count) {
        return -1;
    }
    file.position += static_cast<int64_t>(count);
    return static_cast<ssize_t>(count);
}

ssize_t WriteRoute(void* cookie, const char* buffer, size_t size) {
    auto& file = *static_cast<RouteFile*>(cookie);
    FileIOInstance* stream = file.target->stream;
    if (stream == nullptr || size > kMaxTransfer || !SeekStream(*stream, file.position) ||
        stream->Write(buffer, static_cast<uint32_t>(size)) != static_cast<int32_t>(size)) {
        return 0;
    }
    file.position += static_cast<int64_t>(size);
    file.length = std::max(file.length, file.position);
    return static_cast<ssize_t>(size);
}

// A read FILE cannot move past the end; a write FILE may (the library patches atom
// sizes behind it and goes on at the end).
int SeekRoute(void* cookie, off64_t* offset, int whence) {
    auto& file = *static_cast<RouteFile*>(cookie);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        base = file.length;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    const int64_t position = base + *offset;
    if (position < 0 || (file.target->readOnly && position > file.length)) {
        errno = EINVAL;
        return -1;
    }
    file.position = position;
    *offset = position;
    return 0;
}

int CloseRoute(void* cookie) {
    const std::unique_ptr<RouteFile> file(static_cast<RouteFile*>(cookie));
    RouteTarget& target = *file->target;
    if (--target.openCount == 0 && target.stream != nullptr) {
        target.stream->Close();
    }
    return 0;
}

std::u16string Utf16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The FILEs of one route share the open stream; only readers may share it.
std::FILE* OpenRoute(const std::shared_ptr<RouteTarget>& target, const char* mode) {
    const bool readOnly = IsReadOnlyMode(mode);
    auto file = std::make_unique<RouteFile>();
    file->target = target;
    if (target->stream == nullptr) {
        if (!readOnly) {
            errno = EACCES;
            return nullptr;
        }
        file->length = static_cast<int64_t>(target->image.size());
    } else if (target->openCount > 0) {
        if (!readOnly || !target->readOnly) {
            errno = EBUSY;
            return nullptr;
        }
        file->length = target->stream->Position(FILEIO_LENGTH);
    } else {
        errno = 0;
        if (target->stream->Open(target->path, Utf16(mode)) == 0) {
            errno = errno != 0 ? errno : ENOENT;
            return nullptr;
        }
        target->readOnly = readOnly;
        file->length = mode[0] == 'w' ? 0 : target->stream->Position(FILEIO_LENGTH);
        if (file->length < 0) {
            target->stream->Close();
            errno = EIO;
            return nullptr;
        }
    }
    if (readOnly && target->stream != nullptr) {
        file->reader = std::make_unique<ReadAheadFileIO>(*target->stream, file->length);
    }
    std::FILE* stream = fopencookie(file.get(), mode, {ReadRoute, WriteRoute, SeekRoute, CloseRoute});
    if (stream == nullptr) {
        if (target->openCount == 0 && target->stream != nullptr) {
            target->stream->Close();
        }
        return nullptr;
    }
    ++target->openCount;
    file.release();  // the FILE owns it now; CloseRoute frees it
    if (readOnly) {
        std::setvbuf(stream, nullptr, _IOFBF, kReadBufferSize);
    } else {
        // One library fwrite (such as a whole presave flush) is then one stream Write.
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

int64_t RouteLength(RouteTarget& target) {
    if (target.stream == nullptr) {
        return static_cast<int64_t>(target.image.size());
    }
    if (target.stream->IsOpen()) {
        return target.stream->Position(FILEIO_LENGTH);
    }
    if (target.stream->Open(target.path, u"rb") == 0) {
        return -1;
    }
    const int64_t length = target.stream->Position(FILEIO_LENGTH);
    target.stream->Close();
    return length;
}

// A registered path always gets an answer: the library uses st_size unchecked.
template <typename StatRecord>
int StatRoute(const char* path, StatRecord* record) {
    const std::shared_ptr<RouteTarget> target = RouteTable::Instance().Find(path);
    if (target == nullptr) {
        errno = ENOENT;
        return -1;
    }
    std::memset(record, 0, sizeof(*record));
    record->st_mode = S_IFREG | S_IRUSR | S_IWUSR;
    record->st_nlink = 1;
    record->st_size = std::max<int64_t>(RouteLength(*target), 0);
    return 0;
}

template <typename Function>
Function* NextSymbol(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

std::FILE* RoutedOpen(const char* path, const char* mode, const char* libcName) {
    if (!IsPseudoPath(path)) {
        using OpenFunction = std::FILE*(const char*, const char*);
        static OpenFunction* const next = NextSymbol<OpenFunction>("fopen");
        static OpenFunction* const next64 = NextSymbol<OpenFunction>("fopen64");
        OpenFunction* const function = std::strcmp(libcName, "fopen") == 0 ? next : next64;
        if (function == nullptr) {
            errno = ENOSYS;
            return nullptr;
        }
        return function(path, mode);
    }
    const std::shared_ptr<RouteTarget> target = RouteTable::Instance().Find(path);
    if (target == nullptr || mode == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return OpenRoute(target, mode);
}

template <typename StatRecord>
int RoutedStat(const char* path, StatRecord* record, const char* libcName) {
    if (IsPseudoPath(path)) {
        return StatRoute(path, record);
    }
    using StatFunction = int(const char*, StatRecord*);
    static StatFunction* const next = NextSymbol<StatFunction>(libcName);
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(path, record);
}

void LogOpenError(lqt_log_callback_t callback, void* data, const char* text) {
    if (callback != nullptr) {
        callback(LQT_LOG_ERROR, kLogDomain, text, data);
    } else {
        ::lqt_log(nullptr, LQT_LOG_ERROR, kLogDomain, "%s", text);
    }
}

enum class FirstAtom { kUnreadable, kNoHead, kAvi, kRiff, kOther };

struct Probe {
    FirstAtom first = FirstAtom::kUnreadable;
    bool wellFormed = false;  // the movie passes CheckQtMovie
};

constexpr size_t kAtomHeadSize = 8;
constexpr size_t kRiffHeadSize = 12;

// The library reads AVI itself, so the RIFF test runs here, before it sees the
// file; so does the check of the movie that keeps it from hanging or crashing.
Probe ProbeFile(FileIOInstance& stream, std::u16string_view path) {
    Probe probe;
    if (stream.Open(path, u"rb") == 0) {
        return probe;
    }
    std::array<uint8_t, kRiffHeadSize> head{};
    probe.first = FirstAtom::kNoHead;
    if (stream.Read(head.data(), kAtomHeadSize) == kAtomHeadSize) {
        probe.first = FirstAtom::kOther;
        if (std::memcmp(head.data(), "RIFF", 4) == 0) {
            const bool avi = stream.Read(head.data() + kAtomHeadSize, 4) == 4 &&
                             std::memcmp(head.data() + kAtomHeadSize, "AVI ", 4) == 0;
            probe.first = avi ? FirstAtom::kAvi : FirstAtom::kRiff;
        }
    }
    ReadAheadFileIO view(stream);
    probe.wellFormed = CheckQtMovie(view, view.Position(FILEIO_LENGTH));
    stream.Close();
    return probe;
}

// moov{mvhd version 0, time scale 600, rate 1.0, volume 1.0, unity matrix, next
// track 1}: a movie without tracks that every query and quicktime_close accept.
constexpr size_t kEmptyMovieSize = 116;

constexpr std::array<uint8_t, kEmptyMovieSize> MakeEmptyMovie() {
    std::array<uint8_t, kEmptyMovieSize> bytes{};
    const auto put32 = [&bytes](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
    };
    const auto putType = [&bytes](size_t at, const char (&type)[5]) {
        for (size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(type[i]);
        }
    };
    put32(0, kEmptyMovieSize);
    putType(4, "moov");
    put32(8, kEmptyMovieSize - 8);
    putType(12, "mvhd");
    put32(28, 600);         // time scale
    put32(36, 0x10000);     // rate 1.0
    bytes[40] = 0x01;       // volume 1.0
    put32(52, 0x10000);     // matrix a
    put32(68, 0x10000);     // matrix d
    put32(84, 0x40000000);  // matrix w
    put32(112, 1);          // next track id
    return bytes;
}

constexpr std::array<uint8_t, kEmptyMovieSize> kEmptyMovie = MakeEmptyMovie();

quicktime_t* LibraryOpenRead(const char* path, lqt_log_callback_t callback, void* data) {
    return callback != nullptr ? ::lqt_open_read_with_log(path, callback, data) : ::lqt_open_read(path);
}

quicktime_t* OpenRead(std::u16string_view path, lqt_log_callback_t callback, void* data, FileIOInstance& stream,
                      int probe) {
    const Probe probed = ProbeFile(stream, path);
    const FirstAtom first = probed.first;
    if (first == FirstAtom::kUnreadable) {
        return nullptr;
    }
    if (probe == kQtProbeOff) {
        if (first != FirstAtom::kAvi && first != FirstAtom::kRiff) {
            LogOpenError(callback, data, kOpenFailed);
            return nullptr;
        }
        const QTStreamRoute route(kEmptyMovie);
        return LibraryOpenRead(route.PseudoPath(), callback, data);
    }
    if (first == FirstAtom::kAvi || !probed.wellFormed) {
        LogOpenError(callback, data, kOpenFailed);
        return nullptr;
    }
    const QTStreamRoute route(stream, path);
    return LibraryOpenRead(route.PseudoPath(), callback, data);
}

quicktime_t* OpenWrite(std::u16string_view path, lqt_file_type_t type, lqt_log_callback_t callback, void* data,
                       FileIOInstance& stream) {
    const QTStreamRoute route(stream, path);
    return callback != nullptr ? ::lqt_open_write_with_log(route.PseudoPath(), type, callback, data)
                               : ::lqt_open_write(route.PseudoPath(), type);
}

quicktime_t* OpenCommon(std::u16string_view path, int rd, int wr, lqt_file_type_t type, lqt_log_callback_t callback,
                        void* data, FileIOInstance* stream, int probe) {
    if (rd != 0 && wr != 0) {
        LogOpenError(callback, data, kReadWriteRefused);
        return nullptr;
    }
    if (stream == nullptr) {
        return nullptr;
    }
    if (rd != 0) {
        return OpenRead(path, callback, data, *stream, probe);
    }
    return wr != 0 ? OpenWrite(path, type, callback, data, *stream) : nullptr;
}

}  // namespace

QTStreamRoute::QTStreamRoute(FileIOInstance& stream, std::u16string_view path) {
    auto target = std::make_shared<RouteTarget>();
    target->stream = &stream;
    target->path = path;
    pseudoPath_ = RouteTable::Instance().Add(std::move(target));
}

QTStreamRoute::QTStreamRoute(std::span<const uint8_t> image) {
    auto target = std::make_shared<RouteTarget>();
    target->image = image;
    pseudoPath_ = RouteTable::Instance().Add(std::move(target));
}

QTStreamRoute::~QTStreamRoute() { RouteTable::Instance().Remove(pseudoPath_); }

quicktime_t* quicktime_open(std::u16string_view path, int rd, int wr, FileIOInstance* stream, int probe) {
    return OpenCommon(path, rd, wr, kQtWriteFileType, nullptr, nullptr, stream, probe);
}

quicktime_t* lqt_open_read(std::u16string_view path, FileIOInstance* stream) {
    return OpenCommon(path, 1, 0, kQtWriteFileType, nullptr, nullptr, stream, kQtProbeOn);
}

quicktime_t* lqt_open_write(std::u16string_view path, lqt_file_type_t type, FileIOInstance* stream) {
    return OpenCommon(path, 0, 1, type, nullptr, nullptr, stream, kQtProbeOn);
}

quicktime_t* lqt_open_read_with_log(std::u16string_view path, lqt_log_callback_t callback, void* data,
                                    FileIOInstance* stream) {
    return OpenCommon(path, 1, 0, kQtWriteFileType, callback, data, stream, kQtProbeOn);
}

quicktime_t* lqt_open_write_with_log(std::u16string_view path, lqt_file_type_t type, lqt_log_callback_t callback,
                                     void* data, FileIOInstance* stream) {
    return OpenCommon(path, 0, 1, type, callback, data, stream, kQtProbeOn);
}

int64_t GetStreamLength(FileIOInstance& stream) {
    const int64_t position = stream.Tell();
    const int64_t length = stream.Seek(0, FILEIO_SEEK_END);
    stream.Seek(position, FILEIO_SEEK_SET);
    return length;
}

int64_t quicktime_get_file_length(std::u16string_view path) {
    const std::optional<std::filesystem::path> file = PathFromUtf16(path);
    struct stat status {};
    if (!file) {
        errno = EINVAL;
    }
    if (!file || ::stat(file->c_str(), &status) != 0) {
        std::fprintf(stderr, "quicktime_get_file_length stat: %s\n", std::strerror(errno));
        return -1;
    }
    return status.st_size;
}

int quicktime_make_streamable(std::u16string_view in_path, std::u16string_view out_path, FileIOInstance* stream) {
    if (stream == nullptr) {
        return 1;
    }
    DiskFileIO output;
    const QTStreamRoute input(*stream, in_path);
    const QTStreamRoute result(output, out_path);
    std::string inPseudo = input.PseudoPath();
    std::string outPseudo = result.PseudoPath();
    return ::quicktime_make_streamable(inPseudo.data(), outPseudo.data());
}

}  // namespace qlx

extern "C" {

__attribute__((visibility("default"))) std::FILE* fopen(const char* __restrict path, const char* __restrict mode) {
    return qlx::RoutedOpen(path, mode, "fopen");
}

__attribute__((visibility("default"))) std::FILE* fopen64(const char* __restrict path,
                                                           const char* __restrict mode) {
    return qlx::RoutedOpen(path, mode, "fopen64");
}

__attribute__((visibility("default"))) int stat(const char* __restrict path, struct stat* __restrict record) __THROW {
    return qlx::RoutedStat(path, record, "stat");
}

__attribute__((visibility("default"))) int stat64(const char* __restrict path,
                                                  struct stat64* __restrict record) __THROW {
    return qlx::RoutedStat(path, record, "stat64");
}

}  // extern "C"
