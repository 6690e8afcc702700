/*
 * Registers a process-wide callback with libquicktime that turns each library message into one
 * debug line with its level, domain and text.
 */
#include "formats/qt/QTLog.h"

#include "formats/qt/Lqt.h"
#include "platform/DebugLog.h"

#include <mutex>

namespace qlx {
namespace {

const char* LevelName(lqt_log_level_t level) {
    switch (level) {
    case LQT_LOG_ERROR: return "error";
    case LQT_LOG_WARNING: return "warning";
    case LQT_LOG_INFO: return "info";
    default: return "debug";
    }
}

void ToDebugLog(lqt_log_level_t level, const char* domain, const char* message, void* /*data*/) {
    // A null string is undefined for a printf-style %s, so it prints as empty.
    DebugPrint("libquicktime %s [%s]: %s\n", LevelName(level), domain != nullptr ? domain : "",
               message != nullptr ? message : "");
}

}  // namespace

void RouteQuicktimeLog() {
    static std::once_flag once;
    std::call_once(once, [] { lqt_set_log_callback(&ToDebugLog, nullptr); });
}

}  // namespace qlx
