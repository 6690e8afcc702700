#pragma once
// The repair of one card clip cut off by a power loss: the chunks are found
// from the movie list's start, an AVI index is built from them, and the index,
// the RIFF size and the frame counts are written into the clip.
//
// Nothing read from the clip is trusted. The movie list's size u (clip byte
// 504) and every chunk are checked against the clip's window [start + 512,
// start + 128 MiB - 64 KiB) (the last 64 KiB hold the G-sensor and GPS
// blocks), the scan stops at the movie list's end (clip byte 508 + u), and the
// whole index is planned before the first write, so every sector written lies
// inside the clip's own 128 MiB; a value that would lead outside refuses the
// clip before anything is written.
//
// Writes, in this order: the index sectors after the first, the first one
// (which holds the "idx1" head), the clip's header sector, and last 64 KiB of
// zeros over the G-sensor and GPS blocks. A repair stopped or failing midway
// therefore keeps the clip's old header and its blocks.
//
// The index: every "00dc" and "01wb" chunk in order, key-frame flags, offsets
// from the "movi" field. When the clip runs above 20 frames per second, the n
// video chunks of a second that has fewer than its F frames are stretched to
// F entries (duplicates spread evenly), so the clip keeps its timing. Video
// chunks after the last audio chunk are a second the power loss cut short: the
// last of them may be incomplete and is left out.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "formats/avi/AviFormat.h"

namespace qlx {

inline constexpr uint32_t CLIP_RIFF_SIZE = 4;
inline constexpr uint32_t CLIP_MOVIE_SIZE = 504;        // u: the movie list's size
inline constexpr uint32_t CLIP_MOVIE_TYPE = 508;        // "movi"; index offsets count from here
inline constexpr uint32_t CLIP_FIRST_CHUNK = 512;
inline constexpr uint32_t CLIP_TOTAL_FRAMES = 48;       // avih total frames
inline constexpr uint32_t CLIP_VIDEO_LENGTH = 140;      // video strh length
inline constexpr uint32_t CLIP_FRAME_FIELD = 408;       // frames / 30 x 32
inline constexpr uint32_t CLIP_FRAME_FIELD_DIVISOR = 30;
inline constexpr uint32_t CLIP_FRAME_FIELD_FACTOR = 32;
inline constexpr uint32_t CLIP_AREA_BYTES = 0x8000000;  // 128 MiB
inline constexpr uint32_t CLIP_SIDE_BLOCKS = 0x7FF0000;  // G-sensor and GPS blocks
inline constexpr uint32_t CLIP_SIDE_BLOCKS_BYTES = 0x10000;
inline constexpr uint32_t CLIP_INDEX_FLAGS = AVIIF_KEYFRAME;
// Entries held between two audio chunks; seconds with more video chunks, and
// frame rates above this, are indexed without stretching.
inline constexpr int kClipPendingEntries = 64;
inline constexpr int kClipStretchAboveRate = 20;

// One chunk the scan found: its code, its offset from the "movi" field, its size.
struct ClipChunk {
    uint32_t fourcc = 0;
    uint32_t moviOffset = 0;
    uint32_t size = 0;
};

enum class ClipScanEnd {
    kMovieEnd,     // the movie list's end was reached
    kOtherChunk,   // a chunk that is neither "00dc" nor "01wb" (or no chunk at all)
    kChunkPastEnd, // a chunk whose data would pass the movie list's end
    kReadFailed,
};

struct ClipScan {
    std::vector<ClipChunk> chunks;
    ClipScanEnd end = ClipScanEnd::kMovieEnd;
};

// Reads the 512-byte sector at an absolute card address; false on failure.
using ClipSectorReader = std::function<bool(uint64_t address, uint8_t* sector)>;

// The chunks from clip byte 512 on, one sector read per chunk, until the
// movie list's end (an absolute address).
ClipScan ScanClipChunks(const ClipSectorReader& read, uint64_t clipStart, uint64_t movieEnd);

// For n video chunks of a second that should hold frames of them (0 < n <
// frames): the source chunk of each of the frames output slots.
std::vector<int> StretchSources(int n, int frames);

struct ClipIndexCounts {
    uint32_t entries = 0;
    uint32_t videoFrames = 0;      // video entries, duplicates included
    uint32_t unstretched = 0;      // seconds with more than 64 video chunks, flushed as they are
    bool rateTooHigh = false;      // stretching was due but the rate is above 64
    bool lastVideoDropped = false;
};

// Hands the index entries of the chunks, in order, to sink and counts them.
// The same chunks and rate always give the same entries.
ClipIndexCounts BuildClipIndex(std::span<const ClipChunk> chunks, int frameRate,
                               const std::function<void(const AviIndexEntry&)>& sink);

// The clip's sector access during a repair. write takes whole sectors at a
// sector address; stopped is asked before every write.
struct ClipIo {
    ClipSectorReader read;
    std::function<bool(uint64_t address, const uint8_t* data, uint32_t bytes)> write;
    std::function<bool()> stopped;
};

enum class ClipRepairResult {
    kRepaired,
    kRefused,   // a value of the clip leads outside its area: nothing written
    kIoFailed,  // a read or write failed
    kStopped,   // stopped before a write; the header and the blocks are as they were
};

struct ClipRepairReport {
    ClipRepairResult result = ClipRepairResult::kRefused;
    ClipScanEnd scanEnd = ClipScanEnd::kMovieEnd;
    ClipIndexCounts counts;
    uint32_t movieSize = 0;  // u as read
};

// Repairs the clip of clipLength bytes at clipStart (a sector address) with
// its frame rate. A clip shorter than 128 MiB is refused.
ClipRepairReport RepairClip(const ClipIo& io, uint64_t clipStart, uint64_t clipLength, int frameRate);

}  // namespace qlx
