#pragma once
// Thread creation that reports failure instead of throwing.

#include <functional>
#include <thread>

namespace qlx {

// Starts body on a new thread kept in thread (which must not hold a joinable
// thread). False, with thread left empty, when the system refuses the thread.
bool TryStartThread(std::thread& thread, std::function<void()> body) noexcept;

}  // namespace qlx
