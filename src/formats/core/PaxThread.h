#pragma once
// The player's and the card file system's thread base.
//
// One object may carry several PaxThread bases (one per thread, each with its own
// stop, alive and state), told apart by the template argument: each base's Run
// overload takes that base's own address, so a class overrides each separately.
// Run must poll IsStopRequested(), or Stop never returns.
//
// Start/StartNoWait clear the stop request and mark the thread alive before it
// is created, so a Stop right after StartNoWait is never lost.

#include <cstdint>
#include <memory>
#include <thread>

namespace qlx {

// PaxThreadBase::GetState().
inline constexpr int32_t PAX_THREAD_NOT_STARTED = 0;  // Run not entered yet
inline constexpr int32_t PAX_THREAD_RUNNING = 1;
inline constexpr int32_t PAX_THREAD_FINISHED = 2;      // Run returned

// How long a base destroyed with a live thread waits for it to end.
inline constexpr uint32_t kPaxThreadDestroyWaitMs = 2000;

class PaxThreadBase {
public:
    using ExitCallback = void (*)(uintptr_t argument);

    PaxThreadBase(const PaxThreadBase&) = delete;
    PaxThreadBase& operator=(const PaxThreadBase&) = delete;

    // Starts the thread and waits until it has entered Run. True at once, starting
    // nothing, while the thread is alive; false when no thread could be made.
    bool Start();
    // Starts the thread without waiting; same results.
    bool StartNoWait();
    // Asks Run to return and waits until the thread has ended. Returns at once
    // when the thread is not alive; on the thread itself it only asks.
    void Stop();
    // Sets the stop request without waiting.
    void RequestStop() noexcept;

    bool IsStopRequested() const noexcept;
    bool IsAlive() const noexcept;
    int32_t GetState() const noexcept;

    // Count a process-wide thread counter up or down and print it.
    static void LogEnter();
    static void LogLeave();

    // Called on the thread after Run returned, with its argument; the deriving
    // class sets both before Start.
    ExitCallback m_exitCallback = nullptr;
    uintptr_t m_exitArgument = 0;

protected:
    PaxThreadBase();
    // With a live thread: prints the panic text, asks it to stop, waits a bounded
    // time and joins it (or, when it does not end, leaves it running and says so).
    virtual ~PaxThreadBase();

    virtual int RunThread() = 0;

private:
    struct Control;

    bool Launch();
    bool IsOwnThread() const noexcept;
    void JoinEnded();
    static int threadFunc(const std::shared_ptr<Control>& control, PaxThreadBase* base, ExitCallback callback,
                          uintptr_t argument);

    // Shared with the thread, so that its last steps never touch a destroyed base.
    std::shared_ptr<Control> m_control;
    std::thread m_thread;
};

template <class T>
class PaxThread : public PaxThreadBase {
protected:
    PaxThread() = default;
    ~PaxThread() override = default;

    // The thread body; self is this base. Its result is not used.
    virtual int Run(PaxThread<T>* self) = 0;

private:
    int RunThread() final { return Run(this); }
};

}  // namespace qlx
