// play [--kind 1|2|4] [--fast] [--password TEXT] [--seek FRAME] [--snapshot FRAME:PATH] [--kml PATH] PATH...
//
// Plays recordings headless through the engine's flat interface, as the main
// window drives it: each PATH (a file or a folder; with --kind 2 a card image)
// is loaded as a list and played through at normal speed into a memory present
// target of 1280 x 720 and the virtual sound device; --fast bypasses the pacing
// (the engine runs on a clock that jumps to each due time). Prints per played
// file "file: PATH frames: N dropped: N" (frames drawn, and the file's frames
// that were not), "file: PATH error: CODE" for one that cannot be opened, and
// last "played: F files, N frames". With --snapshot the first list pauses at
// FRAME of its first file and saves the shown picture through the engine's
// snapshot (its EXIF tags where the frame has a fix), printing "snapshot: FILE"
// or "snapshot: PATH error: WHY", then plays on. With --kml the first list's
// files go through the clip worker's KML job into PATH, printing "kml: PATH
// points: N" (the coordinate lines written) or "kml: PATH error: WHY". Exits 0
// unless the engine itself failed.
//
// With --seek FRAME nothing plays: each file of the list is opened and, paused,
// seeked to FRAME as the slider does, printing "seek: PATH asked: FRAME landed: L
// shown: S" (the frame the reader reached and the frame the output drew last, -1
// when nothing was reported).

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/output/MemoryPresentTarget.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "engine/rm/RM.h"
#include "platform/DebugLog.h"
#include "platform/PathConv.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/VirtualClock.h"
#include "platform/WindowMessages.h"

namespace {

namespace fs = std::filesystem;
using namespace qlx;

constexpr PixelSize kView{1280, 720};
constexpr PixelSize kScreen{1920, 1080};
constexpr int kNormalSpeed = 4;
// The longest a list may take beyond its own length before play gives up.
constexpr uint32_t kEndMarginMs = 60000;
constexpr uint32_t kFastListMs = 30 * 60 * 1000;

struct Options {
    int32_t kind = RM_KIND_AVI;
    bool fast = false;
    std::u16string password;
    int snapshotFrame = -1;
    fs::path snapshotPath;
    fs::path kmlPath;
    int32_t seek = -1;  // the frame of --seek; -1: play
    std::vector<fs::path> paths;
};

constexpr uint32_t kKmlWaitMs = 60000;

constexpr uint32_t kSnapshotWaitMs = 5000;
constexpr uint32_t kPositionPollMs = 200;

struct Tally {
    int files = 0;
    long long frames = 0;
};

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--kind 1|2|4] [--fast] [--password TEXT] [--seek FRAME] [--snapshot FRAME:PATH] "
                 "[--kml PATH] PATH...\n",
                 program);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kind" && i + 1 < argc) {
            options.kind = std::atoi(argv[++i]);
            if (options.kind != RM_KIND_AVI && options.kind != RM_KIND_CARD && options.kind != RM_KIND_QUICKTIME) {
                return false;
            }
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--seek" && i + 1 < argc) {
            char* end = nullptr;
            const long frame = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || frame < 0 || frame > INT32_MAX) {
                return false;
            }
            options.seek = static_cast<int32_t>(frame);
        } else if (arg == "--password" && i + 1 < argc) {
            options.password = Utf8ToUtf16(argv[++i]).value_or(std::u16string{});
        } else if (arg == "--snapshot" && i + 1 < argc) {
            const std::string value = argv[++i];
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                return false;
            }
            options.snapshotFrame = std::atoi(value.substr(0, colon).c_str());
            options.snapshotPath = value.substr(colon + 1);
        } else if (arg == "--kml" && i + 1 < argc) {
            options.kmlPath = argv[++i];
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            options.paths.emplace_back(arg);
        }
    }
    return !options.paths.empty();
}

class Player {
public:
    Player(RMCtrl* owner, MediaPlayCtrl* player, std::shared_ptr<RecordingMessageTarget> window, bool fast)
        : m_owner(owner), m_player(player), m_window(std::move(window)), m_fast(fast) {}

    // Plays the loaded list from its first entry to its end and prints a line
    // per file.
    void PlayList(Tally& tally, int snapshotFrame = -1, const fs::path& snapshotPath = {},
                  const fs::path& kmlPath = {}) {
        std::vector<fs::path> paths;
        RMGetFilePathList(paths, m_player);
        if (paths.empty()) {
            return;
        }
        m_window->Clear();
        RMSetSpeed(m_player, kNormalSpeed);
        const int opened = RMPlayFile(m_player, 0);
        if (opened != 0) {
            std::printf("file: %s error: %d\n", paths.front().c_str(), opened);
            return;
        }
        RMPlay(m_player);
        if (snapshotFrame >= 0) {
            Snapshot(snapshotFrame, snapshotPath);
        }
        const bool ended = m_window->WaitFor(WM_KV_PLAY_END, ListTimeoutMs()).has_value();
        RMStop(m_player);
        Report(paths, ended, tally);
        if (!kmlPath.empty()) {
            Kml(kmlPath, static_cast<int32_t>(paths.size()));
        }
        RMCloseFile(m_player);
    }

