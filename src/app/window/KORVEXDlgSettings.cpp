// The main window's settings: read at start, written when switched and at exit;
// the backup folder; the relabelling after a change of language.

#include "app/window/KORVEXDlg.h"

#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/services/UiMessageBox.h"
#include "app/controls/WaitDialog.h"
#include "platform/DebugLog.h"

#include <QTreeWidget>

#include <system_error>

namespace qlx::ui {
namespace {

// Moves the window's switches and backup folder between members and the settings file.
// LoadSettings fills the members at start and writes a value back where the file holds none or one
// it does not accept, while WriteSettingsAtExit stores the side windows from m_nSavedSideWindows.
// A switch that cannot be saved through SaveMapEnable or SaveGSensorEnable ends the dialog, so
// their callers must stop on false; a failed write at exit only warns. A language change rebuilds
// the table and reopens the selected row, because the texts in both depend on the language.
const char* OnOff(bool on) {
    return on ? "1" : "0";
}

}  // namespace

void CKORVEXDlg::ReportSettingFailure() {
    UiMessageBox(LoadLangString(IDS_SETTING_FAILED), LoadLangString(IDS_WARNING), MB_OK | MB_ICONWARNING);
}

// Returns false after the source has been closed and the dialog told to end, so the caller must
// not go on setting up the window.
bool CKORVEXDlg::SaveMapEnable(bool on) {
    ProfileFile settings(GetSettingsFilePath());
    if (settings.WriteString(kSectionGoogleMap, kKeyEnable, OnOff(on))) {
        return true;
    }
    // A settings file that cannot be written ends the program, as with OK.
    ReportSettingFailure();
    CloseSource();
    EndDialog(IDOK);
    return false;
}

bool CKORVEXDlg::SaveGSensorEnable(bool on) {
    ProfileFile settings(GetSettingsFilePath());
    if (settings.WriteString(kSectionGSensor, kKeyEnable, OnOff(on))) {
        return true;
    }
    ReportSettingFailure();
    CloseSource();
    EndDialog(IDOK);
    return false;
}

// The early returns leave the later settings unread, because the window is already closing by
// then. For both switches a missing value takes the layout's default and is stored, "1" means on,
// and anything else means off and is rewritten: "yes" in the file becomes "0".
void CKORVEXDlg::LoadSettings() {
    ProfileFile settings(GetSettingsFilePath());
    const LayoutMetrics& metrics = m_layout.Metrics();
    const std::string mapEnable = settings.GetString(kSectionGoogleMap, kKeyEnable);
    const std::string mapSelect = settings.GetString(kSectionGoogleMap, kKeySelect);
    m_bShowGpsInfo = settings.GetInt(kSectionGoogleMap, kKeyShowInfo, 0) != 0;

    if (mapEnable.empty()) {
        m_bMapEnabled = metrics.mapDefault == 1;
        if (!SaveMapEnable(m_bMapEnabled)) {
            return;
        }
    } else if (mapEnable == "1") {
        m_bMapEnabled = true;
    } else {
        m_bMapEnabled = false;
        if (!SaveMapEnable(false)) {
            return;
        }
    }

    // Any other text leaves m_nMapSelect at the value it had.
    if (mapSelect == "0") {
        m_nMapSelect = 0;
    } else if (mapSelect == "1") {
        m_nMapSelect = 1;
    }

    const std::string gsensorEnable = settings.GetString(kSectionGSensor, kKeyEnable);
    if (gsensorEnable.empty()) {
        m_bGSensorEnabled = metrics.gsensorDefault == 1;
        if (!SaveGSensorEnable(m_bGSensorEnabled)) {
            return;
        }
    } else if (gsensorEnable == "1") {
        m_bGSensorEnabled = true;
    } else {
        m_bGSensorEnabled = false;
        if (!SaveGSensorEnable(false)) {
            return;
        }
    }

    m_strBackupFolder = QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath));
    // The error code overload keeps an unreadable path from throwing; such a folder counts as
    // missing.
    std::error_code error;
    if (!std::filesystem::exists(m_strBackupFolder.toStdString(), error)) {
        m_strBackupFolder.clear();
        settings.WriteString(kSectionFolderPath, kKeyPath, "");
    }
}

