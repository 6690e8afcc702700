// The clip worker's thread, its job hand-over and the pieces its jobs share.

#include "engine/clip/SourceBoxCtx.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/media/MediaPlayCtrl.h"
#include "formats/card/CardLocator.h"
#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

namespace qlx {

CSourceBoxCtx::CSourceBoxCtx(SourceCtxOwner& owner, QDiskSystem* disk)
    : CSourceCtx(owner),
      m_disk(disk != nullptr ? *disk : QDiskSystem::Instance()),
      m_workBuffer(kSourceBoxBufferBytes, 0),
      m_attr(FileAttr::System()),
      m_exportFiles(MakeRecorderAviFile) {}

CSourceBoxCtx::~CSourceBoxCtx() {
    // The thread uses this object's members: it must have ended before they go.
    StopAndWait();
    m_job = ClipJob{};
    CStoReader::Close();
}

void CSourceBoxCtx::StopAndWait() {
    // There is no upper limit: Stop is repeated, with a log line per 10-second timeout, until the
    // thread has ended. Going on earlier would let the thread use members or a player that are
    // about to go.
    while (!Stop(kSourceBoxStopMs)) {
        DebugPrint("CSourceBoxCtx - the job thread is still running \n");
    }
}

void CSourceBoxCtx::SetPlayer(MediaPlayCtrl* player) {
    {
        // The lock is given up before the wait below, because Stop takes m_settingsLock itself and
        // a std::mutex cannot be locked twice by one thread.
        const std::lock_guard lock(m_settingsLock);
        if (player == m_player) {
            return;
        }
    }
    if (IsActive()) {
        StopAndWait();
    }
    const std::lock_guard lock(m_settingsLock);
    m_player = player;
}

void CSourceBoxCtx::SetCardPath(std::string path) {
    const std::lock_guard lock(m_settingsLock);
    m_cardPath = std::move(path);
}

std::string CSourceBoxCtx::GetCardPath() const {
    const std::lock_guard lock(m_settingsLock);
    return m_cardPath;
}

void CSourceBoxCtx::SetCaptionRenderer(const TextMaskRenderer* renderer) {
    const std::lock_guard lock(m_settingsLock);
    m_captionRenderer = renderer;
}

void CSourceBoxCtx::SetFileAttr(std::shared_ptr<FileAttr> attr) {
    const std::lock_guard lock(m_settingsLock);
    // Null brings back the system's attribute access, so a job is not handed a null pointer here.
    m_attr = attr ? std::move(attr) : FileAttr::System();
}

void CSourceBoxCtx::SetExportFileFactory(ExportAviFileFactory factory) {
    const std::lock_guard lock(m_settingsLock);
    m_exportFiles = factory ? std::move(factory) : ExportAviFileFactory(MakeRecorderAviFile);
}

bool CSourceBoxCtx::SetJob(ClipJob job) {
    // Guards m_job for the owner's thread; the running job works on the copy in m_run. The other
    // two overloads build a ClipJob and end up here, so the refusal holds for them too.
    if (IsActive()) {
        return false;
    }
    m_job = std::move(job);
    return true;
}

bool CSourceBoxCtx::SetJob(std::span<const JobEntry> entries, int32_t count, int32_t code) {
    ClipJob job;
    job.code = code;
    // The count is clamped to what the span holds: 5 entries with count 3 keep 3, with count 9
    // keep 5, and a zero or negative count keeps none.
    const size_t n = count > 0 ? std::min(entries.size(), static_cast<size_t>(count)) : 0;
    job.entries.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n));
    return SetJob(std::move(job));
}

bool CSourceBoxCtx::SetJobByTime(std::u16string_view text, const std::array<int32_t, 5>& values, int32_t code) {
    ClipJob job;
    job.code = code;
    job.timeText = std::u16string(text);
    job.timeValues = values;
    return SetJob(std::move(job));
}

bool CSourceBoxCtx::NeedsRawCard(int32_t code, int32_t containerType) const {
    // The KML track of recordings goes without the raw handle even when the container is a card.
    return code != AVI_EVENT_KML_BY_GROUP && containerType == CONTAINER_CARD;
}

