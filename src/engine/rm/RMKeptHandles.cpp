/*
 * Changes the kept pointers under one lock, while Owner and Player read them as atomics without
 * it. Ownership of the player enters through Keep and leaves through Release.
 */
#include "engine/rm/RMKeptHandles.h"

#include <utility>

#include "engine/media/MediaPlayCtrl.h"

namespace qlx {

RMKeptHandles& RMKeptHandles::Instance() {
    static RMKeptHandles handles;
    return handles;
}

// Defined here because deleting the owned player needs the complete MediaPlayCtrl type, which the
// header only declares.
RMKeptHandles::~RMKeptHandles() = default;

void RMKeptHandles::Keep(RMCtrl* owner, std::unique_ptr<MediaPlayCtrl> player) {
    const std::lock_guard lock(m_lock);
    m_owner = owner;
    m_player = player.get();
    m_ownedPlayer = std::move(player);
}

std::unique_ptr<MediaPlayCtrl> RMKeptHandles::Release(MediaPlayCtrl* player) {
    const std::lock_guard lock(m_lock);
    m_owner = nullptr;
    m_player = nullptr;
    if (player == nullptr || player != m_ownedPlayer.get()) {
        return nullptr;
    }
    return std::move(m_ownedPlayer);
}

void RMKeptHandles::Forget(RMCtrl* owner) {
    const std::lock_guard lock(m_lock);
    if (m_owner.load() == owner) {
        m_owner = nullptr;
    }
}

}  // namespace qlx
