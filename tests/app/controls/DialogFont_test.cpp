/*
 * Checks how the font of a dialog template becomes pixel sizes, and how a dialog's controls get
 * their place and font from the template's items. The first two tests work at a fixed reference
 * resolution, so their results don't depend on the screen. The last two belong together: one runs
 * this program again as a child, with and without a scale factor, and compares the geometry line
 * that the other prints there.
 */
#include "app/controls/DialogFont.h"

#include "app/controls/AboutDlg.h"
#include "app/services/ControlId.h"

#include "UiTestSupport.h"

#include <QFontInfo>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qlx::ui {
namespace {

TEST(DialogFont, PointSizesAtNinetySixDotsPerInch) {
    struct Case {
        int points;
        int dialog;
        int control;
    };
    // h = points x 96 / 72; the dialog font is h rounded, the controls' one pixel taller.
    const Case cases[] = {{9, 12, 13}, {8, 11, 12}, {10, 13, 14}, {12, 16, 17}, {0x10000 - 8, 11, 12}};
    // 9 points give exactly 12 pixels, 8 give 10.67 and so 11, and 10 give 13.33 and so 13. The
    // last case, 0x10000 - 8, is -8 in 16 bits and must give the same sizes as 8. The template has
    // no items because only its font is read.
    for (const Case& c : cases) {
        const DialogTemplate tmpl{1, "MS Shell Dlg", c.points, 400, false, 10, 10, {}};
        const DialogFonts fonts = TemplateFonts(tmpl, kReferenceDpi);
        EXPECT_EQ(fonts.dialogPixels, c.dialog) << c.points;
        EXPECT_EQ(fonts.controlPixels, c.control) << c.points;
        EXPECT_EQ(fonts.dialog.pixelSize(), c.dialog);
    }
    const DialogTemplate main = *FindDialogTemplate(102);
    EXPECT_STREQ(main.face, "Microsoft Sans Serif");
    EXPECT_EQ(main.pointSize, 9);
}

TEST(DialogFont, ControlsAreMatchedInTurnAndPlacedInDialogUnits) {
    constexpr DialogItemTemplate items[] = {
        {7, 10, 20, 40, 8},  {7, 10, 40, 40, 8},  {9, 100, 20, 30, 14}, {11, 0, 0, 5, 5},  // 11 has no control
        {7, 10, 60, 40, 8},
    };
    // The items ask for 7, 7, 9, 11, 7 and the controls come as 7, 9, 7, 7. Each search goes on
    // behind the last control found and never turns back, so b is passed over on the way to c and
    // is then out of reach. The last item would fit d, but the walk has ended before it.
    const DialogTemplate tmpl{500, "MS Shell Dlg", 8, 400, false, 200, 100, items};
    QWidget dialog;
    // A font unlike the template's, so that both the change and the later restore can be seen.
    dialog.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
    const QFont before = dialog.font();
    QLabel* a = new QLabel(&dialog);
    SetControlId(a, 7);
    QLabel* b = new QLabel(&dialog);
    SetControlId(b, 9);
    QLabel* c = new QLabel(&dialog);
    SetControlId(c, 7);
    QLabel* d = new QLabel(&dialog);
    SetControlId(d, 7);
    d->setGeometry(1, 2, 3, 4);
    const QRect bBefore = b->geometry();
    DialogFontInfo info;
    InitDialogFont(info);
    ChangeDialogFont(info, &dialog, tmpl, kReferenceDpi);
    // The units are measured from the same font that the dialog gets, so the expected rectangles
    // hold whichever font the system supplies. An average width of 0 would make comparisons
    // pointless, hence the assertion.
    const DialogUnits units = MeasureDialogUnits(TemplateFonts(tmpl, kReferenceDpi).dialog);
    ASSERT_GT(units.averageWidth, 0);
    EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(200), units.ToPixelsY(100)));
    // The first item takes the first 7, the second the next 7 after it (c).
    EXPECT_EQ(a->geometry(), QRect(units.ToPixelsX(10), units.ToPixelsY(20), units.ToPixelsX(40), units.ToPixelsY(8)));
    EXPECT_EQ(c->geometry(), QRect(units.ToPixelsX(10), units.ToPixelsY(40), units.ToPixelsX(40), units.ToPixelsY(8)));
    // The 9 is looked for after c only; none follows, so the walk ends there.
    EXPECT_EQ(b->geometry(), bBefore);
    // 12 is the controls' size for 8 points, one more than the dialog's 11. A control that the
    // walk doesn't reach must not get it.
    EXPECT_NE(b->font().pixelSize(), 12);
    EXPECT_EQ(a->font().pixelSize(), 12);
    // The item without a control ends the walk: d keeps its place and font.
    EXPECT_EQ(d->geometry(), QRect(1, 2, 3, 4));
    EXPECT_EQ(dialog.font().pixelSize(), 11);
    RestoreDialogFont(info);
    EXPECT_EQ(dialog.font(), before);
    EXPECT_EQ(a->font().pixelSize(), 12) << "the controls keep their font";
    EXPECT_FALSE(info.applied);
}

TEST(DialogFont, TextScalingChangesNoPixel) {
    // The same geometry at a scale factor of 1.25, in a child run.
    const auto plain = testing::RunSelf("DISABLED_DialogFontChild.*", {QStringLiteral("QLX_DIALOG_FONT_CHILD=1")});
    const auto scaled = testing::RunSelf("DISABLED_DialogFontChild.*",
                                         {QStringLiteral("QLX_DIALOG_FONT_CHILD=1"), QStringLiteral("QT_SCALE_FACTOR=1.25")});
    ASSERT_EQ(plain.exitCode, 0) << plain.output.toStdString();
    ASSERT_EQ(scaled.exitCode, 0) << scaled.output.toStdString();
    // Picks the child's geometry line out of the test framework's own output; without one the
    // result is empty.
    const auto line = [](const QString& out) {
        for (const QString& l : out.split(u'\n')) {
            if (l.startsWith("geometry ")) {
                return l;
            }
        }
        return QString();
    };
    // Two missing lines would compare as equal, so one is first shown to exist.
    EXPECT_FALSE(line(plain.output).isEmpty());
    EXPECT_EQ(line(plain.output), line(scaled.output));
}

// The DISABLED_ prefix keeps this out of a normal run; it does its work only when the test above
// starts it in a child. The printed line must begin with "geometry ", since the parent searches
// for that.
TEST(DISABLED_DialogFontChild, PrintGeometry) {
    CAboutDlg about;
    const QWidget* version = FindControl(&about, CAboutDlg::IDC_VERSION);
    ASSERT_NE(version, nullptr);
    std::printf("geometry %d %d %d %d %d %d %d\n", about.width(), about.height(), version->x(), version->y(),
                version->width(), version->height(), version->font().pixelSize());
}

}  // namespace
}  // namespace qlx::ui
