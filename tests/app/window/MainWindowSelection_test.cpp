// The main window's recording grid and file list of a folder with locked,
// repairable and ordinary recordings: the rows' colours and pictures, the
// ticks of the file list, "Sel All" and the ticked size beside it.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/controls/ColorHeaderCtrl.h"
#include "app/controls/GradientRect.h"
#include "app/controls/SkinBitmaps.h"
#include "app/controls/TextProgressCtrl.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/KORVEXDlgUI.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeEngine;

constexpr uintmax_t kHalfMiB = 512 * 1024;
constexpr uintmax_t k1Point6MiB = 1677722;

void MakeFile(const fs::path& file, uintmax_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
    fs::resize_file(file, size);
}

RMFileInfo Clip(uint8_t second, uint8_t lockFlags, bool repairable) {
    RMFileInfo info = testing::FakeClip(second);
    info.header.lockFlags = lockFlags;
    info.header.noFrames = repairable ? 1 : 0;  // the repairable marker
    return info;
}

// The picture i of the list's image strip, as the rows show it.
QImage ListPicture(int i) {
    return CBitmapSlider::Masked(LoadBitmapResource(IDB_LIST_ICONS).copy(i * 16, 0, 16, 16), 0x000000, 0, 0);
}

bool ShowsPicture(const QIcon& icon, int picture) {
    if (icon.isNull()) return picture < 0;
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) == ListPicture(picture);
}

// Clicks the check box of file-list row row, as the user does.
void ClickTick(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                      QStyleOptionViewItem::HasDisplay;
    option.decorationSize = list->iconSize();
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

class MainWindowSelection : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        SetUiLanguageId(0);
        for (const char* name : {"A.MOV", "B.MOV", "C.MOV", "D.MOV", "E.MOV", "F.MOV"}) {
            MakeFile(drive / "DCIM/100MEDIA" / name, kHalfMiB);
        }
        MakeFile(drive / "DCIM/101MEDIA/G.MOV", k1Point6MiB);
        setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
        // Ordinary, locked read-only, locked system, locked both, repairable,
        // repairable and locked.
        engine.infos = {Clip(0, 0, false),    Clip(2, 0x02, false), Clip(4, 0x08, false),
                        Clip(6, 0x0A, false), Clip(8, 0, true),     Clip(10, 0x02, true)};
    }
    void TearDown() override {
        theApp.SetMainWindow(nullptr);
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }
    TempDir settings;
    TempDir drive;
    BoxRecorder boxes;
    FakeEngine engine;
};

TEST_F(MainWindowSelection, GridRowsShowLocksAndRepairsByColourAndPicture) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    QTableWidget* grid = dlg.GridTable();
    ASSERT_EQ(grid->rowCount(), 7);
    const auto& c = dlg.Layout().Metrics().colours;
    const QColor white(Qt::white);
    const QColor listText = ColorRef(c[2]);  // the layout's list text colour
    const struct {
        int row;
        int picture;
        QColor text;
        QColor back;
        const char* time;
    } rows[] = {
        {0, -1, ColorRef(c[4]), ColorRef(c[5]), "Start Time"},
        {1, -1, listText, white, "        08:00:00 "},
        {2, 3, ColorRef(c[12]), ColorRef(c[13]), " 08:00:02 "},
        {3, 4, ColorRef(c[12]), ColorRef(c[13]), " 08:00:04 "},
        {4, 5, ColorRef(c[12]), ColorRef(c[13]), " 08:00:06 "},
        {5, 2, ColorRef(c[14]), ColorRef(c[15]), " 08:00:08 "},
        {6, 3, ColorRef(c[14]), ColorRef(c[15]), " 08:00:10 "},  // repairable colours win, the lock picture shows
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        QTableWidgetItem* time = grid->item(r.row, 0);
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->text().toStdString(), r.time);
        EXPECT_TRUE(ShowsPicture(time->icon(), r.picture));
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(grid->item(r.row, column)->background().color(), r.back) << column;
            EXPECT_EQ(grid->item(r.row, column)->foreground().color(), r.text) << column;
        }
    }
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(grid->columnWidth(2), 20);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << "the columns, pictures and all, fit the grid";
    // Drawn: the header's gradient ends in its top colour; the locked and the
    // repairable rows are filled with their colours.
    dlg.resize(dlg.size());
    grid->resize(300, 200);
    const QImage shot = grid->grab().toImage();
    const QRect header = grid->visualItemRect(grid->item(0, 1));
    // The top line is the border's light colour; the band below it is one
    // step from the gradient's top colour.
    EXPECT_EQ(shot.pixelColor(header.center().x(), header.top()), ColorRef(0x606060));
    EXPECT_EQ(shot.pixelColor(header.center().x(), header.top() + 1),
              GradientBandColour(ColorRef(0x806060), ColorRef(0x202020), 20, 21));
    const QRect locked = grid->visualItemRect(grid->item(2, 1));
    EXPECT_EQ(shot.pixelColor(locked.right() - 3, locked.center().y()), ColorRef(c[13]));
    const QRect repairable = grid->visualItemRect(grid->item(5, 1));
    EXPECT_EQ(shot.pixelColor(repairable.right() - 3, repairable.center().y()), ColorRef(c[15]));
}

