#pragma once
// Card batch jobs: the repair (fsck.fat) and the format (mkfs.fat, then a DCIM
// folder and the program file through mtools) of a card volume, carried out
// across a restart of the viewer so that nothing of the viewer holds the card.
//
// The viewer resolves the target (ResolveCardJobTarget), asks the user, writes
// the job record into the user's state folder and starts
//   <program> --card-job-runner --wait-fd 3 --record <file> --restart <program>
// in a session of its own (LaunchCardJobRunner), then ends. The runner
// (RunCardJobRunner, before any Qt) waits for the viewer to go, checks the record
// and the volume again, runs the tools from argument lists (never a shell),
// stores the outcome in the record and becomes
//   <program> --card-job-report <id>
// whose start-up reports the outcome and deletes the record.
//
// Only drives of the card locator's list are targets (a removable disk that backs
// no system mount, or a listed image); a volume holding "/", the program, the
// home folder or the state folder is refused, and so is an image with a partition
// table. The record is the user's own: a link, other rights or another owner make
// it refused, and a record that a runner holds (flock) is left alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card/CardDevice.h"
#include "formats/card/CardLocator.h"

namespace qlx::cardjob {

inline constexpr const char* kRecordName = "card-job";
inline constexpr const char* kRunnerOption = "--card-job-runner";
inline constexpr const char* kReportOption = "--card-job-report";
// The runner waits this long for the viewer to end.
inline constexpr int kViewerWaitSeconds = 60;
// Cards of this size or smaller are not formatted (the tool box refuses them too).
inline constexpr uint64_t kSmallCardBytes = uint64_t{2} << 30;

enum class Kind { Repair, Format };
// Confirmed: asked and recorded, not run yet; the rest are outcomes.
enum class State { Confirmed, Done, Denied, Busy, Failed };

// What the volume was when the user confirmed; a job runs only on the same one.
struct Identity {
    bool image = false;
    uint64_t rdev = 0;   // device: st_rdev of the volume's node
    std::string disk;    // device: the disk's sysfs name
    std::string model;   // device: the disk's model
    uint64_t dev = 0;    // image: st_dev
    uint64_t ino = 0;    // image: st_ino
    uint64_t size = 0;   // bytes of the volume
    bool operator==(const Identity&) const = default;
};

enum class Refusal { None, NotListed, NoVolume, Partitioned, NotFat, SystemVolume, TooSmall, Unreadable };

struct Target {
    std::filesystem::path volume;  // the partition node, disk node or image the tools work on
    CardDrive drive;
    Identity identity;
};

struct TargetResult {
    std::optional<Target> target;
    Refusal refusal = Refusal::None;
    std::string reason;  // English, for the error box
};

// The volume a job of kind works on for a drive text (a mount point, a node, or
// a listed image), or why there is none.
TargetResult ResolveCardJobTarget(Kind kind, std::string_view driveText);

struct Record {
    Kind kind = Kind::Repair;
    std::filesystem::path volume;
    Identity identity;
    std::string drive_text;
    std::string start_folder;
    std::string id;
    State state = State::Confirmed;
    int error = 0;  // errno of a refused open
};

std::string FormatRecord(const Record& record);
// Nothing for a text with an unknown or repeated key, a bad value or a missing key.
std::optional<Record> ParseRecord(std::string_view text);

// <state folder>/card-job; empty when there is no state folder.
std::filesystem::path RecordPath();
// Writes the record user-only (0600) under a temporary name in its folder and
// renames it over file; the folder is made user-only when missing and must not
// be writable by others. False, errno set, on failure.
bool WriteRecord(const std::filesystem::path& file, const Record& record);
bool DeleteRecord(const std::filesystem::path& file);

enum class LoadStatus { Ok, Missing, Refused, Locked };
struct LoadedRecord {
    LoadStatus status = LoadStatus::Missing;
    Record record;
    UniqueFd lock;  // holds the record's flock while it lives
};
// Opens the record without following a link: a regular file of the user's own,
// mode 0600, that parses; with lock, also takes its flock (Locked when a runner
// holds it).
LoadedRecord LoadRecord(const std::filesystem::path& file, bool lock);

// 32 hexadecimal digits from the kernel's random source.
std::string NewJobId();

// The tool runs: exactly these argument lists, the volume one argument.
std::vector<std::string> RepairArguments(const std::filesystem::path& volume);
std::vector<std::string> RepairCheckArguments(const std::filesystem::path& volume);
std::vector<std::string> FormatArguments(const std::filesystem::path& volume);
std::vector<std::string> DcimArguments(const std::filesystem::path& volume);
// The exit codes of a job's runs in order: repair 0, or 1 then 0 for the check;
// format 0 for each of mkfs.fat, mmd and the program's copy.
bool JobSucceeded(Kind kind, std::span<const int> exits);

using ToolRunner = std::function<int(const std::vector<std::string>& argv)>;
struct JobTools {
    ToolRunner run;  // empty: RunProgram
    // Puts the program file onto the volume; empty: ProgramCopy of the running program.
    std::function<bool(const std::filesystem::path& volume)> putProgram;
};

struct JobResult {
    State state = State::Failed;
    int error = 0;
};
// Checks the volume against the record, unmounts it, opens it exclusively once
// and runs the job's tools.
JobResult CarryOut(const Record& record, const JobTools& tools = {});

struct RunnerArguments {
    int wait_fd = -1;
    std::filesystem::path record;
    std::filesystem::path restart;
};
// argv of `--card-job-runner --wait-fd N --record FILE --restart PROGRAM`.
std::optional<RunnerArguments> ParseRunnerArguments(int argc, const char* const* argv);
// The runner's whole life; returns only when it cannot restart the viewer.
int RunCardJobRunner(int argc, const char* const* argv, const JobTools& tools = {});

// Starts the runner for the record with a pipe's read end as its descriptor 3;
// the write end stays open in this process until it ends. 0, or the errno.
int LaunchCardJobRunner(const std::filesystem::path& record);

}  // namespace qlx::cardjob
