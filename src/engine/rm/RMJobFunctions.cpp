// The flat interface's clip jobs and the export password.

#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/RMExportPassword.h"
#include "engine/rm/RMKeptHandles.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

// Shared path of the jobs that ignore the caller's handle: they run on the kept owner and report
// false when there is none.
bool OnKeptOwner(std::span<const JobEntry> entries, int32_t count, int32_t code, int32_t option) {
    RMCtrl* owner = RMKeptHandles::Instance().Owner();
    return owner != nullptr && owner->BackupFATByGroup(entries, count, code, option);
}

}  // namespace

void RMSetCardPath(RMCtrl* owner, const std::filesystem::path& cardPath) {
    if (owner != nullptr) {
        owner->SetCardPath(cardPath);
    }
}

// Unlike the functions that fix a job code, this one works on the owner passed in, takes the code
// from the caller and stores 0 as the job option.
bool RMBackupFATByGroup(RMCtrl* owner, std::span<const JobEntry> entries, int32_t count, int32_t code) {
    return owner != nullptr && owner->BackupFATByGroup(entries, count, code, 0);
}

bool RMBackupFATByTime(RMCtrl* owner, std::u16string_view text, const std::array<int32_t, 5>& values, int32_t code) {
    return owner != nullptr && owner->BackupFATByTime(text, values, code);
}

// The one job here that takes the export password along. Set it with RMSetExportPassword
// beforehand; once the job has started, the block is cleared, so the next export needs it set
// again.
bool RMRecordByGroup(const void* /*ignored*/, std::span<const JobEntry> entries, int32_t count, int32_t option) {
    return OnKeptOwner(entries, count, AVI_EVENT_RECORD_BY_GROUP, option);
}

bool RMDeleteByGroup(const void* /*ignored*/, std::span<const JobEntry> entries, int32_t count, int32_t option) {
    return OnKeptOwner(entries, count, AVI_EVENT_DELETE_BY_GROUP, option);
}

bool RMUnlockByGroup(const void* /*ignored*/, std::span<const JobEntry> entries, int32_t count, int32_t option) {
    return OnKeptOwner(entries, count, AVI_EVENT_UNLOCK_BY_GROUP, option);
}

bool RMRepairByGroup(const void* /*ignored*/, std::span<const JobEntry> entries, int32_t count, int32_t option) {
    return OnKeptOwner(entries, count, AVI_EVENT_REPAIR_BY_GROUP, option);
}

bool RMKMLByGroup(const void* /*ignored*/, std::span<const JobEntry> entries, int32_t count, int32_t option) {
    return OnKeptOwner(entries, count, AVI_EVENT_KML_BY_GROUP, option);
}

bool RMKMLByGpsLog(const std::filesystem::path& folder, std::vector<GPSLOG_LIST> log) {
    RMCtrl* owner = RMKeptHandles::Instance().Owner();
    if (owner == nullptr) {
        return false;
    }
    // The job record holds kJobNameUnits characters of name: a longer one is
    // refused rather than cut.
    const std::optional<std::u16string> units = PathToUtf16(folder);
    // A folder that cannot be converted to UTF-16 is refused as well, before the owner's log list
    // is touched.
    if (!units || units->size() > kJobNameUnits) {
        return false;
    }
    JobEntry record;
    record.outputName = folder;
    // The list must be set before the job: BackupFATByGroup fetches it with GetGpsLogList while it
    // builds the job record.
    owner->SetGpsLogList(std::move(log));
    // The count of 0 has no effect for this code, which takes exactly one record. An empty folder
    // is refused there, because the first record must have an output name.
    return owner->BackupFATByGroup(std::span(&record, 1), 0, AVI_EVENT_KML_BY_GPSLOG, 0);
}

void RMStopSourceBox(RMCtrl* owner) {
    if (owner != nullptr) {
        owner->StopSourceBox();
    }
}

// Returns 0 when stored and -1 when refused; a refusal leaves an earlier password in place. If the
// export fails to start, the block also keeps its texts, so a second attempt can use them.
int RMSetExportPassword(const void* /*ignored*/, const char* password, const char16_t* hint) {
    return RMExportPassword::Instance().Set(password, hint);
}

}  // namespace qlx
