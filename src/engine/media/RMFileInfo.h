#pragma once
// One entry of the media player's loaded file list, as the main window reads it
// through RMGetFirstFileInfo / RMGetNextFileInfo: bytes 4 to 35 of the
// recording's RMAviHeader as they stand, then its play-list entry.

#include <cstddef>
#include <cstdint>

#include "engine/player/ListFileInfo.h"
#include "formats/core/RMAviHeader.h"

namespace qlx {

// RMFileHeader::lockFlags and the lock flags of a built header.
inline constexpr uint8_t RM_LOCK_READONLY = 0x02;
inline constexpr uint8_t RM_LOCK_SYSTEM = 0x08;

// The header bytes an entry copies: RMAviHeader bytes 4 to 35.
inline constexpr size_t kRMFileHeaderOffset = 4;

#pragma pack(push, 1)
struct RMFileHeader {
    uint8_t header4[4];            // header bytes 4 to 7
    uint8_t unused8[7];            // header bytes 8 to 14
    uint8_t resolution;            // resolution code
    uint8_t ordinal;               // header byte 16; card clips: the clip's ordinal in the card directory
    uint8_t frameRate;             // frames per second
    RecorderTimeStamp startTime;   // local time
    uint16_t sizeMiB;
    uint8_t lockFlags;             // RM_LOCK_*; card clips: the directory entry's lock flags
    uint8_t noFrames;              // 1 when the recording has no frames
    uint16_t group;                // 0 for AVI and QuickTime files of a list
    uint16_t carried30;            // header bytes 30 and 31
    uint32_t frameCount;
};
#pragma pack(pop)
static_assert(sizeof(RMFileHeader) == 32);
static_assert(offsetof(RMFileHeader, resolution) == 11 && offsetof(RMFileHeader, startTime) == 14);
static_assert(offsetof(RMFileHeader, sizeMiB) == 20 && offsetof(RMFileHeader, group) == 24);
static_assert(offsetof(RMFileHeader, frameCount) == 28);
static_assert(kRMFileHeaderOffset + sizeof(RMFileHeader) == 36, "the entry ends with header byte 35");

struct RMFileInfo {
    RMFileHeader header{};
    ListFileInfo file;
};

// The entry's header part from a header buffer of at least 36 bytes.
RMFileHeader RMFileHeaderFrom(const uint8_t* header) noexcept;

}  // namespace qlx
