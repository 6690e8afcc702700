#pragma once
// What a window handle points at: something that takes window messages.
// The user interface implements it for its windows (delivery on the UI thread,
// in order); tests use RecordingMessageTarget or QueuedMessageTarget.

#include <cstdint>

#include "platform/WindowMessage.h"

namespace qlx {

class MessageTarget {
public:
    virtual ~MessageTarget() = default;

    // Queues the message for the target's own thread and returns at once.
    // False when the target takes no more messages (its window is gone).
    virtual bool Post(WindowMessage message) = 0;

    // Delivers the message and waits until its handler returned; the handler's
    // result, or 0 when the target takes no more messages. On the target's own
    // thread the handler runs at once.
    virtual intptr_t Send(WindowMessage message) = 0;

protected:
    MessageTarget() = default;
    MessageTarget(const MessageTarget&) = default;
    MessageTarget& operator=(const MessageTarget&) = default;
};

}  // namespace qlx
