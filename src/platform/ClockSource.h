#pragma once
// The time that the engine paces itself on: now, sleep and yield behind one
// interface, so that tests can run the engine's real threads on a clock they
// drive (VirtualClock) instead of the system's monotonic clock.
//
// A drivable clock lets time pass only while every paced thread sleeps on it, so
// it must know those threads: the starter of a paced thread calls Join before the
// thread exists, the thread calls Adopt first and Leave last, and a paced thread
// that waits for something other than the clock (a thread's end) brackets that
// wait with an OutsideWait. On the system clock all four are no-ops.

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

    // One more paced thread, counted as running until it first sleeps.
    virtual void Join() noexcept {}
    // The calling thread is the one a Join counted.
    virtual void Adopt() noexcept {}
    // The calling paced thread ends.
    virtual void Leave() noexcept {}
    // The calling thread (when paced) waits for something outside the clock.
    virtual void BeginOutsideWait() noexcept {}
    virtual void EndOutsideWait() noexcept {}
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

// Makes the calling thread a paced thread for its lifetime (Join, Adopt, Leave):
// for a thread that paces itself but is not started by an engine object, such as
// a test that holds the clock while it acts.
class PacedScope {
public:
    explicit PacedScope(ClockSource& clock) noexcept : m_clock(clock) {
        m_clock.Join();
        m_clock.Adopt();
    }
    ~PacedScope() { m_clock.Leave(); }
    PacedScope(const PacedScope&) = delete;
    PacedScope& operator=(const PacedScope&) = delete;

private:
    ClockSource& m_clock;
};

}  // namespace qlx
