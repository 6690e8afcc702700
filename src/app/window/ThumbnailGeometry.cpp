/*
 * Maps between pixels, cells, pages and recording indexes. The constructor fixes the cell size and
 * row count, and the other methods derive from these two. A view of 800 x 450 has cells of 200
 * pixels in 2 rows, so 8 per page; the examples below use it.
 */
#include "app/window/ThumbnailGeometry.h"

#include <algorithm>

namespace qlx::ui {
namespace {

constexpr double kWideDivisor = 1.744;
constexpr double kSdShare = 0.75;

}  // namespace

ThumbnailGeometry::ThumbnailGeometry(int width, int height)
    : m_width(std::max(0, width)), m_height(std::max(0, height)), m_cell(m_width / kThumbColumns),
      m_rows(m_cell > 0 ? m_height / m_cell : 0) {}

QRect ThumbnailGeometry::CellRect(int cell) const {
    return {(cell % kThumbColumns) * m_cell, (cell / kThumbColumns) * m_cell, m_cell, m_cell};
}

std::optional<int> ThumbnailGeometry::HitCell(QPoint point) const {
    // Negative points must be refused before dividing, since -1 / 200 is 0 and would hit the first
    // column. The cell test prevents a division by zero.
    if (m_cell < 1 || point.x() < 0 || point.y() < 0) return std::nullopt;
    const int column = point.x() / m_cell;
    const int row = point.y() / m_cell;
    if (column >= kThumbColumns || row >= m_rows) return std::nullopt;
    return column + row * kThumbColumns;
}

std::optional<int> ThumbnailGeometry::IndexAt(int cell, int page, int count) const {
    if (cell < 0 || cell >= CellsPerPage() || page < 0) return std::nullopt;
    // The product is taken in 64 bits so that a large page cannot overflow: page 1, cell 3 gives
    // index 11.
    const long long index = static_cast<long long>(page) * CellsPerPage() + cell;
    if (index >= count) return std::nullopt;
    return static_cast<int>(index);
}

int ThumbnailGeometry::PageCount(int count) const {
    const int cells = CellsPerPage();
    if (cells <= 0 || count <= 0) return cells > 0 ? 1 : 0;
    return count / cells + (count % cells != 0 ? 1 : 0);
}

int ThumbnailGeometry::NextPage(int page, int count) const {
    const int cells = CellsPerPage();
    if (cells <= 0) return page;
    const int next = page + 1;
    // With 16 recordings, page 1 is followed by 2 x 8 = 16, which is not below the count, so it
    // wraps to 0.
    return static_cast<long long>(next) * cells >= count ? 0 : next;
}

int ThumbnailGeometry::PreviousPage(int page, int count) const {
    const int cells = CellsPerPage();
    if (cells <= 0) return page;
    if (page - 1 >= 0) return page - 1;
    // A full last page must not count as one more: 16 recordings end on page 1, 17 on page 2. With
    // none the result is -1, raised to 0 below.
    const int last = count / cells - (count % cells == 0 ? 1 : 0);
    return std::max(0, last);
}

int ThumbnailGeometry::PageOf(int index) const {
    return CellsPerPage() > 0 && index >= 0 ? index / CellsPerPage() : 0;
}

int ThumbnailGeometry::CellOf(int index) const {
    return CellsPerPage() > 0 && index >= 0 ? index % CellsPerPage() : 0;
}

int ThumbnailGeometry::VideoPictureHeight(int resolutionCode) const {
    // A 200-pixel cell gives 150 for SD and 114 otherwise.
    return resolutionCode == kThumbSdResolution ? static_cast<int>(kSdShare * m_cell)
                                                : static_cast<int>(m_cell / kWideDivisor);
}

QRect ThumbnailGeometry::VideoPictureRect(int cell, int h) const {
    const QRect c = CellRect(cell);
    return {c.left() + kThumbInset, c.top() + (m_cell - h) / 2, m_cell - 2 * kThumbInset, h - 2 * kThumbInset};
}

QRect ThumbnailGeometry::PhotoPictureRect(int cell, int h) const {
    const QRect c = CellRect(cell);
    return {c.left() + kThumbInset, c.top() + (m_cell - h) / 2, m_cell - 2 * kThumbInset, h};
}

int ThumbnailGeometry::PhotoMaxHeight(int textHeight) const {
    // The inner max keeps the upper bound at 1 or more in tiny cells, because std::clamp needs its
    // bounds in order.
    return std::clamp(m_cell + kThumbInset - textHeight, 1, std::max(1, m_cell - 2 * kThumbInset));
}

QRect ThumbnailGeometry::TextRect(int cell, int h) const {
    const QRect c = CellRect(cell);
    const int bottom = c.top() + m_cell - kThumbInset;
    // For h = 114 in the first row, bottom is 196 and top is 153, four pixels below a video
    // picture that spans 43 to 149.
    const int top = bottom - (m_cell - h) / 2;
    const int left = c.left() + kThumbTextLeft;
    const int right = c.left() + m_cell + kThumbInset;
    // QRect's two-point form includes both corners, hence the -1 on the exclusive right and
    // bottom.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect ThumbnailGeometry::FolderTextRect() const {
    return QRect(QPoint(kThumbFooterLeft, m_height - kThumbFooterHeight), QPoint(m_width - 1, m_height - 1));
}

QRect ThumbnailGeometry::PageTextRect() const {
    return QRect(QPoint(m_width - kThumbPageTextWidth, m_height - kThumbFooterHeight),
                 QPoint(m_width - 1, m_height - 1));
}

}  // namespace qlx::ui