TEST_F(MainWindowSelection, FileListRowsShowTheirPictures) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    QTreeWidget* list = dlg.FileListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The opened folder holds locked and repairable files: the last one, both, marks it.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "100MEDIA  -With locked files");
    EXPECT_TRUE(ShowsPicture(list->topLevelItem(0)->icon(0), 1));
    EXPECT_TRUE(ShowsPicture(list->topLevelItem(1)->icon(0), 0));
    // The repairable folder: its own picture.
    engine.infos = {Clip(0, 0, true)};
    dlg.OnClickFileList(1);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "101MEDIA  -Repairable");
    EXPECT_TRUE(ShowsPicture(list->topLevelItem(1)->icon(0), 2));
}

TEST_F(MainWindowSelection, TicksAndSelAllGiveTheTickedSize) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    QTreeWidget* list = dlg.FileListWidget();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.CheckedSize(), "0MB") << "painted when the folder opened";
    const struct {
        std::vector<int> ticks;  // rows clicked, in order
        std::vector<int> checked;
        const char* size;
    } cases[] = {
        {{0}, {0}, "3MB"},
        {{1}, {0, 1}, "4MB"},  // 3 MiB + 1.6 MiB
        {{0}, {1}, "1MB"},
        {{1}, {}, "0MB"},
    };
    for (const auto& c : cases) {
        for (const int row : c.ticks) ClickTick(list, row);
        EXPECT_EQ(dlg.CheckedFolderRows(), c.checked) << c.size;
        EXPECT_EQ(dlg.CheckedSize(), c.size);
    }
    // "Sel All" ticks every row, and unticks them.
    QTest::mouseClick(dlg.SelectAllBox(), Qt::LeftButton);
    EXPECT_EQ(dlg.CheckedFolderRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(dlg.CheckedSize(), "4MB");
    QTest::mouseClick(dlg.SelectAllBox(), Qt::LeftButton);
    EXPECT_TRUE(dlg.CheckedFolderRows().empty());
    EXPECT_EQ(dlg.CheckedSize(), "0MB");

    // A reset unticks "Sel All"; without rows the size is unknown.
    QTest::mouseClick(dlg.SelectAllBox(), Qt::LeftButton);
    dlg.ResetSource();
    EXPECT_FALSE(dlg.SelectAll().GetCheck());
    dlg.OnSourceRemoved(0, 0);
    EXPECT_EQ(dlg.CheckedSize(), "?MB");
}

TEST_F(MainWindowSelection, TheBoxFollowsTheViewSize) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_EQ(dlg.ViewSizeMode(), 1);
    EXPECT_EQ(dlg.SelectAllBox()->geometry(), QRect(535, 726, 12, 12));
    dlg.OnViewSizeChange(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.SelectAllBox()->geometry() == QRect(535, 606, 12, 12); }, 2000));
}

// A tick is a tick: the folder ticked is not opened, and the open folder's
// row keeps its length and size while the ticked row gets none.
TEST_F(MainWindowSelection, TickingAFolderWritesNoOtherRow) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    QTreeWidget* list = dlg.FileListWidget();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_EQ(list->topLevelItem(0)->text(2), "00:00:12");
    ASSERT_EQ(list->topLevelItem(0)->text(3), "6 MB");
    const std::vector<fs::path> open = dlg.FilePaths();
    const std::size_t mark = engine.calls.size();
    ClickTick(list, 1);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(dlg.FilePaths(), open);
    EXPECT_EQ(engine.CallsSince(mark), std::vector<std::string>{}) << "nothing opens";
    EXPECT_EQ(list->topLevelItem(0)->text(2), "00:00:12");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "6 MB");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "");
    // A click on the row itself still opens it, and its own row gets the texts.
    engine.infos = {Clip(0, 0, false)};
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
    EXPECT_EQ(dlg.FilePaths(), (std::vector<fs::path>{drive / "DCIM/101MEDIA/G.MOV"}));
    EXPECT_EQ(list->topLevelItem(1)->text(2), "00:00:02");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "1 MB");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "00:00:12");
}

}  // namespace
}  // namespace qlx::ui
