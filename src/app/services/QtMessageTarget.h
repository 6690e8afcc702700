#pragma once
// The message target of a Qt window: what its WindowHandle points at.
//
// Post queues a KvEvent for the window on the UI thread; Qt's posted-event queue
// keeps the order, also across the nested loops of wait dialogs and message
// boxes. Send from another thread waits for the handler; on the UI thread it
// runs the handler at once. Close (before the window goes) makes later posts
// fail and releases every waiting sender with 0.

#include "app/services/KvEvent.h"
#include "platform/MessageTarget.h"
#include "platform/WindowHandle.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qlx::ui {

class QtMessageTarget : public MessageTarget {
public:
    using Handler = std::function<intptr_t(const WindowMessage&)>;

    // receiver gets the KvEvents and passes them to Deliver (see KvReceiver).
    QtMessageTarget(QObject* receiver, Handler handler);
    ~QtMessageTarget() override;
    QtMessageTarget(const QtMessageTarget&) = delete;
    QtMessageTarget& operator=(const QtMessageTarget&) = delete;

    bool Post(WindowMessage message) override;
    intptr_t Send(WindowMessage message) override;

    // Runs the handler for one delivered event (on the UI thread).
    void Deliver(KvEvent& event);

    void Close();
    bool IsClosed() const;

private:
    mutable std::mutex m_lock;
    QObject* m_receiver;  // not owned; null once closed
    Handler m_handler;
    std::vector<std::weak_ptr<KvReply>> m_waiting;
};

// A window with a handle: makes the target and routes its events to handler.
class KvWindowLink {
public:
    KvWindowLink(QObject* receiver, QtMessageTarget::Handler handler);
    ~KvWindowLink();
    KvWindowLink(const KvWindowLink&) = delete;
    KvWindowLink& operator=(const KvWindowLink&) = delete;

    const WindowHandle& Handle() const { return m_handle; }
    // For the receiver's event(): true when event was a KvEvent and was handled.
    bool Dispatch(QEvent* event);
    void Close();

private:
    std::shared_ptr<QtMessageTarget> m_target;
    WindowHandle m_handle;
};

}  // namespace qlx::ui
