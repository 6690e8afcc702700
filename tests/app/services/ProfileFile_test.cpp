/*
 * Checks reading and changing ini files through ProfileFile, with the exact bytes on disk as the
 * measure for writes. A test lays down a small file in a temporary folder, opens it, then reads
 * values or makes changes and compares the whole file. This pins down what an edit must leave
 * alone: comments, blank lines, order and line ends. Encodings, deletions and writes that cannot
 * succeed are covered as well.
 */
#include "app/services/ProfileFile.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace qlx::ui {
namespace {

using qlx::fixtures::TempDir;

// Binary mode keeps \r\n and encoding bytes visible to the comparisons. A file that cannot be
// opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes are
// on disk before a ProfileFile reads them.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ProfileFile, ReadsTheWayTheProfileFunctionsDo) {
    TempDir dir;
    const auto path = dir / "Default_Folder.ini";
    WriteBytes(path,
               "; comment\r\n[googlemap]\r\n  enable = 1 \r\nSelect=\"0\"\r\nShowInfo=12abc\r\n"
               "[System]\r\nLanguageID=1041\r\n[Empty]\r\n");
    const ProfileFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expect;
    };
    const Case cases[] = {
        {"GoogleMap", "Enable", "1"},   // names without regard to case, value trimmed
        {"GOOGLEMAP", "SELECT", "0"},   // one pair of quotes goes
        {"System", "LanguageID", "1041"},
        {"System", "Missing", "def"},   // a missing key gives the default
        {"Nowhere", "Enable", "def"},   // so does a missing section
        {"Empty", "Anything", "def"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.GetString(c.section, c.key, "def"), c.expect) << c.section << "/" << c.key;
    }
    // A number is read up to the first character that is not a digit, so "12abc" gives 12; the
    // default 5 is for a missing key.
    EXPECT_EQ(ini.GetInt("GoogleMap", "ShowInfo", 5), 12);
    EXPECT_EQ(ini.GetInt("GoogleMap", "Enable", 5), 1);
    EXPECT_EQ(ini.GetInt("GoogleMap", "Nothing", 5), 5);
    EXPECT_TRUE(ini.IsSectionEmpty("Empty"));
    EXPECT_FALSE(ini.IsSectionEmpty("system"));
}

TEST(ProfileFile, MissingFileGivesDefaultsAndAWriteMakesIt) {
    TempDir dir;
    ProfileFile ini(dir / "new.ini");
    EXPECT_EQ(ini.GetString("System", "LanguageID", "NULL"), "NULL");
    ASSERT_TRUE(ini.WriteString("System", "LanguageID", "1033"));
    EXPECT_EQ(ReadBytes(ini.Path()), "[System]\r\nLanguageID=1033\r\n");
}

TEST(ProfileFile, WritesKeepTheOtherLinesAndTheLineEnds) {
    TempDir dir;
    const auto crlf = dir / "crlf.ini";
    WriteBytes(crlf, "; keep me\r\n[GoogleMap]\r\nEnable=0\r\nSelect=1\r\n\r\n[FolderPath]\r\nPath=/a\r\n");
    ProfileFile a(crlf);
    // A replaced line takes the caller's spelling of the key, so Enable=0 becomes enable=1, while
    // the section header keeps its own. A new key goes after the section's last key, ahead of the
    // blank line, and a new section goes to the end of the file.
    ASSERT_TRUE(a.WriteString("googlemap", "enable", "1"));
    ASSERT_TRUE(a.WriteString("GoogleMap", "ShowInfo", "0"));
    ASSERT_TRUE(a.WriteString("GSensor", "Enable", "1"));
    EXPECT_EQ(ReadBytes(crlf),
              "; keep me\r\n[GoogleMap]\r\nenable=1\r\nSelect=1\r\nShowInfo=0\r\n\r\n[FolderPath]\r\n"
              "Path=/a\r\n[GSensor]\r\nEnable=1\r\n");
    // A file with LF line ends keeps them.
    const auto lf = dir / "lf.ini";
    WriteBytes(lf, "[A]\nx=1\n");
    ProfileFile b(lf);
    ASSERT_TRUE(b.WriteString("A", "y", "2"));
    EXPECT_EQ(ReadBytes(lf), "[A]\nx=1\ny=2\n");
}

