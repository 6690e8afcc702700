/*
 * Adapts the virtual EngineLink interface to the engine's free functions, so that callers hold
 * only opaque handles and an EngineLink pointer. A call turns its handle back into the engine's
 * type where the engine wants one, fills in the arguments that the interface leaves out, and
 * passes the result back unchanged. The adapter adds no state, checks or locking of its own: the
 * handles come from RMCreateCtrl and RMCreatePlayer, go back through the matching destroy calls,
 * and must not be used after that.
 */
#include "app/services/RmEngineLink.h"

#include "engine/rm/RM.h"

namespace qlx::ui {
namespace {

// The cast is unchecked: a player handle passed as an owner compiles just the same and gives a
// pointer of the wrong type. Null stays null.
RMCtrl* Owner(EngineHandle handle) { return static_cast<RMCtrl*>(handle); }
// The counterpart of Owner for the handles that RMCreatePlayer gives out, with the same unchecked
// cast.
MediaPlayCtrl* Player(PlayerHandle handle) { return static_cast<MediaPlayCtrl*>(handle); }

// Has no data members and no destructor of its own, so destroying the link destroys no control or
// player; whoever made them must do it first.
class RmEngineLink final : public EngineLink {
public:
    // The qlx:: prefix is needed here and in the calls below: the methods bear the names of the
    // engine functions, and an unqualified name would find the method first, so this one would
    // call itself without end.
    EngineHandle RMCreateCtrl() override { return qlx::RMCreateCtrl(); }
    void RMDestroyCtrl(EngineHandle owner) override { qlx::RMDestroyCtrl(Owner(owner)); }
    void RMSetNotifyWindow(EngineHandle owner, const WindowHandle& window, std::uintptr_t user) override {
        qlx::RMSetNotifyWindow(Owner(owner), window, user);
    }
    void RMSetVideoWindows(EngineHandle owner, PresentTarget* channel1, PresentTarget* channel2) override {
        qlx::RMSetVideoWindows(Owner(owner), channel1, channel2);
    }
    PlayerHandle RMCreatePlayer(EngineHandle owner) override { return qlx::RMCreatePlayer(Owner(owner)); }
    void RMDestroyPlayer(PlayerHandle player) override { qlx::RMDestroyPlayer(Player(player)); }
    void RMSetOsdFlags(PlayerHandle player, int first, int second) override {
        // The handle goes on without a cast because this engine function takes it as it is;
        // RMSetRotate180, RMSetKeepAspect, RMSetDisplayMode and RMSnapShot do the same.
        qlx::RMSetOsdFlags(player, first, second);
    }
    void RMSetRotate180(EngineHandle owner, bool on) override { qlx::RMSetRotate180(owner, on); }
    void RMSetKeepAspect(EngineHandle owner, bool keep) override { qlx::RMSetKeepAspect(owner, keep); }
    void RMStop(PlayerHandle player) override { qlx::RMStop(Player(player)); }
    int RMCloseFile(PlayerHandle player) override { return qlx::RMCloseFile(Player(player)); }
    void RMStopSourceBox(EngineHandle owner) override { qlx::RMStopSourceBox(Owner(owner)); }
    void RMCloseCard() override { qlx::RMCloseCard(); }
    void RMSetCardPath(EngineHandle owner, const std::filesystem::path& cardPath) override {
        qlx::RMSetCardPath(Owner(owner), cardPath);
    }
    bool RMIsOpen(PlayerHandle player) override { return qlx::RMIsOpen(Player(player)); }
    bool RMIsPlaying(PlayerHandle player) override { return qlx::RMIsPlaying(Player(player)); }
    void RMRedrawVideo() override { qlx::RMRedrawVideo(); }
    int RMSetSegment(PlayerHandle player, int first, int last) override {
        return qlx::RMSetSegment(Player(player), first, last);
    }
    int RMSetContainerType(PlayerHandle player, int kind) override {
        return qlx::RMSetContainerType(Player(player), kind);
    }
    int RMLoadFileListEx(PlayerHandle player, std::vector<std::filesystem::path> paths) override {
        // The list was taken by value, so it can be moved on; a caller that moves its own vector
        // in avoids a copy of the paths.
        return qlx::RMLoadFileListEx(Player(player), std::move(paths));
    }
    std::vector<std::filesystem::path> RMGetFilePathList(PlayerHandle player) override {
        std::vector<std::filesystem::path> out;
        // The vector is only lent to the engine; what the caller gets is the engine function's
        // return value, formed before the local goes away.
        return qlx::RMGetFilePathList(out, Player(player));
    }
    // Walks the engine's entries from first to next until a null pointer and copies each one, so
    // the caller's vector does not depend on the engine's pointers. No first entry gives an empty
    // vector.
    std::vector<RMFileInfo> RMGetFileInfos(PlayerHandle player) override {
        std::vector<RMFileInfo> infos;
        int32_t index = 0;
        // index is needed only to start the walk; the next step goes by the current entry, so
        // entry must stay valid until RMGetNextFileInfo has returned.
        for (const RMFileInfo* entry = qlx::RMGetFirstFileInfo(Player(player), &index); entry != nullptr;
             entry = qlx::RMGetNextFileInfo(Player(player), entry)) {
            infos.push_back(*entry);
        }
        return infos;
    }
    int RMPlayFile(PlayerHandle player, int index) override { return qlx::RMPlayFile(Player(player), index); }
    bool RMPlay(PlayerHandle player) override { return qlx::RMPlay(Player(player)); }
    int RMPause(PlayerHandle player) override { return qlx::RMPause(Player(player)); }
    int RMSeek(PlayerHandle player, int frame) override { return qlx::RMSeek(Player(player), frame); }
    void RMSetSpeed(PlayerHandle player, int index) override { qlx::RMSetSpeed(Player(player), index); }
    // The interface has no handle for the volume, so the engine gets null in its place.
    void RMSetVolume(int level) override { qlx::RMSetVolume(nullptr, level); }

