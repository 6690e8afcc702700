/*
 * Carries window messages to a handler on the receiver's side. Post queues an event and returns;
 * Send calls the handler directly on the GUI thread and elsewhere queues the event and waits for
 * the reply that Deliver gives. m_lock guards the receiver and the list of waiting replies, and a
 * null receiver means closed.
 */
#include "app/services/QtMessageTarget.h"

#include "app/services/UiThread.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace qlx::ui {

QtMessageTarget::QtMessageTarget(QObject* receiver, Handler handler)
    : m_receiver(receiver), m_handler(std::move(handler)) {}

QtMessageTarget::~QtMessageTarget() {
    Close();
}

bool QtMessageTarget::Post(WindowMessage message) {
    const std::lock_guard lock(m_lock);
    if (m_receiver == nullptr) {
        return false;
    }
    QCoreApplication::postEvent(m_receiver, new KvEvent(std::move(message)));
    return true;
}

intptr_t QtMessageTarget::Send(WindowMessage message) {
    if (IsGuiThread()) {
        if (IsClosed() || !m_handler) {
            return 0;
        }
        return m_handler(message);
    }
    auto reply = std::make_shared<KvReply>();
    {
        const std::lock_guard lock(m_lock);
        if (m_receiver == nullptr) {
            return 0;
        }
        std::erase_if(m_waiting, [](const std::weak_ptr<KvReply>& w) { return w.expired(); });
        // Registered under the same lock as the receiver check, so Close either finds this reply
        // to cancel or has already made Send return 0.
        m_waiting.push_back(reply);
        QCoreApplication::postEvent(m_receiver, new KvEvent(std::move(message), reply));
    }
    // Waits without the lock, which Deliver and Close need to end the wait.
    return reply->Wait();
}

void QtMessageTarget::Deliver(KvEvent& event) {
    if (IsClosed() || !m_handler) {
        // A queued sender is answered even after closing, so it does not keep waiting.
        event.Reply(0);
        return;
    }
    event.Reply(m_handler(event.Message()));
}

void QtMessageTarget::Close() {
    std::vector<std::weak_ptr<KvReply>> waiting;
    {
        const std::lock_guard lock(m_lock);
        m_receiver = nullptr;
        waiting.swap(m_waiting);
    }
    for (const auto& w : waiting) {
        if (const auto reply = w.lock()) {
            reply->Cancel();
        }
    }
}

bool QtMessageTarget::IsClosed() const {
    const std::lock_guard lock(m_lock);
    return m_receiver == nullptr;
}

KvWindowLink::KvWindowLink(QObject* receiver, QtMessageTarget::Handler handler)
    : m_target(std::make_shared<QtMessageTarget>(receiver, std::move(handler))), m_handle(m_target) {}

KvWindowLink::~KvWindowLink() {
    Close();
}

bool KvWindowLink::Dispatch(QEvent* event) {
    if (event->type() != kKvEventType) {
        return false;
    }
    // The cast relies on the type check above.
    m_target->Deliver(*static_cast<KvEvent*>(event));
    return true;
}

void KvWindowLink::Close() {
    m_target->Close();
}

}  // namespace qlx::ui
