/*
 * Stores a label's state and asks its parent, while one exists, to repaint the label's rectangle.
 */
#include "app/controls/TextItem.h"

namespace qlx::ui {

void CTextItem::Invalidate() const {
    if (m_parent != nullptr) {
        m_parent->update(m_rect);
    }
}

void CTextItem::Show(bool shown) {
    Invalidate();
    m_bShown = shown;
}

void CTextItem::SetText(const QString& text) {
    m_text = text;
    Invalidate();
}

}  // namespace qlx::ui
