/*
 * Builds a recorder header from a file's facts and its open decoder. ReadBuiltHeaderFile gathers
 * attributes, creation time and size, all or nothing, and BuildRecorderHeader joins that result
 * with the decoder's picture size, rate and frame count. The small functions between them keep no
 * state and fit each value to its header field by table, bit test or saturation.
 */
#include "engine/media/BuiltHeader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/media/RMFileInfo.h"
#include "engine/media/SideDataConversion.h"
#include "platform/FileAttributes.h"

namespace qlx {
namespace {

constexpr int kMiBShift = 20;

}  // namespace

uint8_t BuiltHeaderResolution(int32_t width, int32_t height) noexcept {
    struct Size {
        int32_t width;
        int32_t height;
        uint8_t code;
    };
    constexpr Size kSizes[] = {
        {1920, 1080, 8}, {1280, 720, 1}, {1280, 480, 5}, {640, 480, 2},
        {640, 390, 6},   {640, 360, 6},  {720, 480, 3},  {720, 576, 4},
    };
    for (const Size& size : kSizes) {
        // Both sides must match exactly, so 1920 x 1088 gets code 0, the same code as a decoder
        // without a video format.
        if (size.width == width && size.height == height) {
            return size.code;
        }
    }
    return 0;
}

uint8_t LockFlagsFromAttributes(uint32_t attributes) noexcept {
    uint8_t flags = 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        flags |= RM_LOCK_READONLY;
    }
    if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0) {
        flags |= RM_LOCK_SYSTEM;
    }
    return flags;
}

std::optional<std::time_t> FileCreationTime(const std::filesystem::path& path) noexcept {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return std::nullopt;
    }
    // statx succeeds on file systems that keep no birth time; only the returned mask tells whether
    // stx_btime was filled.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        return static_cast<std::time_t>(info.stx_btime.tv_sec);
    }
    return static_cast<std::time_t>(info.stx_mtime.tv_sec);
}

uint16_t SizeInMiB(uint64_t bytes) noexcept {
    // The limit is applied in 64 bits before the cast: 70,000 MiB becomes 65,535, where a bare
    // cast would wrap to 4,464. Part of a MiB is dropped by the shift.
    return static_cast<uint16_t>(std::min<uint64_t>(bytes >> kMiBShift, UINT16_MAX));
}

std::optional<BuiltHeaderFile> ReadBuiltHeaderFile(const std::filesystem::path& path) {
    const std::optional<uint32_t> attributes = ReadFileAttributes(path);
    const std::optional<std::time_t> created = FileCreationTime(path);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    // On an error file_size returns the largest uintmax_t, so size may be used only after this
    // test.
    if (!attributes || !created || error) {
        return std::nullopt;
    }
    return BuiltHeaderFile{*created, size, LockFlagsFromAttributes(*attributes)};
}

RMAviHeader BuildRecorderHeader(const BuiltHeaderFile& file, const MediaDecoderInstance& decoder) {
    RMAviHeader header{};
    std::memcpy(header.version, kRMAviHeaderVersion, sizeof header.version);
    if (const MediaVideoFormat* video = decoder.GetVideoFormat()) {
        header.resolution = BuiltHeaderResolution(video->width, video->height);
    }
    // Clamped before narrowing, so a rate of 300 is stored as 255 and not as 44.
    header.frameRate = static_cast<uint8_t>(std::clamp(decoder.GetFrameRate(), 0, 255));
    header.startTime = TimeToStamp(file.created);
    header.sizeMiB = SizeInMiB(file.size);
    header.lockFlags = file.lockFlags;
    const int32_t frames = std::max(decoder.GetFrameCount(), 0);
    // A negative count has become 0 above, so it sets this flag as an empty recording does.
    header.noFrames = frames == 0 ? 1 : 0;
    header.group = 0;
    header.frameCount = static_cast<uint32_t>(frames);
    return header;
}

}  // namespace qlx