bool CSourceBoxCtx::Start() {
    if (IsActive()) {
        return false;
    }
    RunState run;
    {
        // The settings are copied in one locked step, so a setter called after this affects the
        // next start and not the job now being set up.
        const std::lock_guard lock(m_settingsLock);
        run.player = m_player;
        run.cardPath = m_cardPath;
        run.attr = m_attr;
        run.exportFiles = m_exportFiles;
        run.captionRenderer = m_captionRenderer;
    }
    // Copied, not moved, so GetJob and GetJobCode still answer while the job runs; Stop clears the
    // stored one.
    run.job = m_job;
    if (run.player != nullptr) {
        run.containerType = run.player->GetContainerType();
        run.list = run.player->GetFileList();
    }
    // A raw handle that is already open is used as it is, with the access it was opened with.
    if (NeedsRawCard(run.job.code, run.containerType) && !CStoReader::IsOpen()) {
        if (!m_disk.IsOpen()) {
            DebugPrint("CSourceBoxCtx::Start - the card is not open \n");
            return false;
        }
        // Only the sector jobs write; the export and the GPS-log KML read.
        const bool reads = run.job.code == AVI_EVENT_RECORD_BY_GROUP || run.job.code == AVI_EVENT_KML_BY_GPSLOG;
        if (!OpenDevice(m_disk.GetPhysicalDriveId(), reads ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE)) {
            DebugPrint("CSourceBoxCtx::Start - the card does not open: %s \n", std::strerror(errno));
            return false;
        }
    }
    // A cancel cannot be undone, so a start needs a fresh object; with the last job's one, a send
    // would return 0 without waiting. m_cancel is the copy that Stop reaches from the owner's
    // thread.
    run.cancel = std::make_shared<SendCancel>();
    {
        const std::lock_guard lock(m_settingsLock);
        m_cancel = run.cancel;
    }
    // This has to come before the thread exists: the job reads m_run without a lock.
    m_run = std::move(run);
    if (!CMyThread::Start()) {
        DebugPrint("CSourceBoxCtx::Start - no thread \n");
        // No thread will run to clean up, so the copies and the raw handle are given back here.
        m_run = RunState{};
        CStoReader::Close();
        return false;
    }
    return true;
}

bool CSourceBoxCtx::Stop(uint32_t timeoutMs) {
    // The flag and the cancel come before the wait. A worker blocked in a cancellable send would
    // not see the flag, and the wait would run into its timeout.
    SetRunning(false);
    {
        const std::lock_guard lock(m_settingsLock);
        if (m_cancel) {
            m_cancel->Cancel();
        }
    }
    const bool ended = CMyThread::Stop(timeoutMs);
    // Cleared even after a timeout, which does not disturb a thread still running, since it reads
    // m_run.job.
    m_job = ClipJob{};
    return ended;
}

void CSourceBoxCtx::Shutdown() {
    if (Stop(kSourceBoxStopMs) && !IsActive()) {
        CStoReader::Close();
    }
}

int CSourceBoxCtx::Run() {
    // Reset per job, as PostEnd drops messages while it is set.
    m_endPosted = false;
    const bool ok = RunJob();
    // A job may post its own end and still return false, as the export does after a write error.
    // The flag then keeps a WM_KV_JOB_FAILED from following the end already posted.
    if (!m_endPosted) {
        if (ok) {
            PostEnd(WM_KV_JOB_DONE);
        } else {
            PostEnd(WM_KV_JOB_FAILED, KV_JOB_FAILED_CODE);
        }
    }
    // The job owns the raw handle; nothing else may use it once it is closed.
    CStoReader::Close();
    // The password is dropped as soon as the job is over, not at the next Start.
    m_run.job.exportPassword.reset();
    DebugPrint("CSourceBoxCtx: thread quit!\n");
    return 0;
}

