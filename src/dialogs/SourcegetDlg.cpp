/*
 * Lets the user pick a drive, a movie file or a folder and fills the caller's SourceSelection from
 * it. The radio buttons set m_SourceType, and OnApply branches on that letter to one of three
 * apply methods. Folder and drive share OpenTree, which checks the password, closes the old source
 * and restores the tree in that order; a single file goes through the same stages with its own
 * key. Slow steps run through RunWaiting, and accept() is reached once the selection has been
 * filled.
 */
#include "dialogs/SourcegetDlg.h"

#include "app/controls/DialogFont.h"
#include "app/services/ControlId.h"
#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/services/UiMessageBox.h"
#include "app/controls/WaitDialog.h"
#include "dialogs/MovFileSearch.h"
#include "dialogs/MovieProtection.h"
#include "dialogs/SourcePasswordProbe.h"
#include "platform/DebugLog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <openssl/crypto.h>

#include <cerrno>

namespace qlx::ui {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kIdsPath = 126;
constexpr unsigned kIdsSelectDisk = 304;
constexpr unsigned kIdsSettingFailed = 310;
constexpr unsigned kIdsSelectFolder = 335;
constexpr unsigned kIdsFileNotFound = 355;
constexpr unsigned kIdsOpen = 401;
constexpr unsigned kIdsDrive = 402;
constexpr unsigned kIdsPassword = 403;
constexpr unsigned kIdsFile = 32798;
constexpr int kWaitCount = 100;
constexpr int kStaticId = -1;
constexpr const char* kMovFilter = "Files(*.mov *.MOV)";

// A copy of the path text without its trailing separators (the root stays).
fs::path WithoutTrailingSlash(const QString& text) {
    // Works on a copy, so the caller can still store the text as typed. "/media/card//" becomes
    // "/media/card", and the size test keeps "/" from turning into an empty path.
    QString copy = text;
    while (copy.size() > 1 && copy.endsWith('/')) copy.chop(1);
    return copy.toStdString();
}

void Cleanse(std::string& secret) {
    // The bytes are overwritten before clear(), which sets the size to 0 and may leave the
    // characters in the buffer. OPENSSL_cleanse is used because a plain memset in front of a clear
    // can be optimized away.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Runs fn under the wait dialog and hands back its result.
int RunWaiting(QWidget* owner, const std::function<int()>& fn) {
    // fn leaves its result in m_nResult, and an int is all it can hand back, so callers with a
    // bool pass 1 or 0. The callers' lambdas capture their locals by reference; Run must therefore
    // not return before fn has ended.
    CWaitDialog wait;
    wait.SetOwnerWindow(owner);
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    return wait.Run([&](CWaitDialog* w) { w->m_nResult = fn(); }, nullptr, kWaitCount, 0);
}

}  // namespace

// The selection is held by reference and must outlive the dialog. CreateControls has to come
// first, since OnInitDialog fills the controls it makes.
CSourcegetDlg::CSourcegetDlg(SourceSelection& selection, std::function<void()> closeSource, QWidget* parent)
    : QDialog(parent), m_selection(selection), m_closeSource(std::move(closeSource)) {
    CreateControls();
    OnInitDialog();
}

CSourcegetDlg::~CSourcegetDlg() {
    // The child widgets are deleted by the base class after this body, so the field still exists
    // here and its text can be emptied.
    if (m_password != nullptr) m_password->clear();
}

// In the order of template 210, which places them (DialogTemplates.cpp).
void CSourcegetDlg::CreateControls() {
    m_btnDisk = new QRadioButton(this);
    m_cbDrive = new QComboBox(this);
    m_btnFile = new QRadioButton(this);
    m_filePath = new QLineEdit(this);
    auto* browseFile = new QPushButton(QStringLiteral("..."), this);
    m_btnPath = new QRadioButton(this);
    m_folderPath = new QLineEdit(this);
    auto* browseFolder = new QPushButton(QStringLiteral("..."), this);
    auto* passwordLabel = new QLabel(LoadLangString(kIdsPassword), this);
    m_password = new QLineEdit(this);
    m_btnApply = new QPushButton(this);

    m_password->setEchoMode(QLineEdit::Password);
    // Also cuts what is pasted or set, not only what is typed.
    m_password->setMaxLength(kMaxPasswordChars);
    // Makes Enter in one of the fields act as a click on this button.
    m_btnApply->setDefault(true);
    m_btnApply->setAutoDefault(true);
    m_btnDisk->setObjectName(QString::number(IDC_SOURCE_DRIVE));
    m_cbDrive->setObjectName(QString::number(IDC_SOURCE_DRIVE_LIST));
    m_btnFile->setObjectName(QString::number(IDC_SOURCE_FILE));
    m_filePath->setObjectName(QString::number(IDC_SOURCE_FILE_PATH));
    browseFile->setObjectName(QString::number(IDC_SOURCE_FILE_BROWSE));
    m_btnPath->setObjectName(QString::number(IDC_SOURCE_PATH));
    m_folderPath->setObjectName(QString::number(IDC_SOURCE_FOLDER_PATH));
    browseFolder->setObjectName(QString::number(IDC_SOURCE_FOLDER_BROWSE));
    m_password->setObjectName(QString::number(IDC_SOURCE_PASSWORD));
    m_btnApply->setObjectName(QString::number(IDC_SOURCE_APPLY));
    // The numeric object names set above are read back as control ids, so a control that is added
    // needs both its name and an entry in this list.
    for (QWidget* control : {static_cast<QWidget*>(m_btnDisk), static_cast<QWidget*>(m_cbDrive),
                             static_cast<QWidget*>(m_btnFile), static_cast<QWidget*>(m_filePath),
                             static_cast<QWidget*>(browseFile), static_cast<QWidget*>(m_btnPath),
                             static_cast<QWidget*>(m_folderPath), static_cast<QWidget*>(browseFolder),
                             static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_btnApply)}) {
        SetControlId(control, control->objectName().toInt());
    }
    // The label has no object name to take a number from, so its id is passed directly.
    SetControlId(passwordLabel, kStaticId);

