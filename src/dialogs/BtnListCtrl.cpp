/*
 * Apply hands back the settings of the latest Load without reading the table's cells.
 */
#include "dialogs/BtnListCtrl.h"

namespace qlx::ui {

CBtnListCtrl::CBtnListCtrl(QWidget* parent) : QTableWidget(parent) {}

void CBtnListCtrl::Load(const EventSettings& settings) {
    m_settings = settings;
}

bool CBtnListCtrl::Apply(EventSettings& out) {
    out = m_settings;
    return true;
}

}  // namespace qlx::ui
