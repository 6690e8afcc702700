#pragma once
// The clip worker: one long job per start on a thread of its own, reporting to
// the engine owner's window with the engine's messages. Jobs (ClipJob, codes
// in JobEntry.h): repair, unlock and delete card clips or recording files,
// export card clips to AVI files, write KML tracks of recordings or of the
// card's GPS log.
//
// The engine owner holds one CSourceBoxCtx; on the owner's thread it sets a job
// (SetJob) and starts it (Start), and stops it (Stop, Shutdown). Start hands
// the thread its job with a copy of the media player's loaded list and the
// card path taken on the caller's thread, so the job never reads the player's
// list while the caller loads another. The player itself (its GPS reader) is
// used by the job: SetPlayer waits for a running job to end before it changes.
//
// Messages (wParam the owner, lParam 0 unless said): WM_KV_JOB_PROGRESS per
// step, WM_KV_REPAIR_DONE, WM_KV_EXPORT_CLIP, and exactly one terminal
// message per job: WM_KV_JOB_DONE, or WM_KV_JOB_FAILED with -9. All are
// posted, except the repair's first progress step, which is sent with a cancel
// that Stop trips. A job never shows a message box: the export's write failure
// ends with a WM_KV_JOB_DONE whose payload is the MessageBoxRequest (text 353)
// for the window to show.
//
// The raw card handle (the CStoReader base) is opened by Start on the caller's
// thread and belongs to the job from then on; the job closes it when it ends.
// Every raw write checks the stop flag first and lies inside the clip or the
// lock map it is meant for.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clip/ExportAviFile.h"
#include "engine/clip/FileAttr.h"
#include "engine/clip/JobEntry.h"
#include "engine/clip/SendCancel.h"
#include "engine/clip/SourceCtxOwner.h"
#include "engine/media/RMFileInfo.h"
#include "formats/card/StoReader.h"
#include "formats/core/CMyThread.h"

namespace qlx {

class MediaPlayCtrl;
class QDiskSystem;
class TextMaskRenderer;

// The work buffer of the sector jobs.
inline constexpr uint32_t kSourceBoxBufferBytes = 0x240000;
// How long Shutdown and the destructor wait for the job thread.
inline constexpr uint32_t kSourceBoxStopMs = 10000;
// Recordings per export file: the 15th starts the next file.
inline constexpr int kExportRecordingsPerFile = 14;
// Largest audio chunk the export converts from IMA ADPCM.
inline constexpr uint32_t kExportMaxAudioChunk = 8192;

// The thread base of the clip worker: CMyThread and the engine owner all
// messages go to.
class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(SourceCtxOwner& owner) : m_owner(owner) {}

protected:
    SourceCtxOwner& Owner() const { return m_owner; }

private:
    SourceCtxOwner& m_owner;
};

class CSourceBoxCtx : public CSourceCtx, public CStoReader {
public:
    // disk: the card file system (null: the process's one).
    explicit CSourceBoxCtx(SourceCtxOwner& owner, QDiskSystem* disk = nullptr);
    ~CSourceBoxCtx() override;
    CSourceBoxCtx(const CSourceBoxCtx&) = delete;
    CSourceBoxCtx& operator=(const CSourceBoxCtx&) = delete;

    // The media player whose loaded list the jobs select from (null: none, and
    // every job fails). A running job is stopped and waited for first.
    void SetPlayer(MediaPlayCtrl* player);
    // The card's drive text as the card locator names it (RMCtrl::SetCardPath):
    // the drive whose mounts the sector jobs take off. Empty: the drive of the
    // raw handle.
    void SetCardPath(std::string path);
    std::string GetCardPath() const;
    // The export's caption font (null: the built-in one); not owned.
    void SetCaptionRenderer(const TextMaskRenderer* renderer);
    // Seams for tests: the unlock's attribute access and the export's files.
    void SetFileAttr(std::shared_ptr<FileAttr> attr);
    void SetExportFileFactory(ExportAviFileFactory factory);

