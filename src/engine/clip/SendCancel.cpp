/*
 * Lets a thread wait for a window's answer without being tied to it. A detached helper does the
 * blocking send and stores the result in a shared reply; the caller sleeps on the SendCancel's
 * condition variable until the reply is done or Cancel is called. One mutex guards both the cancel
 * flag and the reply, so the wait can test them together.
 */
#include "engine/clip/SendCancel.h"

#include <thread>
#include <utility>

#include "platform/DebugLog.h"
#include "platform/Thread.h"

namespace qlx {
namespace {

// The reply of one send, under its SendCancel's lock.
struct SendReply {
    bool done = false;
    intptr_t result = 0;
};

}  // namespace

void SendCancel::Cancel() {
    {
        // Setting the flag under the lock keeps it from slipping in between a waiter's test and
        // its sleep, where the notification would be lost.
        const std::lock_guard lock(m_lock);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

bool SendCancel::IsCancelled() const {
    const std::lock_guard lock(m_lock);
    return m_cancelled;
}

intptr_t SendUnlessCancelled(const WindowHandle& window, WindowMessage message,
                             const std::shared_ptr<SendCancel>& cancel) {
    if (!cancel) {
        return window.Send(message.message, message.wParam, message.lParam, std::move(message.payload));
    }
    if (!window || cancel->IsCancelled()) {
        return 0;
    }
    auto reply = std::make_shared<SendReply>();
    std::thread helper;
    const bool started = TryStartThread(helper, [window, message, cancel, reply]() mutable {
        const intptr_t result = window.Send(message.message, message.wParam, message.lParam, std::move(message.payload));
        {
            const std::lock_guard lock(cancel->m_lock);
            reply->done = true;
            reply->result = result;
        }
        cancel->m_changed.notify_all();
    });
    if (!started) {
        DebugPrint("SendUnlessCancelled - no thread for message %u, posted instead \n", message.message);
        window.Post(message.message, message.wParam, message.lParam, std::move(message.payload));
        return 0;
    }
    // The helper only touches what it shares with this call; nobody waits for it.
    helper.detach();
    std::unique_lock lock(cancel->m_lock);
    // The test runs before the first sleep, so a cancel or reply that came earlier ends the wait
    // at once. If both are there, the reply wins.
    cancel->m_changed.wait(lock, [&] { return cancel->m_cancelled || reply->done; });
    return reply->done ? reply->result : 0;
}

}  // namespace qlx
