/*
 * Checks that the about dialog takes its texts from the UI language in force when it is
 * constructed, and that a hyperlink label ignores the mouse until it is enabled. The language
 * lives outside the dialog and outlasts a test, so the tests that change it set it back to 0 at
 * their end, and a new dialog is built after each change.
 */
#include "app/controls/AboutDlg.h"

#include "app/controls/LabelHyperLink.h"
#include "app/services/LangString.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

TEST(About, TextsAndVersion) {
    SetUiLanguageId(0x0409);
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About QLX Viewer") << "the caption shows no mnemonic";
    EXPECT_EQ(CAboutDlg::GetFileVersionText(), "1.0.1.0");
    EXPECT_EQ(about.VersionLine(), "QLX Viewer Version 1.0.1.0 Release");
    EXPECT_FALSE(about.SecondLine().isEmpty());
    EXPECT_EQ(about.OkText(), "Ok");
    SetUiLanguageId(0x0411);
    CAboutDlg japanese;
    EXPECT_EQ(japanese.OkText(), "OK");
    SetUiLanguageId(0);
}

// A single & goes and the letter after it stays, while && becomes one literal &. A trailing "(&A)"
// goes as a whole, but "(A)" stays because it holds no &. A lone & leaves an empty text.
TEST(About, TheCaptionLosesTheMnemonicInEveryForm) {
    const struct {
        const char* menu;
        const char* caption;
    } cases[] = {
        {"&About QLX Viewer", "About QLX Viewer"},
        {"\u00C0 &propos de QLX Viewer", "\u00C0 propos de QLX Viewer"},
        {"QLX Viewer &hakk\u0131nda", "QLX Viewer hakk\u0131nda"},
        {"\u95DC\u65BC QLX Viewer(&A)", "\u95DC\u65BC QLX Viewer"},
        {"Tom && Jerry", "Tom & Jerry"},
        {"Plain (A)", "Plain (A)"},
        {"", ""},
        {"&", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CAboutDlg::WithoutMnemonic(QString::fromUtf8(c.menu)).toStdString(), c.caption) << c.menu;
    }
    for (const unsigned language : {0x0409u, 0x0404u, 0x0411u, 0x040Cu}) {
        SetUiLanguageId(static_cast<std::uint16_t>(language));
        CAboutDlg about;
        EXPECT_FALSE(about.windowTitle().contains('&')) << language;
        EXPECT_TRUE(about.windowTitle().contains("QLX Viewer")) << language;
    }
    SetUiLanguageId(0);
}

TEST(About, ALabelWithoutTargetOpensNothing) {
    CLabelHyperLink label;
    label.setText("link");
    label.resize(60, 20);
    label.show();
    QSignalSpy opened(&label, &CLabelHyperLink::linkOpened);
    QTest::mouseMove(&label, QPoint(5, 5));
    EXPECT_FALSE(label.IsHovering()) << "the link is not enabled";
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(opened.count(), 0);
    label.SetLinkEnabled(true);
    // The pointer goes to a new point, because the label has to see a fresh move after it is
    // enabled.
    QTest::mouseMove(&label, QPoint(6, 6));
    EXPECT_TRUE(label.IsHovering());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace qlx::ui
