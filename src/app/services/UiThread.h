#pragma once
// The user-interface thread and the blocking hop onto it.
//
// Widgets, message boxes and timers live on the UI thread. A worker job that has
// to touch one calls ui(fn): on the UI thread fn runs at once; elsewhere the
// caller blocks until the UI thread (which is turning a wait dialog's loop
// meanwhile) has run it, and gets its result.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

namespace qlx::ui {

bool IsGuiThread();

// Ends the program when called off the UI thread: a widget touched from a
// worker is a fault that must not pass silently.
void AssertGuiThread(const char* where);

template <class F>
auto ui(F&& fn) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (IsGuiThread() || QCoreApplication::instance() == nullptr) {
        return fn();
    }
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn] { fn(); },
                                  Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn, &result] { result.emplace(fn()); },
                                  Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

}  // namespace qlx::ui
