#pragma once
// The main window's road to the playback engine. Every call of the window into
// the engine's flat interface goes through this one class, named after the RM
// function it stands for, so that the window connects to the engine in one
// place (MakeEngineLink) and tests drive the window with a scripted engine.

#include "engine/clip/JobEntry.h"
#include "engine/media/RMFileInfo.h"
#include "formats/core/RMCodecInstance.h"
#include "formats/core/RecorderData.h"
#include "formats/card/DiskSystem.h"

#include "engine/output/GpsValEntry.h"
#include "platform/PresentTarget.h"
#include "platform/WindowHandle.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace qlx::ui {

// Opaque handles of the engine owner and the player; the engine owns both.
using EngineHandle = void*;
using PlayerHandle = void*;

class EngineLink {
public:
    virtual ~EngineLink() = default;

    virtual EngineHandle RMCreateCtrl() = 0;
    virtual void RMDestroyCtrl(EngineHandle owner) = 0;
    virtual void RMSetNotifyWindow(EngineHandle owner, const WindowHandle& window, std::uintptr_t user) = 0;
    virtual void RMSetVideoWindows(EngineHandle owner, PresentTarget* channel1, PresentTarget* channel2) = 0;
    virtual PlayerHandle RMCreatePlayer(EngineHandle owner) = 0;
    virtual void RMDestroyPlayer(PlayerHandle player) = 0;
    virtual void RMSetOsdFlags(PlayerHandle player, int first, int second) = 0;
    virtual void RMSetRotate180(EngineHandle owner, bool on) = 0;
    virtual void RMSetKeepAspect(EngineHandle owner, bool keep) = 0;
    virtual void RMStop(PlayerHandle player) = 0;
    virtual int RMCloseFile(PlayerHandle player) = 0;
    virtual void RMStopSourceBox(EngineHandle owner) = 0;
    virtual void RMCloseCard() = 0;
    // The device path the clip worker opens for its jobs.
    virtual void RMSetCardPath(EngineHandle owner, const std::filesystem::path& cardPath) = 0;
    virtual bool RMIsOpen(PlayerHandle player) = 0;
    virtual bool RMIsPlaying(PlayerHandle player) = 0;
    virtual void RMRedrawVideo() = 0;
    virtual int RMSetSegment(PlayerHandle player, int first, int last) = 0;

    // The source's list and transport.
    virtual int RMSetContainerType(PlayerHandle player, int kind) = 0;
    // The number of entries loaded (0: nothing loaded).
    virtual int RMLoadFileListEx(PlayerHandle player, std::vector<std::filesystem::path> paths) = 0;
    virtual std::vector<std::filesystem::path> RMGetFilePathList(PlayerHandle player) = 0;
    // The loaded list's entries, as RMGetFirstFileInfo and RMGetNextFileInfo walk them.
    virtual std::vector<RMFileInfo> RMGetFileInfos(PlayerHandle player) = 0;
    virtual int RMPlayFile(PlayerHandle player, int index) = 0;
    virtual bool RMPlay(PlayerHandle player) = 0;
    virtual int RMPause(PlayerHandle player) = 0;
    virtual int RMSeek(PlayerHandle player, int frame) = 0;
    virtual void RMSetSpeed(PlayerHandle player, int index) = 0;
    virtual void RMSetVolume(int level) = 0;

    // User data
    // The user-data table of list entry index and its payload, which become the
    // caller's: 0, or -1 (outputs untouched) when there is none.
    virtual int RMGetUserDataTable(PlayerHandle player, int32_t index, std::unique_ptr<UserDataEntry[]>& table,
                                   uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) = 0;
    // The picture's display mode: 0 the whole picture, 1 its left half, 2 its right half.
    virtual void RMSetDisplayMode(PlayerHandle player, int mode) = 0;
    // Thumbnail page: the first picture of list entry index as width x height
    // BGRA (packed rows), read apart from the current file; 0 or -1. Called from
    // several worker threads at once.
    virtual int RMGetFirstFrame(PlayerHandle player, int index, int width, int height,
                                std::vector<uint8_t>& bgra) = 0;

    // Snapshots: the picture of the next frame drawn goes to the path (".jpg"
    // added unless the name ends in it); WM_KV_SNAPSHOT_DONE tells the file.
    // 1 when the request was taken.
    virtual int RMSnapShot(PlayerHandle player, const std::filesystem::path& path) = 0;
    virtual void RMCancelSnapShot() = 0;

    // File jobs of the clip worker, the card's list and the player's GPS records.
    virtual bool RMUnlockByGroup(const std::vector<JobEntry>& entries) = 0;
    virtual bool RMRepairByGroup(const std::vector<JobEntry>& entries) = 0;
    virtual bool RMKMLByGpsLog(const std::filesystem::path& folder, std::vector<GPSLOG_LIST> log) = 0;
    virtual int RMLoadCardEntries() = 0;
    // Thread-safe: the KML job's worker calls it.
    virtual bool RMGetGPSData(PlayerHandle player, std::vector<_GpsValEntry>& out, int index, int count) = 0;

    // Card speed test: reads and writes the card of drive, reports 1..100
    // through callback (on the calling thread) and shows its result box; 0 when
    // it ran, -1 when it failed, -99 without an owner.
    virtual int RMRunSpeedTest(EngineHandle owner, const std::filesystem::path& drive, CardProgressCallback callback,
                               void* context) = 0;
};

// The engine of the program: its flat interface.
std::unique_ptr<EngineLink> MakeEngineLink();

}  // namespace qlx::ui
