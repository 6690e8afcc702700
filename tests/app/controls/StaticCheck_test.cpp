// The "Sel All" check box: where the view-size mode and the screen put it,
// its size by the screen's dots per inch, and its texts in white or, while
// the box is disabled, in grey over the owner's own background.

#include "app/controls/StaticCheck.h"

#include "app/window/KORVEXDlgUI.h"

#include <QCheckBox>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

TEST(StaticCheck, AnchorByModeAndScreen) {
    const struct {
        int mode;
        QSize screen;
        QPoint anchor;
    } cases[] = {
        {2, {1024, 768}, {547, 606}}, {2, {800, 600}, {473, 550}},  // 547 - 2 * 112 / 3, 606 - 56
        {0, {1920, 1080}, {547, 955}}, {1, {1280, 1024}, {547, 726}},
        {3, {800, 600}, {547, 606}},  // the small-screen shift is mode 2's only
    };
    for (const auto& c : cases) {
        const QPoint offset(GetScreenOffsetX(c.screen.width()), GetScreenOffsetY(c.screen.height()));
        EXPECT_EQ(CStaticCheck::Anchor(c.mode, offset), c.anchor) << c.mode << " " << c.screen.width();
    }
}

TEST(StaticCheck, BoxSizeFollowsTheDotsPerInch) {
    EXPECT_EQ(CStaticCheck::BoxSizeFor(96, 96), QSize(12, 12));
    EXPECT_EQ(CStaticCheck::BoxSizeFor(120, 120), QSize(15, 15));
    EXPECT_EQ(CStaticCheck::BoxSizeFor(144, 100), QSize(18, 12));
}

// An owner that paints its background and then the box's two texts.
class Owner : public QWidget {
public:
    CStaticCheck check;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 20, 60));
        check.Draw(p, "Sel All", 2, -2, 2);
        check.Draw(p, "120MB", -12, -20, 2);
    }
};

int Count(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

TEST(StaticCheck, PlacesTheBoxAndPaintsItsTextsGreyWhenDisabled) {
    Owner owner;
    owner.resize(936, 625);
    owner.setFont(QFont("Liberation Sans", 8));
    auto* box = new QCheckBox(&owner);
    owner.check.Init(&owner, box, [] { return QPoint(0, 0); }, 65, 20);
    owner.check.Place(2);
    EXPECT_EQ(box->geometry(), QRect(547 - 12, 606, 12, 12));
    EXPECT_EQ(owner.check.Patch(2, -2, 2), QRect(549, 604, 65, 20));
    owner.check.SetCheck(true);
    EXPECT_TRUE(owner.check.GetCheck());

    const QRect label = owner.check.Patch(2, -2, 2);
    const QRect size = owner.check.Patch(-12, -20, 2);
    const QColor back(20, 20, 60);
    // Text pixels, smoothed into the background: near white, or near the grey
    // 136 and never lighter.
    const auto isWhite = [](QColor c) { return c.red() > 200 && c.green() > 200; };
    const auto isGrey = [](QColor c) { return c.red() >= 100 && c.red() <= 136 && c.red() == c.green(); };
    const QImage enabled = owner.grab().toImage();
    EXPECT_GT(Count(enabled, label, isWhite), 5);
    EXPECT_GT(Count(enabled, size, isWhite), 5);

    owner.check.Enable(false);
    EXPECT_FALSE(owner.check.IsEnabled());
    const QImage disabled = owner.grab().toImage();
    EXPECT_EQ(Count(disabled, label, isWhite), 0);
    EXPECT_GT(Count(disabled, label, isGrey), 5);
    EXPECT_GT(Count(disabled, size, isGrey), 5);
    // The background around the texts is the owner's, unchanged.
    EXPECT_EQ(Count(disabled, label, [&](QColor c) { return c == back; }),
              Count(enabled, label, [&](QColor c) { return c == back; }));
}

TEST(StaticCheck, WithoutABoxNothingIsPlaced) {
    CStaticCheck check;
    check.Init(nullptr, nullptr, {}, 65, 20);
    check.Place(2);
    check.Paint(2, -2, 2);
    check.SetCheck(true);
    EXPECT_FALSE(check.GetCheck());
    EXPECT_EQ(check.GetLabel(2), QPoint(547, 606));
}

}  // namespace
}  // namespace qlx::ui
