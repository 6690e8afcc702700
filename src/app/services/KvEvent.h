#pragma once
// A window message travelling as a Qt event to a window on the UI thread.
//
// Hand-off: the event owns the message and its payload from the post until the
// receiver's handler has run; a sent message also carries the reply the sender
// waits for, which is finished with 0 when the event is dropped undelivered.

#include "platform/WindowMessage.h"

#include <QEvent>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qlx::ui {

inline constexpr QEvent::Type kKvEventType = static_cast<QEvent::Type>(QEvent::User + 7000);

// The answer of a sent message, waited for by the sending thread.
class KvReply {
public:
    void Finish(intptr_t result);
    // Waits for Finish; 0 when cancelled first (the window closed).
    intptr_t Wait();
    void Cancel() { Finish(0); }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    intptr_t m_result = 0;
};

class KvEvent : public QEvent {
public:
    explicit KvEvent(WindowMessage message, std::shared_ptr<KvReply> reply = nullptr);
    ~KvEvent() override;
    KvEvent(const KvEvent&) = delete;
    KvEvent& operator=(const KvEvent&) = delete;

    const WindowMessage& Message() const { return m_message; }
    // Hands the handler's result to a waiting sender.
    void Reply(intptr_t result);

private:
    WindowMessage m_message;
    std::shared_ptr<KvReply> m_reply;
};

}  // namespace qlx::ui
