/*
 * Sets up a label without a background fill, keeps its text colour in the palette, and passes each
 * bitmap through CBitmapSlider::Masked with the transparent key before showing it.
 */
#include "app/controls/TransStatic.h"

#include "app/controls/BitmapSlider.h"
#include "app/controls/SkinBitmaps.h"

#include <QPalette>
#include <QPixmap>

namespace qlx::ui {

CTransStatic::CTransStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    SetLabelTextColor(m_crLabelText);
}

void CTransStatic::SetLabelTextColor(const QColor& colour) {
    m_crLabelText = colour;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void CTransStatic::SetBitmap(const QImage& bitmap) {
    setPixmap(QPixmap::fromImage(CBitmapSlider::Masked(bitmap, kTransparentKey, 0, 0)));
}

}  // namespace qlx::ui
