/*
 * Maps the system locale to a Windows language ID and looks up interface texts in the built-in
 * string tables. The chosen language is one process-wide value; each lookup builds a list of
 * candidate languages from it, from the exact ID through related tables to US English, and takes
 * the first text that is not empty. Texts with printf-style placeholders are filled separately
 * from ready-made strings. InstallLangStringProvider offers the same lookup to the platform layer.
 */
#include "app/services/LangString.h"

#include "platform/LangString.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <vector>

namespace qlx::ui {
namespace {

// 0 means no language chosen; the lookups then use the system's language.
std::atomic<std::uint16_t> g_uiLanguage{0};

// The low 10 bits hold the primary language, the bits above the sublanguage: German 0x07 with
// sublanguage 1 gives 0x0400 | 0x07 = 0x0407.
constexpr std::uint16_t MakeLangId(std::uint16_t primary, std::uint16_t sub) {
    return static_cast<std::uint16_t>((sub << 10) | primary);
}
constexpr std::uint16_t PrimaryLangId(std::uint16_t id) {
    return id & 0x3FF;
}
constexpr std::uint16_t SubLangId(std::uint16_t id) {
    return id >> 10;
}

constexpr std::uint16_t LANG_CHINESE = 0x04;
constexpr std::uint16_t LANG_ID_CHINESE_TRADITIONAL = 0x0404;
constexpr std::uint16_t LANG_ID_CHINESE_SIMPLIFIED = 0x0804;
constexpr std::uint16_t SUBLANG_DEFAULT = 1;

struct LanguageCode {
    QLocale::Language language;
    std::uint16_t primary;
};

// Primary Windows language IDs of the languages a user may run.
constexpr LanguageCode kPrimary[] = {
    {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02}, {QLocale::Catalan, 0x03},
    {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},     {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},     {QLocale::Greek, 0x08},     {QLocale::English, 0x09},
    {QLocale::Spanish, 0x0A},    {QLocale::Finnish, 0x0B},   {QLocale::French, 0x0C},
    {QLocale::Hebrew, 0x0D},     {QLocale::Hungarian, 0x0E}, {QLocale::Icelandic, 0x0F},
    {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},  {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
    {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},  {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1A},   {QLocale::Slovak, 0x1B},    {QLocale::Albanian, 0x1C},
    {QLocale::Swedish, 0x1D},    {QLocale::Thai, 0x1E},      {QLocale::Turkish, 0x1F},
    {QLocale::Urdu, 0x20},       {QLocale::Indonesian, 0x21}, {QLocale::Ukrainian, 0x22},
    {QLocale::Belarusian, 0x23}, {QLocale::Slovenian, 0x24}, {QLocale::Estonian, 0x25},
    {QLocale::Latvian, 0x26},    {QLocale::Lithuanian, 0x27}, {QLocale::Persian, 0x29},
    {QLocale::Vietnamese, 0x2A}, {QLocale::Hindi, 0x39},     {QLocale::Malay, 0x3E},
};

struct RegionCode {
    QLocale::Language language;
    QLocale::Territory territory;
    std::uint16_t id;
};

// Regional IDs where the sublanguage is not the default one.
constexpr RegionCode kRegions[] = {
    {QLocale::English, QLocale::UnitedKingdom, 0x0809}, {QLocale::English, QLocale::Australia, 0x0C09},
    {QLocale::English, QLocale::Canada, 0x1009},        {QLocale::English, QLocale::NewZealand, 0x1409},
    {QLocale::English, QLocale::Ireland, 0x1809},       {QLocale::Spanish, QLocale::Spain, 0x0C0A},
    {QLocale::Spanish, QLocale::Mexico, 0x080A},        {QLocale::Spanish, QLocale::Argentina, 0x2C0A},
    {QLocale::Spanish, QLocale::Colombia, 0x240A},      {QLocale::Spanish, QLocale::Chile, 0x340A},
    {QLocale::German, QLocale::Switzerland, 0x0807},    {QLocale::German, QLocale::Austria, 0x0C07},
    {QLocale::French, QLocale::Belgium, 0x080C},        {QLocale::French, QLocale::Canada, 0x0C0C},
    {QLocale::French, QLocale::Switzerland, 0x100C},    {QLocale::Portuguese, QLocale::Portugal, 0x0816},
    {QLocale::Arabic, QLocale::Iraq, 0x0801},           {QLocale::Arabic, QLocale::Egypt, 0x0C01},
    {QLocale::Arabic, QLocale::Morocco, 0x1801},        {QLocale::Arabic, QLocale::UnitedArabEmirates, 0x3801},
    {QLocale::Italian, QLocale::Switzerland, 0x0810},   {QLocale::Dutch, QLocale::Belgium, 0x0813},
    {QLocale::Chinese, QLocale::Taiwan, 0x0404},        {QLocale::Chinese, QLocale::China, 0x0804},
    {QLocale::Chinese, QLocale::HongKong, 0x0C04},      {QLocale::Chinese, QLocale::Singapore, 0x1004},
    {QLocale::Chinese, QLocale::Macau, 0x1404},
};

// Matches the full ID only; falling back to related languages is LookupOrder's work.
const StringTable* FindTable(std::span<const StringTable> tables, std::uint16_t language) {
    for (const StringTable& table : tables) {
        if (table.language == language) {
            return &table;
        }
    }
    return nullptr;
}

// Binary search: the table's entries must be sorted by ascending ID, or existing texts are missed.
const char* FindEntry(const StringTable& table, unsigned id) {
    const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), id,
                                     [](const StringEntry& e, unsigned key) { return e.id < key; });
    if (it == table.entries.end() || it->id != id) {
        return nullptr;
    }
    return it->text;
}

bool IsTraditionalChinese(std::uint16_t language) {
    // Taiwan, Hong Kong and Macau write the traditional script.
    const std::uint16_t sub = SubLangId(language);
    // 0x0404, 0x0C04 and 0x1404 give 1, 3 and 5. 0x0804 and 0x1004 give 2 and 4 and count as
    // simplified, as does the bare primary ID with 0.
    return sub == 1 || sub == 3 || sub == 5;
}

// The tables to ask for language, in order.
std::vector<std::uint16_t> LookupOrder(std::uint16_t language, std::span<const StringTable> tables) {
    if (language == 0) {
        language = GetUserDefaultLangID();
    }
    std::vector<std::uint16_t> order{language};
    if (PrimaryLangId(language) == LANG_CHINESE) {
        // Chinese falls back by script and not to just any Chinese table: Hong Kong 0x0C04 tries
        // itself, then 0x0404, then US English.
        order.push_back(IsTraditionalChinese(language) ? LANG_ID_CHINESE_TRADITIONAL : LANG_ID_CHINESE_SIMPLIFIED);
    } else {
        // The neutral form first (the Arabic and Spanish tables are stored so),
        // then any table of the same primary language.
        order.push_back(PrimaryLangId(language));
        for (const StringTable& table : tables) {
            if (PrimaryLangId(table.language) == PrimaryLangId(language)) {
                // May repeat an ID already listed, which costs only a second search. Swiss German
                // 0x0807 with a 0x0407 table gives 0x0807, 0x0007, 0x0407, then US English.
                order.push_back(table.language);
            }
        }
    }
    order.push_back(LANG_ID_ENGLISH_US);
    return order;
}

}  // namespace

