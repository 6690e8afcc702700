#pragma once
// The one road of every message box shown from below the user interface.
//
// The user interface registers a sink at start; the sink shows the box on the UI
// thread (hopping there with a blocking call when the caller is a worker) and gives
// back the button pressed. Tests register a sink that records and answers. Without
// a sink the box is logged and the default button's answer comes back.

#include <functional>
#include <string>

namespace qlx {

// Style bits, as the design's message boxes use them.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Answers: the button pressed.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8; empty: the application's name
    unsigned style = MB_OK;
    const void* owner = nullptr;  // the owning window as the sink knows it, or none
};

using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

// Installs the sink (an empty function removes it). Safe from any thread.
void SetMessageBoxSink(MessageBoxSink sink);

// Shows the box through the sink and returns the answer; without a sink logs it
// and returns DefaultMessageBoxAnswer(style). Callable from any thread.
int ShowMessageBox(const MessageBoxRequest& request);
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);

// The answer of the box's default button: the first button, or the second or
// third with MB_DEFBUTTON2 / MB_DEFBUTTON3 when the box has that many.
int DefaultMessageBoxAnswer(unsigned style);

}  // namespace qlx
