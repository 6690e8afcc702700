#pragma once
// libquicktime's public headers, the exported functions they leave undeclared, and
// an owning pointer for a movie.

#include <cstdint>
#include <memory>

// lqt.h includes compression.h outside its own extern "C".
extern "C" {
#include <lqt/colormodels.h>
#include <lqt/lqt.h>

// Exported by the library but not declared by its headers.
int quicktime_write_data(quicktime_t* file, const uint8_t* data, int size);
void lqt_log(quicktime_t* file, lqt_log_level_t level, const char* domain, const char* format, ...);
}

namespace qlx {

// Closing a movie also closes its file, so that the FILE the library holds (and
// through it our stream) is released exactly once.
struct QuicktimeCloser {
    void operator()(quicktime_t* movie) const { quicktime_close(movie); }
};
using QuicktimePtr = std::unique_ptr<quicktime_t, QuicktimeCloser>;

}  // namespace qlx
