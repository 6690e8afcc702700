/*
 * Maps a position within a range to a filled width in pixels, then draws bar and text into an
 * off-screen image that is copied to the widget in one step. SetPos compares the new filled width
 * with the stored one to decide on a repaint. SetRange and the colour setters only store, so their
 * effect shows at the next paint.
 */
#include "app/controls/TextProgressCtrl.h"

#include "app/services/UiThread.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace qlx::ui {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted by the control itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

double CTextProgressCtrl::Fraction() const {
    if (m_nLower >= m_nUpper) return 0.0;
    // Converted to double before subtracting, so a range across the whole int span cannot
    // overflow. Position 50 in 0 to 200 gives 0.25.
    const double fraction = (static_cast<double>(m_nPos) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
    return std::clamp(fraction, 0.0, 1.0);
}

int CTextProgressCtrl::FilledWidthFor(int width) const {
    return static_cast<int>(width * Fraction());
}

int CTextProgressCtrl::SetPos(int position) {
    AssertGuiThread("CTextProgressCtrl::SetPos");
    const int old = m_nPos;
    m_nPos = position;
    const int filled = FilledWidthFor(width());
    if (filled != m_nFilledWidth) {
        m_nFilledWidth = filled;
        if (isVisible()) {
            // repaint() draws before it returns, so progress shows even while a long job keeps the
            // UI thread from its event loop.
            repaint();
        } else {
            update();
        }
    }
    return old;
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    if (text == m_strText) return;
    m_strText = text;
    update();
}

QString CTextProgressCtrl::ShownText() const {
    if (!m_strText.isEmpty()) return m_strText;
    // Cut, not rounded: two thirds shows as 66%, and 100% appears only at the upper end.
    return QStringLiteral("%1%").arg(static_cast<int>(Fraction() * 100.0));
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No real width equals -1, so the next SetPos repaints even at an unchanged position.
    m_nFilledWidth = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    // An empty range paints nothing: what was there stays.
    if (m_nLower >= m_nUpper) return;
    QImage buffer(size(), QImage::Format_RGB32);
    {
        QPainter p(&buffer);
        const QRect client = rect();
        const int edge = FilledWidthFor(client.width());
        const QRect done(client.left(), client.top(), edge, client.height());
        const QRect rest(client.left() + edge, client.top(), client.width() - edge, client.height());
        p.fillRect(done, m_crBar);
        p.fillRect(rest, m_crBack);
        p.setFont(font());
        const QString text = ShownText();
        constexpr int kAlign = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
        // The same text is drawn twice at the same place, each time clipped to one side, so a
        // letter across the edge is split between the colours. At width 200 and 25%, the first
        // pass covers x 0 to 49 and the second 50 to 199.
        p.setClipRect(done);
        p.setPen(m_crTextOnBar);
        p.drawText(client, kAlign, text);
        p.setClipRect(rest);
        p.setPen(m_crTextOnBack);
        p.drawText(client, kAlign, text);
    }
    QPainter(this).drawImage(0, 0, buffer);
}

}  // namespace qlx::ui
