// Card batch jobs: carrying a job out, the runner that does it across the
// viewer's restart, and the runner's start.

#include "formats/card/CardJob.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include "formats/card/ProgramCopy.h"
#include "platform/DebugLog.h"

// LaunchCardJobRunner hands this environment to the runner, and execv keeps it for the restarted
// viewer.
extern char** environ;

namespace qlx::cardjob {
namespace fs = std::filesystem;

namespace {

// It lies above the three standard descriptors, which the launch points at /dev/null.
constexpr int kRunnerWaitFd = 3;

// Calling an empty std::function throws, hence the test first.
int Run(const JobTools& tools, const std::vector<std::string>& argv) {
    return tools.run ? tools.run(argv) : RunProgram(argv);
}

bool PutProgram(const JobTools& tools, const fs::path& volume) {
    if (tools.putProgram) {
        return tools.putProgram(volume);
    }
    const std::optional<ProgramCopy> program = ProgramCopy::Make();
    return program && program->PutOnCard(volume);
}

// Unmounts every mount of the card: the kernel call as root, else umount(8),
// which a user may run on the mounts made for the user. False when one stays.
bool UnmountCard(const CardDrive& drive, const JobTools& tools) {
    CardLocator& locator = CardLocator::Instance();
    if (::geteuid() == 0) {
        return locator.Unmount(drive);
    }
    // The exit codes of umount are not looked at: the fresh list taken after the loop decides, so
    // a mount point that is still there makes the result false.
    for (const std::string& point : locator.MountsOf(drive)) {
        Run(tools, {"umount", point});
    }
    return locator.MountsOf(drive).empty();
}

// A read-only medium (EROFS) counts as Denied, like missing rights. EBUSY is what the exclusive
// open gives for a device in use.
JobResult StateOfOpenError(int error) {
    if (IsAccessDenied(error) || error == EROFS) {
        return {State::Denied, error};
    }
    return {error == EBUSY ? State::Busy : State::Failed, error};
}

// Stops after the first failed step, so the list can be shorter than the job has steps;
// JobSucceeded judges it.
std::vector<int> RunTools(const Record& record, const JobTools& tools) {
    std::vector<int> exits;
    if (record.kind == Kind::Repair) {
        exits.push_back(Run(tools, RepairArguments(record.volume)));
        // fsck.fat ends with 1 when it found errors it could correct, so a second run has to
        // confirm the result: 1 then 0 is a success, while 2 ends the job here.
        if (exits.back() == 1) {
            exits.push_back(Run(tools, RepairCheckArguments(record.volume)));
        }
        return exits;
    }
    exits.push_back(Run(tools, FormatArguments(record.volume)));
    if (exits.back() == 0) {
        exits.push_back(Run(tools, DcimArguments(record.volume)));
    }
    // back() is the latest run's code: after a failed mkfs.fat it is still that code, so the
    // program's copy is skipped too.
    if (exits.back() == 0) {
        exits.push_back(PutProgram(tools, record.volume) ? 0 : 1);
    }
    return exits;
}

// Waits up to the time-out for end of file on fd (the viewer's end of the pipe
// closes when the viewer ends); false on a time-out.
bool WaitForViewer(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kViewerWaitSeconds);
    char buffer[64];
    while (true) {
        // Computed again on each pass, so that a signal or stray bytes cannot stretch the wait
        // beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        // A closed write end wakes poll even without data, and read then returns 0. Bytes that do
        // arrive are dropped and the wait goes on.
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

// The start folder may be gone, for instance when it lay on the card that was just formatted; then
// the home folder and last "/" serve.
void ChangeToStartFolder(const Record& record) {
    if (!record.start_folder.empty() && ::chdir(record.start_folder.c_str()) == 0) {
        return;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || ::chdir(home) != 0) {
        (void)::chdir("/");
    }
}

}  // namespace

// The order matters: the identity is compared before anything is unmounted, and the mounts must go
// before the exclusive open, which they would make fail.
JobResult CarryOut(const Record& record, const JobTools& tools) {
    const TargetResult again = ResolveCardJobTarget(record.kind, record.volume.string());
    // A node name can pass to another card. If the same node now shows another size or model, the
    // identities differ and the job ends with ENODEV before the volume is touched.
    if (!again.target || again.target->volume != record.volume || !(again.target->identity == record.identity)) {
        KV_TRACE("card job: the volume %s is not the one confirmed\n", record.volume.c_str());
        return {State::Failed, ENODEV};
    }
    if (!again.target->drive.image && !UnmountCard(again.target->drive, tools)) {
        return {State::Busy, EBUSY};
    }
    // Once, exclusively: the kernel refuses it while anything holds the card.
    const int flags = O_RDWR | O_CLOEXEC | (again.target->drive.image ? 0 : O_EXCL);
    UniqueFd fd(::open(record.volume.c_str(), flags));
    if (!fd.valid()) {
        return StateOfOpenError(errno);
    }
    // Closed before the tools start, since they open the volume themselves and an exclusive open
    // still held here could turn them away.
    fd.Reset();
    const std::vector<int> exits = RunTools(record, tools);
    // The error stays 0 when a tool fails; only the steps before the tools supply an errno.
    return {JobSucceeded(record.kind, exits) ? State::Done : State::Failed, 0};
}

std::optional<RunnerArguments> ParseRunnerArguments(int argc, const char* const* argv) {
    // Eight is the program name, the runner option and three pairs of option and value, in this
    // fixed order.
    if (argc != 8 || std::strcmp(argv[1], kRunnerOption) != 0 || std::strcmp(argv[2], "--wait-fd") != 0 ||
        std::strcmp(argv[4], "--record") != 0 || std::strcmp(argv[6], "--restart") != 0) {
        return std::nullopt;
    }
    RunnerArguments args;
    char* end = nullptr;
    const long fd = std::strtol(argv[3], &end, 10);
    // strtol leaves end at the start for an empty text, so that needs its own test. "3x" fails on
    // *end, and an overflow gives LONG_MAX or LONG_MIN, which the range refuses.
    if (*argv[3] == '\0' || *end != '\0' || fd < 0 || fd > 1024) {
        return std::nullopt;
    }
    args.wait_fd = static_cast<int>(fd);
    args.record = argv[5];
    args.restart = argv[7];
    // The runner changes its folder before it uses either path, so a relative one would point
    // elsewhere.
    if (!args.record.is_absolute() || !args.restart.is_absolute()) {
        return std::nullopt;
    }
    return args;
}

int RunCardJobRunner(int argc, const char* const* argv, const JobTools& tools) {
    const auto args = ParseRunnerArguments(argc, argv);
    if (!args) {
        KV_TRACE("card job runner: bad arguments\n");
        return 2;
    }
    const bool viewerGone = WaitForViewer(args->wait_fd);
    ::close(args->wait_fd);
    // Out of the viewer's folder, which may be on the card.
    if (::chdir(args->record.parent_path().c_str()) != 0) {
        return 1;
    }
    // The lock lives in loaded until this function returns or execv closes the descriptor; a
    // second runner that opens the same file meanwhile gets Locked and leaves.
    LoadedRecord loaded = LoadRecord(args->record, true);
    if (loaded.status != LoadStatus::Ok) {
        KV_TRACE("card job runner: no record to carry out\n");
        return 1;
    }
    Record record = loaded.record;
    // A record that already holds an outcome is not carried out again; the runner goes straight on
    // to the report.
    if (record.state == State::Confirmed) {
        // After a time-out the viewer may still hold the card, so the job is not tried and Busy is
        // recorded.
        const JobResult result = viewerGone ? CarryOut(record, tools) : JobResult{State::Busy, EBUSY};
        record.state = result.state;
        record.error = result.error;
        if (!WriteRecord(args->record, record)) {
            KV_TRACE("card job runner: the outcome cannot be stored: %s\n", std::strerror(errno));
            return 1;
        }
    }
    // Done last, so that the viewer started by execv inherits this folder.
    ChangeToStartFolder(record);
    const std::string program = args->restart.string();
    const char* restart[] = {program.c_str(), kReportOption, record.id.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(restart));
    KV_TRACE("card job runner: %s cannot be started: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}

int LaunchCardJobRunner(const fs::path& record) {
    std::error_code ec;
    // The link gives the running program's path whatever argv[0] or the current folder say; it
    // serves both as runner and as restart program.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return ec.value();
    }
    int fds[2] = {-1, -1};
    // Close-on-exec is essential for the write end: a copy inherited by the runner would keep the
    // pipe open, and it would wait out its full time.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    if (readEnd.get() == kRunnerWaitFd) {
        // dup2 onto itself would keep the close-on-exec flag on some C libraries.
        readEnd.Reset(::fcntl(kRunnerWaitFd, F_DUPFD_CLOEXEC, kRunnerWaitFd + 1));
        if (!readEnd.valid()) {
            return errno;
        }
    }
    const std::string programText = program.string();
    const std::string recordText = record.string();
    const std::string fdText = std::to_string(kRunnerWaitFd);
    const char* argv[] = {programText.c_str(), kRunnerOption, "--wait-fd", fdText.c_str(), "--record",
                          recordText.c_str(),  "--restart",   programText.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // dup2 clears close-on-exec on the copy, so descriptor 3 survives into the runner while the
    // original read end closes.
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), kRunnerWaitFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // In its own session the runner does not get the hang-up of the viewer's terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, programText.c_str(), &actions, &attributes,
                                      const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself; errno is not used.
    if (spawned != 0) {
        return spawned;
    }
    // The runner reads end of file once this process is gone.
    static UniqueFd viewerEnd;
    // Being static, it outlives this call, and the kernel closes it however the process ends. On
    // the failure returns above, writeEnd closes by itself.
    viewerEnd = std::move(writeEnd);
    return 0;
}

}  // namespace qlx::cardjob
