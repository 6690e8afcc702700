#pragma once
// The recorder header of a QuickTime recording, built in memory from its
// directory entry and its open reader; the file is not changed.

#include <filesystem>

#include "engine/media/BuiltHeader.h"
#include "formats/core/RMAviHeader.h"
#include "formats/qt/RMTCodec.h"

namespace qlx {

// Resolution code of a 1920 x 1080 recording whose "RMH1" record is 4 bytes
// long with a first 16-bit value of kQuickTimeWideValues.
inline constexpr uint8_t kQuickTimeWideResolution = 9;
inline constexpr uint16_t kQuickTimeWideValues[] = {64, 128};

// 0 when the header was filled, -1 when the path is not found.
int BuildQuickTimeHeader(const std::filesystem::path& path, RMTCodec& object, RMAviHeader& header);

// The same from the file's facts, where the caller has read them already.
RMAviHeader BuildQuickTimeHeader(const BuiltHeaderFile& facts, RMTCodec& object);

}  // namespace qlx
