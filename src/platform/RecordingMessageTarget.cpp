/*
 * Keeps a log of messages under m_lock that a test reads back as copies or waits on. Post and Send
 * append through RecordOne, which signals m_recorded, and WaitForCount and WaitFor test the log
 * again on that signal. Send then answers from the handler or the fixed result set beforehand.
 */
#include "platform/RecordingMessageTarget.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qlx {

bool RecordingMessageTarget::RecordOne(WindowMessage message, bool sent) {
    {
        const std::lock_guard lock(m_lock);
        if (!m_accepting) {
            return false;
        }
        m_records.push_back(Record{std::move(message), sent, std::this_thread::get_id()});
    }
    m_recorded.notify_all();
    return true;
}

bool RecordingMessageTarget::Post(WindowMessage message) {
    return RecordOne(std::move(message), false);
}

intptr_t RecordingMessageTarget::Send(WindowMessage message) {
    SendHandler handler;
    intptr_t result = 0;
    {
        const std::lock_guard lock(m_lock);
        if (!m_accepting) {
            return 0;
        }
        // Copied out so that the handler runs unlocked: it may call Post or Records here, which
        // take the same non-recursive m_lock.
        handler = m_sendHandler;
        result = m_sendResult;
    }
    // Recorded on arrival, so that what the handler posts comes after it.
    WindowMessage copy = message;
    RecordOne(std::move(copy), true);
    // A handler wins over the fixed result, which counts only while none is set.
    return handler ? handler(message) : result;
}

void RecordingMessageTarget::SetSendResult(intptr_t result) {
    const std::lock_guard lock(m_lock);
    m_sendResult = result;
}

void RecordingMessageTarget::SetSendHandler(SendHandler handler) {
    const std::lock_guard lock(m_lock);
    m_sendHandler = std::move(handler);
}

void RecordingMessageTarget::SetAccepting(bool accepting) {
    const std::lock_guard lock(m_lock);
    m_accepting = accepting;
}

std::vector<RecordingMessageTarget::Record> RecordingMessageTarget::Records() const {
    const std::lock_guard lock(m_lock);
    return m_records;
}

std::vector<WindowMessage> RecordingMessageTarget::Messages() const {
    const std::lock_guard lock(m_lock);
    std::vector<WindowMessage> out;
    out.reserve(m_records.size());
    for (const Record& record : m_records) {
        out.push_back(record.message);
    }
    return out;
}

std::vector<uint32_t> RecordingMessageTarget::Ids() const {
    const std::lock_guard lock(m_lock);
    std::vector<uint32_t> out;
    out.reserve(m_records.size());
    for (const Record& record : m_records) {
        out.push_back(record.message.message);
    }
    return out;
}

std::size_t RecordingMessageTarget::Count() const {
    const std::lock_guard lock(m_lock);
    return m_records.size();
}

std::size_t RecordingMessageTarget::CountOf(uint32_t id) const {
    const std::lock_guard lock(m_lock);
    return static_cast<std::size_t>(std::count_if(m_records.begin(), m_records.end(),
                                                  [id](const Record& r) { return r.message.message == id; }));
}

void RecordingMessageTarget::Clear() {
    const std::lock_guard lock(m_lock);
    // Later counts, and the n of WaitFor, start again from 0. Waiters need no signal, since fewer
    // records cannot fulfil a wait.
    m_records.clear();
}

bool RecordingMessageTarget::WaitForCount(std::size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(m_lock);
    // The log is tested before blocking, so a count already reached gives true even with a
    // time-out of 0.
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_records.size() >= count; });
}

std::optional<WindowMessage> RecordingMessageTarget::WaitFor(uint32_t id, uint32_t timeoutMs, std::size_t n) const {
    std::unique_lock lock(m_lock);
    std::optional<WindowMessage> found;
    const auto nth = [&] {
        std::size_t seen = 0;
        for (const Record& record : m_records) {
            // The id is tested first, so seen counts matching records only. With ids 5, 7, 5 and a
            // wait for id 5, n = 1, the first 5 compares 0 with 1, 7 is skipped and the last 5
            // matches.
            if (record.message.message == id && seen++ == n) {
                found = record.message;
                return true;
            }
        }
        return false;
    };
    // The result can be ignored: the predicate fills found under the lock when it succeeds, and
    // after a time-out found is still empty.
    m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), nth);
    return found;
}

}  // namespace qlx
