// The thumbnail page's arithmetic: cells, pages, hits and picture heights.

#include "app/window/ThumbnailGeometry.h"

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

// These tests pin the thumbnail layout to worked pixel values, mostly for an 800 x 450 page: four
// columns of 200 pixels and two whole rows, so 8 cells. Items map to a page and a cell, points map
// back to cells, and picture and text rectangles are placed inside a cell. Sizes too small for a
// single cell are checked as well, since later divisions depend on the cell count.
TEST(ThumbnailGeometry, CellsAndPages) {
    const ThumbnailGeometry page(800, 450);
    EXPECT_EQ(page.CellSize(), 200);
    EXPECT_EQ(page.Rows(), 2);
    EXPECT_EQ(page.CellsPerPage(), 8);
    // 17 items fill two pages of 8 and put one on a third; 16 end exactly on the second.
    EXPECT_EQ(page.PageCount(17), 3);
    EXPECT_EQ(page.PageCount(16), 2);
    EXPECT_EQ(page.CellRect(5), QRect(200, 200, 200, 200));
    // Page 2 starts at item 2 * 8 = 16, the last of 17, so cell 1 would be item 17 and has none.
    // Cell 8 on the next lines lies outside a page of cells 0 to 7.
    EXPECT_EQ(page.IndexAt(0, 2, 17), 16);
    EXPECT_EQ(page.IndexAt(1, 2, 17), std::nullopt);
    EXPECT_EQ(page.IndexAt(8, 0, 17), std::nullopt);
    EXPECT_EQ(page.PageOf(16), 2);
    EXPECT_EQ(page.CellOf(16), 0);
}

TEST(ThumbnailGeometry, TurningPages) {
    const ThumbnailGeometry page(800, 450);
    // Turning wraps at both ends: from page 0 of 17 items the previous page is 2, and from page 2
    // the next is 0. With one page or no items the result stays 0.
    const struct {
        int from, count, previous, next;
    } cases[] = {
        {0, 16, 1, 1}, {0, 17, 2, 1}, {1, 17, 0, 2}, {2, 17, 1, 0}, {0, 8, 0, 0}, {0, 3, 0, 0}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page.PreviousPage(c.from, c.count), c.previous) << c.from << " of " << c.count;
        EXPECT_EQ(page.NextPage(c.from, c.count), c.next) << c.from << " of " << c.count;
    }
    // Without a whole row nothing turns (no division by zero cells).
    for (const QSize size : {QSize(3, 450), QSize(800, 150), QSize(0, 0)}) {
        // A width of 3 gives cells of 3 / 4 = 0 pixels; a height of 150 holds no whole row of 200.
        const ThumbnailGeometry none(size.width(), size.height());
        EXPECT_FALSE(none.HasCells());
        EXPECT_EQ(none.PreviousPage(0, 17), 0);
        EXPECT_EQ(none.NextPage(0, 17), 0);
    }
}

TEST(ThumbnailGeometry, Hits) {
    // 803 wide: cells of 200, so x 800..802 lies right of the fourth column.
    const ThumbnailGeometry page(803, 450);
    // The point (799, 399) is column 3 of row 1, so cell 4 + 3 = 7, while y = 400 is already below
    // the second row. The x of -1 needs its own check, because integer division gives -1 / 200 =
    // 0, the first column.
    const struct {
        QPoint point;
        std::optional<int> cell;
    } cases[] = {
        {{0, 0}, 0},           {{199, 199}, 0},       {{200, 0}, 1},         {{799, 399}, 7},
        {{800, 0}, std::nullopt}, {{802, 210}, std::nullopt}, {{10, 400}, std::nullopt}, {{-1, 10}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(page.HitCell(c.point), c.cell) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(ThumbnailGeometry(3, 450).HitCell({0, 0}), std::nullopt);
}

TEST(ThumbnailGeometry, PicturesAndTexts) {
    const ThumbnailGeometry page(800, 450);
    EXPECT_EQ(page.VideoPictureHeight(kThumbSdResolution), 150);
    for (const int code : {0, 1, 6, 8}) EXPECT_EQ(page.VideoPictureHeight(code), 114) << code;  // 200 / 1.744
    // Cell 5 starts at (200, 200). The top is 200 + (200 - 114) / 2 = 243, and the 4 pixel border
    // takes 8 from both width and height: 192 x 106.
    EXPECT_EQ(page.VideoPictureRect(5, 114), QRect(204, 243, 192, 106));
    // A photo keeps its full height of 144 and is centred: (200 - 144) / 2 = 28.
    EXPECT_EQ(page.PhotoPictureRect(0, 144), QRect(4, 28, 192, 144));
    // The texts take the space below the picture: bottom at C - 4.
    EXPECT_EQ(page.TextRect(1, 114), QRect(QPoint(214, 153), QPoint(403, 195)));
    EXPECT_EQ(page.TextRect(0, 0), QRect(QPoint(14, 96), QPoint(203, 195)));
    EXPECT_EQ(page.PhotoMaxHeight(ThumbnailGeometry::TextBlockHeight(13)), 165);
    EXPECT_EQ(page.PhotoMaxHeight(0), 192) << "never taller than the cell's inside";
    // The cell is only 10 pixels, less than the 100 of text, so the height is held at 1 instead of
    // going negative.
    EXPECT_EQ(ThumbnailGeometry(40, 40).PhotoMaxHeight(100), 1);
    EXPECT_EQ(page.FolderTextRect(), QRect(20, 430, 780, 20));
    EXPECT_EQ(page.PageTextRect(), QRect(700, 430, 100, 20));
}

}  // namespace
}  // namespace qlx::ui