std::uint16_t UiLanguageId() {
    // Relaxed order is enough, as no other data is published through this value.
    return g_uiLanguage.load(std::memory_order_relaxed);
}

void SetUiLanguageId(std::uint16_t language) {
    g_uiLanguage.store(language, std::memory_order_relaxed);
}

std::uint16_t LangIdFromLocaleName(const QString& name) {
    const QLocale locale(name);
    // QLocale also falls back to the C locale for names it cannot parse.
    if (locale.language() == QLocale::C) {
        return LANG_ID_ENGLISH_US;
    }
    if (locale.language() == QLocale::Chinese) {
        // Traditional script outside Hong Kong and Macau takes the Taiwan ID; those two have their
        // own rows in kRegions.
        if (locale.script() == QLocale::TraditionalChineseScript &&
            locale.territory() != QLocale::HongKong && locale.territory() != QLocale::Macau) {
            return LANG_ID_CHINESE_TRADITIONAL;
        }
    }
    // Regions go first, because the primary table knows only the default sublanguage: en_GB must
    // become 0x0809, not 0x0409. de_DE has no row here and becomes 0x0407 below.
    for (const RegionCode& region : kRegions) {
        if (region.language == locale.language() && region.territory == locale.territory()) {
            return region.id;
        }
    }
    for (const LanguageCode& code : kPrimary) {
        if (code.language == locale.language()) {
            return MakeLangId(code.primary, SUBLANG_DEFAULT);
        }
    }
    return LANG_ID_ENGLISH_US;
}

