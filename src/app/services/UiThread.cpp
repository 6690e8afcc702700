/*
 * Tells whether the caller is on the application object's thread, and aborts on misuse.
 */
#include "app/services/UiThread.h"

#include <QtGlobal>

namespace qlx::ui {

bool IsGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void AssertGuiThread(const char* where) {
    // Without an application object there is nothing to compare, so the check passes.
    if (QCoreApplication::instance() != nullptr && !IsGuiThread()) {
        qFatal("%s: widget touched off the user-interface thread", where);
    }
}

}  // namespace qlx::ui
