/*
 * Paints the sections of a horizontal header by hand, as a gradient with raised edges or as a flat
 * fill with a black outline. The constructor takes the starting edge and gradient colours from the
 * application palette, but the flat look stays until SetGradient stores its two colours and
 * switches the mode. paintSection reads that state at each repaint.
 */
#include "app/controls/ColorHeaderCtrl.h"

#include "app/controls/GradientRect.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace qlx::ui {

CColorHeaderCtrl::CColorHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent),
      m_crGradientTop(QApplication::palette().color(QPalette::Shadow)),
      m_crGradientBottom(QApplication::palette().color(QPalette::Light)),
      m_crEdgeLight(QApplication::palette().color(QPalette::Light)),
      m_crEdgeDark(QApplication::palette().color(QPalette::Shadow)) {
    setStretchLastSection(true);
    setSectionsClickable(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(m_nHeight);
}

void CColorHeaderCtrl::SetGradient(const QColor& top, const QColor& bottom) {
    m_bGradient = true;
    m_crGradientTop = top;
    m_crGradientBottom = bottom;
    // Sections are drawn on the viewport, so that is the widget to repaint.
    viewport()->update();
}

QSize CColorHeaderCtrl::sizeHint() const {
    return {QHeaderView::sizeHint().width(), m_nHeight};
}

void CColorHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    painter->save();
    if (m_bGradient) {
        DrawGradientRect(*painter, rect, m_crGradientTop, m_crGradientBottom);
        painter->setPen(m_crEdgeLight);
        painter->drawLine(rect.topRight(), rect.topLeft());
        painter->drawLine(rect.topLeft(), rect.bottomLeft());
        painter->setPen(m_crEdgeDark);
        // Drawn after the light edges, so the dark pen owns the two shared corners, top right and
        // bottom left.
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomRight(), rect.bottomLeft());
    } else {
        painter->setPen(Qt::black);
        painter->setBrush(m_crHeaderFill);
        // A one-pixel pen outlines one pixel beyond the given size, so a 100 by 25 section passes
        // 99 by 24.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    const QString text = model() != nullptr ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->setPen(m_crHeaderText);
    painter->setFont(font());
    painter->drawText(rect.adjusted(kTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      text);
    painter->restore();
}

}  // namespace qlx::ui
