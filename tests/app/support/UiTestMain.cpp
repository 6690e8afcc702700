// The run of the user-interface tests: a QApplication on the offscreen platform
// with a screen of QLX_TEST_SCREEN (WIDTHxHEIGHT, 1280x1024 by default) at 96
// dots per inch, then the tests.

#include "UiTestSupport.h"

#include "app/controls/DialogFont.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The two arguments fill %1 and %2 in order: 1280 and 1024 give "width":1280,"height":1024. A
// device pixel ratio of 1 keeps logical and physical pixels equal.
QString ScreenConfig(int width, int height) {
    return QStringLiteral(R"({"screens":[{"name":"s0","x":0,"y":0,"width":%1,"height":%2,)"
                          R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
        .arg(width)
        .arg(height);
}

}  // namespace

namespace qlx::ui::testing {

int RunUiTests(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    QString configPath;
    // Any other platform, such as xcb set for a child run, is left alone; configPath then stays
    // empty, which also skips the removal at the end.
    if (platform == nullptr || std::string(platform) == "offscreen") {
        int width = 1280;
        int height = 1024;
        if (const char* screen = std::getenv("QLX_TEST_SCREEN")) {
            // Numbers that do not parse keep their defaults: "800" alone gives 800x1024.
            std::sscanf(screen, "%dx%d", &width, &height);
        }
        // The process id keeps a parent and its child runs, or parallel runs, from sharing one
        // file.
        configPath = QDir::temp().filePath(QStringLiteral("qlx-screens-%1.json").arg(QCoreApplication::applicationPid()));
        QFile file(configPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(ScreenConfig(width, height).toUtf8());
        }
        file.close();
        const std::string value = "offscreen:configfile=" + configPath.toStdString();
        // Has to be set before the QApplication is constructed, which is when the platform is
        // chosen.
        setenv("QT_QPA_PLATFORM", value.c_str(), 1);
    }
    // Declared outside the block so that it outlives the QApplication, which is gone before the
    // screen file is removed.
    int result = 0;
    {
        QApplication app(argc, argv);
        qlx::ui::InstallFontSubstitutions();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (!configPath.isEmpty()) {
        QFile::remove(configPath);
    }
    return result;
}

}  // namespace qlx::ui::testing
