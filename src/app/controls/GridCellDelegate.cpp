#include "app/controls/GridCellDelegate.h"

#include "app/controls/GradientRect.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace qlx::ui {

CGridCellDelegate::CGridCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_crGradientTop(QApplication::palette().color(QPalette::Shadow)),
      m_crGradientBottom(QApplication::palette().color(QPalette::Light)),
      m_crBorderLight(QApplication::palette().color(QPalette::Light)),
      m_crBorderDark(QApplication::palette().color(QPalette::Shadow)) {}

void CGridCellDelegate::SetGradientColours(const QColor& top, const QColor& bottom) {
    m_crGradientTop = top;
    m_crGradientBottom = bottom;
}

void CGridCellDelegate::SetBorderColours(const QColor& light, const QColor& dark) {
    m_crBorderLight = light;
    m_crBorderDark = dark;
}

void CGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() < m_nFixedRows) {
        PaintFixedCell(painter, option, index);
        return;
    }
    // A normal cell: the style fills the cell's own background, if any, flat.
    QStyledItemDelegate::paint(painter, option, index);
}

void CGridCellDelegate::PaintFixedCell(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    // The gradient runs one pixel wider and higher, under the grid line to the
    // right and below; the border keeps inside the cell, which the grid's
    // lines do not cover.
    const QRect cell = option.rect;
    painter->save();
    DrawGradientRect(*painter, cell.adjusted(0, 0, 1, 1), m_crGradientTop, m_crGradientBottom);
    painter->setPen(m_crBorderLight);
    painter->drawLine(cell.topLeft(), cell.topRight());
    painter->drawLine(cell.topLeft(), cell.bottomLeft());
    painter->setPen(m_crBorderDark);
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->restore();
    QStyleOptionViewItem text(option);
    initStyleOption(&text, index);
    text.backgroundBrush = Qt::NoBrush;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
}

}  // namespace qlx::ui
