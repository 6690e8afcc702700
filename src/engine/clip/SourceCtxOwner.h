#pragma once
// What the clip worker needs of its engine owner (RMCtrl implements it; tests
// use their own): the owner's window messages. Both are called on the worker's
// thread; wParam of every message is the owner.

#include <any>
#include <cstdint>
#include <memory>

namespace qlx {

class SendCancel;

class SourceCtxOwner {
public:
    virtual ~SourceCtxOwner() = default;

    // Posts to the owner's window; the payload travels with the message and is
    // freed with it. False when no window takes it.
    virtual bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload = {}) = 0;
    // Sends to the owner's window and waits for the handler's result, or until
    // cancel is tripped (0 then). SendUnlessCancelled does it for a window handle.
    virtual intptr_t SendToOwner(uint32_t message, intptr_t lParam, const std::shared_ptr<SendCancel>& cancel) = 0;

protected:
    SourceCtxOwner() = default;
    SourceCtxOwner(const SourceCtxOwner&) = default;
    SourceCtxOwner& operator=(const SourceCtxOwner&) = default;
};

}  // namespace qlx
