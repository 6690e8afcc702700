// The G-sensor event levels of the main window as one record.

#include "app/window/KORVEXDlg.h"

namespace qlx::ui {

EventSettings CKORVEXDlg::EventLevels() const {
    EventSettings settings;
    settings.threshold = m_dThreshold;
    settings.on = m_bThresholdOn;
    settings.ownThresholdsFirst = m_bOwnThresholdsFirst;
    settings.driveAssist = m_bDriveAssist;
    return settings;
}

void CKORVEXDlg::SetEventSettings(const EventSettings& settings) {
    m_dThreshold = settings.threshold;
    m_bThresholdOn = settings.on;
    m_bOwnThresholdsFirst = settings.ownThresholdsFirst;
    m_bDriveAssist = settings.driveAssist;
}

}  // namespace qlx::ui
