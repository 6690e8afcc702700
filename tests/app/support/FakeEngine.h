#pragma once
// A scripted engine for the window tests: records every RM call in order and
// answers as told; keeps the window handle it was given so that tests can post
// engine messages as the engine would.

#include "app/services/EngineLink.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qlx::ui::testing {

class FakeEngine : public EngineLink {
public:
    std::vector<std::string> calls;
    WindowHandle notify;
    PresentTarget* channel1 = nullptr;
    PresentTarget* channel2 = nullptr;
    bool open = false;
    bool playing = false;
    bool failCreate = false;
    // The list a load gives: the loaded paths sorted, with these entries (by
    // position); failLoad makes every load give 0.
    std::vector<RMFileInfo> infos;
    std::vector<std::filesystem::path> loaded;
    bool failLoad = false;
    // Seeks: a seek lands on the last multiple of this at or before its target
    // (a key frame every seekKeyEvery frames).
    int seekKeyEvery = 1;

    EngineHandle RMCreateCtrl() override;
    void RMDestroyCtrl(EngineHandle owner) override;
    void RMSetNotifyWindow(EngineHandle owner, const WindowHandle& window, std::uintptr_t user) override;
    void RMSetVideoWindows(EngineHandle owner, PresentTarget* ch1, PresentTarget* ch2) override;
    PlayerHandle RMCreatePlayer(EngineHandle owner) override;
    void RMDestroyPlayer(PlayerHandle player) override;
    void RMSetOsdFlags(PlayerHandle player, int first, int second) override;
    void RMSetRotate180(EngineHandle owner, bool on) override;
    void RMSetKeepAspect(EngineHandle owner, bool keep) override;
    void RMStop(PlayerHandle player) override;
    int RMCloseFile(PlayerHandle player) override;
    void RMStopSourceBox(EngineHandle owner) override;
    void RMCloseCard() override;
    void RMSetCardPath(EngineHandle owner, const std::filesystem::path& cardPath) override;
    bool RMIsOpen(PlayerHandle player) override;
    bool RMIsPlaying(PlayerHandle player) override;
    void RMRedrawVideo() override;
    int RMSetSegment(PlayerHandle player, int first, int last) override;
    int RMSetContainerType(PlayerHandle player, int kind) override;
    int RMLoadFileListEx(PlayerHandle player, std::vector<std::filesystem::path> paths) override;
    std::vector<std::filesystem::path> RMGetFilePathList(PlayerHandle player) override;
    std::vector<RMFileInfo> RMGetFileInfos(PlayerHandle player) override;
    int RMPlayFile(PlayerHandle player, int index) override;
    bool RMPlay(PlayerHandle player) override;
    int RMPause(PlayerHandle player) override;
    int RMSeek(PlayerHandle player, int frame) override;
    void RMSetSpeed(PlayerHandle player, int index) override;
    void RMSetVolume(int level) override;
    // Thumbnail page: entry i gives one solid colour, FirstFrameColour(i), at the
    // size asked; failFirstFrame lists entries that give -1. Records no call
    // (worker threads call it at once); firstFrames counts the calls.
    int RMGetFirstFrame(PlayerHandle player, int index, int width, int height, std::vector<uint8_t>& bgra) override;
    std::vector<int> failFirstFrame;
    std::atomic<int> firstFrames{0};

    // User data: RMGetUserDataTable answers userDataResult; with 0 it hands out
    // a copy of userTable (always) and of userPayload (unless it is empty).
    int userDataResult = -1;
    std::vector<UserDataEntry> userTable;
    std::vector<uint8_t> userPayload;
    int RMGetUserDataTable(PlayerHandle player, int32_t index, std::unique_ptr<UserDataEntry[]>& table,
                           uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) override;
    void RMSetDisplayMode(PlayerHandle player, int mode) override;

    // Snapshots: snapshotResult is RMSnapShot's answer; a taken request is kept
    // in snapshotPath for the test to answer with WM_KV_SNAPSHOT_DONE.
    int snapshotResult = 1;
    std::filesystem::path snapshotPath;
    int RMSnapShot(PlayerHandle player, const std::filesystem::path& path) override;
    void RMCancelSnapShot() override;

    // File jobs: the unlock answers unlockResult; a repair that starts posts,
    // as the clip worker does, WM_KV_REPAIR_DONE (unless repairStops) and
    // WM_KV_JOB_DONE.
    bool unlockResult = true;
    std::vector<std::vector<JobEntry>> unlockJobs;
    bool repairResult = true;
    bool repairStops = false;
    std::vector<std::vector<JobEntry>> repairJobs;
    bool RMUnlockByGroup(const std::vector<JobEntry>& entries) override;
    bool RMRepairByGroup(const std::vector<JobEntry>& entries) override;
    bool RMKMLByGpsLog(const std::filesystem::path& folder, std::vector<GPSLOG_LIST> log) override;
    int RMLoadCardEntries() override;

    // GPS records and user data: gpsTracks[i] is file i's track; userData[i]
    // file i's user-data table (absent: the userTable road above).
    struct UserData {
        std::vector<UserDataEntry> entries;
        std::vector<uint8_t> payload;
        bool withPayload = true;
    };
    std::vector<std::vector<_GpsValEntry>> gpsTracks;
    std::vector<std::optional<UserData>> userData;
    bool RMGetGPSData(PlayerHandle player, std::vector<_GpsValEntry>& out, int32_t index, int32_t count) override;

    // Card speed test: reports 1..50, waits while the gate is held, reports
    // 51..100 and answers speedTestResult (set before the test starts). The
    // callback runs on the caller's thread, as the engine's does.
    int speedTestResult = 0;
    std::atomic<int> speedTests{0};
    std::atomic<bool> speedTestWaiting{false};
    std::filesystem::path speedTestDrive;  // read once the test has ended
    void HoldSpeedTest();
    void ReleaseSpeedTest();
    int RMRunSpeedTest(EngineHandle owner, const std::filesystem::path& drive, CardProgressCallback callback,
                       void* context) override;

    // Index of the first call with this name, or -1.
    int IndexOf(const std::string& call) const;
    // The calls made since calls had mark entries.
    std::vector<std::string> CallsSince(std::size_t mark) const;

private:
    int m_owner = 0;
    int m_player = 0;
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_gateHeld = false;
};

// A 2-s recording of 60 frames at 30 frames per second starting at
// 2024-06-01 08:00:second.
RMFileInfo FakeClip(uint8_t second);
// The colour (0xRRGGBB) of the first picture of fake entry index.
uint32_t FirstFrameColour(int index);

}  // namespace qlx::ui::testing
