// The viewer program.

#include "app/services/KORVEXApp.h"

#include <QApplication>
#include <QByteArray>

namespace {

// The map page is hidden while its placeholder shows and must keep its timers:
// the browser may neither throttle nor background it.
void KeepMapPageAwake() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty()) {
        flags += ' ';
    }
    flags += "--disable-background-timer-throttling --disable-renderer-backgrounding";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace

int main(int argc, char** argv) {
    KeepMapPageAwake();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qlxviewer"));
    // InitInstance returns only after the main window closed.
    qlx::ui::theApp.InitInstance();
    return qlx::ui::theApp.ExitInstance();
}
