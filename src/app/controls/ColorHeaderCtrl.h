#pragma once
// The file list's column header: each section filled with a vertical
// gradient and a raised edge (or flat, with the gradient off), its title
// left-aligned 5 pixels in, the header 25 pixels high.

#include <QColor>
#include <QHeaderView>

namespace qlx::ui {

class CColorHeaderCtrl : public QHeaderView {
    Q_OBJECT

public:
    static constexpr int kHeight = 25;
    static constexpr int kTextIndent = 5;

    explicit CColorHeaderCtrl(QWidget* parent = nullptr);

    void SetGradient(const QColor& top, const QColor& bottom);
    bool IsGradient() const { return m_bGradient; }
    void SetTextColor(const QColor& colour) { m_crHeaderText = colour; }
    void SetFillColor(const QColor& colour) { m_crHeaderFill = colour; }
    const QColor& TextColor() const { return m_crHeaderText; }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_nHeight = kHeight;
    bool m_bGradient = false;
    QColor m_crHeaderText{0, 0, 0};
    QColor m_crHeaderFill{101, 81, 39};
    QColor m_crGradientTop;
    QColor m_crGradientBottom;
    QColor m_crEdgeLight;
    QColor m_crEdgeDark;
};

}  // namespace qlx::ui
