#pragma once
// The player's and the QuickTime reader's lock: an auto-reset event, signalled at
// creation. Not recursive (a second Lock on the same thread blocks), and any
// thread may Unlock it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Event.h"

namespace qlx {

inline constexpr std::size_t kPaxMutexNameMax = 63;

class PaxMutex {
public:
    explicit PaxMutex(std::string_view name = {});
    ~PaxMutex() = default;
    PaxMutex(const PaxMutex&) = delete;
    PaxMutex& operator=(const PaxMutex&) = delete;

    void Lock();
    void Unlock();
    // BasicLockable spelling, for std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    // Keeps at most kPaxMutexNameMax characters.
    void SetName(std::string_view name);
    const std::string& GetName() const { return m_name; }
    // Locks minus unlocks, bookkeeping only.
    int32_t GetCount() const { return m_count.load(); }

private:
    AutoResetEvent m_event{true};
    std::string m_name;
    std::atomic<int32_t> m_count{0};
};

}  // namespace qlx
