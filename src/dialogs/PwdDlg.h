#pragma once
// The question before a backup whether the copies get a password, with the new
// password typed twice. At most 8 printable ASCII characters fit in a field,
// typed or pasted, so the password gives the same key bytes everywhere. Yes is
// the default button and stays disabled while both fields are empty; it takes
// the password when both entries agree and pass the password text check. The
// fields are emptied when the dialog ends and the password is never logged.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qlx::ui {

inline constexpr int IDD_PASSWORD = 278;
inline constexpr int IDC_PWD_QUESTION = 1165;
inline constexpr int IDC_PWD_NEW_LABEL = 1167;
inline constexpr int IDC_PWD_NEW = 1025;
inline constexpr int IDC_PWD_CONFIRM_LABEL = 1168;
inline constexpr int IDC_PWD_CONFIRM = 1166;
inline constexpr int IDC_PWD_YES = 6;
inline constexpr int IDC_PWD_NONE = 7;
inline constexpr int IDC_PWD_CANCEL = 2;
inline constexpr int kBackupPasswordChars = 8;

class CPwdDlg : public QDialog {
    Q_OBJECT

public:
    explicit CPwdDlg(QWidget* parent = nullptr);
    ~CPwdDlg() override;

    // Runs the prompt modally: the password (empty for "No password"), or
    // nothing when cancelled.
    static std::optional<QString> Ask(QWidget* parent);

    // The accepted password: empty after "No password" and Cancel.
    const QString& Password() const { return m_password; }
    // Whether the copies are to be protected (the last answer).
    bool BackupProtected() const { return m_bBackupPwd; }

    void OnYes();
    void OnNoPassword();
    void reject() override;

    QLineEdit* NewField() const { return m_newPassword; }
    QLineEdit* ConfirmField() const { return m_confirmPassword; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoPasswordButton() const { return m_noPassword; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateYes();
    // Empties both fields and their undo history.
    void ClearFields();
    void Wipe();

    QLabel* m_question = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirmPassword = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_noPassword = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_password;
    bool m_bBackupPwd = false;
};

}  // namespace qlx::ui
