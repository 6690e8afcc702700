/*
 * Answers the engine interface from plain members: most calls are written to calls as text, then
 * answered from fields a test sets or from state that earlier calls left. A load fills loaded,
 * which bounds the later info, play and first-frame requests; playing an entry sets open, and
 * RMPlay starts only while open is set. The speed test is the one call that blocks, on a gate that
 * another thread opens. calls has no lock, so the first-frame and speed-test methods keep out of
 * it and use atomic counters.
 */
#include "FakeEngine.h"

#include "platform/WindowMessages.h"

#include <algorithm>

namespace qlx::ui::testing {

EngineHandle FakeEngine::RMCreateCtrl() {
    calls.push_back("RMCreateCtrl");
    // The handle is the address of a member, so it is valid only as long as this object lives.
    return failCreate ? nullptr : &m_owner;
}

void FakeEngine::RMDestroyCtrl(EngineHandle) {
    calls.push_back("RMDestroyCtrl");
}

void FakeEngine::RMSetNotifyWindow(EngineHandle, const WindowHandle& window, std::uintptr_t) {
    calls.push_back("RMSetNotifyWindow");
    notify = window;
}

void FakeEngine::RMSetVideoWindows(EngineHandle, PresentTarget* ch1, PresentTarget* ch2) {
    calls.push_back("RMSetVideoWindows");
    channel1 = ch1;
    channel2 = ch2;
}

PlayerHandle FakeEngine::RMCreatePlayer(EngineHandle owner) {
    calls.push_back("RMCreatePlayer");
    // A null owner gives no player, so a failed RMCreateCtrl carries through to here when its
    // result is passed on.
    return owner != nullptr ? &m_player : nullptr;
}

void FakeEngine::RMDestroyPlayer(PlayerHandle) {
    calls.push_back("RMDestroyPlayer");
}

void FakeEngine::RMSetOsdFlags(PlayerHandle, int first, int second) {
    calls.push_back("RMSetOsdFlags(" + std::to_string(first) + "," + std::to_string(second) + ")");
}

void FakeEngine::RMSetRotate180(EngineHandle, bool on) {
    calls.push_back(std::string("RMSetRotate180(") + (on ? "1" : "0") + ")");
}

void FakeEngine::RMSetKeepAspect(EngineHandle, bool keep) {
    calls.push_back(std::string("RMSetKeepAspect(") + (keep ? "1" : "0") + ")");
}

void FakeEngine::RMStop(PlayerHandle) {
    calls.push_back("RMStop");
}

int FakeEngine::RMCloseFile(PlayerHandle) {
    calls.push_back("RMCloseFile");
    // The old state is the answer: the first close of an open file gives 0, a second one gives -1.
    const bool was = open;
    open = false;
    playing = false;
    return was ? 0 : -1;
}

void FakeEngine::RMStopSourceBox(EngineHandle) {
    calls.push_back("RMStopSourceBox");
}

void FakeEngine::RMCloseCard() {
    calls.push_back("RMCloseCard");
}

void FakeEngine::RMSetCardPath(EngineHandle, const std::filesystem::path& cardPath) {
    calls.push_back("RMSetCardPath(" + cardPath.string() + ")");
}

// This query and RMIsPlaying leave no entry in calls, so polling them does not disturb the
// recorded order.
bool FakeEngine::RMIsOpen(PlayerHandle) {
    return open;
}

bool FakeEngine::RMIsPlaying(PlayerHandle) {
    return playing;
}

void FakeEngine::RMRedrawVideo() {
    calls.push_back("RMRedrawVideo");
}

int FakeEngine::RMSetSegment(PlayerHandle, int first, int last) {
    calls.push_back("RMSetSegment(" + std::to_string(first) + "," + std::to_string(last) + ")");
    return 0;
}

int FakeEngine::IndexOf(const std::string& call) const {
    // The whole recorded text is compared, arguments included: "RMSeek(30)" can be found, while
    // "RMSeek" alone gives -1.
    const auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

std::vector<std::string> FakeEngine::CallsSince(std::size_t mark) const {
    // The mark is capped at the size: with 5 calls, mark 3 gives the last two and mark 9 gives an
    // empty list instead of an iterator past the end.
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end()};
}

RMFileInfo FakeClip(uint8_t second) {
    RMFileInfo info;
    info.header.startTime = {24, 6, 1, 8, 0, second};
    info.header.frameCount = 60;
    info.header.frameRate = 30;
    info.header.resolution = 6;
    info.header.sizeMiB = 1;
    return info;
}

int FakeEngine::RMSetContainerType(PlayerHandle, int kind) {
    calls.push_back("RMSetContainerType(" + std::to_string(kind) + ")");
    return 0;
}

int FakeEngine::RMLoadFileListEx(PlayerHandle, std::vector<std::filesystem::path> paths) {
    calls.push_back("RMLoadFileListEx(" + std::to_string(paths.size()) + ")");
    // A failed load also drops the list of an earlier one, so RMPlayFile then refuses every index.
    if (failLoad) {
        loaded.clear();
        return 0;
    }
    // Indexes follow the sorted order, not the caller's: after loading b.MOV and a.MOV, index 0 is
    // a.MOV.
    std::sort(paths.begin(), paths.end());
    loaded = std::move(paths);
    return static_cast<int>(loaded.size());
}

std::vector<std::filesystem::path> FakeEngine::RMGetFilePathList(PlayerHandle) {
    calls.push_back("RMGetFilePathList");
    return loaded;
}

std::vector<RMFileInfo> FakeEngine::RMGetFileInfos(PlayerHandle) {
    calls.push_back("RMGetFileInfos");
    if (loaded.empty()) return {};
    // The shorter list decides: 3 infos with 2 loaded paths give 2 entries, 1 info with 2 paths
    // gives 1. Entries pair with paths by position, so infos must be in sorted path order.
    return std::vector<RMFileInfo>(infos.begin(), infos.begin() + static_cast<std::ptrdiff_t>(std::min(infos.size(), loaded.size())));
}

int FakeEngine::RMPlayFile(PlayerHandle, int index) {
    calls.push_back("RMPlayFile(" + std::to_string(index) + ")");
    // A refused index leaves open and playing as they were.
    if (index < 0 || static_cast<std::size_t>(index) >= loaded.size()) return -1;
    open = true;
    // Opening a file does not start it; RMPlay has to follow.
    playing = false;
    return 0;
}

bool FakeEngine::RMPlay(PlayerHandle) {
    calls.push_back("RMPlay");
    // The result is true when nothing is open and false when playback starts, so a caller must not
    // read true as success.
    if (!open) return true;
    playing = true;
    return false;
}

int FakeEngine::RMPause(PlayerHandle) {
    calls.push_back("RMPause");
    playing = false;
    return 0;
}

int FakeEngine::RMSeek(PlayerHandle, int frame) {
    calls.push_back("RMSeek(" + std::to_string(frame) + ")");
    // With seekKeyEvery 15, frame 37 gives 37 - 7 = 30. The lower limit of 1 keeps a zero setting
    // from becoming a division by zero.
    return frame - frame % std::max(seekKeyEvery, 1);
}

void FakeEngine::RMSetSpeed(PlayerHandle, int index) {
    calls.push_back("RMSetSpeed(" + std::to_string(index) + ")");
}

void FakeEngine::RMSetVolume(int level) {
    calls.push_back("RMSetVolume(" + std::to_string(level) + ")");
}

// User data: a scripted entry of userData for the index, else userTable and
// userPayload for every index (answering userDataResult).
int FakeEngine::RMGetUserDataTable(PlayerHandle, int32_t index, std::unique_ptr<UserDataEntry[]>& table,
                                   uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) {
    calls.push_back("RMGetUserDataTable(" + std::to_string(index) + ")");
    if (index >= 0 && static_cast<std::size_t>(index) < userData.size() && userData[static_cast<std::size_t>(index)]) {
        const UserData& data = *userData[static_cast<std::size_t>(index)];
        table = std::make_unique<UserDataEntry[]>(data.entries.size());
        std::copy(data.entries.begin(), data.entries.end(), table.get());
        // Both sizes are in bytes, so a caller divides this one by the entry size to get the
        // number of entries.
        tableBytes = static_cast<uint32_t>(data.entries.size() * sizeof(UserDataEntry));
        // An empty payload with withPayload set still gives a non-null pointer with size 0, unlike
        // the shared userPayload below, which gives null when empty.
        if (data.withPayload) {
            payload = std::make_unique<uint8_t[]>(data.payload.size());
            std::copy(data.payload.begin(), data.payload.end(), payload.get());
            payloadBytes = static_cast<uint32_t>(data.payload.size());
        } else {
            payload.reset();
            payloadBytes = 0;
        }
        return 0;
    }
    // An error returns before any output is written, so the caller's table, payload and sizes keep
    // their old values.
    if (userDataResult != 0) return userDataResult;
    table = std::make_unique<UserDataEntry[]>(userTable.size());
    std::copy(userTable.begin(), userTable.end(), table.get());
    tableBytes = static_cast<uint32_t>(userTable.size() * sizeof(UserDataEntry));
    payload.reset();
    if (!userPayload.empty()) {
        payload = std::make_unique<uint8_t[]>(userPayload.size());
        std::copy(userPayload.begin(), userPayload.end(), payload.get());
    }
    payloadBytes = static_cast<uint32_t>(userPayload.size());
    return 0;
}

void FakeEngine::RMSetDisplayMode(PlayerHandle, int mode) {
    calls.push_back("RMSetDisplayMode(" + std::to_string(mode) + ")");
}

// Thumbnail page
uint32_t FirstFrameColour(int index) {
    // Far apart hues, so that neighbouring cells never look alike.
    static constexpr uint32_t kColours[] = {0xE02020, 0x20C020, 0x2040E0, 0xE0E020, 0xE020E0, 0x20E0E0,
                                            0xF08000, 0x8000F0, 0x00F080, 0x808080, 0xF0A0A0, 0xA0F0A0,
                                            0xA0A0F0, 0x604000, 0x006040, 0x400060, 0xFFFFFF};
    // The 17 colours repeat, so entry 17 looks like entry 0.
    return kColours[static_cast<std::size_t>(index) % std::size(kColours)];
}

int FakeEngine::RMGetFirstFrame(PlayerHandle, int index, int width, int height, std::vector<uint8_t>& bgra) {
    // Counted before the checks, so refused requests count too. The buffer is emptied as early, so
    // a failure leaves no old picture in it.
    ++firstFrames;
    bgra.clear();
    if (index < 0 || static_cast<std::size_t>(index) >= loaded.size() || width < 1 || height < 1 ||
        std::find(failFirstFrame.begin(), failFirstFrame.end(), index) != failFirstFrame.end()) {
        return -1;
    }
    const uint32_t colour = FirstFrameColour(index);
    // Bytes run blue, green, red, alpha: 0xE02020 becomes 20 20 E0 FF.
    const uint8_t pixel[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                              static_cast<uint8_t>(colour >> 16), 0xFF};
    // Rows have no padding: 4 by 3 pixels take 48 bytes. Widening each factor first keeps the
    // product out of int range limits.
    bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::copy(pixel, pixel + 4, bgra.begin() + static_cast<std::ptrdiff_t>(i));
    return 0;
}

int FakeEngine::RMSnapShot(PlayerHandle, const std::filesystem::path& path) {
    calls.push_back("RMSnapShot(" + path.string() + ")");
    // Only the answer 1 counts as a taken request; with another answer an earlier path stays.
    if (snapshotResult == 1) snapshotPath = path;
    return snapshotResult;
}

bool FakeEngine::RMUnlockByGroup(const std::vector<JobEntry>& entries) {
    calls.push_back("RMUnlockByGroup(" + std::to_string(entries.size()) + ")");
    unlockJobs.push_back(entries);
    return unlockResult;
}

bool FakeEngine::RMRepairByGroup(const std::vector<JobEntry>& entries) {
    calls.push_back("RMRepairByGroup(" + std::to_string(entries.size()) + ")");
    // The job is kept even when the repair is refused; only the messages depend on repairResult.
    // They go to the window last given to RMSetNotifyWindow.
    repairJobs.push_back(entries);
    if (repairResult) {
        if (!repairStops) notify.Post(WM_KV_REPAIR_DONE, 0, 0);
        notify.Post(WM_KV_JOB_DONE, 0, 0);
    }
    return repairResult;
}

bool FakeEngine::RMKMLByGpsLog(const std::filesystem::path& folder, std::vector<GPSLOG_LIST> log) {
    calls.push_back("RMKMLByGpsLog(" + folder.string() + "," + std::to_string(log.size()) + ")");
    return true;
}

int FakeEngine::RMLoadCardEntries() {
    calls.push_back("RMLoadCardEntries");
    return 0;
}

void FakeEngine::HoldSpeedTest() {
    // The gate is looked at only after the report of 50 percent, so it must be held before a run
    // gets that far.
    const std::lock_guard lock(m_gateLock);
    m_gateHeld = true;
}

void FakeEngine::ReleaseSpeedTest() {
    {
        // Changing the flag under the lock keeps the waiting thread from missing the wake-up
        // between its check and its sleep.
        const std::lock_guard lock(m_gateLock);
        m_gateHeld = false;
    }
    m_gateChanged.notify_all();
}

int FakeEngine::RMRunSpeedTest(EngineHandle owner, const std::filesystem::path& drive, CardProgressCallback callback,
                               void* context) {
    // Without an owner nothing is reported, counted or stored.
    if (owner == nullptr) return -99;
    speedTestDrive = drive;
    // The callbacks run without the gate lock, so they may hold or release the gate themselves.
    for (int percent = 1; percent <= 50; ++percent) callback(context, percent);
    {
        std::unique_lock lock(m_gateLock);
        // Set even when the gate is open, but then only for a moment; a test can rely on seeing it
        // only while it holds the gate.
        speedTestWaiting = true;
        m_gateChanged.wait(lock, [this] { return !m_gateHeld; });
        speedTestWaiting = false;
    }
    for (int percent = 51; percent <= 100; ++percent) callback(context, percent);
    // Raised after the last callback, so a test that sees the new count knows that all reports
    // were made.
    ++speedTests;
    return speedTestResult;
}

void FakeEngine::RMCancelSnapShot() {
    calls.push_back("RMCancelSnapShot");
    snapshotPath.clear();
}

// GPS records and user data.
bool FakeEngine::RMGetGPSData(PlayerHandle, std::vector<_GpsValEntry>& out, int32_t index, int32_t count) {
    calls.push_back("RMGetGPSData(" + std::to_string(index) + "," + std::to_string(count) + ")");
    out.clear();
    // A range past the end is cut short: with 3 tracks, index 1 and count 5 join tracks 1 and 2. A
    // negative index gives none.
    for (int32_t i = index; i >= 0 && i < index + count && static_cast<std::size_t>(i) < gpsTracks.size(); ++i) {
        const auto& track = gpsTracks[static_cast<std::size_t>(i)];
        out.insert(out.end(), track.begin(), track.end());
    }
    // Tracks that exist but hold no records give false, just like an index out of range.
    return !out.empty();
}

}  // namespace qlx::ui::testing
