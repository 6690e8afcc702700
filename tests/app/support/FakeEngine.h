#pragma once
// A scripted engine for the window tests: records every RM call in order and
// answers as told; keeps the window handle it was given so that tests can post
// engine messages as the engine would.

#include "app/services/EngineLink.h"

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

    // Index of the first call with this name, or -1.
    int IndexOf(const std::string& call) const;
    // The calls made since calls had mark entries.
    std::vector<std::string> CallsSince(std::size_t mark) const;

private:
    int m_owner = 0;
    int m_player = 0;
};

// A 2-s recording of 60 frames at 30 frames per second starting at
// 2024-06-01 08:00:second.
RMFileInfo FakeClip(uint8_t second);

}  // namespace qlx::ui::testing
