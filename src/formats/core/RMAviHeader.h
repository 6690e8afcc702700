#pragma once
// The recorder's header of a recording: 72 bytes, byte-packed, little-endian.
// Stored as the trailing chunk "rmh1" of an AVI file and the record "RMH1" of a
// QuickTime file, and built from fixed offsets for a card clip.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qlx {

static_assert(std::endian::native == std::endian::little, "on-disk records are read in host order");

inline constexpr uint32_t kRMAviHeaderSize = 72;
// The older form "0400" is this long.
inline constexpr uint32_t kRMAviHeaderSizeV4 = 36;
inline constexpr char kRMAviHeaderVersion[5] = "0500";
inline constexpr char kRMAviHeaderVersionV4[5] = "0400";
// RMAviHeader::flags: the file's container tag is "QIFF".
inline constexpr uint32_t RMAVIHEADER_FLAG_QIFF = 0x1;

// The recorder's time stamp {year - 2000, month, day, hour, minute, second}.
struct RecorderTimeStamp {
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};
static_assert(sizeof(RecorderTimeStamp) == 6);

#pragma pack(push, 1)
struct RMAviHeader {
    char version[4] = {};         // "0500"
    uint8_t reserved4 = 0;        // 0 in the headers the system builds
    uint8_t unused5[10] = {};
    uint8_t resolution = 0;       // RMResolutionCode
    uint8_t reserved16 = 0;       // 0 in the headers the system builds
    uint8_t frameRate = 0;        // frames per second
    RecorderTimeStamp startTime;
    uint16_t sizeMiB = 0;
    uint8_t lockFlags = 0;
    uint8_t noFrames = 0;         // 1 when the recording has no frames
    uint16_t group = 0;
    uint16_t carried30 = 0;       // carried, not interpreted
    uint32_t frameCount = 0;
    uint32_t recorderValue = 0;   // card form: the 16-bit value of the clip's byte 338
    uint32_t flags = 0;           // RMAVIHEADER_FLAG_QIFF
    uint8_t unused44[28] = {};
};
#pragma pack(pop)
static_assert(sizeof(RMAviHeader) == kRMAviHeaderSize);
static_assert(offsetof(RMAviHeader, resolution) == 15);
static_assert(offsetof(RMAviHeader, frameRate) == 17);
static_assert(offsetof(RMAviHeader, startTime) == 18);
static_assert(offsetof(RMAviHeader, sizeMiB) == 24);
static_assert(offsetof(RMAviHeader, group) == 28);
static_assert(offsetof(RMAviHeader, frameCount) == 32);
static_assert(offsetof(RMAviHeader, flags) == 40);

// The header's resolution code of a picture size; 0 for any size not listed.
constexpr uint8_t RMResolutionCode(int width, int height)
{
    struct Size {
        int width;
        int height;
        uint8_t code;
    };
    constexpr Size kSizes[] = {
        {1280, 720, 1}, {640, 480, 2},  {720, 480, 3},  {720, 240, 3},  {720, 576, 4},  {720, 288, 4},
        {1280, 480, 5}, {1440, 240, 5}, {640, 390, 6},  {640, 360, 6},  {1920, 1080, 8},
    };
    for (const Size& size : kSizes) {
        if (size.width == width && size.height == height) {
            return size.code;
        }
    }
    return 0;
}

}  // namespace qlx
