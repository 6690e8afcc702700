#pragma once
// A window handle: a shared reference to a message target, or none. Posting or
// sending through an empty handle reaches no window (false, or 0), as with a
// null window of the design. Copies refer to the same target.

#include <any>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/MessageTarget.h"

namespace qlx {

class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(std::shared_ptr<MessageTarget> target) : m_target(std::move(target)) {}

    explicit operator bool() const noexcept { return m_target != nullptr; }
    MessageTarget* Target() const noexcept { return m_target.get(); }
    void Reset() noexcept { m_target.reset(); }

    bool Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0, std::any payload = {}) const {
        return m_target && m_target->Post(WindowMessage{message, wParam, lParam, std::move(payload)});
    }

    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0, std::any payload = {}) const {
        return m_target ? m_target->Send(WindowMessage{message, wParam, lParam, std::move(payload)}) : 0;
    }

    friend bool operator==(const WindowHandle& a, const WindowHandle& b) noexcept {
        return a.m_target == b.m_target;
    }

private:
    std::shared_ptr<MessageTarget> m_target;
};

}  // namespace qlx
