// The card batch jobs of the main window: the repair command, the hand-overs and
// the start-up report.

#include "app/window/CardBatchJobs.h"

#include "app/controls/WaitDialog.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/UiMessageBox.h"
#include "app/window/KORVEXDlg.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace qlx::ui {
namespace {

using cardjob::Kind;
using cardjob::Record;
using cardjob::State;

constexpr unsigned IDS_SD_NOT_SELECTED = 227;
constexpr unsigned IDS_REPAIR_ASK = 228;
constexpr unsigned IDS_REPAIR_DONE = 229;
constexpr unsigned IDS_REPAIR_FAILED = 230;
constexpr unsigned IDS_DRIVE_LOCKED = 231;
constexpr unsigned IDS_REPAIR_CLOSES = 232;
constexpr unsigned IDS_FORMAT_FAILED = 237;
constexpr unsigned IDS_FORMAT_CLOSES = 238;
constexpr unsigned IDS_FORMAT_DONE = 239;
constexpr unsigned IDS_FORMAT_ASK = 240;
constexpr unsigned IDS_SMALL_CARD = 332;
constexpr unsigned IDS_CARD_DEVICE_LINE = 465;
constexpr unsigned IDS_CARD_JOB_DROPPED = 466;

const QString kErrorCaption = QStringLiteral("ERROR");
const QString kRepairErrorCaption = QStringLiteral("ERRROR");
const QString kMessageCaption = QStringLiteral("message");

// One mutex guards all three replaceable parts, so a setter on one thread and a job on another
// never see a half-written value. Reach them through the accessors below, which hand out copies.
struct Seams {
    std::mutex lock;
    CardJobLauncher launcher;
    cardjob::JobTools tools;
    std::string reportId;
};

Seams& TheSeams() {
    static Seams seams;
    return seams;
}

// The launcher is copied under the lock and called after it is released. The mutex is not
// recursive, so a launcher that called SetCardJobLauncher while the lock was held would deadlock.
// An empty launcher falls through to the real runner.
int Launch(const std::filesystem::path& record) {
    CardJobLauncher launcher;
    {
        const std::lock_guard lock(TheSeams().lock);
        launcher = TheSeams().launcher;
    }
    return launcher ? launcher(record) : cardjob::LaunchCardJobRunner(record);
}

cardjob::JobTools Tools() {
    const std::lock_guard lock(TheSeams().lock);
    return TheSeams().tools;
}

std::string ReportId() {
    const std::lock_guard lock(TheSeams().lock);
    return TheSeams().reportId;
}

// The system's text for an error, in a box without owner.
void ErrorBox(int error) {
    UiMessageBox(QString::fromLocal8Bit(std::strerror(error)), kErrorCaption, MB_OK, nullptr);
}

// Decimal gigabytes with one digit: 31914983424 bytes give "31.9 GB".
QString SizeText(uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
}

// The question of a job: the Part's text and the line naming the device.
QString Question(Kind kind, const QString& driveText, const std::filesystem::path& volume,
                 const cardjob::Identity& identity) {
    const QString ask = kind == Kind::Repair ? LoadLangString(IDS_REPAIR_ASK)
                                             : FillLangString(LoadLangString(IDS_FORMAT_ASK), {driveText});
    // A device that reports no model shows "-", so the device line keeps its three parts.
    const QString model = identity.model.empty() ? QStringLiteral("-") : QString::fromStdString(identity.model);
    return ask + u'\n' +
           FillLangString(LoadLangString(IDS_CARD_DEVICE_LINE),
                          {QString::fromStdString(volume.string()), model, SizeText(identity.size)});
}

void ApplyResult(Record& record, const cardjob::JobResult& result) {
    record.state = result.state;
    record.error = result.error;
}

// Tells the outcome; a busy or failed job asks 231, whose OK runs the tools
// again here (nothing of this start holds the card).
void Report(Record& record, QWidget* owner) {
    const bool repair = record.kind == Kind::Repair;
    const unsigned failed = repair ? IDS_REPAIR_FAILED : IDS_FORMAT_FAILED;
    // Done and Denied end the loop. Every other state asks, and an OK stores a fresh outcome in
    // record, which the next pass judges. The loop has no limit of its own: the user leaves it
    // with Cancel.
    while (true) {
        switch (record.state) {
        case State::Done:
            UiMessageBox(LoadLangString(repair ? IDS_REPAIR_DONE : IDS_FORMAT_DONE), kMessageCaption, MB_OK, owner);
            return;
        case State::Denied:
            // Two boxes: first the system's reason for the refusal, then the general failure text
            // of this kind of job.
            ErrorBox(record.error);
            UiMessageBox(LoadLangString(failed), kMessageCaption, MB_OK, owner);
            return;
        default: {
            const QString locked =
                FillLangString(LoadLangString(IDS_DRIVE_LOCKED), {QString::fromStdString(record.drive_text)});
            if (UiMessageBox(locked, kMessageCaption, MB_OKCANCEL, owner) != IDOK) {
                UiMessageBox(LoadLangString(failed), kMessageCaption, MB_OK, owner);
                return;
            }
            // Only the record in memory changes here; its file keeps the earlier state until
            // ResumeCardJob deletes it.
            ApplyResult(record, cardjob::CarryOut(record, Tools()));
        }
        }
    }
}

// A confirmed job of an earlier run: asked again for the same card, still
// present; false when it was dropped.
bool ConfirmLeftover(Record& record, QWidget* owner) {
    const QString drive = QString::fromStdString(record.drive_text);
    // The lookup starts from the recorded volume, not from the drive text the user saw, because
    // that volume is what the job would work on.
    const cardjob::TargetResult again = cardjob::ResolveCardJobTarget(record.kind, record.volume.string());
    // Volume and identity must both match. A device path can be given to another card after a
    // swap, so the path alone would let an old confirmation reach a new card.
    if (!again.target || again.target->volume != record.volume || !(again.target->identity == record.identity)) {
        UiMessageBox(FillLangString(LoadLangString(IDS_CARD_JOB_DROPPED), {drive}), kMessageCaption, MB_OK, owner);
        return false;
    }
    return UiMessageBox(Question(record.kind, drive, record.volume, record.identity), drive, MB_OKCANCEL, owner) ==
           IDOK;
}

// Shared path of repair and format: resolve the target, ask, write the record, launch, then close
// the window. Each early return gives 0 before the window is touched, so the viewer simply goes
// on.
int Schedule(Kind kind, QWidget* owner, const QString& driveText) {
    const bool repair = kind == Kind::Repair;
    // The question below names the volume and identity resolved here, and the record carries the
    // same ones, so what the user confirms is what gets written.
    const cardjob::TargetResult target = cardjob::ResolveCardJobTarget(kind, driveText.toStdString());
    if (!target.target) {
        KV_TRACE("card job refused: %s\n", target.reason.c_str());
        if (repair) {
            UiMessageBox(LoadLangString(IDS_SD_NOT_SELECTED), kRepairErrorCaption, MB_OK, owner);
        } else {
            // Too small a card has a text of its own in the language strings; other refusals show
            // the resolver's reason as it is.
            const QString reason = target.refusal == cardjob::Refusal::TooSmall
                                       ? LoadLangString(IDS_SMALL_CARD)
                                       : QString::fromStdString(target.reason);
            UiMessageBox(reason, kErrorCaption, MB_OK, owner);
        }
        return 0;
    }
    if (UiMessageBox(Question(kind, driveText, target.target->volume, target.target->identity), driveText,
                     MB_OKCANCEL, owner) != IDOK) {
        return 0;
    }
    CKORVEXDlg* window = theApp.MainWindow();
    Record record;
    record.kind = kind;
    record.volume = target.target->volume;
    record.identity = target.target->identity;
    record.drive_text = driveText.toStdString();
    const QString start = window != nullptr ? window->StartFolder() : QString();
    // Without a main window, or with an empty start folder, the current directory is recorded
    // instead.
    record.start_folder = (start.isEmpty() ? QDir::currentPath() : start).toStdString();
    record.id = cardjob::NewJobId();
    const std::filesystem::path file = cardjob::RecordPath();
    // The record must be on disk before the launch, since the runner is given nothing but its
    // path.
    if (record.id.empty() || !cardjob::WriteRecord(file, record)) {
        // EIO stands in when errno is 0, so that the box does not report success for a failure.
        ErrorBox(errno != 0 ? errno : EIO);
        return 0;
    }
    // The notice comes before the launch, while the window that owns the box is still open.
    UiMessageBox(LoadLangString(repair ? IDS_REPAIR_CLOSES : IDS_FORMAT_CLOSES), driveText, MB_OK, owner);
    if (const int error = Launch(file); error != 0) {
        // A confirmed record left behind would be taken for a leftover job at the next start,
        // which would ask about it again.
        cardjob::DeleteRecord(file);
        ErrorBox(error);
        return 0;
    }
    // The source is closed only after a successful launch; a failed one returns above and leaves
    // the viewer with its source open.
    if (window != nullptr) {
        window->CloseSource();
        window->EndDialog(CKORVEXDlg::IDOK);
    }
    return 1;
}

}  // namespace

