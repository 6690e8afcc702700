#pragma once
// The About box: the program icon, "QLX Viewer Version %s Release" with the
// program's file version, a second line and OK.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace qlx::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDC_ICON = 1122;
    static constexpr int IDC_VERSION = 1121;
    static constexpr int IDC_SECOND_LINE = 1135;
    static constexpr int IDC_HIDDEN_1136 = 1136;
    static constexpr int IDC_HIDDEN_1123 = 1123;

    explicit CAboutDlg(QWidget* parent = nullptr);

    bool OnInitDialog();
    void InitAboutTexts();
    // The program's file version ("1.0.1.0"); empty when the program has none.
    static QString GetFileVersionText();
    // A menu text as a caption shows it: "&&" is "&", a single "&" and an East
    // Asian bracketed key such as "(&A)" go.
    static QString WithoutMnemonic(const QString& text);

    QString VersionLine() const;
    QString SecondLine() const;
    QString OkText() const;

private:
    QLabel* m_icon;
    QLabel* m_version;
    QLabel* m_second;
    QLabel* m_hidden1136;
    QLabel* m_hidden1123;
    QPushButton* m_ok;
};

}  // namespace qlx::ui
