/*
 * Shows the tool box as a modal dialog; exec() returns after it closes, so host and dialog can
 * live on Run's stack.
 */
#include "dialogs/ToolBoxDialogRunner.h"

#include "app/window/CardBatchJobs.h"
#include "app/window/MainWindowToolBoxHost.h"
#include "dialogs/FormatDlg.h"

namespace qlx::ui {

void ToolBoxDialogRunner::Run(CKORVEXDlg& window) {
    MainWindowToolBoxHost host(window);
    CFormatDlg toolBox(host, &ScheduleCardFormat);
    toolBox.exec();
}

}  // namespace qlx::ui
