// The controls that paint themselves: the gradient fill, the grid's cells,
// the painted text labels, the progress bar, the list header and the
// transparent label, checked on their pixels.

#include "app/controls/ColorHeaderCtrl.h"
#include "app/controls/GradientRect.h"
#include "app/controls/GridCellDelegate.h"
#include "app/controls/SkinBitmaps.h"
#include "app/controls/TextItem.h"
#include "app/controls/TextProgressCtrl.h"
#include "app/controls/TransStatic.h"
#include "app/window/KORVEXDlgUI.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

// The background of the canvases. The drawing under test doesn't use this colour, so a pixel that
// is still green was not painted.
const QColor kGreen(0, 200, 0);

QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kGreen);
    return image;
}

// The distinct colours of column x from top to bottom, run by run.
std::vector<std::pair<QColor, int>> Bands(const QImage& image, int x, int top, int bottom) {
    // Each entry holds a colour and its number of rows, with both top and bottom included. Only
    // neighbouring rows are merged, so a colour that comes back further down starts a new entry.
    std::vector<std::pair<QColor, int>> bands;
    for (int y = top; y <= bottom; ++y) {
        const QColor c = image.pixelColor(x, y);
        if (bands.empty() || bands.back().first != c) {
            bands.emplace_back(c, 1);
        } else {
            ++bands.back().second;
        }
    }
    return bands;
}

TEST(GradientRect, TwentyOnePixelsGiveOneBandEach) {
    QImage image = Canvas(10, 40);
    {
        // The painter ends with this block, before the image is read. The rectangle covers rows 10
        // to 30, so rows 9 and 31 must stay green.
        QPainter p(&image);
        DrawGradientRect(p, QRect(0, 10, 10, 21), ColorRef(0x806060), ColorRef(0x202020));
    }
    const auto bands = Bands(image, 5, 10, 30);
    ASSERT_EQ(bands.size(), 21u);
    EXPECT_EQ(bands.front().first, ColorRef(0x806060)) << "the top band has the top colour";
    // The bottom band is one step above the bottom colour, not the colour itself: 1/21 of the
    // difference 0x60 is 4 and of 0x40 is 3, which added to 0x202020 gives 0x242323.
    EXPECT_EQ(bands.back().first, ColorRef(0x242323));
    EXPECT_EQ(image.pixelColor(5, 9), kGreen);
    EXPECT_EQ(image.pixelColor(5, 31), kGreen);
}

