/*
 * A label that shows a hand cursor while the mouse is over it and opens its target on a left
 * click. Mouse moves and leaving keep m_bHover and the cursor in step, so the cursor changes only
 * on entry and exit. The colour setters store their value and pass it on through ApplyColours.
 */
#include "app/controls/LabelHyperLink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace qlx::ui {

CLabelHyperLink::CLabelHyperLink(QWidget* parent) : QLabel(parent) {
    m_crBackground = palette().color(QPalette::Button);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    setAutoFillBackground(true);
    ApplyColours();
}

void CLabelHyperLink::ApplyColours() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_crText);
    p.setColor(QPalette::Window, m_crBackground);
    setPalette(p);
    update();
}

void CLabelHyperLink::SetTextColor(const QColor& colour) {
    m_crText = colour;
    ApplyColours();
}

void CLabelHyperLink::SetBkColor(const QColor& colour) {
    m_crBackground = colour;
    ApplyColours();
}

void CLabelHyperLink::SetLinkEnabled(bool on) {
    m_bLinkEnabled = on;
    update();
}

void CLabelHyperLink::mouseMoveEvent(QMouseEvent* event) {
    if (m_bLinkEnabled) {
        const bool inside = rect().contains(event->position().toPoint());
        if (!m_bHover && inside) {
            m_bHover = true;
            setCursor(Qt::PointingHandCursor);
        } else if (m_bHover && !inside) {
            m_bHover = false;
            unsetCursor();
        }
        update();
    }
    QLabel::mouseMoveEvent(event);
}

void CLabelHyperLink::leaveEvent(QEvent* event) {
    m_bHover = false;
    unsetCursor();
    update();
    QLabel::leaveEvent(event);
}

void CLabelHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the label cancels the click, and an empty target opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_strTarget.isEmpty()) {
        emit linkOpened(m_strTarget);
        QDesktopServices::openUrl(QUrl::fromUserInput(m_strTarget));
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace qlx::ui
