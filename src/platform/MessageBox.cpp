/*
 * Passes each box request to the registered sink or, when there is none, works out an answer from
 * the style bits. The sink is held through a shared pointer that is copied under a lock and called
 * after the lock is released. A box that stays open therefore does not block other callers, and a
 * sink replaced during a call lives until that call ends.
 */
#include "platform/MessageBox.h"

#include "platform/DebugLog.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>

namespace qlx {
namespace {

std::mutex g_sink_lock;
std::shared_ptr<const MessageBoxSink> g_sink;

std::shared_ptr<const MessageBoxSink> CurrentSink() {
    const std::lock_guard lock(g_sink_lock);
    return g_sink;
}

struct ButtonSet {
    std::array<int, 3> answers;
    int count;
};

// Answers stand in button order and count tells how many are real; the zeros are padding. An
// unknown type is treated as a single OK button.
ButtonSet ButtonsOf(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, 2};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, 3};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, 3};
    case MB_YESNO: return {{IDYES, IDNO, 0}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL, 0}, 2};
    default: return {{IDOK, 0, 0}, 1};
    }
}

}  // namespace

void SetMessageBoxSink(MessageBoxSink sink) {
    auto next = sink ? std::make_shared<const MessageBoxSink>(std::move(sink)) : nullptr;
    const std::lock_guard lock(g_sink_lock);
    g_sink = std::move(next);
}

int DefaultMessageBoxAnswer(unsigned style) {
    const ButtonSet buttons = ButtonsOf(style);
    int index = 0;
    if ((style & MB_DEFMASK) == MB_DEFBUTTON2) {
        index = 1;
    } else if ((style & MB_DEFMASK) == MB_DEFBUTTON3) {
        index = 2;
    }
    // MB_YESNO with MB_DEFBUTTON2 picks index 1, IDNO; with MB_DEFBUTTON3 index 2 is not below the
    // count of 2, so the first answer, IDYES, is returned.
    return index < buttons.count ? buttons.answers[index] : buttons.answers[0];
}

int ShowMessageBox(const MessageBoxRequest& request) {
    if (const auto sink = CurrentSink()) {
        return (*sink)(request);
    }
    const int answer = DefaultMessageBoxAnswer(request.style);
    DebugPrint("MessageBox - no sink: [%s] %s (answer %d)\n", request.caption.c_str(), request.text.c_str(), answer);
    return answer;
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    return ShowMessageBox(MessageBoxRequest{text, caption, style, nullptr});
}

}  // namespace qlx
