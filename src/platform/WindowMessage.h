#pragma once
// One window message: its id, the two scalar parameters and an optional payload.
//
// Data handed to a window with a message travels in the payload as a value the
// message owns (a copy of a record, or a shared_ptr to data nobody changes any
// more), never as a pointer the sender may free or reuse.

#include <any>
#include <cstdint>

namespace qlx {

struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::any payload;
};

// The payload as a T, or null when the message carries none or another type.
template <class T>
const T* PayloadOf(const WindowMessage& message) {
    return std::any_cast<T>(&message.payload);
}

}  // namespace qlx
