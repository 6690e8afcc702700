// The viewer program.

#include "app/services/KORVEXApp.h"
#include "app/window/CardBatchJobs.h"
#include "platform/DebugLog.h"

#include <QApplication>
#include <QByteArray>
#include <QLoggingCategory>

#include <cstdlib>
#include <cstring>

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
    // The card job runner works before any window system is touched.
    if (argc > 1 && std::strcmp(argv[1], qlx::cardjob::kRunnerOption) == 0) {
        return qlx::cardjob::RunCardJobRunner(argc, argv);
    }
    if (argc == 3 && std::strcmp(argv[1], qlx::cardjob::kReportOption) == 0) {
        qlx::ui::SetCardJobReportId(argv[2]);
    }
    KeepMapPageAwake();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The standard error output is for real errors: the debug log's console copy
    // and the trace lines are there only when QLX_TRACE=1 asks for them (the log
    // file, QLX_DEBUG_LOG=1, has the debug log either way).
    if (std::getenv("QLX_TRACE") == nullptr) {
        qlx::DebugLog::Instance().SetConsoleEnabled(false);
        qlx::DebugLog::Instance().SetTraceEnabled(false);
        // The browser view's report of its set-up is no error either.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qlxviewer"));
    // InitInstance returns only after the main window closed.
    qlx::ui::theApp.InitInstance();
    return qlx::ui::theApp.ExitInstance();
}
