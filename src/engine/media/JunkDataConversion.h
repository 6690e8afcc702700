#pragma once
// The conversion of an H.264 AVI file without recorder header whose recorder
// data sit in "JUNK" chunks behind its audio chunks: the data are gathered and
// appended as the trailing chunks "rmh1", "gps1", "gsrh" and "gsr1", so that the
// file reads like any recorder AVI file from then on.
//
// The file's own bytes are never changed: the chunks are appended, and a failed
// append cuts the file back to its original size. A read-only attribute cleared
// for the append is set again on every path.

#include <cstdint>
#include <filesystem>

#include "formats/avi/AVIDec.h"
#include "formats/core/RMAviHeader.h"

namespace qlx {

// The recorder data behind an audio chunk: this far from the chunk's header.
inline constexpr int64_t kJunkDataDistance = 65536;
// Record areas of this length or more are not read.
inline constexpr uint32_t kJunkMaxAreaLength = 65535;

enum JunkConversionResult : int {
    JUNK_CONVERTED = 0,         // the chunks were appended; header filled
    JUNK_HEADER_IN_MEMORY = 1,  // the file could not be changed; header filled from its data
    JUNK_NOT_CONVERTED = -1,    // not found, no ARCHIVE attribute, no index or no JUNK chunk
};

// path: the file the open decoder reads. header: the header built (filled for
// the results 0 and 1).
int ConvertJunkData(const std::filesystem::path& path, AVIDec& decoder, RMAviHeader& header);

}  // namespace qlx
