#pragma once
// The main of the benchmarks that drive the main window: the window's settings
// in a folder of the run, a QApplication with the window's fonts and strings
// (English), the window's trace off, then the registered benchmarks.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls/DialogFont.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "platform/DebugLog.h"

namespace qlx::bench {

// name: the stem of the settings folder under /tmp. The benchmarks' result.
inline int RunWindowBenchmarks(int argc, char** argv, const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    std::vector<char> settings(pattern.begin(), pattern.end());
    settings.push_back('\0');
    if (mkdtemp(settings.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv(qlx::ui::kSettingsDirVariable, settings.data(), 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        qlx::DebugLog::Instance().SetConsoleEnabled(false);
        qlx::DebugLog::Instance().SetTraceEnabled(false);
        qlx::ui::InstallFontSubstitutions();
        qlx::ui::InstallLangStringProvider();
        qlx::ui::SetUiLanguageId(0);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            result = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    std::error_code error;
    std::filesystem::remove_all(settings.data(), error);
    return result;
}

}  // namespace qlx::bench
