#pragma once
// The recorder header the media player builds in memory for a recording that
// carries none it can list: an AVI file whose recorder data sit in "JUNK"
// chunks, and a QuickTime file. The fields come from the file's directory
// entry and its open decoder.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

#include "formats/core/MediaDecoderInstance.h"
#include "formats/core/RMAviHeader.h"

namespace qlx {

// The resolution code a built header gives a picture size. It lacks the field
// sizes 720 x 240, 720 x 288 and 1440 x 240 that recorder headers may carry,
// because headers already written into files use this table.
uint8_t BuiltHeaderResolution(int32_t width, int32_t height) noexcept;

// RM_LOCK_READONLY and RM_LOCK_SYSTEM from FILE_ATTRIBUTE_* bits.
uint8_t LockFlagsFromAttributes(uint32_t attributes) noexcept;

// The file's creation time (statx birth time, else its modification time).
std::optional<std::time_t> FileCreationTime(const std::filesystem::path& path) noexcept;

// A size in bytes as the header's 16-bit size in MiB, saturated.
uint16_t SizeInMiB(uint64_t bytes) noexcept;

// What a built header records of the file.
struct BuiltHeaderFile {
    std::time_t created = 0;
    uint64_t size = 0;
    uint8_t lockFlags = 0;
};

// The directory facts of a file, or nothing when it cannot be found.
std::optional<BuiltHeaderFile> ReadBuiltHeaderFile(const std::filesystem::path& path);

// A header of version "0500" from the file's facts and its open decoder: the
// resolution code, frame rate, creation time as local time stamp, size in MiB,
// lock flags, no-frames flag, group 0 and frame count; every other byte 0.
RMAviHeader BuildRecorderHeader(const BuiltHeaderFile& file, const MediaDecoderInstance& decoder);

}  // namespace qlx
