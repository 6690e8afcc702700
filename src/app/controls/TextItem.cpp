#include "app/controls/TextItem.h"

namespace qlx::ui {

void CTextItem::Show(bool show) {
    if (parent != nullptr) parent->update(rect);
    shown = show;
}

void CTextItem::SetText(const QString& value) {
    text = value;
    if (parent != nullptr) parent->update(rect);
}

}  // namespace qlx::ui