// Picks the job by its code. Export and repair are refused unless the container is a card, while
// delete, unlock and the KML jobs are called for other containers too. A false return, also for an
// unknown code, becomes WM_KV_JOB_FAILED in Run unless the job has posted its end.
bool CSourceBoxCtx::RunJob() {
    if (m_run.player == nullptr) {
        DebugPrint("CSourceBoxCtx: player_inst==NULL\n");
        return false;
    }
    const bool card = m_run.containerType == CONTAINER_CARD;
    switch (m_run.job.code) {
    case AVI_EVENT_RECORD_BY_GROUP:
        if (!card) {
            return false;
        }
        DebugPrint("CSourceBoxCtx: thread start...AVI_EVENT_RECORD_BY_GROUP\n");
        return FATSaveByGroup();
    case AVI_EVENT_REPAIR_BY_GROUP:
        if (!card) {
            return false;
        }
        DebugPrint("CSourceBoxCtx: thread start...AVI_EVENT_REPAIR_BY_GROUP\n");
        return FATRepairByGroup();
    case AVI_EVENT_DELETE_BY_GROUP:
        DebugPrint("CSourceBoxCtx: thread start...AVI_EVENT_DELETE_BY_GROUP\n");
        return FATDelByGroup();
    case AVI_EVENT_UNLOCK_BY_GROUP:
        DebugPrint("CSourceBoxCtx: thread start...AVI_EVENT_UNLOCK_BY_GROUP\n");
        return FATUnlockByGroup();
    case AVI_EVENT_KML_BY_GROUP:
        DebugPrint("CSourceBoxCtx: thread start...AVI_EVENT_KML_BY_GROUP\n");
        return KMLByGroup();
    case AVI_EVENT_KML_BY_GPSLOG:
        DebugPrint("CSourceBoxCtx: thread start...AVI_EVENT_KML_BY_GPSLOG\n");
        return KMLByGpsLog();
    default:
        return false;
    }
}

void CSourceBoxCtx::PostEnd(uint32_t message, intptr_t lParam, std::any payload) {
    if (m_endPosted) {
        DebugPrint("CSourceBoxCtx - a second end of the job (%u) dropped \n", message);
        return;
    }
    m_endPosted = true;
    Owner().PostToOwner(message, lParam, std::move(payload));
}

void CSourceBoxCtx::Post(uint32_t message, intptr_t lParam) {
    Owner().PostToOwner(message, lParam);
}

const RMFileInfo* CSourceBoxCtx::EntryAt(int64_t index) const {
    // The sign is tested first, because a negative index cast to unsigned would be huge. The
    // pointer leads into m_run.list and holds until a later Start replaces that list.
    if (index < 0 || static_cast<uint64_t>(index) >= m_run.list.size()) {
        return nullptr;
    }
    return &m_run.list[static_cast<size_t>(index)];
}

bool CSourceBoxCtx::ReadSectors(uint64_t address, void* buffer, uint32_t bytes) {
    return SeekDevice(static_cast<int64_t>(address), FILE_BEGIN) && ReadDevice(buffer, bytes);
}

bool CSourceBoxCtx::WriteSectors(uint64_t address, const void* buffer, uint32_t bytes, uint64_t from, uint64_t to) {
    // Checked per write, so after a stop no further sector write begins, though one under way is
    // completed.
    if (!IsRunning()) {
        return false;
    }
    // Written with a subtraction because address + bytes could wrap around; to - address cannot,
    // once address <= to is known. With the area 1000 to 2000, a write at 1800 may have 200 bytes
    // but not 201.
    if (address < from || address > to || bytes > to - address) {
        DebugPrint("CSourceBoxCtx - a write at %llx of %u bytes leaves its area, refused \n",
                   static_cast<unsigned long long>(address), bytes);
        return false;
    }
    return SeekDevice(static_cast<int64_t>(address), FILE_BEGIN) && WriteDevice(buffer, bytes);
}

bool CSourceBoxCtx::DismountCard() {
    CardLocator& locator = CardLocator::Instance();
    // Without a card path the drive comes from the raw handle, so that handle must be open for
    // this branch to find one.
    std::optional<CardDrive> drive =
        m_run.cardPath.empty() ? Drive() : locator.Resolve(m_run.cardPath);
    if (!drive) {
        DebugPrint("CSourceBoxCtx - the card %s is not found \n", m_run.cardPath.c_str());
        return false;
    }
    if (!locator.Unmount(*drive)) {
        DebugPrint("CSourceBoxCtx - the card %s cannot be unmounted: %s \n", drive->drive_text.c_str(),
                   std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace qlx
