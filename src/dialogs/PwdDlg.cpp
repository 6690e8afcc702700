/*
 * Builds a modal prompt and turns its outcome into three answers: a password, an accepted empty
 * string, or nothing. Every text change in either field runs UpdateYes, which decides whether
 * OnYes may proceed. OnYes, OnNoPassword and reject each settle m_password and m_bBackupPwd first,
 * then empty the fields, and end the dialog last, because Ask reads the result as soon as exec()
 * returns. A failed check in OnYes leaves the dialog open with both entries intact.
 */
#include "dialogs/PwdDlg.h"

#include "app/services/ControlId.h"
#include "app/services/LangString.h"
#include "app/services/UiMessageBox.h"
#include "app/window/FileJobs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsCaption = 442;        // "Password Setting"
constexpr unsigned kIdsQuestion = 241;       // "Do you set up a pasword\nand save the movie?"
constexpr unsigned kIdsNewPassword = 444;    // "New Password:"
constexpr unsigned kIdsConfirm = 445;        // "Confirm New Password:"
constexpr unsigned kIdsYes = 242;            // "Yes"
constexpr unsigned kIdsNoPassword = 243;     // "No password"
constexpr unsigned kIdsCancel = 130;         // "Cancel"
constexpr unsigned kIdsDifferent = 319;      // "The new password and the confirm password are different !!"
constexpr unsigned kIdsBadPassword = 185;    // "Input string is invalid as password."

// The validator is parented to the field because QLineEdit does not take ownership of it. Its
// pattern starts at zero characters, so an emptied field still counts as valid.
QLineEdit* MakePasswordField(QWidget* parent, int id) {
    auto* field = new QLineEdit(parent);
    SetControlId(field, id);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(kBackupPasswordChars);
    // Printable ASCII only: a paste with anything else is refused whole.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,%1}").arg(kBackupPasswordChars)), field));
    return field;
}

QPushButton* MakeButton(QWidget* parent, int id, unsigned text) {
    auto* button = new QPushButton(LoadLangString(text), parent);
    SetControlId(button, id);
    // An auto-default button takes over Enter when it gets the focus; switching that off keeps the
    // one default button chosen in the constructor.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, int id, unsigned text) {
    auto* label = new QLabel(LoadLangString(text), parent);
    SetControlId(label, id);
    return label;
}

}  // namespace

// The widgets are created in the order Tab visits them, so moving a line here changes keyboard
// navigation.
CPwdDlg::CPwdDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadLangString(kIdsCaption));
    m_question = MakeLabel(this, IDC_PWD_QUESTION, kIdsQuestion);
    QLabel* newLabel = MakeLabel(this, IDC_PWD_NEW_LABEL, kIdsNewPassword);
    m_newPassword = MakePasswordField(this, IDC_PWD_NEW);
    QLabel* confirmLabel = MakeLabel(this, IDC_PWD_CONFIRM_LABEL, kIdsConfirm);
    m_confirmPassword = MakePasswordField(this, IDC_PWD_CONFIRM);
    m_yes = MakeButton(this, IDC_PWD_YES, kIdsYes);
    m_noPassword = MakeButton(this, IDC_PWD_NONE, kIdsNoPassword);
    m_cancel = MakeButton(this, IDC_PWD_CANCEL, kIdsCancel);
    // Enter in either field (or anywhere else) clicks Yes.
    m_yes->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(newLabel, 0, 0);
    fields->addWidget(m_newPassword, 0, 1);
    fields->addWidget(confirmLabel, 1, 0);
    fields->addWidget(m_confirmPassword, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_yes);
    buttons->addWidget(m_noPassword);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(m_newPassword, &QLineEdit::textChanged, this, &CPwdDlg::UpdateYes);
    connect(m_confirmPassword, &QLineEdit::textChanged, this, &CPwdDlg::UpdateYes);
    connect(m_yes, &QPushButton::clicked, this, &CPwdDlg::OnYes);
    connect(m_noPassword, &QPushButton::clicked, this, &CPwdDlg::OnNoPassword);
    connect(m_cancel, &QPushButton::clicked, this, &CPwdDlg::reject);
    // No textChanged has fired yet, so the initial disabled state of Yes has to be set by hand.
    UpdateYes();
    m_newPassword->setFocus();
}

// Emptying the fields still emits textChanged into UpdateYes, which works here because the child
// widgets outlive this body.
CPwdDlg::~CPwdDlg() {
    ClearFields();
    Wipe();
}

std::optional<QString> CPwdDlg::Ask(QWidget* parent) {
    CPwdDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Copies the characters, so the result shares no buffer with m_password, which is overwritten
    // when the local dialog is destroyed.
    return QString(dialog.Password().constData(), dialog.Password().size());
}

void CPwdDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

// One filled field is enough: "abc" and "" enable Yes, and OnYes then reports the difference.
void CPwdDlg::UpdateYes() {
    m_yes->setEnabled(!m_newPassword->text().isEmpty() || !m_confirmPassword->text().isEmpty());
}

// OnYes is public, so the enabled check also covers direct calls that bypass the button.
void CPwdDlg::OnYes() {
    if (!m_yes->isEnabled()) return;
    const QString entered = m_newPassword->text();
    if (entered != m_confirmPassword->text()) {
        UiMessageBox(LoadLangString(kIdsDifferent), {}, MB_OK, this);
        return;
    }
    if (!CheckPasswordString(entered.toStdString())) {
        UiMessageBox(LoadLangString(kIdsBadPassword), {}, MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    Wipe();
    m_password = entered;
    m_bBackupPwd = true;
    ClearFields();
    accept();
}

// Ends with accept(), since after a cancel the stored password and flag look the same and only the
// dialog result tells the two apart.
void CPwdDlg::OnNoPassword() {
    Wipe();
    m_bBackupPwd = false;
    ClearFields();
    accept();
}

// Escape and closing the window also arrive here through QDialog, so they clean up just like the
// Cancel button.
void CPwdDlg::reject() {
    Wipe();
    m_bBackupPwd = false;
    ClearFields();
    QDialog::reject();
}

void CPwdDlg::ClearFields() {
    // setText drops the undo history as well.
    for (QLineEdit* field : {m_newPassword, m_confirmPassword}) {
        if (field != nullptr) field->setText(QString());
    }
}

// Zeros go in before clear(), which alone would release the characters unchanged. fill()
// overwrites in place only while no other QString shares the buffer.
void CPwdDlg::Wipe() {
    m_password.fill(QChar(0));
    m_password.clear();
}

}  // namespace qlx::ui
