/*
 * Wraps an auto-reset event as a lock, with a counter beside it.
 */
#include "formats/core/PaxMutex.h"

#include <cstdio>

namespace qlx {

PaxMutex::PaxMutex(std::string_view name) {
    SetName(name);
}

void PaxMutex::Lock() {
    // Counted before the wait, so threads still waiting are included.
    ++m_count;
    if (!m_event.Wait()) {
        std::fputs("mutex lock error \n", stdout);
    }
}

void PaxMutex::Unlock() {
    --m_count;
    m_event.Set();
}

void PaxMutex::SetName(std::string_view name) {
    m_name.assign(name.substr(0, kPaxMutexNameMax));
}

}  // namespace qlx
