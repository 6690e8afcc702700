#pragma once
// The engine's event callbacks, by numeric event id: code deep in the container
// readers asks the user interface something without knowing it. One process-wide
// registry, one entry per id; a second registration of an id replaces the first.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qlx {

// The AVI reader asks for the password of an enciphered recording. data is a
// RecordingPasswordRequest; the result is a const char* password text to try
// (owned by the callback's side, copied at once by the reader) or 0 for none.
inline constexpr uint32_t ENGINE_EVENT_ASK_PASSWORD = 0;

using EventCallback = uintptr_t (*)(uint32_t id, const void* data, uintptr_t user);

struct EventCBInfo {
    uint32_t id = 0;
    EventCallback callback = nullptr;
    uintptr_t user = 0;
};

struct RecordingPasswordRequest {
    std::u16string_view path;
    std::optional<std::u16string_view> hint;
};

// Replaces the entry of id, or appends one. Returns 0. Safe from any thread.
int RegisterEventCallback(uint32_t id, EventCallback callback, uintptr_t user);
// A copy of the entry of id, or none. Safe from any thread.
std::optional<EventCBInfo> FindEventCallback(uint32_t id);

}  // namespace qlx
