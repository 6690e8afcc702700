#pragma once
// The time that the engine paces itself on: now, sleep and yield behind one
// interface, so that tests can run the engine's real threads on a clock they
// drive (VirtualClock) instead of the system's monotonic clock.
//
// A drivable clock lets time pass only while every paced thread sleeps on it, so
// it must know those threads: the starter of a paced thread calls Join before the
// thread exists (Unjoin when it could not be made), the thread calls Adopt first and Leave last, a paced thread that
// waits for another paced thread to end brackets the wait with a PacedJoin, and
// one that waits for anything else outside the clock with an OutsideWait. On the
// system clock all of them are no-ops.

#include <cstdint>

namespace qlx {

class ClockSource {
public:
    ClockSource() = default;
    ClockSource(const ClockSource&) = delete;
    ClockSource& operator=(const ClockSource&) = delete;
    virtual ~ClockSource() = default;

    // Monotonic nanoseconds; never wraps.
    virtual int64_t NowNs() = 0;
    // Sleeps at least ms milliseconds; 0 or less only yields.
    virtual void SleepMs(int64_t ms) = 0;
    virtual void Yield() = 0;

    // One more paced thread, counted as running until it first sleeps; key (may
    // be null) names it for BeginJoin.
    virtual void Join(const void* /*key*/) noexcept {}
    // The thread a Join counted could not be created.
    virtual void Unjoin(const void* /*key*/) noexcept {}
    // The calling thread is the one a Join counted under key.
    virtual void Adopt(const void* /*key*/) noexcept {}
    // The calling paced thread ends.
    virtual void Leave() noexcept {}
    // The calling thread (when paced) waits for something outside the clock.
    virtual void BeginOutsideWait() noexcept {}
    virtual void EndOutsideWait() noexcept {}
    // The calling thread (when paced) waits for the paced thread named key to
    // end: time may pass meanwhile, but not between that thread's end and the
    // caller's return.
    virtual void BeginJoin(const void* /*key*/) noexcept {}
    virtual void EndJoin(const void* /*key*/) noexcept {}
};

// The process-wide clock on CLOCK_MONOTONIC with real sleeps.
ClockSource& SystemClock() noexcept;

// Brackets a wait of a paced thread for something outside the clock.
class OutsideWait {
public:
    explicit OutsideWait(ClockSource& clock) noexcept : m_clock(clock) { m_clock.BeginOutsideWait(); }
    ~OutsideWait() { m_clock.EndOutsideWait(); }
    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;

private:
    ClockSource& m_clock;
};

// Brackets a wait of a paced thread for the paced thread named key to end.
class PacedJoin {
public:
    PacedJoin(ClockSource& clock, const void* key) noexcept : m_clock(clock), m_key(key) { m_clock.BeginJoin(m_key); }
    ~PacedJoin() { m_clock.EndJoin(m_key); }
    PacedJoin(const PacedJoin&) = delete;
    PacedJoin& operator=(const PacedJoin&) = delete;

private:
    ClockSource& m_clock;
    const void* m_key;
};

// Makes the calling thread a paced thread for its lifetime (Join, Adopt, Leave):
// for a thread that paces itself but is not started by an engine object, such as
// a test that holds the clock while it acts.
class PacedScope {
public:
    explicit PacedScope(ClockSource& clock) noexcept : m_clock(clock) {
        m_clock.Join(nullptr);
        m_clock.Adopt(nullptr);
    }
    ~PacedScope() { m_clock.Leave(); }
    PacedScope(const PacedScope&) = delete;
    PacedScope& operator=(const PacedScope&) = delete;

private:
    ClockSource& m_clock;
};

}  // namespace qlx
