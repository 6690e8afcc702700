// The G-sensor event levels of the main window, set as one record.

#include "app/window/KORVEXDlg.h"

namespace qlx::ui {

void CKORVEXDlg::SetEventSettings(const EventSettings& settings) {
    m_dThreshold = settings.threshold;
    m_bThresholdOn = settings.on;
    m_bOwnThresholdsFirst = settings.ownThresholdsFirst;
    m_bDriveAssist = settings.driveAssist;
}

}  // namespace qlx::ui
