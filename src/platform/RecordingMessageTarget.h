#pragma once
// A message target for tests: records every message posted or sent, in order,
// and lets a test wait for the n-th message of an id with a time-out. A sent
// message returns the send handler's result (or the fixed send result) at once
// on the sending thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/MessageTarget.h"

namespace qlx {

class RecordingMessageTarget : public MessageTarget {
public:
    struct Record {
        WindowMessage message;
        bool sent = false;  // Send rather than Post
        std::thread::id thread;
    };
    using SendHandler = std::function<intptr_t(const WindowMessage&)>;

    RecordingMessageTarget() = default;
    RecordingMessageTarget(const RecordingMessageTarget&) = delete;
    RecordingMessageTarget& operator=(const RecordingMessageTarget&) = delete;

    bool Post(WindowMessage message) override;
    intptr_t Send(WindowMessage message) override;

    void SetSendResult(intptr_t result);
    void SetSendHandler(SendHandler handler);
    // A target that does not accept stands for a destroyed window: nothing is
    // recorded, Post gives false and Send 0.
    void SetAccepting(bool accepting);

    std::vector<Record> Records() const;
    std::vector<WindowMessage> Messages() const;
    // The ids in arrival order.
    std::vector<uint32_t> Ids() const;
    std::size_t Count() const;
    std::size_t CountOf(uint32_t id) const;
    void Clear();

    // Waits until at least count messages were recorded.
    bool WaitForCount(std::size_t count, uint32_t timeoutMs) const;
    // Waits for the n-th (0-based) message with this id and returns a copy.
    std::optional<WindowMessage> WaitFor(uint32_t id, uint32_t timeoutMs, std::size_t n = 0) const;

private:
    bool RecordOne(WindowMessage message, bool sent);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_recorded;
    std::vector<Record> m_records;
    SendHandler m_sendHandler;
    intptr_t m_sendResult = 0;
    bool m_accepting = true;
};

}  // namespace qlx