TEST(GradientRect, TallRectanglesUseWiderBandsAndStayInside) {
    // The expected band heights agree with the height divided by 255 and rounded down: 600 and 601
    // give 2, 1020 gives 4. 601 is not a multiple of 2, so its odd row must neither spill out of
    // the rectangle nor change the bottom and middle bands.
    const struct {
        int height;
        int band;
    } cases[] = {{600, 2}, {601, 2}, {1020, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        QImage image = Canvas(4, c.height + 20);
        {
            QPainter p(&image);
            DrawGradientRect(p, QRect(0, 10, 4, c.height), QColor(255, 255, 255), QColor(0, 0, 0));
        }
        EXPECT_EQ(image.pixelColor(2, 9), kGreen) << "nothing above the rectangle";
        EXPECT_EQ(image.pixelColor(2, 10 + c.height), kGreen) << "nothing below it";
        const auto bands = Bands(image, 2, 10, 9 + c.height);
        EXPECT_EQ(bands.back().second, c.band) << "the bottom band";
        EXPECT_EQ(bands[bands.size() / 2].second, c.band);
    }
    QImage image = Canvas(4, 4);
    QPainter p(&image);
    // A height of 0 must return without drawing and without dividing by it.
    DrawGradientRect(p, QRect(0, 1, 4, 0), Qt::white, Qt::black);
    EXPECT_EQ(image.pixelColor(1, 1), kGreen) << "no height, nothing drawn";
}

TEST(GridCellDelegate, NormalCellsAreFilledOnlyWithTheirOwnBackground) {
    QTableWidget grid(3, 2);
    // The grid is the delegate's parent and deletes it; setItemDelegate alone would not take
    // ownership.
    auto* delegate = new CGridCellDelegate(&grid);
    delegate->SetGradientColours(ColorRef(0x806060), ColorRef(0x202020));
    delegate->SetBorderColours(ColorRef(0x606060), ColorRef(0x000000));
    grid.setItemDelegate(delegate);
    grid.setStyleSheet("QTableWidget { background: #00C800; gridline-color: #FFFFFF; border: 0; }");
    grid.setShowGrid(true);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) grid.setItem(r, c, new QTableWidgetItem);
    }
    grid.item(0, 0)->setBackground(QColor(Qt::blue));  // fixed: the gradient all the same
    grid.item(1, 0)->setBackground(QColor(255, 255, 204));
    // The grid line takes one of the 21 rows, so the cell's rectangle covers rows 0 to 19. Row 19
    // is the dark edge, and row 18 just above it belongs to the band of progress 21 - 18 = 3.
    grid.setRowHeight(0, 21);
    grid.horizontalHeader()->hide();
    grid.verticalHeader()->hide();
    grid.resize(300, 120);
    // The current cell is moved to a cell that is not probed, so that its highlight can't disturb
    // the colours checked below.
    grid.setCurrentCell(2, 1);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect header = grid.visualItemRect(grid.item(0, 0));
    // Edges are probed away from the corners, where a light and a dark edge meet.
    EXPECT_EQ(shot.pixelColor(header.left() + 5, header.top()), ColorRef(0x606060)) << "light top edge";
    EXPECT_EQ(shot.pixelColor(header.left(), header.center().y()), ColorRef(0x606060)) << "light left edge";
    EXPECT_EQ(shot.pixelColor(header.left() + 5, header.bottom()), ColorRef(0x000000)) << "dark bottom edge";
    EXPECT_EQ(shot.pixelColor(header.right(), header.center().y()), ColorRef(0x000000)) << "dark right edge";
    // 21 one-pixel bands over the cell and the grid line below it.
    EXPECT_EQ(shot.pixelColor(header.left() + 5, header.bottom() - 1),
              GradientBandColour(ColorRef(0x806060), ColorRef(0x202020), 3, 21));
    const QRect own = grid.visualItemRect(grid.item(1, 0));
    EXPECT_EQ(shot.pixelColor(own.center()), QColor(255, 255, 204));
    const QRect plain = grid.visualItemRect(grid.item(1, 1));
    EXPECT_EQ(shot.pixelColor(plain.center()), kGreen) << "the grid's background shows";
}

// A widget that records the regions it is asked to paint.
class PaintRecorder : public QWidget {
public:
    // Grows with every paint event and is never emptied here, so a test has to reset it before the
    // change it wants to watch.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override { painted += event->region(); }
};

TEST(TextItem, ChangesRepaintTheLabelOnlyWithAParent) {
    // Without a parent there is nothing to repaint, and the setters must still store their values.
    CTextItem alone;
    alone.SetRect(10, 20, 70, 16);
    alone.Show(true);
    alone.SetText("139.6917 E");
    EXPECT_TRUE(alone.IsShown());
    EXPECT_EQ(alone.Text(), "139.6917 E");
    EXPECT_EQ(alone.Rect(), QRect(10, 20, 70, 16));
    EXPECT_EQ(alone.GetLeft(), 10);
    EXPECT_EQ(alone.GetTop(), 20);

    PaintRecorder parent;
    parent.resize(300, 100);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Lets late paint events from showing the window arrive now, so that they aren't taken for a
    // repaint by the item.
    QTest::qWait(20);
    CTextItem item;
    item.SetParent(&parent);
    item.SetRect(100, 40, 60, 16);
    item.SetColour(QColor(255, 128, 0));
    // The order matters: the text changes while the label is shown, and hiding comes last, when
    // there is something to erase.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {{"show", [&] { item.Show(true); }}, {"text", [&] { item.SetText("35.6895 N"); }},
                   {"hide", [&] { item.Show(false); }}};
    for (const auto& c : changes) {
        parent.painted = QRegion();
        c.change();
        // The repaint arrives through the event loop, so the test has to let events run until it
        // comes, for at most two seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !parent.painted.isEmpty(); }, 2000)) << c.what;
        EXPECT_TRUE(parent.painted.contains(item.Rect())) << c.what;
        EXPECT_FALSE(parent.painted.contains(QPoint(5, 5))) << c.what << ": only the label's rectangle";
    }
}

