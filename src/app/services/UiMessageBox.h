#pragma once
// The one function every message box of the program goes through.
//
// UiMessageBox hands the box to the platform's message-box sink, so that tests
// can script the answers (qlx::SetMessageBoxSink). The viewer installs the Qt
// sink at start: it shows a QMessageBox on the UI thread (hopping there with a
// blocking call from a worker) and answers with the button pressed.

#include "platform/MessageBox.h"

#include <QString>

class QWidget;

namespace qlx::ui {

// The caption the framework gives a box without one.
inline constexpr const char* kAppTitle = "QLXViewer";

int UiMessageBox(const QString& text, const QString& caption = {}, unsigned style = MB_OK,
                 QWidget* owner = nullptr);

// The owner of the boxes shown without one while a wait-dialog job runs (the
// wait dialog, so that the boxes stay above it); returns the previous owner.
// UI thread only.
QWidget* SetJobBoxOwner(QWidget* owner);

// Shows the box with Qt; the sink the viewer installs.
int ShowQtMessageBox(const MessageBoxRequest& request);
void InstallQtMessageBoxSink();

}  // namespace qlx::ui