    // The handlers hang on clicked, which a setChecked call does not send; CheckKind can therefore
    // check a button without starting its handler again.
    connect(m_btnApply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_btnDisk, &QRadioButton::clicked, this, [this] { OnDisk(); });
    connect(m_btnFile, &QRadioButton::clicked, this, [this] { OnFile(); });
    connect(m_btnPath, &QRadioButton::clicked, this, [this] { OnPath(); });
    connect(browseFile, &QPushButton::clicked, this, [this] { OnBrowseFile(); });
    connect(browseFolder, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
    // activated is sent for a choice by the user and not for setCurrentIndex, so filling the list
    // in OnInitDialog starts no password probe.
    connect(m_cbDrive, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelchangeDrive(); });
}

void CSourcegetDlg::OnInitDialog() {
    // The font set up here is used by ChangeDialogFont and handed back by RestoreDialogFont at the
    // end, so a return added in between would skip that last step.
    DialogFontInfo font;
    InitDialogFont(font);
    ChangeDialogFont(font, this, IDD_SOURCEGET, kReferenceDpi);
    setWindowTitle(LoadLangString(kIdsOpen));
    m_btnDisk->setText(LoadLangString(kIdsDrive));
    m_btnFile->setText(LoadLangString(kIdsFile));
    m_btnPath->setText(LoadLangString(kIdsPath));
    m_btnApply->setText(LoadLangString(kIdsOpen));
    // Takes over what the last drive probe found, as the dialog starts on the drive kind.
    m_password->setEnabled(m_selection.passwordNeeded);
    m_btnDisk->setChecked(true);
    RefreshSourceList();
    // closeEvent stores a list of one drive, so the front entry is the remembered one; an empty
    // list means nothing is preselected.
    const QString remembered = m_selection.lastDrive.isEmpty() ? QString() : m_selection.lastDrive.front();
    for (const DriveEntry& drive : m_vSource) {
        const QString root = QString::fromStdString(drive.root.string());
        m_cbDrive->addItem(root);
        // The item just added is the last one, hence count() - 1. When no root matches, the combo
        // box stays on its first item, which Qt makes current when it enters an empty list.
        if (root == remembered) m_cbDrive->setCurrentIndex(m_cbDrive->count() - 1);
    }
    m_SourceType = 'C';
    const ProfileFile settings(GetSettingsFilePath());
    // OnBrowseFolder writes this key, so a folder picked there is offered again the next time.
    m_folderPath->setText(QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath)));
    RestoreDialogFont(font);
}

bool CSourcegetDlg::RefreshSourceList() {
    m_vDriver = ListRemovableDrives();
    // Both vectors get the same list; the drive handlers index m_vSource. The result is true even
    // when no drive was found.
    m_vSource = m_vDriver;
    return true;
}

void CSourcegetDlg::CheckKind(QRadioButton* button, char kind, bool passwordEnabled) {
    // The button, the letter that OnApply reads and the password field change together here, so
    // that what is shown and what is applied agree.
    button->setChecked(true);
    m_SourceType = kind;
    m_password->setEnabled(passwordEnabled);
}

