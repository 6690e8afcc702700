/*
 * Brings the handler's result back to a thread blocked in KvReply::Wait. The event either replies
 * or, when destroyed first, cancels.
 */
#include "app/services/KvEvent.h"

#include <utility>

namespace qlx::ui {

void KvReply::Finish(intptr_t result) {
    {
        const std::lock_guard lock(m_lock);
        // The first result wins; a later Finish or Cancel changes nothing.
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_result = result;
    }
    m_done.notify_all();
}

intptr_t KvReply::Wait() {
    std::unique_lock lock(m_lock);
    // The predicate also covers a Finish that came before the wait.
    m_done.wait(lock, [this] { return m_finished; });
    return m_result;
}

KvEvent::KvEvent(WindowMessage message, std::shared_ptr<KvReply> reply)
    : QEvent(kKvEventType), m_message(std::move(message)), m_reply(std::move(reply)) {}

KvEvent::~KvEvent() {
    // Dropped undelivered (the window went away): the sender must not wait for ever.
    if (m_reply) {
        m_reply->Cancel();
    }
}

void KvEvent::Reply(intptr_t result) {
    if (m_reply) {
        m_reply->Finish(result);
        // Released so that the destructor does not cancel an answered message.
        m_reply.reset();
    }
}

}  // namespace qlx::ui