    // Opens each file of the loaded list and seeks it, paused, to frame.
    void SeekList(int32_t frame, Tally& tally) {
        std::vector<fs::path> paths;
        RMGetFilePathList(paths, m_player);
        for (size_t i = 0; i < paths.size(); ++i) {
            const int opened = RMPlayFile(m_player, static_cast<int32_t>(i));
            if (opened != 0) {
                std::printf("file: %s error: %d\n", paths[i].c_str(), opened);
                continue;
            }
            m_window->Clear();
            const int landed = RMSeek(m_player, frame);
            // The seek reports the frame reached, then the output the frame it drew.
            intptr_t shown = -1;
            for (const WindowMessage& m : m_window->Messages()) {
                if (m.message == WM_KV_POSITION) {
                    shown = m.lParam;
                }
            }
            std::printf("seek: %s asked: %d landed: %d shown: %lld\n", paths[i].c_str(), frame, landed,
                        static_cast<long long>(shown));
            tally.files += 1;
            RMCloseFile(m_player);
        }
    }

private:
    // The clip worker's KML job over the whole list, into path.
    void Kml(const fs::path& path, int32_t files) {
        fs::path stem = path;
        if (stem.extension() == ".kml") {
            stem.replace_extension();
        }
        const fs::path file = stem.string() + ".kml";
        const std::vector<JobEntry> entries = {JobEntry{0, 0, 0, files, stem, {}}};
        const size_t done = m_window->CountOf(WM_KV_JOB_DONE);
        const size_t failed = m_window->CountOf(WM_KV_JOB_FAILED);
        if (!RMKMLByGroup(nullptr, entries, 1, 0)) {
            std::printf("kml: %s error: refused\n", file.c_str());
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKmlWaitMs);
        while (m_window->CountOf(WM_KV_JOB_DONE) == done && m_window->CountOf(WM_KV_JOB_FAILED) == failed &&
               std::chrono::steady_clock::now() < end) {
            m_window->WaitForCount(m_window->Count() + 1, kPositionPollMs);
        }
        if (m_window->CountOf(WM_KV_JOB_DONE) == done) {
            std::printf("kml: %s error: the job did not end\n", file.c_str());
            return;
        }
        std::printf("kml: %s points: %d\n", file.c_str(), CountPoints(file));
    }

    // The lines between <coordinates> and </coordinates>.
    static int CountPoints(const fs::path& file) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            return -1;
        }
        char line[256];
        int points = 0;
        bool inside = false;
        while (std::fgets(line, sizeof line, in) != nullptr) {
            const std::string text(line);
            if (text.starts_with("</coordinates>")) {
                inside = false;
            } else if (inside) {
                ++points;
            } else if (text.starts_with("<coordinates>")) {
                inside = true;
            }
        }
        std::fclose(in);
        return points;
    }

    // Waits until the first file shows frame `frame`, pauses there, saves the
    // shown picture and plays on.
    void Snapshot(int frame, const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ListTimeoutMs());
        for (size_t n = 0;;) {
            const auto position = m_window->WaitFor(WM_KV_POSITION, kPositionPollMs, n);
            const bool over = m_window->CountOf(WM_KV_FILE_START) > 1 || m_window->CountOf(WM_KV_PLAY_END) > 0 ||
                              std::chrono::steady_clock::now() > deadline;
            if (position && position->lParam >= frame && !over) {
                break;
            }
            if (over) {
                std::printf("snapshot: %s error: frame %d not reached\n", path.c_str(), frame);
                return;
            }
            n += position ? 1 : 0;
        }
        RMPause(m_player);
        const size_t before = m_window->CountOf(WM_KV_SNAPSHOT_DONE);
        if (RMSnapShot(m_player, false, 0, 255, path) == 0) {
            std::printf("snapshot: %s error: refused\n", path.c_str());
        } else if (const auto done = m_window->WaitFor(WM_KV_SNAPSHOT_DONE, kSnapshotWaitMs, before); !done) {
            RMCancelSnapShot();
            std::printf("snapshot: %s error: no picture\n", path.c_str());
        } else if (done->lParam == 0 || PayloadOf<fs::path>(*done) == nullptr) {
            std::printf("snapshot: %s error: not written\n", path.c_str());
        } else {
            std::printf("snapshot: %s\n", PayloadOf<fs::path>(*done)->c_str());
        }
        RMPlay(m_player);
    }

    uint32_t ListTimeoutMs() const {
        if (m_fast) {
            return kFastListMs;
        }
        long long frames = 0;
        int32_t index = 0;
        for (const RMFileInfo* info = RMGetFirstFileInfo(m_player, &index); info != nullptr;
             info = RMGetNextFileInfo(m_player, info)) {
            const int fps = info->header.frameRate != 0 ? info->header.frameRate : 30;
            frames += 1000LL * info->header.frameCount / fps;
        }
        return static_cast<uint32_t>(frames + kEndMarginMs);
    }

    // Each file's drawn frames are the positions the video output posted while
    // it was current (from its WM_KV_FILE_START to the next).
    void Report(const std::vector<fs::path>& paths, bool ended, Tally& tally) {
        std::vector<long long> lengths;
        std::vector<std::set<intptr_t>> drawn;
        for (const WindowMessage& m : m_window->Messages()) {
            if (m.message == WM_KV_LENGTH) {
                lengths.push_back(m.lParam);
            } else if (m.message == WM_KV_FILE_START) {
                drawn.emplace_back();
            } else if (m.message == WM_KV_POSITION && !drawn.empty()) {
                drawn.back().insert(m.lParam);
            }
        }
        for (size_t i = 0; i < drawn.size() && i < paths.size(); ++i) {
            const long long frames = static_cast<long long>(drawn[i].size());
            const long long length = i < lengths.size() ? lengths[i] : frames;
            if (length == 0) {
                // The player skipped a file it could not open.
                std::printf("file: %s error: -1\n", paths[i].c_str());
                continue;
            }
            std::printf("file: %s frames: %lld dropped: %lld\n", paths[i].c_str(), frames,
                        length > frames ? length - frames : 0);
            tally.files += 1;
            tally.frames += frames;
        }
        if (!ended) {
            std::fprintf(stderr, "play: the list did not end in time\n");
        }
    }

    RMCtrl* m_owner;
    MediaPlayCtrl* m_player;
    std::shared_ptr<RecordingMessageTarget> m_window;
    bool m_fast;
};

