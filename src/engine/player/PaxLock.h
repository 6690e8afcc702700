#pragma once
// Holds a PaxMutex for a scope.

#include "formats/core/PaxMutex.h"

namespace qlx {

class PaxLock {
public:
    explicit PaxLock(PaxMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~PaxLock() { m_mutex.Unlock(); }
    PaxLock(const PaxLock&) = delete;
    PaxLock& operator=(const PaxLock&) = delete;

private:
    PaxMutex& m_mutex;
};

}  // namespace qlx
