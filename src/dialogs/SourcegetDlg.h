#pragma once
// The source chooser: a removable drive (its movie folders under "DCIM"), one
// movie file or a folder, with an optional password for protected files.
//
// Everything the user typed is checked before the current source is closed:
// an empty field or no drive keeps the dialog open, and a password that no
// protected file of the choice takes shows "File not found..." with the
// dialog still open and the old source untouched. Only then closeSource runs
// (it locks the old source again), the protected files are restored in place
// under the wait dialog and the choice is written to the selection.

#include "app/window/DriveList.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

class QCloseEvent;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qlx::ui {

// The main window's source fields that the chooser reads and fills.
struct SourceSelection {
    char sourceType = 0;                           // 'L' after a choice was applied
    bool singleFile = false;
    QString filePath;                              // the one file that is locked again on close
    QString folderPath;                            // the folder as typed, or the drive's DCIM
    QString startDrive;                            // the chosen drive's root
    std::vector<std::filesystem::path> filePaths;  // the movie files to load
    QStringList sourcePaths;                       // one folder per file-list row
    bool passwordNeeded = false;                   // the selected drive holds protected files
    bool folderChosen = false;
    QStringList lastDrive;                         // the drive remembered by the close box
};

inline constexpr int kMaxPasswordChars = 8;
inline constexpr int IDC_SOURCE_PASSWORD = 1025;
inline constexpr int IDC_SOURCE_DRIVE = 1038;
inline constexpr int IDC_SOURCE_DRIVE_LIST = 1049;
inline constexpr int IDC_SOURCE_FILE = 1109;
inline constexpr int IDC_SOURCE_FILE_PATH = 1093;
inline constexpr int IDC_SOURCE_FILE_BROWSE = 1000;
inline constexpr int IDC_SOURCE_PATH = 1094;
inline constexpr int IDC_SOURCE_FOLDER_PATH = 1036;
inline constexpr int IDC_SOURCE_FOLDER_BROWSE = 1001;
inline constexpr int IDC_SOURCE_APPLY = 1005;

class CSourcegetDlg : public QDialog {
    Q_OBJECT

public:
    CSourcegetDlg(SourceSelection& selection, std::function<void()> closeSource, QWidget* parent = nullptr);
    ~CSourcegetDlg() override;

    // The usable removable drives, item i of the drive list is entry i.
    bool RefreshSourceList();
    const std::vector<DriveEntry>& Sources() const { return m_vSource; }
    char SourceType() const { return m_SourceType; }

    void OnApply();
    void OnDisk();
    void OnFile();
    void OnPath();
    void OnBrowseFile();
    void OnBrowseFolder();
    void OnSelchangeDrive();

    QLineEdit* PasswordField() const { return m_password; }
    QLineEdit* FileField() const { return m_filePath; }
    QLineEdit* FolderField() const { return m_folderPath; }
    QComboBox* DriveList() const { return m_cbDrive; }
    QRadioButton* DiskButton() const { return m_btnDisk; }
    QRadioButton* FileButton() const { return m_btnFile; }
    QRadioButton* PathButton() const { return m_btnPath; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void CheckKind(QRadioButton* button, char kind, bool passwordEnabled);
    void ApplyFile();
    void ApplyFolder();
    void ApplyDrive();
    // Checks the password on the tree; false (box shown) when it fits no
    // protected file or the tree cannot be read.
    bool CheckTreePassword(const std::filesystem::path& folder, const std::string& password);
    // Restores the tree under the wait dialog; false (box shown) on failure.
    bool RestoreTree(const std::filesystem::path& folder, const std::string& password);
    // The typed password checked on the tree, then the old source closed and the
    // tree restored; false (box shown) when the choice cannot be opened.
    bool OpenTree(const std::filesystem::path& folder);
    void ShowNotFound();
    std::string TakePassword();

    SourceSelection& m_selection;
    std::function<void()> m_closeSource;
    std::vector<DriveEntry> m_vDriver;
    std::vector<DriveEntry> m_vSource;
    char m_SourceType = 'C';

    QRadioButton* m_btnDisk = nullptr;
    QRadioButton* m_btnFile = nullptr;
    QRadioButton* m_btnPath = nullptr;
    QComboBox* m_cbDrive = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_filePath = nullptr;
    QLineEdit* m_folderPath = nullptr;
    QPushButton* m_btnApply = nullptr;
};

}  // namespace qlx::ui
