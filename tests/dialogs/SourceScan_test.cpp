// The source chooser's folder scans and the password probe over small trees
// with links, too-deep files and protected files.

#include "dialogs/MovFileSearch.h"
#include "dialogs/MovieProtection.h"
#include "dialogs/SourcePasswordProbe.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;

// Writes a file of size bytes that starts with a 12-byte movie header. The length is passed
// explicitly because the header begins with zero bytes, and the literal is split so that the f is
// not read as part of the hex escape. A size below 12 still gives 12 bytes.
void Touch(const fs::path& file, std::size_t size = 600) {
    fs::create_directories(file.parent_path());
    std::string bytes(size, 'x');
    bytes.replace(0, 12, std::string("\0\0\0\x18" "ftypqt  ", 12));
    std::ofstream(file, std::ios::binary) << bytes;
}

// Keeps the order of the paths, so comparisons check order as well as content. The work is purely
// on the text of the paths: links are not resolved.
std::vector<std::string> Relative(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(base).string());
    return out;
}

class SourceScan : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DCIM/100MEDIA/b.mov", "DCIM/100MEDIA/A.MOV", "DCIM/100MEDIA/c.MOV.bak",
                                 "DCIM/100MEDIA/sub/d.Mov", "DCIM/100MEDIA/sub/deeper/e.MOV",
                                 "DCIM/100MEDIA/a/b/c/deep.MOV", "DCIM/101MEDIA/x.txt", "outside/o.MOV"}) {
            Touch(root / name);
        }
        // A folder with a movie's extension, which must not be listed as a file.
        fs::create_directories(root / "DCIM/102MEDIA.MOV");
        fs::create_directory_symlink(root / "outside", root / "DCIM/100MEDIA/link");
        // Points back to an ancestor, so a scan that followed links would come round to the same
        // files again.
        fs::create_directory_symlink(root / "DCIM", root / "DCIM/100MEDIA/sub/loop");
        fs::create_directory_symlink(root / "outside", root / "DCIM/linked");
        fs::create_symlink(root / "outside/o.MOV", root / "DCIM/100MEDIA/l.MOV");
    }
    fixtures::TempDir root;
};

// Depth counts from the folder given. From 100MEDIA, sub/deeper is two down and e.MOV is found,
// while a/b/c is three down and deep.MOV is not. From DCIM the same e.MOV lies three down and
// drops out. The extension matches in any case, but c.MOV.bak does not count.
TEST_F(SourceScan, FindMovFilesDownToTwoLevels) {
    const struct {
        const char* folder;
        std::vector<std::string> files;
    } cases[] = {
        {"DCIM/100MEDIA", {"A.MOV", "b.mov", "sub/d.Mov", "sub/deeper/e.MOV"}},
        {"DCIM", {"100MEDIA/A.MOV", "100MEDIA/b.mov", "100MEDIA/sub/d.Mov"}},
        {"DCIM/101MEDIA", {}},
        {"missing", {}},
        {"DCIM/100MEDIA/A.MOV", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> found;
        // The empty row needs a truly empty path; joining it to the root would name the root
        // folder instead.
        FindMovFiles(std::string(c.folder).empty() ? fs::path() : root / c.folder, 0, found);
        EXPECT_EQ(Relative(found, std::string(c.folder).empty() ? root.path() : root / c.folder), c.files)
            << c.folder;
    }
}

TEST_F(SourceScan, FindMovFoldersAndHasMovFiles) {
    std::vector<fs::path> folders;
    FindMovFolders(root / "DCIM", folders);
    // 101MEDIA holds only a text file, 102MEDIA.MOV is empty, and linked is left out as a link
    // although its target has a movie.
    EXPECT_EQ(Relative(folders, root / "DCIM"), std::vector<std::string>{"100MEDIA"});
    // Only files directly in the folder count, so DCIM is false despite the movies in 100MEDIA. A
    // link given as the folder itself is followed, unlike one met during a scan.
    const struct {
        const char* folder;
        bool has;
    } cases[] = {
        {"DCIM/100MEDIA", true}, {"DCIM/101MEDIA", false}, {"DCIM", false},
        {"DCIM/100MEDIA/sub", true}, {"DCIM/linked", true}, {"missing", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasMovFiles(root / c.folder), c.has) << c.folder;
    // Emptied first, or the 100MEDIA left from the first call could fail the check below.
    folders.clear();
    FindMovFolders(root / "missing", folders);
    EXPECT_TRUE(folders.empty());
}

TEST_F(SourceScan, PasswordProbe) {
    KeyMaterial key;
    ASSERT_TRUE(key.Assign("A"));
    Touch(root / "locked/DCIM/100MEDIA/P.MOV");
    ASSERT_EQ(ProtectFile(root / "locked/DCIM/100MEDIA/P.MOV", {}, key.Bytes()), kProtectDone);
    Touch(root / "file");
    // Without protected files whatever password is given passes, even an empty one. With them only
    // the right one does, and trailing slashes make no difference. A missing path or a plain file
    // is refused.
    const struct {
        std::string path;
        const char* password;
        bool accepted;
    } cases[] = {
        {"DCIM", "", true},
        {"DCIM", "anything", true},
        {"locked", "A", true},
        {"locked/", "A", true},
        {"locked//", "A", true},
        {"locked", "B", false},
        {"locked", "", false},
        {"missing", "A", false},
        {"file", "A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerifySourcePassword((root.path().string() + "/" + c.path), c.password), c.accepted)
            << c.path << " " << c.password;
    }
}

}  // namespace
}  // namespace qlx::ui