// A drive is probed when it is selected, so its password field follows the finding. Files and
// folders are not probed before OnApply, and their field stays enabled.
void CSourcegetDlg::OnDisk() { CheckKind(m_btnDisk, 'C', m_selection.passwordNeeded); }
void CSourcegetDlg::OnFile() { CheckKind(m_btnFile, 'F', true); }
void CSourcegetDlg::OnPath() { CheckKind(m_btnPath, 'L', true); }

void CSourcegetDlg::OnBrowseFile() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), m_filePath->text(),
                                                      QString::fromLatin1(kMovFilter), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // A cancelled dialog returns an empty path: the old text stays, but the kind still switches to
    // file.
    if (!path.isEmpty()) m_filePath->setText(path);
    OnFile();
}

void CSourcegetDlg::OnBrowseFolder() {
    ProfileFile settings(GetSettingsFilePath());
    const QString stored = QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath));
    QString path = QFileDialog::getExistingDirectory(this, LoadLangString(kIdsSelectFolder), stored,
                                                     QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Unlike the file button, a cancelled folder dialog changes nothing, not even the kind.
    if (path.isEmpty()) return;
    m_selection.folderChosen = true;
    // The stored and shown path ends with a separator; ApplyFolder takes it off again before it
    // walks the folder.
    if (!path.endsWith('/')) path += '/';
    // The field follows the settings: if the write fails, it keeps its old text and a warning is
    // shown. The kind switches to folder in both cases.
    if (settings.WriteString(kSectionFolderPath, kKeyPath, path.toStdString())) {
        m_folderPath->setText(path);
    } else {
        DebugPrint("source chooser: %s not written (errno %d)", GetSettingsFilePath().c_str(), errno);
        UiMessageBox(LoadLangString(kIdsSettingFailed), {}, MB_ICONWARNING, this);
    }
    OnPath();
}

void CSourcegetDlg::OnSelchangeDrive() {
    const int index = m_cbDrive->currentIndex();
    // The index is -1 when the combo box has no current item.
    if (index < 0 || m_vSource.empty()) return;
    // Picking a drive while a file or folder is selected also switches the kind back to drive.
    if (!m_btnDisk->isChecked()) OnDisk();
    RefreshSourceList();
    // The list was just read again and may have become shorter, for instance after a card was
    // pulled, so the index is checked against the new size.
    if (static_cast<std::size_t>(index) >= m_vSource.size()) return;
    const fs::path root = m_vSource[static_cast<std::size_t>(index)].root;
    // A drive holding protected files needs the password.
    const int accepted = RunWaiting(this, [&] { return VerifySourcePassword(root, "") ? 1 : 0; });
    // Whatever the probe refuses enables the field. That includes a drive that cannot be listed,
    // not just one with protected files.
    m_selection.passwordNeeded = accepted == 0;
    m_password->setEnabled(m_selection.passwordNeeded);
}

void CSourcegetDlg::closeEvent(QCloseEvent* event) {
    // The remembered drive is the one selection field changed here. reject() then ends a running
    // exec() with the rejected result, so the caller does not take the selection as a new choice.
    m_selection.lastDrive = QStringList{m_cbDrive->currentText().left(255)};
    m_password->clear();
    event->accept();
    QDialog::reject();
}

std::string CSourcegetDlg::TakePassword() {
    // Moves the password out of the field, so after a refused attempt it has to be typed again.
    // The caller owns the copy and passes it to Cleanse when done.
    std::string password = m_password->text().toStdString();
    m_password->clear();
    return password;
}

void CSourcegetDlg::ShowNotFound() { UiMessageBox(LoadLangString(kIdsFileNotFound), {}, MB_ICONINFORMATION, this); }

bool CSourcegetDlg::CheckTreePassword(const fs::path& folder, const std::string& password) {
    // Runs while the old source is still open, so a refusal here leaves that source as it was.
    const int fits = RunWaiting(this, [&] { return VerifySourcePassword(folder, password) ? 1 : 0; });
    if (fits == 0) ShowNotFound();
    return fits != 0;
}

bool CSourcegetDlg::RestoreTree(const fs::path& folder, const std::string& password) {
    const int result = RunWaiting(this, [&] { return UnprotectFolder(folder, password); });
    // A tree without protected files has nothing to restore and counts as success. On failure the
    // old source is already closed, because OpenTree calls this after m_closeSource.
    if (result == kProtectDone || result == kProtectNotProtected) return true;
    ShowNotFound();
    return false;
}

bool CSourcegetDlg::OpenTree(const fs::path& folder) {
    std::string password = TakePassword();
    // The check comes before the close so that a wrong password costs the user nothing.
    if (!CheckTreePassword(folder, password)) {
        Cleanse(password);
        return false;
    }
    // Closing locks the old source again, so it must come before the restore: if the new tree
    // overlaps the old one, the reverse order would lock files that were just restored.
    if (m_closeSource) m_closeSource();
    const bool restored = RestoreTree(folder, password);
    Cleanse(password);
    return restored;
}

