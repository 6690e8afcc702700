#pragma once
// The geometry of a thumbnail page in the first video view: cells of a quarter
// of the view's width, four per row, as many whole rows as fit; page p shows
// the recordings p x cells + k (0-based) in its cells k, row by row. Pure
// arithmetic, shared by the page, its clicks and the full-screen play.

#include <QPoint>
#include <QRect>

#include <optional>

namespace qlx::ui {

inline constexpr int kThumbColumns = 4;
// The picture's inset in its cell and the texts' offsets below it.
inline constexpr int kThumbInset = 4;
inline constexpr int kThumbTextLeft = 14;
inline constexpr int kThumbTextLine = 13;
inline constexpr int kThumbNameLeft = 20;
inline constexpr int kThumbNameRight = 200;
// The footer: its line height, the folder's left inset and the page text's width.
inline constexpr int kThumbFooterHeight = 20;
inline constexpr int kThumbFooterLeft = 20;
inline constexpr int kThumbPageTextWidth = 100;
// Resolution code of the 4:3 recordings ("SD").
inline constexpr int kThumbSdResolution = 2;

class ThumbnailGeometry {
public:
    // The page of a view width x height pixels: no cells when width < 4.
    ThumbnailGeometry(int width, int height);

    int CellSize() const { return m_cell; }
    int Rows() const { return m_rows; }
    int CellsPerPage() const { return kThumbColumns * m_rows; }
    bool HasCells() const { return CellsPerPage() > 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    QRect CellRect(int cell) const;
    // The cell under a point of the view; none beyond the four columns, below
    // the last whole row or left of or above the view.
    std::optional<int> HitCell(QPoint point) const;
    // The 0-based index of the recording in cell of page, when one of count is there.
    std::optional<int> IndexAt(int cell, int page, int count) const;

    // Pages of count recordings (at least 1 while there are cells).
    int PageCount(int count) const;
    // The page after page, back to 0 past the last one.
    int NextPage(int page, int count) const;
    // The page before page, the last one before page 0; page itself without cells.
    int PreviousPage(int page, int count) const;
    // The page and cell of the 0-based recording index.
    int PageOf(int index) const;
    int CellOf(int index) const;

    // The picture's height in a cell: 3/4 of the cell for SD, else cell / 1.744.
    int VideoPictureHeight(int resolutionCode) const;
    // A video picture of height h is drawn (C - 8) x (h - 8) at the top of the
    // space it takes; a photo's (C - 8) x h.
    QRect VideoPictureRect(int cell, int h) const;
    QRect PhotoPictureRect(int cell, int h) const;
    // The tallest photo whose texts (textHeight pixels from their top) still end
    // above the picture of the row below: C + 4 - textHeight, within 1..C - 8.
    int PhotoMaxHeight(int textHeight) const;
    // The texts below a picture of height h (its top is where they start; the
    // last lines may run on into the gap above the next row's picture).
    QRect TextRect(int cell, int h) const;
    // The height of the three text lines in a font of lineHeight pixels.
    static int TextBlockHeight(int lineHeight) { return 2 * kThumbTextLine + lineHeight; }
    // The footer's two texts in a page of this size.
    QRect FolderTextRect() const;
    QRect PageTextRect() const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_cell = 0;
    int m_rows = 0;
};

}  // namespace qlx::ui
