#pragma once
// A lock that holders of one owner tag may share: a front event orders the
// lockers, a mutex event is held while the lock has holders. A non-exclusive Lock
// with the current holders' tag joins them; any other Lock waits until the last
// holder has unlocked. Both events are auto-reset, so any thread may unlock.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Event.h"

namespace qlx {

class PaxFrontMutex {
public:
    explicit PaxFrontMutex(std::string_view name = {});
    ~PaxFrontMutex() = default;
    PaxFrontMutex(const PaxFrontMutex&) = delete;
    PaxFrontMutex& operator=(const PaxFrontMutex&) = delete;

    void Lock(uint8_t ownerTag, bool exclusive);
    void Unlock();
    void SetName(std::string_view name);
    const std::string& GetName() const { return m_name; }
    int32_t GetHolderCount() const;

private:
    AutoResetEvent m_front{true};
    AutoResetEvent m_mutex{true};
    std::string m_name;
    // The holder count and tag; their own lock, since Unlock cannot take the front
    // event while a Lock waits for the mutex event holding it.
    mutable std::mutex m_countLock;
    int32_t m_count = 0;
    uint8_t m_ownerTag = 0;
};

}  // namespace qlx
