#pragma once
// The user-interface language and the string loader.
//
// The application's UI language is one program-wide Windows language ID, 0 when
// the process starts. LoadLangString looks a text up in the table of that
// language; when the table has no such entry it takes the table of the same
// primary language (Chinese by script), then English, so that no caption, label
// or question ever comes out empty. Language 0 stands for the user's default
// language. Callable from any thread: the tables are read-only and the language
// is read atomically.

#include "app/services/StringTables.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>

namespace qlx::ui {

inline constexpr std::uint16_t LANG_ID_ENGLISH_US = 0x0409;
inline constexpr std::uint16_t LANG_ID_JAPANESE = 0x0411;

std::uint16_t UiLanguageId();
void SetUiLanguageId(std::uint16_t language);

// The user's default language as a Windows language ID (from the system
// locale; the C locale counts as English, United States).
std::uint16_t GetUserDefaultLangID();
// The Windows language ID of a locale name such as "de_AT" or "zh_Hant_HK".
std::uint16_t LangIdFromLocaleName(const QString& name);

// The language whose table answers for language, after the fallback rules; 0
// when neither the language nor its primary language has a table (then English).
std::uint16_t TableLanguageFor(std::uint16_t language, std::span<const StringTable> tables);

// The text of id in language's own table (no fallback). False when the table or
// the entry is missing (out unchanged). Language 0 is the user's default language.
bool LoadLangStringFrom(QString& out, std::span<const StringTable> tables, unsigned id,
                        std::uint16_t language);

// The text of id in the UI language, with the fallbacks above; id 0 and an id no
// table holds give an empty text.
QString LoadLangString(unsigned id);
// The same for a given language.
QString LoadLangStringIn(unsigned id, std::uint16_t language);

// Fills the printf-style conversions of a table text (%s, %d, %c, %u, ...) in
// order with the given texts, without printf; "%%" becomes "%".
QString FillLangString(const QString& format, const QStringList& args);

// Lets the layers below the user interface fetch texts through LoadLangString.
void InstallLangStringProvider();

}  // namespace qlx::ui
