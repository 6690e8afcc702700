#pragma once
// The tool box's class. Here: the backup folder's choice, which the main
// window also runs without a tool box window.

#include <QString>

#include <functional>

class QWidget;

namespace qlx::ui {

class CFormatDlg {
public:
    // The folder dialog: the chosen folder, or empty when cancelled.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

    struct FolderChoice {
        bool chosen = false;  // m_bFolderChosen
        QString folder;       // with a trailing '/'
        bool stored = false;  // written as [FolderPath] Path
    };

    // Asks for the backup folder, starting at the stored one, and stores the
    // choice. A write that fails shows box 310; the chosen folder is still given.
    static FolderChoice OnSelectFolder(QWidget* parent, const FolderPicker& picker = {});
};

}  // namespace qlx::ui
