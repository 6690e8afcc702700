// AVIDec: the seek to a video frame through the index.

#include <algorithm>
#include <climits>
#include <optional>

#include "formats/avi/AVIDec.h"
#include "formats/avi/AviContext.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

// The walk stops this many frames past the target at the latest.
constexpr int64_t kSeekLookAhead = 60;
// Bytes of a frame the key-frame probe reads.
constexpr uint32_t kSeekProbeBytes = 512;

bool IsVideoEntry(const AviIndexEntry& entry)
{
    return entry.fourcc == kAviVideoChunk || entry.fourcc == kAviVideoChunkCompressed;
}

}  // namespace

int32_t AVIDec::Rewind(int32_t frame) { return SeekVideo(frame); }

int32_t AVIDec::SeekVideo(int32_t target)
{
    if (!m_ctx || m_ctx->movieLists.empty()) {
        return -1;
    }
    AviContext& ctx = *m_ctx;
    const uint32_t total = ctx.mainHeader.totalFrames;
    if (total != 0 && target >= 0 && static_cast<uint32_t>(target) >= total) {
        return -1;
    }
    ResetReading();
    if (!ctx.HasIndex() || total == 0) {
        return -1;
    }
    const int64_t listData = ctx.FirstList().dataStart;
    // The candidate is always the first video chunk after the latest audio chunk.
    std::optional<uint32_t> candidate;
    int64_t candidateOrdinal = 0;
    std::optional<uint32_t> targetEntry;  // the target frame's own chunk
    int64_t ordinal = 0;
    bool audioSeen = false;
    bool passed = false;
    const auto count = static_cast<uint32_t>(ctx.index.size());
    for (uint32_t i = 0; i < count; ++i) {
        const AviIndexEntry& entry = ctx.index[i];
        if (IsVideoEntry(entry)) {
            if (!candidate || audioSeen) {
                candidate = i;
                candidateOrdinal = ordinal;
                audioSeen = false;
            }
            passed = passed || ordinal >= target;
            if (ordinal == target) {
                targetEntry = i;
            }
            if (ordinal > int64_t{target} + kSeekLookAhead) {
                // No sound behind the target's frames: land on the target itself.
                candidate = targetEntry.value_or(i);
                candidateOrdinal = targetEntry ? int64_t{target} : ordinal;
                break;
            }
            ++ordinal;
        } else if (entry.fourcc == kAviAudioChunk) {
            ctx.audioBytes += entry.size;
            ctx.audioPos = listData + entry.offset - 4;
            ctx.audioCursor = i;
            audioSeen = true;
            if (passed) {
                break;
            }
            ++ctx.audioChunkCounter;
        } else {
            KV_TRACE("AVIDec::SeekVideo data error index %u \n", i);
        }
    }
    if (!candidate) {
        return ctx.frameCounter;
    }
    if (ctx.videoFormat.codecId == MEDIA_VIDEO_H264) {
        // Back from the target to the latest IDR picture at or before it. Only
        // the frame's own bytes are probed, never the chunks behind a short one.
        const uint32_t from = targetEntry.value_or(*candidate);
        int64_t probeOrdinal = targetEntry ? int64_t{target} : candidateOrdinal;
        uint8_t probe[kSeekProbeBytes];
        for (int64_t j = from; j >= 0; --j) {
            const AviIndexEntry& entry = ctx.index[static_cast<size_t>(j)];
            if (!IsVideoEntry(entry)) {
                continue;
            }
            const uint32_t bytes = std::min(entry.size, kSeekProbeBytes);
            if (EntryInFirstList(entry) && ReadAt(listData + entry.offset + 4, probe, bytes) &&
                AviPayloadHasIdr(probe, bytes)) {
                candidate = static_cast<uint32_t>(j);
                candidateOrdinal = probeOrdinal;
                break;
            }
            --probeOrdinal;
        }
    }
    const AviIndexEntry& chosen = ctx.index[*candidate];
    ctx.frameCounter = static_cast<int32_t>(candidateOrdinal);
    ctx.videoCursor = ctx.audioCursor = ctx.anyCursor = *candidate;
    ctx.videoPos = ctx.anyPos = listData + chosen.offset - 4;
    const int32_t f = FramesPerSecond();
    const int32_t counter = ctx.frameCounter;
    int32_t seconds = counter / f;
    if (ctx.audioChunkCounter == seconds && counter % f == 0) {
        return counter;
    }
    if (counter % f != 0) {
        // The next video time stamp then falls on the second at which the next
        // audio chunk starts.
        ctx.frameBase = f - counter % f;
        ++seconds;
        KV_TRACE("AVIDec::SeekVideo - Add dummy frames %d \n", ctx.frameBase);
    }
    if (ctx.audioChunkCounter != seconds) {
        KV_TRACE("AVIDec::SeekVideo - audio data does not match video data, video frames %d, time %d , audio count %d \n",
                 counter, seconds, ctx.audioChunkCounter);
        if (ctx.audioChunkCounter < seconds) {
            KV_TRACE("AVIDec::SeekVideo - update audio from %d to %d \n", ctx.audioChunkCounter, seconds);
            ctx.audioChunkCounter = seconds;
        } else {
            const int64_t base = int64_t{ctx.frameBase} + int64_t{ctx.audioChunkCounter - seconds} * f;
            ctx.frameBase = static_cast<int32_t>(std::min<int64_t>(base, INT32_MAX));
            KV_TRACE("AVIDec::SeekVideo - Add dummy frames %d again \n", ctx.frameBase);
        }
    }
    return counter;
}

}  // namespace qlx