// Loads one PATH as a list; false (after printing its error) when nothing of
// it can be played.
bool LoadPath(MediaPlayCtrl* player, const Options& options, const fs::path& path) {
    if (options.kind == RM_KIND_CARD) {
        const int opened = RMOpenCard(path, options.password);
        if (opened != 0) {
            std::printf("file: %s error: %d\n", path.c_str(), opened);
            return false;
        }
        RMSetContainerType(player, RM_KIND_CARD);
        return RMLoadFileList(player, path) > 0;
    }
    RMSetContainerType(player, options.kind);
    if (RMLoadFileListEx(player, {path}) > 0) {
        return true;
    }
    // A file the list leaves out: the open's own result says why.
    if (!fs::is_directory(path)) {
        const int opened = RMOpenFile(player, path);
        RMCloseFile(player);
        std::printf("file: %s error: %d\n", path.c_str(), opened != 0 ? opened : -1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Usage(argv[0]);
    }
    DebugLog::Instance().SetConsoleEnabled(false);
    DebugLog::Instance().SetTraceEnabled(false);

    VirtualClock virtualClock;
    ClockSource& clock = options.fast ? static_cast<ClockSource&>(virtualClock) : SystemClock();
    VirtualAudioBackend sound(clock);
    MyAudio audio(sound);
    MemoryPresentTarget view0(kView, kScreen);
    MemoryPresentTarget view1(kView, kScreen);
    view0.SetHashing(false);
    view1.SetHashing(false);
    auto window = std::make_shared<RecordingMessageTarget>();

    RMCtrl* owner = RMCreateCtrl();
    if (owner == nullptr) {
        std::fprintf(stderr, "play: no engine owner\n");
        return 1;
    }
    RMSetNotifyWindow(owner, WindowHandle(window), 0);
    RMSetVideoWindows(owner, &view0, &view1);
    MediaPlayCtrl* player = RMCreatePlayer(owner, RMPlayerSetup{&clock, &audio});
    if (player == nullptr) {
        std::fprintf(stderr, "play: no player\n");
        RMDestroyCtrl(owner);
        return 1;
    }
    RMSetVolume(owner, 10);

    Tally tally;
    Player play(owner, player, window, options.fast);
    bool first = true;
    for (const fs::path& path : options.paths) {
        if (LoadPath(player, options, path)) {
            if (options.seek >= 0) {
                play.SeekList(options.seek, tally);
            } else {
                play.PlayList(tally, first ? options.snapshotFrame : -1, options.snapshotPath,
                              first ? options.kmlPath : fs::path());
            }
            first = false;
        }
        if (options.kind == RM_KIND_CARD) {
            RMCloseCard();
        }
    }
    if (options.seek < 0) {
        std::printf("played: %d files, %lld frames\n", tally.files, tally.frames);
    }
    RMDestroyPlayer(player);
    RMDestroyCtrl(owner);
    return 0;
}
