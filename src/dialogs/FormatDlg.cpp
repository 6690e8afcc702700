#include "dialogs/FormatDlg.h"

#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/services/UiMessageBox.h"
#include "platform/DebugLog.h"

#include <QFileDialog>

#include <cerrno>
#include <cstring>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsSelectBackupFolder = 335;  // "Select the backup folder"

QString PickFolder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace

CFormatDlg::FolderChoice CFormatDlg::OnSelectFolder(QWidget* parent, const FolderPicker& picker) {
    const std::filesystem::path ini = GetSettingsFilePath();
    ProfileFile settings(ini);
    const QString stored = QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath));
    const FolderPicker& pick = picker ? picker : FolderPicker(&PickFolder);
    FolderChoice choice;
    choice.folder = pick(parent, LoadLangString(kIdsSelectBackupFolder), stored);
    if (choice.folder.isEmpty()) return choice;
    choice.chosen = true;
    if (!choice.folder.endsWith(QLatin1Char('/'))) choice.folder += QLatin1Char('/');
    choice.stored = settings.WriteString(kSectionFolderPath, kKeyPath, choice.folder.toStdString());
    if (!choice.stored) {
        DebugPrint("OnSelectFolder: %s cannot be written (%s)\n", ini.c_str(), std::strerror(errno));
        UiMessageBox(LoadLangString(IDS_SETTING_FAILED), {}, MB_OK | MB_ICONWARNING, parent);
    }
    return choice;
}

}  // namespace qlx::ui