    // Stores the job, unless a job thread exists: then false and the stored job
    // stays as it is.
    bool SetJob(ClipJob job);
    bool SetJob(std::span<const JobEntry> entries, int32_t count, int32_t code);
    // The time-range job: stored like SetJob; no job code reads it, so it ends
    // with WM_KV_JOB_FAILED.
    bool SetJobByTime(std::u16string_view text, const std::array<int32_t, 5>& values, int32_t code);
    int32_t GetJobCode() const { return m_job.code; }
    const ClipJob& GetJob() const { return m_job; }

    // Opens the raw card when the job needs it (the card must be open in the card
    // file system; read-only for the export and the GPS-log KML) and starts the
    // job's thread. False, with nothing started, when a job thread exists, the
    // card cannot be opened or no thread can be made.
    bool Start() override;
    // Running flag 0 and the pending send cancelled; waits up to timeoutMs for
    // the thread; the stored job is cleared. False when the thread did not end.
    bool Stop(uint32_t timeoutMs) override;
    // Stop (10 s); then the raw handle is closed, unless the thread still runs
    // (it closes the handle itself when it ends).
    virtual void Shutdown();
    int Run() override;

private:
    // What the thread works on, handed over by Start.
    struct RunState {
        ClipJob job;
        int32_t containerType = 0;
        std::vector<RMFileInfo> list;
        MediaPlayCtrl* player = nullptr;
        std::string cardPath;
        std::shared_ptr<SendCancel> cancel;
        std::shared_ptr<FileAttr> attr;
        ExportAviFileFactory exportFiles;
        const TextMaskRenderer* captionRenderer = nullptr;
    };
    class ExportJob;

    bool NeedsRawCard(int32_t code, int32_t containerType) const;
    void StopAndWait();
    bool RunJob();
    // The job's terminal message; a second one is dropped (and logged).
    void PostEnd(uint32_t message, intptr_t lParam = 0, std::any payload = {});
    void Post(uint32_t message, intptr_t lParam = 0);
    // The list entry of a recording index, or null past the list.
    const RMFileInfo* EntryAt(int64_t index) const;

    // Sector access through the raw handle.
    bool ReadSectors(uint64_t address, void* buffer, uint32_t bytes);
    // Refused when the running flag is clear or the range leaves [from, to).
    bool WriteSectors(uint64_t address, const void* buffer, uint32_t bytes, uint64_t from, uint64_t to);
    // Takes every mount of the card off (the stand-in for dismounting its volume).
    bool DismountCard();

    // The jobs (SourceBoxCtxRepair.cpp, SourceBoxCtxLock.cpp,
    // SourceBoxCtxExport.cpp, SourceBoxCtxKml.cpp). False: failed, and the
    // job's terminal message is left to Run.
    bool FATRepairByGroup();
    bool FATUnlockByGroup();
    bool FATDelByGroup();
    bool FATSaveByGroup();
    bool KMLByGroup();
    bool KMLByGpsLog();
    bool ForEachJobFile(const std::function<bool(const std::filesystem::path&)>& change);
    bool UnlockFiles();
    bool UnlockCard();
    bool DeleteFiles();
    bool DeleteCard();
    // Clears the clip's lock in the lock map and writes the map when it changed.
    bool UnlockClip(uint8_t* lockMap, uint64_t at, uint8_t ordinal);
    enum class ClipStep { kDone, kSkipped, kStopped, kFailed };
    ClipStep RepairClipAt(const RMFileInfo& entry);

    QDiskSystem& m_disk;
    std::vector<uint8_t> m_workBuffer;

    // Stored by the owner's thread (SetJob, SetPlayer, ...).
    ClipJob m_job;
    mutable std::mutex m_settingsLock;
    MediaPlayCtrl* m_player = nullptr;
    std::string m_cardPath;
    const TextMaskRenderer* m_captionRenderer = nullptr;
    std::shared_ptr<FileAttr> m_attr;
    ExportAviFileFactory m_exportFiles;
    std::shared_ptr<SendCancel> m_cancel;

    // The thread's own, written by Start before the thread exists.
    RunState m_run;
    bool m_endPosted = false;
};

}  // namespace qlx
