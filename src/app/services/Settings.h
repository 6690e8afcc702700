#pragma once
// Where the settings live, the choice of the user-interface language, the
// browser value kept while the program runs, and the message filter.
//
// "Default_Folder.ini" lies beside the program when that folder is writable, so
// that a copy run from a card or a folder keeps its settings with it; an
// installed program (in a folder the user cannot write) keeps them in the user's
// configuration folder. QLX_SETTINGS_DIR names a folder that replaces both.

#include <QString>

#include <cstdint>
#include <filesystem>

namespace qlx::ui {

inline constexpr const char* kSettingsFileName = "Default_Folder.ini";
inline constexpr const char* kConfigFolderName = "qlxviewer";
inline constexpr const char* kSettingsDirVariable = "QLX_SETTINGS_DIR";

// Sections, keys and texts of the settings file.
inline constexpr const char* kSectionFolderPath = "FolderPath";
inline constexpr const char* kSectionGoogleMap = "GoogleMap";
inline constexpr const char* kSectionGSensor = "GSensor";
inline constexpr const char* kSectionSystem = "System";
inline constexpr const char* kKeyPath = "Path";
inline constexpr const char* kKeyEnable = "Enable";
inline constexpr const char* kKeySelect = "Select";
inline constexpr const char* kKeyShowInfo = "ShowInfo";
inline constexpr const char* kKeyLanguageID = "LanguageID";
inline constexpr const char* kLanguageDefault = "NULL";

// The user's configuration folder of the program ($XDG_CONFIG_HOME/qlxviewer).
std::filesystem::path UserConfigFolder();

// The settings file; its folder is made when it does not exist yet.
std::filesystem::path GetSettingsFilePath();

// Reads [System] LanguageID and sets the UI language: "NULL" or a missing key
// gives the user's default language, any other text its decimal value (a text
// without digits gives 0, which stands for the user's default language too).
std::uint16_t SelectLanguage();
// The language a LanguageID text stands for (the rule above).
std::uint16_t LanguageIdFromSetting(const std::string& text);

// The browser's script-statement limit, kept in the program's key store (in the
// user's configuration folder) while the program runs.
inline constexpr const char* kScriptLimitKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Styles";
inline constexpr const char* kScriptLimitValue = "MaxScriptStatements";
inline constexpr std::uint32_t kNoScriptLimit = 0xFFFFFFFF;
std::filesystem::path KeyStorePath();
// 0 when the value was written, another value when the store cannot be written.
int SetScriptLimitKey();
// Removes the value, and the key when nothing else is left in it.
void DeleteScriptLimitKey();

// Lets one window message through the message filter of an elevated window.
// Nothing filters messages here: always 1 (let through).
int AllowMeesageForVista(unsigned message, bool add);

}  // namespace qlx::ui