void CSourcegetDlg::OnApply() {
    // 'F' is the single file, 'L' the folder and 'C', the starting value, the drive, which the
    // default case handles.
    switch (m_SourceType) {
    case 'F': ApplyFile(); break;
    case 'L': ApplyFolder(); break;
    default: ApplyDrive(); break;
    }
}

void CSourcegetDlg::ApplyFile() {
    const QString text = m_filePath->text();
    // An empty field is no error: the dialog just stays open without a message.
    if (text.isEmpty()) return;
    const fs::path file = text.toStdString();
    std::string password = TakePassword();
    // The state decides whether the password matters at all; an unprotected file opens whatever
    // was typed.
    const int state = IsFileProtected(file);
    if (state == kProtectFileError) {
        ShowNotFound();
        return;
    }
    KeyMaterial key;
    // The || stops at a password that Assign refuses, so no trial runs without a key.
    // TryDecipherFile answers 0 when the key fits.
    if (state == kProtectIsProtected &&
        (!key.Assign(password) || RunWaiting(this, [&] { return TryDecipherFile(key.Bytes(), file); }) != 0)) {
        Cleanse(password);
        ShowNotFound();
        return;
    }
    Cleanse(password);
    if (m_closeSource) m_closeSource();
    if (state == kProtectIsProtected) {
        // Source and target are the same path: the file is restored in place.
        const int restored = RunWaiting(this, [&] { return UnprotectFile(file, file, key.Bytes()); });
        if (restored != kProtectDone) {
            ShowNotFound();
            return;
        }
    }
    // The right side is built completely before it is assigned, so it can still read the old
    // m_selection for the fields that are carried over. For "/a/b/c.mov" the one movie file is
    // that path and the one source folder is "/a/b".
    m_selection = SourceSelection{.sourceType = 'L',
                                  .singleFile = true,
                                  .filePath = text,
                                  .folderPath = {},
                                  .startDrive = m_selection.startDrive,
                                  .filePaths = {file},
                                  .sourcePaths = {QString::fromStdString(file.parent_path().string())},
                                  .passwordNeeded = m_selection.passwordNeeded,
                                  .folderChosen = m_selection.folderChosen,
                                  .lastDrive = m_selection.lastDrive};
    accept();
}

void CSourcegetDlg::ApplyFolder() {
    const QString text = m_folderPath->text();
    if (text.isEmpty()) return;
    const fs::path folder = WithoutTrailingSlash(text);
    if (!OpenTree(folder)) return;
    m_selection.singleFile = false;
    m_selection.filePath.clear();
    // folderPath keeps the text as typed, while sourcePaths gets the trimmed form: "/a/b/" is
    // stored as "/a/b/" and "/a/b".
    m_selection.folderPath = text;
    m_selection.sourcePaths = {QString::fromStdString(folder.string())};
    m_selection.filePaths.clear();
    FindMovFiles(folder, 0, m_selection.filePaths);
    m_selection.sourceType = 'L';
    accept();
}

void CSourcegetDlg::ApplyDrive() {
    const int index = m_cbDrive->currentIndex();
    // Covers an empty combo box (index -1) and a drive list that has become shorter. Unlike the
    // empty text fields, this case tells the user what is missing.
    if (index < 0 || static_cast<std::size_t>(index) >= m_vSource.size()) {
        UiMessageBox(LoadLangString(kIdsSelectDisk), {}, MB_ICONINFORMATION, this);
        return;
    }
    const fs::path root = m_vSource[static_cast<std::size_t>(index)].root;
    // A mount point ends without a separator.
    const fs::path folder = root / "DCIM";
    if (!OpenTree(folder)) return;
    m_selection.singleFile = false;
    m_selection.filePath.clear();
    m_selection.startDrive = QString::fromStdString(root.string());
    m_selection.folderPath = QString::fromStdString(folder.string());
    // Each movie folder becomes a source path, but only the first one's files are loaded. With two
    // folders there are two source paths and one folder's files; with none, both lists stay empty
    // and the drive is still accepted.
    std::vector<fs::path> folders;
    FindMovFolders(folder, folders);
    m_selection.sourcePaths.clear();
    for (const fs::path& f : folders) m_selection.sourcePaths.append(QString::fromStdString(f.string()));
    m_selection.filePaths.clear();
    if (!folders.empty()) FindMovFiles(folders.front(), 0, m_selection.filePaths);
    m_selection.sourceType = 'L';
    accept();
}

}  // namespace qlx::ui
