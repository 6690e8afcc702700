/*
 * Counts holders that share an owner tag. Lock passes the front event first, then either joins the
 * holders or waits for the mutex event; the Unlock that brings the count to zero signals that
 * event.
 */
#include "formats/core/PaxFrontMutex.h"

#include <cstdio>

#include "formats/core/PaxMutex.h"

namespace qlx {

PaxFrontMutex::PaxFrontMutex(std::string_view name) {
    SetName(name);
}

void PaxFrontMutex::Lock(uint8_t ownerTag, bool exclusive) {
    if (!m_front.Wait()) {
        std::fputs("front mutex lock error \n", stdout);
    }
    {
        const std::lock_guard lock(m_countLock);
        // Joining skips the mutex event: two shared Locks with tag 3 give count 2, and two Unlocks
        // are needed.
        if (m_count >= 1 && !exclusive && ownerTag == m_ownerTag) {
            ++m_count;
            m_front.Set();
            return;
        }
    }
    if (!m_mutex.Wait()) {
        std::fputs("mutex lock error \n", stdout);
    }
    {
        const std::lock_guard lock(m_countLock);
        ++m_count;
        m_ownerTag = ownerTag;
    }
    m_front.Set();
}

void PaxFrontMutex::Unlock() {
    const std::lock_guard lock(m_countLock);
    if (m_count <= 0) {
        return;  // not held: nothing to give back
    }
    if (--m_count == 0) {
        m_mutex.Set();
    }
}

void PaxFrontMutex::SetName(std::string_view name) {
    m_name.assign(name.substr(0, kPaxMutexNameMax));
}

int32_t PaxFrontMutex::GetHolderCount() const {
    const std::lock_guard lock(m_countLock);
    return m_count;
}

}  // namespace qlx
