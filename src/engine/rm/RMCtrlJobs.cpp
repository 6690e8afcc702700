// The engine owner's clip worker: setting and starting its jobs, stopping it.

#include "engine/rm/RMCtrl.h"

#include <chrono>
#include <thread>

#include "engine/clip/SourceBoxCtx.h"
#include "engine/output/MyAudio.h"
#include "engine/rm/RMExportPassword.h"
#include "engine/rm/SourceUrl.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

// The pause before a worker is shut down, in which a job that looks at its
// running flag between two steps sees it cleared.
constexpr auto kShutdownPause = std::chrono::milliseconds(100);

// Shuts the worker down after the pause, which only a job's thread needs: an
// open without a job does not wait for nothing.
void ShutDownWorker(CSourceBoxCtx& worker) {
    if (worker.IsActive()) {
        std::this_thread::sleep_for(kShutdownPause);
    }
    worker.Shutdown();
}

}  // namespace

void RMCtrl::SetClipPlayer(MediaPlayCtrl* player) {
    m_clipWorker->SetPlayer(player);
}

void RMCtrl::SetCardPath(const std::filesystem::path& path) {
    m_clipWorker->SetCardPath(path.native());
}

bool RMCtrl::BackupFATByGroup(std::span<const JobEntry> entries, int32_t count, int32_t code, int32_t option) {
    if (entries.empty() || entries.front().outputName.empty()) {
        return false;
    }
    ClipJob job;
    job.code = code;
    // The GPS-log job's one record names where its files go; the others select
    // count recordings each.
    const size_t used = code == AVI_EVENT_KML_BY_GPSLOG
                            ? 1
                            : std::min(entries.size(), static_cast<size_t>(std::max<int32_t>(count, 0)));
    job.entries.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(used));
    if (code == AVI_EVENT_KML_BY_GPSLOG) {
        job.gpsLog = GetGpsLogList();
    }
    const bool exports = code == AVI_EVENT_RECORD_BY_GROUP;
    if (exports) {
        job.exportPassword = RMExportPassword::Instance().Params();
    }
    // A job that runs already stays as it is.
    if (!m_clipWorker->SetJob(std::move(job))) {
        DebugPrint("ZQWL: BackupFATByGroup() Failed...\n");
        return false;
    }
    m_jobSet = true;
    if (!m_clipWorker->Start()) {
        DebugPrint("ZQWL: BackupFATByGroup() Failed...\n");
        m_playStateMirror = kMirrorStopped;
        m_workerRunning = 0;
        ShutDownWorker(*m_clipWorker);
        return false;
    }
    if (exports) {
        // The job holds its copy: the block is wiped.
        RMExportPassword::Instance().Clear();
    }
    m_jobOption = option;
    return true;
}

bool RMCtrl::BackupFATByTime(std::u16string_view text, const std::array<int32_t, 5>& values, int32_t code) {
    if (text.empty()) {
        return false;
    }
    if (m_clipWorker->SetJobByTime(text, values, code)) {
        m_jobSet = true;
        if (m_clipWorker->Start()) {
            return true;
        }
    }
    DebugPrint("ZQWL: BackupFATByTime() Failed...\n");
    m_playStateMirror = kMirrorStopped;
    m_workerRunning = 0;
    ShutDownWorker(*m_clipWorker);
    return false;
}

bool RMCtrl::StartSourceBox() {
    if (m_workerRunning != 0) {
        return true;
    }
    if (GetSourceKind() != SOURCE_KIND_CAR2 || !InitOutputs()) {
        return false;
    }
    m_jobSet = true;
    m_playStateMirror = kMirrorPlaying;
    m_workerRunning = 1;
    m_clipWorker->Start();
    MyAudio* audio = m_pAudio.load();
    for (int channel = 0; channel < kChannelCount; ++channel) {
        (audio != nullptr ? *audio : MyAudio::Instance()).SetVolume(GetVolume(channel));
    }
    return m_workerRunning != 0;
}

void RMCtrl::StopSourceBox() {
    m_playStateMirror = kMirrorStopped;
    m_workerRunning = 0;
    ShutDownWorker(*m_clipWorker);
    m_jobSet = false;
}

bool RMCtrl::IsWorkerRunning() const {
    return m_workerRunning != 0;
}

int32_t RMCtrl::GetJobOption() const {
    return m_jobOption;
}

}  // namespace qlx
