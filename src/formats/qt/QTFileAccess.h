#pragma once
// libquicktime movies opened, read and written through a FileIOInstance.
//
// The library opens files by path only and keeps its file layer to itself, so the
// stream is handed to it under a pseudo path: an open registers the stream for the
// duration of the library's open call, and the FILE the library gets from fopen()
// reads and writes that stream until quicktime_close() (QTFileAccess.cpp).
//
// Paths are UTF-16 and go to the stream unchanged. Results are the library's: a
// movie or null, 0 for success.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/core/FileIOInstance.h"
#include "formats/qt/Lqt.h"

namespace qlx {

// Probe flag of quicktime_open for reading: on, AVI input ("RIFF" ... "AVI ") is
// refused and anything else is read as a movie; off, only a file that begins with a
// RIFF atom opens, as a movie without tracks.
inline constexpr int kQtProbeOff = 0;
inline constexpr int kQtProbeOn = 1;

// The library's file type of quicktime_open for writing: ftyp "qt  " first.
inline constexpr lqt_file_type_t kQtWriteFileType = LQT_FILE_QT;

// Reading and writing at once is refused ("read/write mode is not supported").
quicktime_t* quicktime_open(std::u16string_view path, int rd, int wr, FileIOInstance* stream, int probe);
// Probe on.
quicktime_t* lqt_open_read(std::u16string_view path, FileIOInstance* stream);
quicktime_t* lqt_open_write(std::u16string_view path, lqt_file_type_t type, FileIOInstance* stream);
// The open's own messages go to the callback; the library's go to its global log.
quicktime_t* lqt_open_read_with_log(std::u16string_view path, lqt_log_callback_t callback, void* data,
                                    FileIOInstance* stream);
quicktime_t* lqt_open_write_with_log(std::u16string_view path, lqt_file_type_t type, lqt_log_callback_t callback,
                                     void* data, FileIOInstance* stream);

// The stream's length, its position kept; -1 when it has none.
int64_t GetStreamLength(FileIOInstance& stream);
// The file's size by its status; -1 (and "quicktime_get_file_length stat:" with the
// reason on stderr) when it has none.
int64_t quicktime_get_file_length(std::u16string_view path);
// Rewrites in_path with the movie header first into out_path. The input is read
// through stream; the output, open at the same time, gets a file stream of its own.
int quicktime_make_streamable(std::u16string_view in_path, std::u16string_view out_path, FileIOInstance* stream);

// Registers a pseudo path for as long as it lives. fopen() of that path opens the
// stream with the route's path and fopen's mode (the FILEs of one route share the
// open stream, each with its own position; the last fclose closes it) or reads a
// constant image. stat() answers with the length. FILEs already handed out stay
// usable after the route is gone; fopen of a pseudo path no route has fails with
// ENOENT.
class QTStreamRoute {
public:
    QTStreamRoute(FileIOInstance& stream, std::u16string_view path);
    // The bytes must outlive every FILE opened on the route.
    explicit QTStreamRoute(std::span<const uint8_t> image);
    ~QTStreamRoute();
    QTStreamRoute(const QTStreamRoute&) = delete;
    QTStreamRoute& operator=(const QTStreamRoute&) = delete;

    const char* PseudoPath() const { return pseudoPath_.c_str(); }

private:
    std::string pseudoPath_;
};

}  // namespace qlx
