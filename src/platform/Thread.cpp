/*
 * Starts a std::thread and turns a failed start into false.
 */
#include "platform/Thread.h"

#include <system_error>
#include <utility>

namespace qlx {

bool TryStartThread(std::thread& thread, std::function<void()> body) noexcept {
    // Assigning to a joinable std::thread would end the program through std::terminate.
    if (thread.joinable() || !body) {
        return false;
    }
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace qlx
