// The model of the recording grid and the file list: path order, row texts,
// the selection summary, folder sizes, empty-folder removal, the DCIM check
// and photo lists.

#include "app/window/RecordingLists.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;

// Checks the list model's functions against tables of inputs and expected results, and against
// real folder trees. The text and sorting tests loop over a local table, so a new case is one more
// row. The disk tests each build a tree in their own TempDir, mostly through Touch, which makes
// missing parent folders and writes a file of the given size, one byte by default. The start-time
// test sets the process's time zone and leaves it set.
void Touch(const fs::path& file, std::size_t size = 1) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

TEST(RecordingLists, SortPathListIsOrdinalAndUnique) {
    // Ordinal order compares character codes: 'B' (0x42) sorts before 'a' (0x61), and "10.MOV"
    // before "2.MOV" because '1' is less than '2', with no numeric sorting.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"/m/a", "/m/B", "/m/a", "/m/b"}, {"/m/B", "/m/a", "/m/b"}},
        {{"/x/2.MOV", "/x/10.MOV", "/x/1.MOV"}, {"/x/1.MOV", "/x/10.MOV", "/x/2.MOV"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SortPathList(c.in), c.out) << c.in.join(',').toStdString();
    EXPECT_EQ(SortPhotoPathList({"/p/z.jpg", "/p/a.JPEG", "/p/m.png", "/p/z.jpg"}),
              (QStringList{"/p/a.JPEG", "/p/z.jpg"}));
}

TEST(RecordingLists, PhotosByName) {
    // The match is not limited to the last extension: "z.jpg.txt" counts as a photo.
    const struct {
        const char* path;
        bool photo;
    } cases[] = {{"X.JPG", true}, {"y.jpeg", true}, {"z.jpg.txt", true}, {"photo.png", false}, {"a.mov", false}};
    for (const auto& c : cases) EXPECT_EQ(IsJpegFile(c.path), c.photo) << c.path;
}

TEST(RecordingLists, SourcePathsAndRowTexts) {
    const SourcePathSet set = SetSourcePaths("/a/b/x.avi");
    EXPECT_EQ(set.chosen, QStringList{"/a/b/x.avi"});
    EXPECT_EQ(set.source, QStringList{"/a/b"});
    EXPECT_EQ(set.folder, "/a/b");
    // A row shows the last path component and one trailing space. A closing slash is ignored, and
    // an empty path leaves just the space.
    EXPECT_EQ(FileListRowText(set.folder), "b ");
    EXPECT_EQ(SetSourcePaths("/x.avi").folder, "/");
    EXPECT_EQ(FileListRowText("/media/card/DCIM/100MEDIA/"), "100MEDIA ");
    EXPECT_EQ(FileListRowText(""), " ");
}

TEST(RecordingLists, CheckedSizeText) {
    // The sum is cut to whole megabytes, not each size: 1.6 + 2.7 = 4.3 gives 4, where cutting
    // first would give 3. No rows gives "?MB", while rows without sizes give "0MB".
    const struct {
        int rows;
        std::vector<double> sizes;
        const char* text;
    } cases[] = {
        {0, {}, "?MB"}, {2, {}, "0MB"}, {2, {1.6, 2.7}, "4MB"}, {1, {0.99}, "0MB"}, {3, {5000.5, 0.6}, "5001MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetCheckedSizeText(c.rows, c.sizes), c.text);
}

TEST(RecordingLists, ResolutionTexts) {
    const struct {
        uint8_t code;
        const char* text;
    } cases[] = {{8, "Full HD"}, {1, "HD"}, {2, "SD"}, {3, "NTSC"}, {4, "PAL"}, {5, "2CH"}, {6, "WVGA"},
                 {0, ""}, {7, ""}, {255, ""}};
    // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& c : cases) EXPECT_EQ(GetResolutionText(c.code), c.text) << int(c.code);
}

TEST(RecordingLists, GridStartTimeCell) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    RecTableEntry e;
    // With the zone set to UTC this is 08:00:02 on any host.
    e.StartTime = 8 * 3600 + 2;
    EXPECT_EQ(GridStartTimeText(e), "        08:00:02 ");
    // A flagged row has one leading space in place of eight, so the expected strings differ only
    // in padding.
    e.LockFlags = 0x08;
    EXPECT_EQ(GridStartTimeText(e), " 08:00:02 ");
    e.LockFlags = 0x01;
    e.Repairable = 1;
    EXPECT_EQ(GridStartTimeText(e), " 08:00:02 ");
}

TEST(RecordingLists, SizesWithoutLinksAndAboveFourGiB) {
    fixtures::TempDir dir;
    Touch(dir / "src/a.mov", 1677722);        // 1.6 MiB
    Touch(dir / "src/sub/b.mov", 2831155);    // 2.7 MiB
    Touch(dir / "outside/big.mov", 5000000);
    // Following this link would add the outside file's 5120 MB to the folder's 4.3.
    fs::create_directory_symlink(dir / "outside", dir / "src/link");
    // The size needs more than 32 bits: cut to 32 it would be 1 GiB and read as 1024 MB.
    fs::resize_file(dir / "outside/big.mov", 5ull << 30);  // sparse, 5 GiB
    EXPECT_NEAR(GetFolderSizeMB(dir / "src"), 4.3, 0.01);
    EXPECT_DOUBLE_EQ(GetFileSizeMB(dir / "outside/big.mov"), 5120.0);
    EXPECT_DOUBLE_EQ(GetFileSizeMB(dir / "missing"), 0.0);
    EXPECT_DOUBLE_EQ(GetFolderSizeMB(dir / "missing"), 0.0);
}

TEST(RecordingLists, RemoveEmptyFoldersKeepsWhatHoldsFiles) {
    fixtures::TempDir dir;
    Touch(dir / "DCIM/100MEDIA/a.mov");
    fs::create_directories(dir / "DCIM/101MEDIA/x/y");
    fs::create_directories(dir / "DCIM/102MEDIA");
    fs::create_directories(dir / "outside/keep");
    // The linked folder holds only an empty folder, so a removal that followed the link would
    // delete "keep". The link itself must stay too.
    fs::create_directory_symlink(dir / "outside", dir / "DCIM/103MEDIA");
    fs::create_directories(dir / "empty/a/b");
    RemoveEmptyFolders(dir / "DCIM");
    EXPECT_TRUE(fs::exists(dir / "DCIM/100MEDIA/a.mov"));
    EXPECT_FALSE(fs::exists(dir / "DCIM/101MEDIA"));
    EXPECT_FALSE(fs::exists(dir / "DCIM/102MEDIA"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep")) << "never through a link";
    EXPECT_TRUE(fs::is_symlink(dir / "DCIM/103MEDIA"));
    // The folder passed in goes as well once its nested empty folders are gone.
    RemoveEmptyFolders(dir / "empty");
    EXPECT_FALSE(fs::exists(dir / "empty"));
    // There is nothing to compare here: an exception from a missing folder would fail the test.
    RemoveEmptyFolders(dir / "missing");
}

TEST(RecordingLists, DcimFolderByExactName) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "card/DCIM");
    fs::create_directories(dir / "lower/dcim");
    Touch(dir / "file/DCIM");
    fs::create_directories(dir / "target");
    fs::create_directories(dir / "link");
    fs::create_directory_symlink(dir / "target", dir / "link/DCIM");
    // Only a real directory with the exact upper-case name counts; a regular file or a link to a
    // directory called DCIM does not.
    const struct {
        const char* root;
        bool has;
    } cases[] = {{"card", true}, {"lower", false}, {"file", false}, {"link", false}, {"missing", false}};
    for (const auto& c : cases) EXPECT_EQ(HasDcimFolder(dir / c.root), c.has) << c.root;
}

TEST(RecordingLists, PhotoListsAndIteration) {
    fixtures::TempDir dir;
    Touch(dir / "p/b.JPG");
    Touch(dir / "p/a.jpeg");
    Touch(dir / "p/sub/c.jpg");
    Touch(dir / "p/d.png");
    const QString folder = QString::fromStdString((dir / "p").string());
    // The trailing slash must not double in the results, and 'P' also finds photos in subfolders.
    EXPECT_EQ(BuildPhotoList({folder + "/"}, 'P'),
              (QStringList{folder + "/a.jpeg", folder + "/b.JPG", folder + "/sub/c.jpg"}));
    EXPECT_EQ(CountPhotos({folder}, 'P'), 3);
    // With 'L' the entries are files themselves, and the PNG is not counted.
    EXPECT_EQ(CountPhotos({folder + "/d.png", folder + "/a.jpeg"}, 'L'), 1);

    PhotoIteration photos;
    int count = 0;
    // First starts the walk and Next continues it until null, which must visit as many photos as
    // CountPhotos reported.
    for (const RMFileInfo* info = photos.First({folder}, 'P'); info != nullptr; info = photos.Next()) {
        EXPECT_EQ(info->header.resolution, kPhotoResolution);
        EXPECT_EQ(info->header.frameRate, kPhotoFrameRate);
        EXPECT_GE(info->header.startTime.year, 24);
        ++count;
    }
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace qlx::ui
