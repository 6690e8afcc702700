/*
 * Stores a control's integer ID as a dynamic property of its widget, so children can be found by
 * ID without subclassing.
 */
#include "app/services/ControlId.h"

#include <QVariant>
#include <QWidget>

namespace qlx::ui {
namespace {

constexpr const char* kControlIdProperty = "qlxControlId";

}  // namespace

void SetControlId(QWidget* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
}

int ControlId(const QWidget* widget) {
    const QVariant value = widget->property(kControlIdProperty);
    return value.isValid() ? value.toInt() : -1;
}

// Searches direct children only, not grandchildren; an ID of -1 would match the first widget
// without one.
QWidget* FindControl(const QWidget* parent, int id) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && ControlId(widget) == id) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace qlx::ui
