/*
 * Draws a button from a strip of four equal images, choosing one from its own checked and hover
 * flags and the base class's enabled and down states. The mouse and key handlers update those
 * flags, then or first let the base class do its part, which reports the clicks. User changes to
 * the check state go through SetCheck, which emits checkChanged. Other radio buttons of the group
 * are unchecked later, from the event loop.
 */
#include "app/controls/VxSkinButton.h"

#include "app/controls/SkinBitmaps.h"
#include "app/services/UiThread.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTimer>

namespace qlx::ui {

CVxSkinButton::CVxSkinButton(QWidget* parent) : QAbstractButton(parent) {
    m_crText = palette().color(QPalette::ButtonText);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
}

void CVxSkinButton::SetBitmaps(int bitmapId) {
    AssertGuiThread("CVxSkinButton::SetBitmaps");
    m_nBitmapId = bitmapId;
    SetStrip(LoadSkinBitmap(bitmapId));
}

void CVxSkinButton::SetStrip(const QImage& strip) {
    m_bmpSkin = strip;
    // The images lie side by side, and the division drops a remainder: a strip 163 pixels wide
    // gives images of 40, and its last 3 columns are never drawn. A null strip shrinks the button
    // to 0 x 0.
    m_nImageWidth = strip.width() / kStateImages;
    m_nImageHeight = strip.height();
    resize(m_nImageWidth, m_nImageHeight);
    update();
}

void CVxSkinButton::GetImageSize(int* cx, int* cy) const {
    *cx = m_bmpSkin.width() / kStateImages;
    *cy = m_bmpSkin.height();
}

void CVxSkinButton::SetKind(int kind) {
    m_nKind = kind;
}

void CVxSkinButton::SetCheck(bool checked) {
    // A push button stays unchecked.
    const bool next = m_nKind == kPushButton ? false : checked;
    const bool changed = next != m_bChecked;
    m_bChecked = next;
    if (m_nKind == kRadioButton && m_bChecked) {
        UncheckRadioGroup();
    }
    update();
    // Setting the same state again repaints but emits nothing, so a listener that calls SetCheck
    // with the value it received does not loop.
    if (changed) {
        emit checkChanged(m_bChecked);
    }
}

void CVxSkinButton::UncheckRadioGroup() {
    if (parentWidget() == nullptr) {
        return;
    }
    // Only direct children of the same parent count, so a group number can be used again under
    // another parent.
    for (auto* other : parentWidget()->findChildren<CVxSkinButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other == this || other->m_nKind != kRadioButton || other->m_nRadioGroup != m_nRadioGroup) {
            continue;
        }
        // Posted, as the other members of a group are told.
        QPointer<CVxSkinButton> target(other);
        // Until the event loop runs this, two members of a group can read as checked. The state is
        // tested again inside because it may have changed by then, and the timer is dropped if the
        // button is destroyed first.
        QTimer::singleShot(0, other, [target] {
            if (target && target->m_bChecked) {
                target->m_bChecked = false;
                target->update();
                emit target->checkChanged(false);
            }
        });
    }
}

void CVxSkinButton::SetTextColor(const QColor& colour) {
    m_crText = colour;
    update();
}

int CVxSkinButton::CurrentImage() const {
    // The order sets the priority: disabled wins over pressed or checked, which wins over hover. A
    // checked button therefore looks the same with the mouse over it.
    if (!isEnabled()) {
        return 3;
    }
    if (isDown() || m_bChecked) {
        return 2;
    }
    return m_bOver ? 1 : 0;
}

QSize CVxSkinButton::sizeHint() const {
    return {m_nImageWidth, m_nImageHeight};
}

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int image = CurrentImage();
    if (!m_bmpSkin.isNull()) {
        // Never stretched: copied at its own size to the top-left corner.
        p.drawImage(QPoint(0, 0), m_bmpSkin, QRect(image * m_nImageWidth, 0, m_nImageWidth, m_nImageHeight));
    }
    const QString label = text();
    if (label.isEmpty()) {
        return;
    }
    QRect textRect = rect().adjusted(2, 0, -2, 0);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (image == 3) {
        // Disabled text is embossed: a light copy goes down first, then the grey one a pixel up
        // and to the left, so the light one shows only as an edge.
        p.setPen(palette().color(QPalette::Light));
        p.drawText(textRect, flags, label);
        textRect.translate(-1, -1);
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(textRect, flags, label);
    } else {
        if (image == 2) {
            // The label moves with the pressed image, and stays moved while the button is checked.
            textRect.translate(2, 1);
        }
        p.setPen(m_crText);
        p.drawText(textRect, flags, label);
    }
}

void CVxSkinButton::enterEvent(QEnterEvent* event) {
    // Coming back with the button still held does not turn hover on; the release does that.
    if (!m_bButtonDown && !m_bOver) {
        m_bOver = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CVxSkinButton::leaveEvent(QEvent* event) {
    m_bOver = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CVxSkinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_bOver) {
        m_bOver = false;
    }
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_bButtonDown = true;
    }
}

void CVxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The check state changes before the base class handles the release, so a slot on
        // clicked() already reads the new GetCheck().
        const bool inside = rect().contains(event->position().toPoint());
        if (inside && m_nKind == kCheckBox) {
            SetCheck(!m_bChecked);
        } else if (inside && m_nKind == kRadioButton) {
            SetCheck(true);
        }
        m_bButtonDown = false;
        if (inside) {
            m_bOver = true;
        }
    }
    // The base reports the click only when released on the button.
    QAbstractButton::mouseReleaseEvent(event);
}

void CVxSkinButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, or a held space bar would keep toggling a check box. The state
    // changes on the press, while the base class reports the click on the key's release.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (m_nKind == kCheckBox) {
            SetCheck(!m_bChecked);
        } else if (m_nKind == kRadioButton) {
            SetCheck(true);
        }
    }
    QAbstractButton::keyPressEvent(event);
}

void CVxSkinButton::focusOutEvent(QFocusEvent* event) {
    // Focus can go before the release arrives; a flag left set would keep enterEvent from showing
    // hover.
    m_bButtonDown = false;
    QAbstractButton::focusOutEvent(event);
}

}  // namespace qlx::ui
