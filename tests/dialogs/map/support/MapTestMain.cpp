// main() of the map tests: the browser runs as root only without its sandbox,
// draws without a GPU, and shares its GL contexts; then the user-interface run.

#include "UiTestSupport.h"

#include <QCoreApplication>
#include <QByteArray>

#include <unistd.h>

int main(int argc, char** argv) {
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-background-timer-throttling --disable-renderer-backgrounding";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return qlx::ui::testing::RunUiTests(argc, argv);
}
