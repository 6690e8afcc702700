#pragma once
// The tool box (the settings dialog) as the main window runs it: modally, over
// the window, through a runner that the application installs. Without one the
// tool box command runs nothing.

namespace qlx::ui {

class CKORVEXDlg;

class ToolBoxRunner {
public:
    virtual ~ToolBoxRunner() = default;
    // Shows the tool box over window and returns when it is closed.
    virtual void Run(CKORVEXDlg& window) = 0;
};

}  // namespace qlx::ui
