// The flat interface: the engine owner, its windows, the player and the source
// text.

#include "engine/rm/RM.h"

#include <new>

#include "engine/media/MediaPlayCtrl.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/RMKeptHandles.h"
#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

namespace qlx {

RMCtrl* RMCreateCtrl() {
    return new (std::nothrow) RMCtrl();
}

void RMDestroyCtrl(RMCtrl* owner) {
    if (owner == nullptr) {
        return;
    }
    RMKeptHandles& kept = RMKeptHandles::Instance();
    if (kept.Owner() == owner && kept.Player() != nullptr) {
        // The player posts through its owner until it is gone.
        RMDestroyPlayer(kept.Player());
    }
    kept.Forget(owner);
    owner->StopSourceBox();
    delete owner;
}

void RMSetNotifyWindow(RMCtrl* owner, WindowHandle window, uintptr_t user) {
    if (owner != nullptr) {
        owner->SetNotifyWindow(std::move(window), user);
    }
}

void RMSetVideoWindows(RMCtrl* owner, PresentTarget* channel0, PresentTarget* channel1) {
    if (owner != nullptr) {
        owner->SetVideoWindows(channel0, channel1);
    }
}

void RMSetTextPainter(RMCtrl* owner, std::shared_ptr<TextPainter> painter) {
    if (owner != nullptr) {
        owner->SetTextPainter(std::move(painter));
    }
}

void RMSetCaptionRenderer(RMCtrl* owner, std::shared_ptr<const TextMaskRenderer> renderer) {
    if (owner != nullptr) {
        owner->SetCaptionRenderer(std::move(renderer));
    }
}

MediaPlayCtrl* RMCreatePlayer(RMCtrl* owner) {
    return RMCreatePlayer(owner, RMPlayerSetup{});
}

MediaPlayCtrl* RMCreatePlayer(RMCtrl* owner, const RMPlayerSetup& setup) {
    RMKeptHandles& kept = RMKeptHandles::Instance();
    if (MediaPlayCtrl* existing = kept.Player()) {
        return existing;
    }
    // The player reads its owner's queues and outputs from its first frame on.
    if (owner == nullptr) {
        return nullptr;
    }
    if (!owner->InitOutputs()) {
        DebugPrint("RMCreatePlayer - the outputs could not all be made\n");
    }
    owner->SetAudioOutput(setup.audio);
    std::unique_ptr<MediaPlayCtrl> player(new (std::nothrow) MediaPlayCtrl(
        owner, setup.clock != nullptr ? *setup.clock : SystemClock(), setup.audio));
    if (!player || !player->HasRings()) {
        return nullptr;
    }
    MediaPlayCtrl* made = player.get();
    owner->SetClipPlayer(made);
    kept.Keep(owner, std::move(player));
    QDiskSystem::Instance().SetEventCallback(RMOnCardEvent);
    return made;
}

void RMDestroyPlayer(MediaPlayCtrl* player) {
    RMKeptHandles& kept = RMKeptHandles::Instance();
    RMCtrl* owner = kept.Owner();
    // Deleted outside the interface's lock: its threads post through the owner,
    // and the card thread may be waiting for the lock meanwhile.
    std::unique_ptr<MediaPlayCtrl> owned = kept.Release(player);
    if (owned && owner != nullptr) {
        // A clip job reads the player's list and GPS reader: it ends first.
        owner->SetClipPlayer(nullptr);
    }
    owned.reset();
}

void RMOnCardEvent(int32_t /*code*/) {
    RMKeptHandles::Instance().WithOwner([](RMCtrl* owner) {
        if (owner != nullptr) {
            owner->PostToOwner(WM_KV_CARD_REMOVED, 0);
        }
    });
}

int RMRegisterEventCallback(const void* /*ignored*/, uint32_t id, EventCallback callback, uintptr_t user) {
    return RegisterEventCallback(id, callback, user);
}

int32_t RMSetSourceUrl(RMCtrl* owner, std::u16string_view text) {
    return owner != nullptr ? owner->SetSourceUrl(text) : 0;
}

std::u16string RMGetSourceUrl(const RMCtrl* owner) {
    return owner != nullptr ? owner->GetSourceUrl() : std::u16string{};
}

}  // namespace qlx