void CKORVEXDlg::Get_FolderPath() {
    const std::filesystem::path iniPath = GetSettingsFilePath();
    ProfileFile settings(iniPath);
    m_strBackupFolder = QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath));
    std::error_code error;
    bool chosenNow = false;
    // Stricter than the test at start: a path that exists but is a plain file also leads to the
    // question.
    if (m_strBackupFolder.isEmpty() || !std::filesystem::is_directory(m_strBackupFolder.toStdString(), error)) {
        UiMessageBox(LoadLangString(IDS_SELECT_BACKUP_FOLDER), {}, MB_OK | MB_ICONINFORMATION);
        // The choice stores the folder itself, or says why it could not; the
        // chosen folder serves this run either way.
        chosenNow = SelectBackupFolder();
        if (!chosenNow) m_strBackupFolder = QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath));
    }
    if (m_strBackupFolder.isEmpty()) {
        UiMessageBox(LoadLangString(IDS_NO_BACKUP_FOLDER), {}, MB_OK | MB_ICONWARNING);
        return;
    }
    if (!std::filesystem::exists(iniPath, error)) {
        UiMessageBox(LoadLangString(IDS_CARD_UNLOCK), {}, MB_OK | MB_ICONWARNING);
        KV_TRACE("Get_FolderPath() failure: the settings file is missing\n");
        return;
    }
    // Skipped after a fresh choice, which has done its own storing; otherwise the folder read from
    // the file is written back, which also shows whether the file can be written.
    if (!chosenNow && !settings.WriteString(kSectionFolderPath, kKeyPath, m_strBackupFolder.toStdString())) {
        UiMessageBox(LoadLangString(IDS_SETTING_FAILED), {}, MB_OK | MB_ICONWARNING);
    }
}

bool CKORVEXDlg::SelectBackupFolder() {
    // The choice may run Get_FolderPath, which may ask for a folder again.
    if (m_bInFolderChoice) return false;
    // Set around the dialog so that a nested call returns false at once and does not open a second
    // one.
    m_bInFolderChoice = true;
    const CFormatDlg::FolderChoice choice = CFormatDlg::OnSelectFolder(this, m_folderPicker);
    m_bInFolderChoice = false;
    m_bFolderChosen = choice.chosen;
    if (choice.chosen) m_strBackupFolder = choice.folder;
    return choice.chosen;
}

// The saved side windows are read as bits, 1 for the G-sensor graph and 2 for the map. With 2
// saved, the map is written as "1" and the G-sensor as "0"; with 3, both become "1".
void CKORVEXDlg::WriteSettingsAtExit() {
    ProfileFile settings(GetSettingsFilePath());
    // Each failed write warns, without an owner, and the next step goes on.
    auto write = [&](const char* section, const char* key, const std::string& value) {
        if (!settings.WriteString(section, key, value)) {
            ReportSettingFailure();
        }
    };
    write(kSectionGoogleMap, kKeyEnable, OnOff(m_nSavedSideWindows == 2 || m_nSavedSideWindows == 3));
    m_map.reset();
    DeleteScriptLimitKey();
    // A selection outside 0 and 1 is not written, so the file keeps its earlier entry.
    if (m_nMapSelect == 0 || m_nMapSelect == 1) {
        write(kSectionGoogleMap, kKeySelect, OnOff(m_nMapSelect == 1));
    }
    write(kSectionGSensor, kKeyEnable, OnOff(m_nSavedSideWindows == 1 || m_nSavedSideWindows == 3));
    m_gsensor.reset();
    write(kSectionSystem, kKeyLanguageID, std::to_string(UiLanguageId()));
}

void CKORVEXDlg::RefreshLanguageTexts() {
    // 1. The file list's selected row.
    int row = 0;
    if (m_fileList->topLevelItemCount() > 0 && m_fileList->currentItem() != nullptr &&
        m_fileList->currentItem()->isSelected()) {
        // Noted as a number before the list is cleared below, since clearing deletes the items.
        // Without a selected row, row 0 is reopened.
        row = m_fileList->indexOfTopLevelItem(m_fileList->currentItem());
    }
    // 2. The headings.
    m_fileList->setHeaderLabels({LoadLangString(IDS_FOLDER_NAME), LoadLangString(IDS_START_TIME),
                                 LoadLangString(IDS_LENGTH), LoadLangString(IDS_ESTIMATED_SIZE)});
    // 3, 4. The GPS panel's speed label and the select-all label.
    SetSpeedLabelText();
    PaintSelectAllLabel();
    update();
    // 5. An open file: the table's texts are in the language too.
    if (m_engine.RMIsOpen(m_hPlayer)) {
        if (m_bCardPwdOk) {
            m_nLastRecord = -1;
            m_fileList->clear();
            m_fileList->setFocus();
            // Held over the whole rebuild, so that a power change waits; RunWaitJob finds the flag
            // set and leaves it set.
            m_bBusy = true;
            RebuildTable();
            m_bBusy = false;
        }
        FillSourceList();
        if (QTreeWidgetItem* item = m_fileList->topLevelItem(row)) {
            m_fileList->setCurrentItem(item);
            item->setSelected(true);
        }
        m_fileList->setFocus();
        // A folder source is scanned again, while a single file reloads from the paths already
        // held, as a scan would bring in its whole folder.
        OpenListRow(row, !m_bSingleFile);
    }
}

}  // namespace qlx::ui
