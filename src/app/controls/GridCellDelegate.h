#pragma once
// The recording grid's cell drawing: the fixed rows get a vertical gradient
// and a raised border in two colours of their own, a normal cell with a
// background colour of its own is filled flat and one without is left to the
// grid's background. Focus, selection, text and pictures are the style's.

#include <QColor>
#include <QStyledItemDelegate>

namespace qlx::ui {

class CGridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CGridCellDelegate(QObject* parent = nullptr);

    void SetFixedRowCount(int rows) { m_nFixedRows = rows; }
    void SetGradientColours(const QColor& top, const QColor& bottom);
    void SetBorderColours(const QColor& light, const QColor& dark);
    const QColor& GradientTop() const { return m_crGradientTop; }
    const QColor& GradientBottom() const { return m_crGradientBottom; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void PaintFixedCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    int m_nFixedRows = 1;
    QColor m_crGradientTop;
    QColor m_crGradientBottom;
    QColor m_crBorderLight;
    QColor m_crBorderDark;
};

}  // namespace qlx::ui