TEST(ProfileFile, ReadsUtf16AndAnsiAndWritesUtf8) {
    TempDir dir;
    const auto path = dir / "wide.ini";
    // "[FolderPath]\r\nPath=C:\Bäck\r\n" in UTF-16LE with its byte-order mark.
    const std::u16string text = u"[FolderPath]\r\nPath=C:\\B\u00E4ck\r\n";
    std::string bytes = "\xFF\xFE";
    // Little-endian order puts the low byte first: U+00E4 becomes E4 00.
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteBytes(path, bytes);
    ProfileFile ini(path);
    // The literal is split because c is a hex digit: written in one piece, the escape \xA4 would
    // swallow the letter that follows.
    EXPECT_EQ(ini.GetString("FolderPath", "Path"), "C:\\B\xC3\xA4" "ck");
    ASSERT_TRUE(ini.WriteString("System", "LanguageID", "1041"));
    // One write converts the whole file: the old path line is now UTF-8 too, and the byte-order
    // mark is gone.
    EXPECT_EQ(ReadBytes(path), "[FolderPath]\r\nPath=C:\\B\xC3\xA4" "ck\r\n[System]\r\nLanguageID=1041\r\n");

    const auto ansi = dir / "ansi.ini";
    // The bytes E9 80 are not valid UTF-8, so they are read as Windows-1252, where 80 is the euro
    // sign. In Latin-1 it would be a control character, so this byte tells the two apart.
    WriteBytes(ansi, "[FolderPath]\r\nPath=D:\\Caf\xE9\x80\r\n");
    EXPECT_EQ(ProfileFile(ansi).GetString("FolderPath", "Path"), "D:\\Caf\xC3\xA9\xE2\x82\xAC");
}

TEST(ProfileFile, DeletesKeysAndSections) {
    TempDir dir;
    const auto path = dir / "keys.ini";
    WriteBytes(path, "[S]\r\na=1\r\nb=2\r\n[T]\r\nc=3\r\n");
    ProfileFile ini(path);
    // Names match without regard to case here too. Deleting a key that is not there counts as
    // success, and deleting a section removes its header along with its keys.
    ASSERT_TRUE(ini.DeleteKey("s", "A"));
    ASSERT_TRUE(ini.DeleteKey("S", "missing"));
    ASSERT_TRUE(ini.DeleteSection("T"));
    EXPECT_EQ(ReadBytes(path), "[S]\r\nb=2\r\n");
}

TEST(ProfileFile, AFailedWriteIsReportedAndLeavesTheFile) {
    TempDir dir;
    const auto folder = dir / "ro";
    std::filesystem::create_directory(folder);
    const auto path = folder / "Default_Folder.ini";
    WriteBytes(path, "[GoogleMap]\r\nEnable=1\r\n");
    // Root writes through file modes, so the file is replaced by a folder:
    // neither a rename over it nor an open for writing can succeed.
    const auto blocked = dir / "blocked.ini";
    std::filesystem::create_directory(blocked);
    ProfileFile ini(blocked);
    EXPECT_FALSE(ini.WriteString("GoogleMap", "Enable", "0"));
    // The failed write must not have cleared away what stood at the target path.
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // A path in a folder that does not exist fails the same way.
    ProfileFile nowhere(dir / "missing" / "x.ini");
    EXPECT_FALSE(nowhere.WriteString("A", "b", "c"));
    EXPECT_EQ(ReadBytes(path), "[GoogleMap]\r\nEnable=1\r\n");
}

}  // namespace
}  // namespace qlx::ui