std::uint16_t GetUserDefaultLangID() {
    return LangIdFromLocaleName(QLocale::system().name());
}

// Returns the ID of the first table that serves the language, or 0 when the search reaches US
// English before finding one.
std::uint16_t TableLanguageFor(std::uint16_t language, std::span<const StringTable> tables) {
    for (const std::uint16_t candidate : LookupOrder(language, tables)) {
        if (candidate == LANG_ID_ENGLISH_US) {
            break;
        }
        if (FindTable(tables, candidate) != nullptr) {
            return candidate;
        }
    }
    return 0;
}

// Tries exactly one language, without fallback; out is left untouched on failure.
bool LoadLangStringFrom(QString& out, std::span<const StringTable> tables, unsigned id, std::uint16_t language) {
    if (language == 0) {
        language = GetUserDefaultLangID();
    }
    const StringTable* table = FindTable(tables, language);
    if (table == nullptr) {
        return false;
    }
    const char* text = FindEntry(*table, id);
    if (text == nullptr) {
        return false;
    }
    out = QString::fromUtf8(text);
    return true;
}

QString LoadLangStringIn(unsigned id, std::uint16_t language) {
    if (id == 0) {
        return {};
    }
    const auto tables = BuiltInStringTables();
    for (const std::uint16_t candidate : LookupOrder(language, tables)) {
        QString text;
        // An empty text counts as missing, so an untranslated entry falls through to the next
        // candidate.
        if (LoadLangStringFrom(text, tables, id, candidate) && !text.isEmpty()) {
            return text;
        }
    }
    return {};
}

QString LoadLangString(unsigned id) {
    return LoadLangStringIn(id, UiLanguageId());
}

// Replaces each printf placeholder by the next argument as it stands: "%d of %s" with "3" and "x"
// gives "3 of x". Flags, width and precision are dropped, so "%05d" with "7" gives "7". A literal
// percent sign must be written as "%%".
QString FillLangString(const QString& format, const QStringList& args) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A percent sign at the very end is copied as text.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Skip flags, width, precision and length up to the conversion letter.
        qsizetype j = i + 1;
        while (j < format.size() && !format[j].isLetter()) {
            ++j;
        }
        while (j < format.size() && (format.mid(j, 3) == u"I64" || format[j] == u'l' || format[j] == u'h')) {
            j += format.mid(j, 3) == u"I64" ? 3 : 1;
        }
        // No conversion letter follows, so the rest is kept unchanged.
        if (j >= format.size()) {
            out += format.mid(i);
            break;
        }
        // Missing arguments become empty text; surplus ones are ignored.
        out += next < args.size() ? args[next] : QString();
        ++next;
        // The loop's own increment then steps past the conversion letter.
        i = j;
    }
    return out;
}

void InstallLangStringProvider() {
    // The language is read at each call, so a later SetUiLanguageId takes effect. The sign check
    // keeps a negative ID from turning into a huge unsigned one.
    SetLangStringProvider([](int id) { return id > 0 ? LoadLangString(static_cast<unsigned>(id)).toStdString() : std::string(); });
}

}  // namespace qlx::ui
