#pragma once
// The G-sensor event rows of the tool box (placeholder: keeps the settings it
// was given and hands them back unchanged).

#include "app/window/SideWindowHosts.h"

#include <QTableWidget>

namespace qlx::ui {

class CBtnListCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CBtnListCtrl(QWidget* parent = nullptr);

    void Load(const EventSettings& settings);
    // Checks every row; false (storing nothing) on a bad value, else out filled.
    bool Apply(EventSettings& out);

private:
    EventSettings m_settings;
};

}  // namespace qlx::ui
