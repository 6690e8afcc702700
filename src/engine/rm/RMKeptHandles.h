#pragma once
// The flat interface's process-wide handles: the engine owner given to
// RMCreatePlayer and the player it made, which the interface owns. The owner
// is read by the card-presence thread (RMOnCardEvent) as well: reads of it that
// use the owner hold the lock, so an owner is never used while it is deleted.

#include <atomic>
#include <memory>
#include <mutex>

namespace qlx {

class MediaPlayCtrl;
class RMCtrl;

class RMKeptHandles {
public:
    static RMKeptHandles& Instance();

    RMCtrl* Owner() const noexcept { return m_owner.load(); }
    MediaPlayCtrl* Player() const noexcept { return m_player.load(); }

    // Keeps both; the player becomes the interface's.
    void Keep(RMCtrl* owner, std::unique_ptr<MediaPlayCtrl> player);
    // Clears both and hands the player back (null when it is not the kept one).
    std::unique_ptr<MediaPlayCtrl> Release(MediaPlayCtrl* player);
    // Clears the kept owner when it is owner (it is about to be deleted).
    void Forget(RMCtrl* owner);

    // Runs f with the kept owner (possibly null) while no one can clear it.
    template <class F>
    void WithOwner(F&& f) {
        const std::lock_guard lock(m_lock);
        f(m_owner.load());
    }

    RMKeptHandles(const RMKeptHandles&) = delete;
    RMKeptHandles& operator=(const RMKeptHandles&) = delete;

private:
    RMKeptHandles() = default;
    ~RMKeptHandles();

    std::mutex m_lock;
    std::atomic<RMCtrl*> m_owner{nullptr};
    std::atomic<MediaPlayCtrl*> m_player{nullptr};
    std::unique_ptr<MediaPlayCtrl> m_ownedPlayer;
};

}  // namespace qlx