class CountingProgress : public CTextProgressCtrl {
public:
    // Counts every paint event, including those caused by grab(), so a test that compares counts
    // must not grab in between.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        CTextProgressCtrl::paintEvent(event);
    }
};

int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return n;
}

int CountWhere(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

bool Reddish(QColor c) {
    // Thresholds instead of an exact red, because smoothed glyph edges mix with what lies below.
    // The bar's (128, 128, 255) fails on red and white fails on green, so neither is counted as
    // text.
    return c.red() > 180 && c.green() < 110;
}

TEST(TextProgressCtrl, FillsItsFractionAndShowsThePercentage) {
    CountingProgress bar;
    bar.resize(200, 20);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const struct {
        int pos;
        int filled;
        const char* text;
    } cases[] = {{37, 74, "37%"}, {100, 200, "100%"}, {0, 0, "0%"}, {150, 200, "100%"}, {-5, 0, "0%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        bar.SetPos(c.pos);
        EXPECT_EQ(bar.ShownText(), c.text);
        const QImage shot = bar.grab().toImage();
        // Row 1 lies above the text. The last filled and the first unfilled pixel are checked, and
        // each check is skipped where no such pixel exists: at 0 nothing is filled, at 200 nothing
        // is left over.
        if (c.filled > 0) {
            EXPECT_EQ(shot.pixelColor(c.filled - 1, 1), QColor(128, 128, 255));
        }
        if (c.filled < 200) {
            EXPECT_EQ(shot.pixelColor(c.filled, 1), QColor(255, 255, 255));
        }
    }
    // The text is red on both parts.
    bar.SetPos(50);
    const QImage half = bar.grab().toImage();
    EXPECT_GT(CountWhere(half, QRect(80, 0, 20, 20), Reddish), 3) << "over the bar";
    EXPECT_GT(CountWhere(half, QRect(100, 0, 20, 20), Reddish), 3) << "over the rest";
}

TEST(TextProgressCtrl, RepaintsOnlyWhenTheFilledWidthChanges) {
    CountingProgress bar;
    bar.resize(200, 20);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.SetPos(10);
    // The counts are compared directly after SetPos, without running the event loop, so a needed
    // repaint has to happen inside the call.
    const int paints = bar.paints;
    bar.SetPos(10);
    EXPECT_EQ(bar.paints, paints) << "the same position";
    bar.SetRange(0, 1000);
    bar.SetPos(100);  // 20 px, as 10 of 100
    EXPECT_EQ(bar.paints, paints) << "the same width";
    bar.SetPos(104);  // 20.8 px
    EXPECT_EQ(bar.paints, paints) << "a fraction of a pixel more";
    // 110 of 1000 is 22 pixels, the first real change from 20; 104 gave 20.8, which is cut to 20.
    bar.SetPos(110);
    EXPECT_EQ(bar.paints, paints + 1);
    bar.resize(300, 20);
    // Lets the resize and its own paint events finish, so that the count taken next includes them.
    // The same position then fills 33 pixels instead of 22, and SetPos must paint although its
    // argument hasn't changed.
    QTest::qWait(20);
    const int resized = bar.paints;
    bar.SetPos(110);
    EXPECT_EQ(bar.paints, resized + 1) << "a new size repaints at the next position";
}

TEST(TextProgressCtrl, AWindowTextReplacesThePercentage) {
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.SetPos(37);
    bar.SetWindowText("Copying");
    EXPECT_EQ(bar.GetWindowText(), "Copying");
    EXPECT_EQ(bar.ShownText(), "Copying");
    // An empty text brings the percentage back; the position was kept all the time.
    bar.SetWindowText(QString());
    EXPECT_EQ(bar.ShownText(), "37%");
}

TEST(TextProgressCtrl, AnEmptyRangePaintsNothing) {
    // Both a range of one value and a reversed one count as empty: the fraction is 0 and no
    // division by the range's length may take place.
    for (const auto& range : {std::pair{5, 5}, std::pair{9, 3}}) {
        CTextProgressCtrl bar;
        bar.resize(100, 20);
        bar.SetRange(range.first, range.second);
        EXPECT_EQ(bar.SetPos(4), 0);
        EXPECT_EQ(bar.FilledWidth(), 0);
        EXPECT_EQ(bar.Fraction(), 0.0);
        QImage image = Canvas(100, 20);
        // Empty render flags leave out the widget's background, so only what the paint handler
        // draws could cover the green. All 2000 pixels must be untouched.
        bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(CountColour(image, image.rect(), kGreen), 100 * 20);
    }
}

TEST(ColorHeaderCtrl, IsTwentyFivePixelsHighWithAGradientAndWhiteText) {
    QTreeWidget list;
    auto* header = new CColorHeaderCtrl(&list);
    // The tree takes over the header here, so the test doesn't delete it.
    list.setHeader(header);
    list.setHeaderLabels({"Folder Name", "Start Time"});
    const QColor top = ColorRef(0xACA0A0);
    const QColor bottom = ColorRef(0x646060);
    header->SetGradient(top, bottom);
    header->SetTextColor(Qt::white);
    list.resize(400, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(header->height(), 25);
    const QImage shot = header->grab().toImage();
    // Row y of a 25-pixel section is the band of progress 25 - y.
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) - 20;
    // Rows 5, 12 and 23 are the bands of progress 20, 13 and 2 of 25.
    for (const int y : {5, 12, 23}) {
        EXPECT_EQ(shot.pixelColor(x, y), GradientBandColour(top, bottom, 25 - y, 25)) << y;
    }
    // The brightest gradient colour has a value of 0xAC = 172, so a limit of 230 counts only
    // pixels of the white title.
    EXPECT_GT(CountWhere(shot, QRect(0, 0, header->sectionSize(0), 25), [](QColor c) { return c.value() > 230; }), 20)
        << "the title";
}

TEST(TransStatic, TheParentsBackgroundShowsThroughTextAndRedPixels) {
    QWidget parent;
    // The parent has to paint its own green, or nothing would show through the labels.
    parent.setAutoFillBackground(true);
    QPalette p = parent.palette();
    p.setColor(QPalette::Window, kGreen);
    parent.setPalette(p);
    parent.resize(200, 60);
    auto* label = new CTransStatic(&parent);
    label->SetLabelTextColor(Qt::white);
    label->setText("Speed : ");
    label->setGeometry(10, 10, 80, 20);
    QImage bitmap(20, 20, QImage::Format_RGB32);
    bitmap.fill(QColor(255, 0, 0));
    bitmap.setPixelColor(10, 10, Qt::blue);
    auto* icon = new CTransStatic(&parent);
    icon->SetBitmap(bitmap);
    icon->setGeometry(120, 10, 20, 20);
    const QImage shot = parent.grab().toImage();
    // The green has no red in it, so a red part above 150 can only come from the white glyphs.
    EXPECT_GT(CountWhere(shot, QRect(10, 10, 80, 20), [](QColor c) { return c.red() > 150; }), 5) << "the text";
    // The label has 80 x 20 = 1600 pixels. More than 1000 still green means that it doesn't fill
    // its own background.
    EXPECT_GT(CountColour(shot, QRect(10, 10, 80, 20), kGreen), 1000) << "the background around it";
    // The icon starts at (120, 10), so this is its bitmap pixel (1, 1), which is red, and (130,
    // 20) is the blue one at (10, 10).
    EXPECT_EQ(shot.pixelColor(121, 11), kGreen) << "red is transparent";
    EXPECT_EQ(shot.pixelColor(130, 20), QColor(Qt::blue));
}

}  // namespace
}  // namespace qlx::ui
