/*
 * Keeps one process-wide table of callbacks and their user values, searched in order by event id.
 * Registering and finding take the same mutex.
 */
#include "formats/core/EventCallbackRegistry.h"

#include <mutex>
#include <vector>

namespace qlx {
namespace {

// The process-wide registry, made on first use and kept to the end.
struct Registry {
    std::mutex lock;
    std::vector<EventCBInfo> entries;
};

Registry& TheRegistry() {
    // The language guarantees that a function's static is constructed once even when threads race
    // here, so reaching the mutex needs no lock of its own.
    static Registry registry;
    return registry;
}

}  // namespace

int RegisterEventCallback(uint32_t id, EventCallback callback, uintptr_t user) {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.lock);
    for (EventCBInfo& entry : registry.entries) {
        if (entry.id == id) {
            entry.callback = callback;
            entry.user = user;
            return 0;
        }
    }
    registry.entries.push_back(EventCBInfo{id, callback, user});
    return 0;
}

std::optional<EventCBInfo> FindEventCallback(uint32_t id) {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.lock);
    for (const EventCBInfo& entry : registry.entries) {
        if (entry.id == id) {
            // Copied while the lock is held, since a later push_back may move the entries.
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace qlx
