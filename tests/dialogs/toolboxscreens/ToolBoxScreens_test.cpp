// Screenshots of the tool box's two pages, in English and Japanese, with a
// card image in the drive list.

#include "dialogs/FormatDlg.h"

#include "app/services/LangString.h"

#include "UiTestSupport.h"
#include "dialogs/toolbox/ToolBoxTestKit.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/FakeKernel.h"

#include <QDir>
#include <QImage>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

// The pictures go to a screens folder below QLX_BINARY_DIR, or below the current directory when
// the variable is not set. mkpath also succeeds when the folder is already there.
QString ScreenPath(const char* name) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(name) + ".png");
}

TEST(ToolBoxScreens, BothPagesInEnglishAndJapanese) {
    const cardtest::FakeKernel kernel;
    const fixtures::TempDir dir;
    const std::filesystem::path image = dir / "card.img";
    // A failure here leaves the test before the image is registered or the language changed, so
    // there is nothing to undo.
    ASSERT_TRUE(cardtest::MakeSparse(image, 15931539456ull));
    CardLocator::Instance().AddImage(image);
    const uint16_t saved = UiLanguageId();
    const testing::BoxRecorder boxes;
    testing::FakeToolBoxHost host;
    struct Shot {
        uint16_t language;
        int page;
        const char* name;
    };
    const Shot shots[] = {
        {1033, 0, "toolbox-marker-1024x768"},
        {1033, 1, "toolbox-others-1024x768"},
        {1041, 0, "toolbox-marker-ja-1024x768"},
        {1041, 1, "toolbox-others-ja-1024x768"},
    };
    for (const Shot& shot : shots) {
        // The language is set before the dialog is built, so the new dialog takes its texts in
        // that language.
        SetUiLanguageId(shot.language);
        CFormatDlg dlg(host, {});
        dlg.Tabs()->setCurrentIndex(shot.page);
        dlg.show();
        // Lets the pending show and layout events run before the picture is taken.
        testing::Pump(std::chrono::milliseconds(50));
        const QImage picture = dlg.grab().toImage();
        EXPECT_EQ(picture.size(), QSize(575, 480));
        const QString file = ScreenPath(shot.name);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
        // 15931539456 / 1048576 is 15193.5, so the line shows the megabytes cut down, not rounded.
        EXPECT_EQ(dlg.SizeLine(), LoadLangString(224) + ": 15931539456 bytes ( 15193 MB )");
    }
    // The checks in the loop do not end the test, so this clean-up is reached even when a picture
    // is wrong.
    SetUiLanguageId(saved);
    CardLocator::Instance().RemoveImage(image);
}

}  // namespace
}  // namespace qlx::ui
