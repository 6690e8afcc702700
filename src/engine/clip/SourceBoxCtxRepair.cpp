// The repair of card clips (job AVI_EVENT_REPAIR_BY_GROUP).

#include <cstring>

#include "engine/clip/ClipRepair.h"
#include "engine/clip/SourceBoxCtx.h"
#include "formats/card/QDiskFileIO.h"
#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

// The switch has no default, which lets a compiler warn when an enumerator is added; the last
// return covers values outside the enumeration.
const char* ScanEndText(ClipScanEnd end) {
    switch (end) {
    case ClipScanEnd::kMovieEnd: return "the movie list's end";
    case ClipScanEnd::kOtherChunk: return "Not Find AVI_HEADER_VIDEO AND AVI_HEADER_AUDIO";
    case ClipScanEnd::kChunkPastEnd: return "a chunk past the movie list's end";
    case ClipScanEnd::kReadFailed: return "a failed read";
    }
    return "";
}

}  // namespace

// Opens the clip only to learn where it starts and how long it is, then lets RepairClip work on
// the card's sectors through callbacks. The result decides how the job goes on: kSkipped moves to
// the next clip, kFailed ends the whole job.
CSourceBoxCtx::ClipStep CSourceBoxCtx::RepairClipAt(const RMFileInfo& entry) {
    const std::filesystem::path& name = entry.file.path;
    QDiskFileIO clip(&m_disk);
    if (clip.Open(std::u16string(name.u16string()), u"r") == 0) {
        DebugPrint("CSourceBoxCtx::FATDelByGroup Open File %s Failed...\n", name.c_str());
        return ClipStep::kSkipped;
    }
    // Start and length have to be taken while the clip is open; everything after Close uses these
    // copies.
    const uint64_t start = clip.WindowStart();
    const auto length = static_cast<uint64_t>(clip.Position(FILEIO_LENGTH));
    clip.Close();

    ClipIo io;
    io.read = [this](uint64_t address, uint8_t* sector) { return ReadSectors(address, sector, SECTOR_SIZE); };
    // Each write carries the clip's own area as its limits, from start to start + CLIP_AREA_BYTES,
    // to keep a repair out of the neighbouring clips.
    io.write = [this, start](uint64_t address, const uint8_t* data, uint32_t bytes) {
        return WriteSectors(address, data, bytes, start, start + CLIP_AREA_BYTES);
    };
    // Lets RepairClip notice a stop in the middle of a clip; it then reports kStopped.
    io.stopped = [this] { return !IsRunning(); };
    const ClipRepairReport report = RepairClip(io, start, length, entry.header.frameRate);
    // This count and the frame rate flag below are only logged; they do not change the step
    // returned.
    if (report.counts.unstretched > 0) {
        DebugPrint("CSourceBoxCtx::FATRepairByGroup - %s: %u seconds of more than %d video chunks, not stretched \n",
                   name.c_str(), report.counts.unstretched, kClipPendingEntries);
    }
    if (report.counts.rateTooHigh) {
        DebugPrint("CSourceBoxCtx::FATRepairByGroup - %s: %d frames per second, not stretched \n", name.c_str(),
                   entry.header.frameRate);
    }
    switch (report.result) {
    case ClipRepairResult::kRepaired:
        DebugPrint("CSourceBoxCtx::FATRepairByGroup - %s: %u entries, %u frames, scan ended at %s \n", name.c_str(),
                   report.counts.entries, report.counts.videoFrames, ScanEndText(report.scanEnd));
        return ClipStep::kDone;
    case ClipRepairResult::kStopped:
        return ClipStep::kStopped;
    // A refused clip and a card error both end the job; only the log text tells them apart.
    case ClipRepairResult::kRefused:
        DebugPrint("CSourceBoxCtx::FATRepairByGroup - %s refused: movie list size %u, %llu bytes, %u entries lead "
                   "outside the clip \n",
                   name.c_str(), report.movieSize, static_cast<unsigned long long>(length), report.counts.entries);
        return ClipStep::kFailed;
    case ClipRepairResult::kIoFailed:
        DebugPrint("CSourceBoxCtx::FATRepairByGroup - %s: the card cannot be read or written: %s \n", name.c_str(),
                   std::strerror(errno));
        return ClipStep::kFailed;
    }
    return ClipStep::kFailed;
}

bool CSourceBoxCtx::FATRepairByGroup() {
    // Waits until the owner has handled the message or the job is cancelled, so the state is
    // checked again before the card is dismounted.
    Owner().SendToOwner(WM_KV_JOB_PROGRESS, 0, m_run.cancel);
    if (!IsRunning()) {
        return true;
    }
    if (!DismountCard()) {
        return false;
    }
    bool stopped = false;
    for (const JobEntry& job : m_run.job.entries) {
        for (int32_t i = 0; i < job.count && !stopped; ++i) {
            if (!IsRunning()) {
                stopped = true;
                break;
            }
            // The index is summed in 64 bits, and one without an entry still counts as progress.
            const RMFileInfo* entry = EntryAt(int64_t{job.first} + i);
            if (entry == nullptr) {
                Post(WM_KV_JOB_PROGRESS);
                continue;
            }
            const ClipStep step = RepairClipAt(*entry);
            if (step == ClipStep::kFailed) {
                return false;
            }
            // The flag ends the inner loop through its condition and the outer one through the
            // check below, so both kinds of stop reach the common end.
            stopped = step == ClipStep::kStopped;
            if (step == ClipStep::kDone) {
                Post(WM_KV_JOB_PROGRESS);
            }
        }
        if (stopped) {
            break;
        }
    }
    CStoReader::Close();
    // WM_KV_REPAIR_DONE tells a full run from a stopped one; WM_KV_JOB_DONE follows in both cases.
    if (!stopped) {
        Post(WM_KV_REPAIR_DONE);
    }
    PostEnd(WM_KV_JOB_DONE);
    return true;
}

}  // namespace qlx