    // User data
    int RMGetUserDataTable(PlayerHandle player, int32_t index, std::unique_ptr<UserDataEntry[]>& table,
                           uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) override {
        // The outputs are the caller's own variables, passed through; the table array is held by a
        // unique_ptr and so is freed by the caller's side.
        return qlx::RMGetUserDataTable(Player(player), index, table, tableBytes, payload, payloadBytes);
    }
    void RMSetDisplayMode(PlayerHandle player, int mode) override { qlx::RMSetDisplayMode(player, mode); }
    // Thumbnail page
    int RMGetFirstFrame(PlayerHandle player, int index, int width, int height,
                        std::vector<uint8_t>& bgra) override {
        return qlx::RMGetFirstFrame(Player(player), index, width, height, bgra);
    }

    // Snapshots: name-by-time off, value 0, colour 255.
    int RMSnapShot(PlayerHandle player, const std::filesystem::path& path) override {
        return qlx::RMSnapShot(player, false, 0, 255, path);
    }
    void RMCancelSnapShot() override { qlx::RMCancelSnapShot(); }

    // File jobs: option 0.
    bool RMUnlockByGroup(const std::vector<JobEntry>& entries) override {
        // The count must agree with the vector, so it is taken from it here: 3 entries give 3, an
        // empty list gives 0. The cast narrows to 32 bits.
        return qlx::RMUnlockByGroup(nullptr, entries, static_cast<int32_t>(entries.size()), 0);
    }
    bool RMRepairByGroup(const std::vector<JobEntry>& entries) override {
        return qlx::RMRepairByGroup(nullptr, entries, static_cast<int32_t>(entries.size()), 0);
    }
    bool RMKMLByGpsLog(const std::filesystem::path& folder, std::vector<GPSLOG_LIST> log) override {
        return qlx::RMKMLByGpsLog(folder, std::move(log));
    }
    int RMLoadCardEntries() override { return qlx::RMLoadCardEntries(); }
    bool RMGetGPSData(PlayerHandle player, std::vector<_GpsValEntry>& out, int index, int count) override {
        return qlx::RMGetGPSData(Player(player), out, index, count);
    }
    // Card speed test
    int RMRunSpeedTest(EngineHandle owner, const std::filesystem::path& drive, CardProgressCallback callback,
                       void* context) override {
        // callback and context are handed on untouched, so context must stay alive for as long as
        // the engine may call back.
        return qlx::RMRunSpeedTest(Owner(owner), drive, callback, context);
    }
};

}  // namespace

// Each call makes a separate link, but as links hold no state, a handle made through one works
// through another.
std::unique_ptr<EngineLink> MakeRmEngineLink() {
    return std::make_unique<RmEngineLink>();
}

}  // namespace qlx::ui
