/*
 * Carries messages from other threads to a handler run on the owner thread. Post and Send both go
 * through Enqueue, which appends under m_lock and then signals m_queued and Wake; DispatchPending
 * drains the queue. A cross-thread Send shares a Reply with its queue entry and blocks until
 * DispatchPending or Close finishes it.
 */
#include "platform/QueuedMessageTarget.h"

#include <chrono>
#include <utility>

namespace qlx {

// Held by both the sender and the queue entry, so it lives until the later of them lets go.
struct QueuedMessageTarget::Reply {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    intptr_t result = 0;

    void Finish(intptr_t value) {
        {
            const std::lock_guard guard(lock);
            finished = true;
            result = value;
        }
        done.notify_all();
    }
};

QueuedMessageTarget::QueuedMessageTarget(Handler handler)
    : m_handler(std::move(handler)), m_owner(std::this_thread::get_id()) {}

QueuedMessageTarget::~QueuedMessageTarget() {
    Close();
}

void QueuedMessageTarget::SetOwnerThread(std::thread::id owner) {
    const std::lock_guard lock(m_lock);
    m_owner = owner;
}

bool QueuedMessageTarget::IsOwnerThread() const {
    const std::lock_guard lock(m_lock);
    return m_owner == std::this_thread::get_id();
}

bool QueuedMessageTarget::Enqueue(Entry entry) {
    {
        const std::lock_guard lock(m_lock);
        if (m_closed) {
            return false;
        }
        m_queue.push_back(std::move(entry));
    }
    // Signalled outside the lock, so that Wake may call back into this target without deadlock.
    m_queued.notify_all();
    Wake();
    return true;
}

bool QueuedMessageTarget::Post(WindowMessage message) {
    return Enqueue(Entry{std::move(message), nullptr});
}

intptr_t QueuedMessageTarget::Send(WindowMessage message) {
    // Queueing here would make the owner wait for itself. The direct run overtakes messages still
    // queued.
    if (IsOwnerThread()) {
        if (IsClosed()) {
            return 0;
        }
        return m_handler ? m_handler(message) : 0;
    }
    auto reply = std::make_shared<Reply>();
    if (!Enqueue(Entry{std::move(message), reply})) {
        return 0;
    }
    std::unique_lock lock(reply->lock);
    reply->done.wait(lock, [&] { return reply->finished; });
    return reply->result;
}

std::size_t QueuedMessageTarget::DispatchPending() {
    std::deque<Entry> batch;
    {
        const std::lock_guard lock(m_lock);
        // What the handler posts lands in the emptied m_queue and waits for the next call: with 3
        // queued and 1 posted meanwhile, 3 run and 1 stays.
        batch.swap(m_queue);
    }
    // The handler runs without the lock, so it may post or send to this target.
    for (Entry& entry : batch) {
        const intptr_t result = m_handler ? m_handler(entry.message) : 0;
        if (entry.reply) {
            entry.reply->Finish(result);
        }
    }
    return batch.size();
}

bool QueuedMessageTarget::WaitAndDispatch(uint32_t timeoutMs) {
    {
        std::unique_lock lock(m_lock);
        // Closing also ends the wait; the queue is then empty, so the result is still false.
        if (!m_queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return !m_queue.empty() || m_closed; })) {
            return false;
        }
    }
    return DispatchPending() > 0;
}

void QueuedMessageTarget::Close() {
    std::deque<Entry> dropped;
    {
        const std::lock_guard lock(m_lock);
        // Flag and swap share one locked step, so Enqueue cannot add an entry after the swap that
        // nobody would answer.
        m_closed = true;
        dropped.swap(m_queue);
    }
    m_queued.notify_all();
    for (Entry& entry : dropped) {
        if (entry.reply) {
            entry.reply->Finish(0);
        }
    }
}

bool QueuedMessageTarget::IsClosed() const {
    const std::lock_guard lock(m_lock);
    return m_closed;
}

std::size_t QueuedMessageTarget::PendingCount() const {
    const std::lock_guard lock(m_lock);
    return m_queue.size();
}

}  // namespace qlx
