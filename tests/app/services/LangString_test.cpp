/*
 * Checks how a text is found from a string id and a Windows language id. One lookup falls back
 * from the language to its primary language and then to English; a lower one fails where the
 * language's own table has no entry. Further tests compare the built-in tables with the English
 * one, search the program's sources for ids without English text, and cover conversions, locale
 * names, the language setting and the provider for lower layers.
 */
#include "app/services/LangString.h"

#include "app/services/Settings.h"
#include "platform/LangString.h"
#include "fixtures/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace qlx::ui {
namespace {

// The low ten bits of a language id name the primary language: 0x0C07 has 0x07 there, so 109 comes
// from the German table as "Stopp". Fallback works entry by entry, so German gives its own 106 but
// English for 214.
TEST(LangString, LooksUpByLanguageWithFallbacks) {
    struct Case {
        std::uint16_t language;
        unsigned id;
        const char* expect;
    };
    const Case cases[] = {
        {0x0409, 214, "please wait..."},
        {0x0411, 214, "お待ちください..."},
        {0x0411, 190, "(X)ハンドル"},
        // Partial tables: entries they have, and English for the ones they lack.
        {0x0407, 106, "Öffnen"},
        {0x0407, 214, "please wait..."},
        {0x0001, 214, "please wait..."},
        {0x0001, 106, "فتح"},
        // Regional IDs find their primary language's table.
        {0x0C0A, 106, "Abrir"},
        {0x0401, 106, "فتح"},
        {0x0C07, 109, "Stopp"},
        {0x0816, 349, "Excluir"},
        // Chinese by script.
        {0x0C04, 349, "刪除"},
        {0x1004, 349, "删除"},
        // No table of its own nor of its primary language: English.
        {0x0410, 106, "Open"},
        {0x0409, 0, ""},
        {0x0409, 12345, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadLangStringIn(c.id, c.language), QString::fromUtf8(c.expect))
            << std::hex << c.language << std::dec << " " << c.id;
    }
}

// Nothing falls back at this level: German lacks 214, so the call returns false where
// LoadLangStringIn gives English. A failed call leaves the output text as it was.
TEST(LangString, LowerLevelLoaderTakesOnlyTheLanguagesOwnTable) {
    const auto tables = BuiltInStringTables();
    QString out = QStringLiteral("unchanged");
    EXPECT_FALSE(LoadLangStringFrom(out, tables, 106, 0x0410));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(LoadLangStringFrom(out, tables, 214, 0x0407));
    EXPECT_TRUE(LoadLangStringFrom(out, tables, 214, 0x0411));
    EXPECT_EQ(out, QString::fromUtf8("お待ちください..."));
}

TEST(LangString, EnglishAndJapaneseAreCompleteAndTheOthersHaveTheirShare) {
    const auto tables = BuiltInStringTables();
    ASSERT_EQ(tables.size(), 13u);
    std::set<unsigned> english;
    for (const StringTable& table : tables) {
        if (table.language == LANG_ID_ENGLISH_US) {
            for (const StringEntry& e : table.entries) {
                english.insert(e.id);
            }
        }
    }
    for (const StringTable& table : tables) {
        std::set<unsigned> ids;
        for (const StringEntry& e : table.entries) {
            ids.insert(e.id);
        }
        if (table.language == LANG_ID_ENGLISH_US || table.language == LANG_ID_JAPANESE) {
            EXPECT_EQ(ids, english) << std::hex << table.language;
            continue;
        }
        // Gaps are checked both ways: an id inside the two ranges must be missing, one outside
        // them must be present. So 106 is required and 214 must be absent. Adding a translation
        // inside the ranges means changing them here too.
        for (const unsigned id : english) {
            const bool lacking = (id >= 162 && id <= 167) || (id >= 177 && id <= 243);
            EXPECT_EQ(ids.count(id) == 0, lacking) << std::hex << table.language << std::dec << " id " << id;
        }
    }
}

// Every string ID the user interface asks for has its English text.
TEST(LangString, EveryIdInTheCodeHasEnglishText) {
    const char* source = std::getenv("QLX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // Group 1 takes the number from a lookup call or from SetItemText's second argument, group 2
    // the value of an IDS_ constant; a match fills just one. Ids passed as variables are not
    // matched at the call.
    const QRegularExpression use(QStringLiteral(
        R"((?:LoadLangString(?:In)?\(|SetItemText\([A-Z_a-z:]+,\s*)(\d{3,5})|IDS_[A-Z_0-9]+ = (\d{3,5}))"));
    QDirIterator it(QDir(QString::fromLocal8Bit(source)).filePath("src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = use.globalMatch(text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            const unsigned id = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toUInt();
            EXPECT_FALSE(LoadLangStringIn(id, LANG_ID_ENGLISH_US).isEmpty()) << it.filePath().toStdString() << " id " << id;
            ++checked;
        }
    }
    // Without this, a wrong folder or a pattern that no longer matches would check nothing and
    // pass.
    EXPECT_GT(checked, 20);
}

// Arguments are texts used up in order, whatever type the conversion names: %d takes "12" as it
// stands. %% gives one percent sign and uses no argument.
TEST(LangString, FillsConversionsWithoutPrintf) {
    EXPECT_EQ(FillLangString(QStringLiteral("Please make sure your disk is %s ."), {"/media/card"}),
              "Please make sure your disk is /media/card .");
    EXPECT_EQ(FillLangString(QStringLiteral("%s%d kB/sec  %s%d kB/sec"), {"R:", "12", "W:", "3"}),
              "R:12 kB/sec  W:3 kB/sec");
    EXPECT_EQ(FillLangString(QStringLiteral("%s: %I64u bytes ( %I64u MB )"), {"A", "1", "2"}), "A: 1 bytes ( 2 MB )");
    EXPECT_EQ(FillLangString(QStringLiteral("100%% %n"), {}), "100% ") << "a missing argument is empty";
}

TEST(LangString, LocaleNamesGiveWindowsLanguageIds) {
    struct Case {
        const char* name;
        std::uint16_t id;
    };
    const Case cases[] = {{"C", 0x0409},      {"en_US", 0x0409}, {"en_GB", 0x0809}, {"ja_JP", 0x0411},
                          {"de_DE", 0x0407},  {"de_AT", 0x0C07}, {"it_IT", 0x0410}, {"es_ES", 0x0C0A},
                          {"es_MX", 0x080A},  {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04},
                          {"pt_BR", 0x0416},  {"pt_PT", 0x0816}, {"ar_SA", 0x0401}, {"ar_EG", 0x0C01},
                          {"ko_KR", 0x0412},  {"ru_RU", 0x0419}, {"tr_TR", 0x041F}, {"cs_CZ", 0x0405}};
    for (const Case& c : cases) {
        EXPECT_EQ(LangIdFromLocaleName(QString::fromLatin1(c.name)), c.id) << c.name;
    }
}

// The setting is a decimal number read up to the first other character: "2052x" gives 2052, which
// is 0x0804. Text without leading digits gives 0, not the user's language.
TEST(LangString, LanguageSettingRules) {
    struct Case {
        const char* text;
        std::uint16_t expect;
    };
    const std::uint16_t user = GetUserDefaultLangID();
    const Case cases[] = {{"NULL", user}, {"1033", 0x0409}, {"1041", 0x0411}, {"abc", 0}, {"2052x", 0x0804}};
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageIdFromSetting(c.text), c.expect) << c.text;
    }
}

TEST(LangString, LowerLayersGetTheUiLanguageThroughTheProvider) {
    InstallLangStringProvider();
    SetUiLanguageId(0x0411);
    EXPECT_EQ(qlx::LoadLangString(132), "読み込み速度 :");
    SetUiLanguageId(0x0409);
    EXPECT_EQ(qlx::LoadLangString(353), "Make sure the disk capacity is adequate !!");
    // The provider is shared by the whole process, so it is taken out again before other tests
    // run.
    SetLangStringProvider(nullptr);
}

}  // namespace
}  // namespace qlx::ui
