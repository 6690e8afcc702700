/*
 * Finds the settings file, takes the interface language from it, and keeps one value in a second
 * file, the key store. The settings folder is chosen anew at each call, while the key store stays
 * in the user's configuration folder. SetScriptLimitKey and DeleteScriptLimitKey are a pair: the
 * second takes out what the first wrote.
 */
#include "app/services/Settings.h"

#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "platform/ProgramPath.h"

#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qlx::ui {
namespace {

// Making a file in a folder needs both write and search permission, hence W_OK with X_OK.
bool IsWritableFolder(const std::filesystem::path& folder) {
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path SettingsFolder() {
    // A variable that is set but empty counts as not set. A folder named here is taken without the
    // writability test.
    if (const char* dir = std::getenv(kSettingsDirVariable); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const auto program = ProgramFolder(); program && IsWritableFolder(*program)) {
        return *program;
    }
    return UserConfigFolder();
}

}  // namespace

std::filesystem::path UserConfigFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(base.toStdString()) / kConfigFolderName;
}

std::filesystem::path GetSettingsFilePath() {
    const std::filesystem::path folder = SettingsFolder();
    std::error_code error;
    // An error is dropped on purpose of the error_code overload: the path is returned even when
    // the folder could not be made.
    std::filesystem::create_directories(folder, error);
    return folder / kSettingsFileName;
}

std::uint16_t LanguageIdFromSetting(const std::string& text) {
    if (text == kLanguageDefault) {
        return GetUserDefaultLangID();
    }
    // The decimal value as the C library reads it: leading digits, else 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Keeps the low 16 bits: "1033" gives 1033, "12x" gives 12, "65537" gives 1.
    return static_cast<std::uint16_t>(value);
}

std::uint16_t SelectLanguage() {
    const ProfileFile settings(GetSettingsFilePath());
    const std::uint16_t language =
        LanguageIdFromSetting(settings.GetString(kSectionSystem, kKeyLanguageID, kLanguageDefault));
    SetUiLanguageId(language);
    return language;
}

std::filesystem::path KeyStorePath() {
    return UserConfigFolder() / "keystore.ini";
}

int SetScriptLimitKey() {
    std::error_code error;
    std::filesystem::create_directories(KeyStorePath().parent_path(), error);
    ProfileFile store(KeyStorePath());
    char value[32];
    // Gives "dword:ffffffff", 14 characters, well within the buffer.
    std::snprintf(value, sizeof value, "dword:%08x", kNoScriptLimit);
    return store.WriteString(kScriptLimitKey, kScriptLimitValue, value) ? 0 : 1;
}

// Undoes the write in widening steps: the value, then its section if empty, then the file if only
// white space is left. Other entries keep the section or file alive.
void DeleteScriptLimitKey() {
    ProfileFile store(KeyStorePath());
    if (!std::filesystem::exists(store.Path())) {
        return;
    }
    store.DeleteKey(kScriptLimitKey, kScriptLimitValue);
    if (store.IsSectionEmpty(kScriptLimitKey)) {
        store.DeleteSection(kScriptLimitKey);
    }
    const auto text = ReadProfileText(store.Path());
    // A file that could not be read gives no text and is left in place.
    if (text && text->find_first_not_of(" \t\r\n") == std::string::npos) {
        std::error_code error;
        std::filesystem::remove(store.Path(), error);
    }
}

int AllowMeesageForVista(unsigned /*message*/, bool /*add*/) {
    return 1;
}

}  // namespace qlx::ui