void SetCardJobLauncher(CardJobLauncher launcher) {
    const std::lock_guard lock(TheSeams().lock);
    TheSeams().launcher = std::move(launcher);
}

void SetCardJobTools(cardjob::JobTools tools) {
    const std::lock_guard lock(TheSeams().lock);
    TheSeams().tools = std::move(tools);
}

void SetCardJobReportId(std::string id) {
    const std::lock_guard lock(TheSeams().lock);
    TheSeams().reportId = std::move(id);
}

int ScheduleDiskRepair(QWidget* owner, const QString& driveRoot) {
    return Schedule(Kind::Repair, owner, driveRoot);
}

int ScheduleCardFormat(QWidget* owner, const QString& driveText) {
    return Schedule(Kind::Format, owner, driveText);
}

// A record takes one of three ways: the job named by this start's report id is reported, a
// confirmed leftover is asked again and carried out here, and a leftover in another state is only
// reported. The start-up ends for the first two and continues after the third.
bool ResumeCardJob(Kind kind, QWidget* owner) {
    const std::filesystem::path file = cardjob::RecordPath();
    if (file.empty()) {
        return false;
    }
    cardjob::LoadedRecord loaded = cardjob::LoadRecord(file, true);
    // A record of the other kind stays on disk for the call that asks for that kind.
    if (loaded.status != cardjob::LoadStatus::Ok || loaded.record.kind != kind) {
        // Missing, refused (left alone, never acted on) or held by a runner.
        return false;
    }
    Record& record = loaded.record;
    const std::string reportId = ReportId();
    // An empty report id matches nothing, so a plain start never takes a leftover for its own job.
    const bool reported = !reportId.empty() && record.id == reportId;
    bool ran = false;
    if (!reported && record.state == State::Confirmed) {
        if (!ConfirmLeftover(record, owner)) {
            // A declined or dropped leftover is deleted, so it is asked about once and not at each
            // start.
            cardjob::DeleteRecord(file);
            return false;
        }
        ApplyResult(record, cardjob::CarryOut(record, Tools()));
        ran = true;
    }
    Report(record, owner);
    // The record goes only after the report, so a viewer that ends while a box is open still finds
    // it next time.
    cardjob::DeleteRecord(file);
    return reported || ran;
}

// --- the main window's side --------------------------------------------------------

void CKORVEXDlg::OnDiskCheck() {
    // Playback is paused before any question appears, and nothing here resumes it if the user
    // cancels.
    if (IsPlaying() && !IsPaused()) {
        OnPause();
    }
    const QString root = m_strStartDrive;
    // The start drive must itself be a mount point. With a card at /media/card, "/media/card/"
    // passes because cleanPath drops the slash, while "/media/card/DCIM" has the root /media/card
    // and is refused.
    if (!root.isEmpty() && QStorageInfo(root).rootPath() == QDir::cleanPath(root)) {
        ScheduleDiskRepair(this, root);
        return;
    }
    UiMessageBox(LoadLangString(IDS_SD_NOT_SELECTED), kRepairErrorCaption, MB_OK, this);
}

bool CKORVEXDlg::ResumeDiskRepair(CWaitDialog* wait) {
    return ResumeCardJob(Kind::Repair, wait);
}

bool CKORVEXDlg::ResumeCardFormat(CWaitDialog* wait) {
    return ResumeCardJob(Kind::Format, wait);
}

}  // namespace qlx::ui
