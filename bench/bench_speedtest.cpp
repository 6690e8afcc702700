// The card speed test against dd: the engine's speed test (CDiskSystem::
// RunSpeedTest) on a 3 GiB image file beside the benchmark clips, whose tested
// last 128 MiB hold real data, then dd with oflag=direct / iflag=direct moving
// the same amounts in the same block size on the same disk. The error is the
// larger relative difference of the two rates, in percent: it shows whether the
// test measures the disk, not the page cache.
//
// Counters: speedtest_error_pct, read_kBps, write_kBps, dd_read_kBps, dd_write_kBps.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/card/CardLocator.h"
#include "formats/card/DiskSystem.h"
#include "platform/MessageBox.h"

extern char** environ;

namespace {

using namespace qlx;
namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kImageBytes = 3ull << 30;
constexpr uint64_t kTestedBytes = 128 * kMiB;

fs::path WorkFolder() {
    const char* clips = std::getenv("QLX_BENCH_CLIPS");
    const fs::path base = clips != nullptr ? fs::path(clips).parent_path() : fs::current_path();
    return base / ("qlx-bench-speedtest-" + std::to_string(getpid()));
}

// A sparse image whose last 128 MiB are written.
bool MakeImage(const fs::path& image) {
    const int fd = ::open(image.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(kImageBytes)) == 0;
    std::vector<char> block(kMiB, 'q');
    for (uint64_t at = kImageBytes - kTestedBytes; ok && at < kImageBytes; at += kMiB) {
        ok = ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(block.size());
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Runs dd with the arguments; the transfer time it reports itself (without its
// start and exit), in microseconds, or -1.
double TimeDd(const std::vector<std::string>& args, const fs::path& report) {
    std::vector<char*> argv;
    std::string program = "dd";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "dd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    // "N bytes (...) copied, S s, R MB/s" (C locale).
    std::FILE* in = std::fopen(report.c_str(), "r");
    if (in == nullptr) return -1;
    char line[512];
    double seconds = -1;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (const char* copied = std::strstr(line, "copied, ")) std::sscanf(copied + 8, "%lf", &seconds);
    }
    std::fclose(in);
    return seconds > 0 ? seconds * 1e6 : -1;
}

double RelativeError(double measured, double reference) {
    return reference > 0 ? std::fabs(measured - reference) / reference * 100.0 : 100.0;
}

void BM_SpeedTestAgainstDd(benchmark::State& state) {
    // dd reports its time with a decimal point in the C locale.
    setenv("LC_ALL", "C", 1);
    const fs::path work = WorkFolder();
    fs::create_directories(work);
    const fs::path image = work / "card.img";
    const fs::path file = work / "dd.bin";
    if (!MakeImage(image)) {
        state.SkipWithError("the image cannot be written");
        return;
    }
    CardLocator::Instance().AddImage(image);
    std::string text;
    SetMessageBoxSink([&text](const MessageBoxRequest& request) {
        text = request.text;
        return IDOK;
    });
    int read = 0;
    int write = 0;
    double ddRead = 0;
    double ddWrite = 0;
    const std::string block = "bs=" + std::to_string(SPEED_TEST_BLOCK_BYTES);
    for (auto _ : state) {
        CDiskSystem disk;
        if (disk.RunSpeedTest(image.string(), nullptr, nullptr) != 0 ||
            std::sscanf(text.c_str(), "%*[^0-9]%d kB/sec%*[^0-9]%d", &read, &write) != 2) {
            state.SkipWithError("the speed test failed");
            break;
        }
        const fs::path report = work / "dd.txt";
        const double writeUs = TimeDd({"if=/dev/zero", "of=" + file.string(), block,
                                       "count=" + std::to_string(SPEED_TEST_ROUNDS), "oflag=direct", "conv=fdatasync"},
                                      report);
        const double readUs = TimeDd({"if=" + file.string(), "of=/dev/null", block,
                                      "count=" + std::to_string(SPEED_TEST_READS), "iflag=direct"},
                                     report);
        if (writeUs <= 0 || readUs <= 0) {
            state.SkipWithError("dd failed");
            break;
        }
        ddWrite = double(SPEED_TEST_ROUNDS) * SPEED_TEST_BLOCK_BYTES / 1024.0 / (writeUs / 1e6);
        ddRead = double(SPEED_TEST_READS) * SPEED_TEST_BLOCK_BYTES / 1024.0 / (readUs / 1e6);
    }
    SetMessageBoxSink({});
    CardLocator::Instance().RemoveImage(image);
    std::error_code error;
    fs::remove_all(work, error);
    state.counters["read_kBps"] = read;
    state.counters["write_kBps"] = write;
    state.counters["dd_read_kBps"] = ddRead;
    state.counters["dd_write_kBps"] = ddWrite;
    state.counters["speedtest_error_pct"] = std::max(RelativeError(read, ddRead), RelativeError(write, ddWrite));
}
BENCHMARK(BM_SpeedTestAgainstDd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
