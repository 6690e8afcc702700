// The flat interface's output settings: all on the kept engine owner, whatever
// handle the caller passes; nothing happens without one.

#include <algorithm>

#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/RMKeptHandles.h"

namespace qlx {
namespace {

constexpr int32_t kVolumeLevelFull = 10;
constexpr int32_t kVolumeStep = 200;  // hundredths of a decibel per level
constexpr int32_t kVolumeSilent = -10000;

RMCtrl* KeptOwner() {
    return RMKeptHandles::Instance().Owner();
}

}  // namespace

int32_t RMVolumeOfLevel(int32_t level) {
    if (level == 0) {
        return kVolumeSilent;
    }
    if (level >= kVolumeLevelFull) {
        return 0;
    }
    // Negative levels would go below silence: they are silence.
    return std::clamp((level - kVolumeLevelFull) * kVolumeStep, kVolumeSilent, 0);
}

void RMSetVolume(const void* /*ignored*/, int32_t level) {
    if (RMCtrl* owner = KeptOwner()) {
        const int32_t volume = RMVolumeOfLevel(level);
        owner->SetVolume(0, volume);
        owner->SetVolume(1, volume);
    }
}

void RMSetDisplayMode(const void* /*ignored*/, int32_t mode) {
    if (RMCtrl* owner = KeptOwner()) {
        owner->SetDisplayMode(mode);
    }
}

void RMSetRotate180(const void* /*ignored*/, bool on) {
    if (RMCtrl* owner = KeptOwner()) {
        owner->SetRotate180(on);
    }
}

void RMSetKeepAspect(const void* /*ignored*/, bool keep) {
    if (RMCtrl* owner = KeptOwner()) {
        owner->SetKeepAspect(keep);
    }
}

void RMSetColorAdjust(const void* /*ignored*/, int32_t brightness, int32_t contrast, int32_t saturation) {
    if (RMCtrl* owner = KeptOwner()) {
        owner->SetColorAdjust(brightness, contrast, saturation);
    }
}

void RMSetVideoVisible(const void* /*ignored*/, bool visible) {
    if (RMCtrl* owner = KeptOwner()) {
        owner->SetVideoVisible(visible);
    }
}

void RMSetOsdFlags(const void* /*ignored*/, int32_t first, int32_t second) {
    if (RMCtrl* owner = KeptOwner()) {
        owner->SetOsdFlags(first, second);
    }
}

void RMRedrawVideo() {
    if (RMCtrl* owner = KeptOwner()) {
        owner->RedrawVideo();
    }
}

int RMSnapShot(const void* /*ignored*/, bool nameByTime, int32_t value, uint32_t colour,
               const std::filesystem::path& pathOrFolder) {
    RMCtrl* owner = KeptOwner();
    return owner != nullptr ? owner->SnapShot(nameByTime, value, colour, pathOrFolder) : 0;
}

void RMCancelSnapShot() {
    if (RMCtrl* owner = KeptOwner()) {
        owner->CancelSnapShot();
    }
}

}  // namespace qlx
