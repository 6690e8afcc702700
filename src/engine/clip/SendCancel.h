#pragma once
// A sent window message that its sender can stop waiting for.
//
// The repair job's first progress step is sent: the worker waits until the
// main window has handled it. The worker's Stop trips the message's SendCancel,
// which ends that wait at once, so a window that is itself waiting in Stop
// (StopSourceBox) never holds the worker.
//
// SendUnlessCancelled sends on a helper thread of its own and waits for its
// reply or the cancel. The helper holds a copy of the window handle (shared
// ownership of the target) and the shared reply, never the caller's objects,
// so it may outlive the caller: once the window handles the message, or
// closes, the helper ends.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/WindowHandle.h"

namespace qlx {

class SendCancel {
public:
    SendCancel() = default;
    SendCancel(const SendCancel&) = delete;
    SendCancel& operator=(const SendCancel&) = delete;

    // Ends every wait of a send that uses this object, now and later.
    void Cancel();
    bool IsCancelled() const;

private:
    friend intptr_t SendUnlessCancelled(const WindowHandle& window, WindowMessage message,
                                        const std::shared_ptr<SendCancel>& cancel);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_cancelled = false;
};

// Sends the message to the window and waits for the handler's result; 0 when
// cancel was tripped first (before the send, nothing is sent), when the window
// takes no message, or without a window. Without a cancel object it is a plain
// send. When no helper thread can be made the message is posted instead (0).
intptr_t SendUnlessCancelled(const WindowHandle& window, WindowMessage message,
                             const std::shared_ptr<SendCancel>& cancel);

}  // namespace qlx
