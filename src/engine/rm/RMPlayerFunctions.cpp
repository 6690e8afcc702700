// The flat interface on the player: the file list, side data and transport.

#include "engine/media/MediaPlayCtrl.h"
#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/RMKeptHandles.h"
#include "engine/rm/SpeedCodes.h"

namespace qlx {
namespace {

// The play state mirror belongs to the kept owner, not to the player, so it can be set without a
// player and is skipped without an owner.
void SetMirror(int32_t mirror) {
    if (RMCtrl* owner = RMKeptHandles::Instance().Owner()) {
        owner->SetPlayStateMirror(mirror);
    }
}

}  // namespace

int RMSetContainerType(MediaPlayCtrl* player, int32_t kind) {
    return player != nullptr ? player->SetContainerType(kind) : -1;
}

// Without a player the loading functions return 0, whereas opening, playing and closing return -1.
int32_t RMLoadFile(MediaPlayCtrl* player, const std::filesystem::path& path) {
    return player != nullptr ? player->LoadFile(path) : 0;
}

int32_t RMLoadFileList(MediaPlayCtrl* player, const std::filesystem::path& folder) {
    return player != nullptr ? player->LoadFileList(folder) : 0;
}

int32_t RMLoadFileListEx(MediaPlayCtrl* player, std::vector<std::filesystem::path> paths) {
    return player != nullptr ? player->LoadFileList(std::move(paths)) : 0;
}

// The caller's list is always replaced, or emptied without a player, so no old paths survive. The
// returned reference is out itself.
std::vector<std::filesystem::path>& RMGetFilePathList(std::vector<std::filesystem::path>& out,
                                                      MediaPlayCtrl* player) {
    if (player != nullptr) {
        out = player->GetFilePathList();
    } else {
        out.clear();
    }
    return out;
}

const RMFileInfo* RMGetFirstFileInfo(MediaPlayCtrl* player, int32_t* index) {
    if (player == nullptr) {
        return nullptr;
    }
    // The index works in both directions: it gives the starting position, and the player's value
    // is written back. A null index starts at 0 and gets nothing back.
    int32_t first = index != nullptr ? *index : 0;
    const RMFileInfo* entry = player->GetFirstFileInfo(first);
    if (index != nullptr) {
        *index = first;
    }
    return entry;
}

const RMFileInfo* RMGetNextFileInfo(MediaPlayCtrl* player, const RMFileInfo* entry) {
    return player != nullptr ? player->GetNextFileInfo(entry) : nullptr;
}

int RMOpenFile(MediaPlayCtrl* player, const std::filesystem::path& path) {
    return player != nullptr ? player->OpenFile(path) : -1;
}

int RMPlayFile(MediaPlayCtrl* player, int32_t index) {
    return player != nullptr ? player->PlayFile(index) : -1;
}

int RMCloseFile(MediaPlayCtrl* player) {
    return player != nullptr ? player->CloseFile() : -1;
}

int RMSetSegment(MediaPlayCtrl* player, int32_t first, int32_t last) {
    return player != nullptr ? player->SetSegment(first, last) : 0;
}

// True means at least one entry was delivered; an empty result and a missing player look the same
// to the caller.
bool RMGetGPSData(MediaPlayCtrl* player, std::vector<_GpsValEntry>& out, int32_t index, int32_t count) {
    out = player != nullptr ? player->GetGPSData(index, count) : std::vector<_GpsValEntry>{};
    return !out.empty();
}

int RMGetUserDataTable(MediaPlayCtrl* player, int32_t index, std::unique_ptr<UserDataEntry[]>& table,
                       uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) {
    // The negative test must come before the cast, which would turn -1 into a huge unsigned
    // number. With three files loaded, 0 to 2 pass.
    if (player == nullptr || index < 0 || static_cast<size_t>(index) >= player->GetFileList().size()) {
        return -1;
    }
    std::unique_ptr<UserDataEntry[]> newTable;
    RMDataPtr newPayload;
    uint32_t newTableBytes = 0;
    uint32_t newPayloadBytes = 0;
    // Loads into locals first, so the caller's table, payload and sizes change only on success and
    // always together.
    player->LoadUserDataTable(index, newTable, newTableBytes, newPayload, newPayloadBytes);
    if (!newTable) {
        return -1;
    }
    table = std::move(newTable);
    tableBytes = newTableBytes;
    payload = std::move(newPayload);
    payloadBytes = newPayloadBytes;
    return 0;
}

bool RMDumpIqCsv(MediaPlayCtrl* player, const std::filesystem::path& path) {
    return player != nullptr && player->DumpIqCsv(path);
}

int RMGetFirstFrame(const MediaPlayCtrl* player, int32_t index, int32_t width, int32_t height,
                    std::vector<uint8_t>& bgra) {
    // Cleared before the player is checked, so a failed call does not leave the pixels of an
    // earlier picture.
    bgra.clear();
    return player != nullptr ? player->GetFirstFrame(index, width, height, bgra) : -1;
}

// The mirror changes before the player is asked and stays at playing even when Play returns 0. A
// missing player counts as success, as it does in RMPause and RMStop, because the mirror alone may
// be what the caller controls.
bool RMPlay(MediaPlayCtrl* player) {
    SetMirror(kMirrorPlaying);
    return player == nullptr || player->Play() != 0;
}

int RMPause(MediaPlayCtrl* player) {
    SetMirror(kMirrorPaused);
    return player != nullptr ? player->Pause() : 1;
}

int RMStop(MediaPlayCtrl* player) {
    SetMirror(kMirrorStopped);
    return player != nullptr ? player->Stop() : 1;
}

// Leaves the mirror alone: a seek does not change whether the state counts as playing or paused.
int RMSeek(MediaPlayCtrl* player, int32_t frame) {
    return player != nullptr ? player->Seek(frame) : -1;
}

bool RMIsPlaying(MediaPlayCtrl* player) {
    return player != nullptr && player->IsPlaying();
}

bool RMIsOpen(MediaPlayCtrl* player) {
    return player != nullptr && player->IsOpen();
}

void RMSetSpeed(MediaPlayCtrl* player, int32_t index) {
    // The owner takes a speed code, the player the plain index. An index without a code leaves the
    // owner's code as it was but still reaches the player.
    const std::optional<int32_t> code = SpeedCodeOfIndex(index);
    RMCtrl* owner = RMKeptHandles::Instance().Owner();
    if (owner != nullptr && code) {
        owner->SetSpeedCode(*code);
    }
    if (player != nullptr) {
        player->SetSpeed(index);
    }
}

void RMSetPlayMode(MediaPlayCtrl* player, int32_t mode) {
    if (player != nullptr) {
        player->SetMode(mode);
    }
}

}  // namespace qlx
