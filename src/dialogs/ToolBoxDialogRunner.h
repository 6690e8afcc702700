#pragma once
// The tool box runner of the program: the tool box dialog, modal over the main
// window, handing its card format to the card batch jobs.

#include "app/window/ToolBoxRunner.h"

namespace qlx::ui {

class ToolBoxDialogRunner final : public ToolBoxRunner {
public:
    void Run(CKORVEXDlg& window) override;
};

}  // namespace qlx::ui
