#include "app/EngineLink.h"

namespace qlx::ui {
namespace {

// The engine's flat interface is not part of this build yet: an engine that
// cannot be made. RMCreateCtrl fails, so the window keeps no owner and every
// call with a null handle does nothing, as the flat interface does.
class AbsentEngine final : public EngineLink {
public:
    EngineHandle RMCreateCtrl() override { return nullptr; }
    void RMDestroyCtrl(EngineHandle) override {}
    void RMSetNotifyWindow(EngineHandle, const WindowHandle&, std::uintptr_t) override {}
    void RMSetVideoWindows(EngineHandle, PresentTarget*, PresentTarget*) override {}
    PlayerHandle RMCreatePlayer(EngineHandle) override { return nullptr; }
    void RMDestroyPlayer(PlayerHandle) override {}
    void RMSetOsdFlags(PlayerHandle, int, int) override {}
    void RMSetRotate180(EngineHandle, bool) override {}
    void RMSetKeepAspect(EngineHandle, bool) override {}
    void RMStop(PlayerHandle) override {}
    int RMCloseFile(PlayerHandle) override { return -1; }
    void RMStopSourceBox(EngineHandle) override {}
    bool RMIsOpen(PlayerHandle) override { return false; }
    bool RMIsPlaying(PlayerHandle) override { return false; }
    void RMRedrawVideo() override {}
    int RMSetSegment(PlayerHandle, int, int) override { return -99; }
    int RMSetContainerType(PlayerHandle, int) override { return -99; }
    int RMLoadFileListEx(PlayerHandle, std::vector<std::filesystem::path>) override { return 0; }
    std::vector<std::filesystem::path> RMGetFilePathList(PlayerHandle) override { return {}; }
    std::vector<RMFileInfo> RMGetFileInfos(PlayerHandle) override { return {}; }
    int RMPlayFile(PlayerHandle, int) override { return -1; }
    bool RMPlay(PlayerHandle) override { return true; }
    int RMPause(PlayerHandle) override { return -99; }
    int RMSeek(PlayerHandle, int) override { return -99; }
    void RMSetSpeed(PlayerHandle, int) override {}
    void RMSetVolume(int) override {}
};

}  // namespace

std::unique_ptr<EngineLink> MakeEngineLink() {
    return std::make_unique<AbsentEngine>();
}

}  // namespace qlx::ui
