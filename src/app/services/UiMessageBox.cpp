/*
 * Turns message-box requests in the Win32 style into Qt boxes and the pressed button back into an
 * ID answer. UiMessageBox packs a request for the installed sink; when that is ShowQtMessageBox,
 * it moves to the UI thread and RunBox shows the box there. Boxes without an owner fall back to
 * the job owner, which SetJobBoxOwner changes.
 */
#include "app/services/UiMessageBox.h"

#include "app/services/UiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <vector>

namespace qlx::ui {
namespace {

// Pairs a Qt button with the answer it stands for, so one list serves for adding buttons, finding
// the default and translating the click.
struct ButtonChoice {
    QMessageBox::StandardButton button;
    int answer;
};

// The masked type bits pick the set; an unlisted type gets a lone OK, so the list is never empty
// and front() in RunBox is valid.
std::vector<ButtonChoice> ButtonsOf(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Set and read on the UI thread only.
QPointer<QWidget>& JobBoxOwner() {
    static QPointer<QWidget> owner;
    return owner;
}

int RunBox(const MessageBoxRequest& request) {
    // The request carries the owner as an untyped pointer, so it must really point to a QWidget.
    // The const is cast away because Qt needs a mutable parent.
    auto* owner = static_cast<QWidget*>(const_cast<void*>(request.owner));
    // The QPointer turns null when its widget is destroyed, so a job owner that is gone leaves the
    // box without a parent.
    if (owner == nullptr) owner = JobBoxOwner().data();
    QMessageBox box(IconOf(request.style),
                    request.caption.empty() ? QString::fromLatin1(kAppTitle)
                                            : QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, owner);
    const std::vector<ButtonChoice> choices = ButtonsOf(request.style);
    for (const ButtonChoice& choice : choices) {
        box.addButton(choice.button);
    }
    const int answerIfDefault = DefaultMessageBoxAnswer(request.style);
    for (const ButtonChoice& choice : choices) {
        if (choice.answer == answerIfDefault) {
            box.setDefaultButton(choice.button);
        }
    }
    box.exec();
    // With no clicked button this is NoButton, which matches no choice, and the loops below
    // decide.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonChoice& choice : choices) {
        if (choice.button == clicked) {
            return choice.answer;
        }
    }
    // Closed without a button: the box's cancel answer, else its only button.
    for (const ButtonChoice& choice : choices) {
        if (choice.answer == IDCANCEL || choice.answer == IDNO) {
            return choice.answer;
        }
    }
    // Reached for sets with neither Cancel nor No: a lone OK gives IDOK, Abort/Retry/Ignore gives
    // IDABORT.
    return choices.front().answer;
}

}  // namespace

int UiMessageBox(const QString& text, const QString& caption, unsigned style, QWidget* owner) {
    return ShowMessageBox(MessageBoxRequest{text.toStdString(), caption.toStdString(), style, owner});
}

// Hand the returned owner back in when the job ends, so that nested jobs restore the outer one.
QWidget* SetJobBoxOwner(QWidget* owner) {
    QWidget* previous = JobBoxOwner().data();
    JobBoxOwner() = owner;
    return previous;
}

int ShowQtMessageBox(const MessageBoxRequest& request) {
    // Capturing by reference is sound because ui() returns only after the box has been answered.
    return ui([&request] { return RunBox(request); });
}

void InstallQtMessageBoxSink() {
    SetMessageBoxSink(&ShowQtMessageBox);
}

}  // namespace qlx::ui
