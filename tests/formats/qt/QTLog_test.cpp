// The movie library's log goes to the debug log, not to the standard error
// output.

#include "formats/qt/QTLog.h"

#include "formats/qt/Lqt.h"
#include "platform/DebugLog.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qlx {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(QTLog, LibraryMessagesReachTheDebugLogOnly) {
    fixtures::TempDir folder;
    const std::filesystem::path log = folder / "debug.txt";
    const std::filesystem::path errors = folder / "stderr.txt";
    DebugLog& debug = DebugLog::Instance();
    const bool console = debug.ConsoleEnabled();
    debug.SetConsoleEnabled(false);
    ASSERT_TRUE(debug.OpenAt(log));
    RouteQuicktimeLog();
    RouteQuicktimeLog();  // once is enough; a second call changes nothing

    // The standard error output into a file while the library speaks.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    lqt_log(nullptr, LQT_LOG_WARNING, "core", "Could not find video Decoder for fourcc %s", "avc1");
    lqt_log(nullptr, LQT_LOG_ERROR, "codecs", "quicktime_decode_video_stub called");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    debug.Close();
    debug.SetConsoleEnabled(console);

    EXPECT_EQ(ReadFile(errors), "");
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("libquicktime warning [core]: Could not find video Decoder for fourcc avc1"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("libquicktime error [codecs]: quicktime_decode_video_stub called"), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace qlx
