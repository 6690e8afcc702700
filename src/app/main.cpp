// The viewer program.

#include "app/services/KORVEXApp.h"
#include "platform/DebugLog.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // The standard error output is for real errors: the debug log's console copy
    // and the trace lines are there only when QLX_TRACE=1 asks for them (the log
    // file, QLX_DEBUG_LOG=1, has the debug log either way).
    if (std::getenv("QLX_TRACE") == nullptr) {
        qlx::DebugLog::Instance().SetConsoleEnabled(false);
        qlx::DebugLog::Instance().SetTraceEnabled(false);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qlxviewer"));
    // InitInstance returns only after the main window closed.
    qlx::ui::theApp.InitInstance();
    return qlx::ui::theApp.ExitInstance();
}
