#pragma once
// Control IDs of the design's dialogs, carried by the Qt widgets that stand for
// the controls: commands are routed and templates matched by them.

class QWidget;

namespace qlx::ui {

void SetControlId(QWidget* widget, int id);
// The control ID, or -1 when the widget has none.
int ControlId(const QWidget* widget);
// The first child (in creation order) of parent with the ID, or null.
QWidget* FindControl(const QWidget* parent, int id);

}  // namespace qlx::ui
