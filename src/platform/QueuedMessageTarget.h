#pragma once
// A message target that delivers on one owner thread, in arrival order.
//
// Posting and sending queue the message and call Wake, which a subclass uses to
// make its owner thread call DispatchPending (the Qt window posts itself an event;
// a test thread calls WaitAndDispatch in a loop). A sender on another thread waits
// until the owner has run the handler; a send on the owner thread runs it at once.
// Close stops the queue: later posts give false, waiting and later sends 0.
//
// Hand-off: the queue owns each message (and its payload) until the handler has
// run; no bound (posting never blocks or drops).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/MessageTarget.h"

namespace qlx {

class QueuedMessageTarget : public MessageTarget {
public:
    using Handler = std::function<intptr_t(const WindowMessage&)>;

    // The constructing thread is the owner until SetOwnerThread.
    explicit QueuedMessageTarget(Handler handler);
    ~QueuedMessageTarget() override;
    QueuedMessageTarget(const QueuedMessageTarget&) = delete;
    QueuedMessageTarget& operator=(const QueuedMessageTarget&) = delete;

    void SetOwnerThread(std::thread::id owner);
    bool IsOwnerThread() const;

    bool Post(WindowMessage message) override;
    intptr_t Send(WindowMessage message) override;

    // On the owner thread: runs the handler for every message queued so far, in
    // order. Returns how many ran.
    std::size_t DispatchPending();
    // On the owner thread: waits up to timeoutMs for a message, then dispatches
    // what is queued. False when nothing came.
    bool WaitAndDispatch(uint32_t timeoutMs);

    void Close();
    bool IsClosed() const;
    std::size_t PendingCount() const;

protected:
    // Called on the posting thread after each message was queued.
    virtual void Wake() {}

private:
    struct Reply;
    struct Entry {
        WindowMessage message;
        std::shared_ptr<Reply> reply;  // set for a sent message
    };

    bool Enqueue(Entry entry);

    Handler m_handler;
    mutable std::mutex m_lock;
    std::condition_variable m_queued;
    std::deque<Entry> m_queue;
    std::thread::id m_owner;
    bool m_closed = false;
};

}  // namespace qlx
