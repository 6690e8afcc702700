/*
 * Builds the About box in its constructor and fills it at once: the labels and the button are made
 * and numbered first, then the dialog font is applied, then the icon and texts are set and two
 * labels hidden. The texts come from the language strings, two fixed lines and the version macro,
 * and the line getters read back what the widgets show. The caption is a menu text that first
 * loses its mnemonic marks.
 */
#include "app/controls/AboutDlg.h"

#include "app/services/ControlId.h"
#include "app/controls/DialogFont.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/controls/SkinBitmaps.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

#ifndef QLX_FILE_VERSION
#define QLX_FILE_VERSION ""
#endif

namespace qlx::ui {

// Works in two passes. The loop drops a single '&' and turns '&&' into one, skipping its second
// half: "&About" gives "About", "A&&B" gives "A&B".
QString CAboutDlg::WithoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            out.append(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            out.append(QLatin1Char('&'));
            ++i;
        }
    }
    // The East Asian form puts the key in brackets after the text: "(A)".
    static const QRegularExpression bracketKey(QStringLiteral("\\s*\\(\\w\\)$"));
    // The source text is tested, not the result, so a plain "(A)" at the end stays. "Info (&A)" is
    // "Info (A)" after the loop and ends as "Info", as the pattern takes the space too.
    if (text.contains(QRegularExpression(QStringLiteral("\\(&\\w\\)$")))) out.remove(bracketKey);
    return out;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // Created in template order, so that the font adjustment finds them.
    m_icon = new QLabel(this);
    SetControlId(m_icon, IDC_ICON);
    m_version = new QLabel(this);
    SetControlId(m_version, IDC_VERSION);
    m_second = new QLabel(this);
    SetControlId(m_second, IDC_SECOND_LINE);
    m_ok = new QPushButton(this);
    SetControlId(m_ok, 1);
    m_hidden1136 = new QLabel(this);
    SetControlId(m_hidden1136, IDC_HIDDEN_1136);
    m_hidden1123 = new QLabel(this);
    SetControlId(m_hidden1123, IDC_HIDDEN_1123);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
    DialogFontInfo font;
    InitDialogFont(font);
    ChangeDialogFont(font, this, IDD_ABOUTBOX, kReferenceDpi);
    RestoreDialogFont(font);
    m_icon->setPixmap(QPixmap::fromImage(LoadBitmapResource(IDI_MAINFRAME)));
    InitAboutTexts();
    m_hidden1136->hide();
    m_hidden1123->hide();
    return true;
}

QString CAboutDlg::GetFileVersionText() {
    return QString::fromLatin1(QLX_FILE_VERSION);
}

// Can run again: it reads the caption and the OK text anew each time.
void CAboutDlg::InitAboutTexts() {
    // The text is the system menu's entry: the caption shows it without its mnemonic.
    setWindowTitle(WithoutMnemonic(LoadLangString(IDS_ABOUT)));
    m_version->setText(QStringLiteral("QLX Viewer Version %1 Release").arg(GetFileVersionText()));
    m_second->setText(QStringLiteral("Viewer for two-camera drive recordings"));
    m_ok->setText(LoadLangString(IDS_OK));
}

QString CAboutDlg::VersionLine() const {
    return m_version->text();
}

QString CAboutDlg::SecondLine() const {
    return m_second->text();
}

QString CAboutDlg::OkText() const {
    return m_ok->text();
}

}  // namespace qlx::ui
