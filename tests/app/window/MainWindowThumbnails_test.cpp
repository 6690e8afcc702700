// The thumbnail page of the main window on a scripted engine whose entry i
// shows one flat colour: the cells and the footer of an 800 x 450 view, turning
// pages both ways, opening a cell, the click road of the view, and the photo
// source with its full-view photo and an unreadable file.

#include "app/window/KORVEXDlg.h"

#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/ThumbnailGeometry.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::FakeClip;
using testing::FakeEngine;
using testing::FirstFrameColour;

// Seventeen recordings at eight cells a page give three pages, the last with a single entry, so
// both a full page and a nearly empty one are covered.
constexpr int kRecordings = 17;
// The view is resized to this same size in OpenWindow. Changing one without the other would make
// the tests probe the wrong pixels.
const ThumbnailGeometry kPage(800, 450);

bool Has(const std::vector<std::string>& calls, const std::string& call) {
    // The whole string has to match, so looking for "RMPlay" does not find "RMPlayFile(6)". Tests
    // that care about opened files compare prefixes instead.
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Pixels read from an RGB32 image come back with an opaque alpha byte, so the plain colour needs
// one before the two can be equal.
QRgb Rgb(uint32_t colour) { return 0xFF000000u | colour; }

// The centre of cell k's picture on a page of video thumbnails.
QPoint PictureCentre(int k) {
    return kPage.VideoPictureRect(k, kPage.VideoPictureHeight(6)).center();
}

bool HasWhite(const QImage& image, QRect area) {
    // Clipping keeps pixel() inside the image. An area wholly outside becomes empty, the loops do
    // not run and the answer is false.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The threshold lies below full white so that smoothed glyph edges count as text. A
            // light picture would count as well, so the areas passed in should hold texts on
            // black.
            if (qGray(image.pixel(x, y)) > 200) return true;
        }
    }
    return false;
}

// The footer's page text as the window draws it.
QImage PageText(const QFont& font, const QString& text) {
    // The result is compared pixel for pixel with a cut from the page, so size, format, font,
    // alignment and colours all have to match the window's own drawing. The text is drawn from (0,
    // 0) because the cut starts there too.
    QImage expected(kPage.PageTextRect().size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), expected.size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return expected;
}

class MainWindowThumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        unsetenv(kExtraDrivesVariable);
        SetUiLanguageId(0);
        // Starting the numbers at 100 keeps them three digits long, so name order equals number
        // order: clip100 to clip116. File i then lines up with info i and its first-frame colour.
        for (int i = 0; i < kRecordings; ++i) {
            const fs::path file = folders / "d1" / ("clip" + std::to_string(100 + i) + ".MOV");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "x";
            engine.infos.push_back(FakeClip(static_cast<uint8_t>(i)));
        }
    }
    void TearDown() override {
        theApp.SetMainWindow(nullptr);
        unsetenv(kSettingsDirVariable);
    }
    std::unique_ptr<CKORVEXDlg> OpenWindow(const char* folder) {
        auto dlg = std::make_unique<CKORVEXDlg>(engine);
        EXPECT_TRUE(dlg->OnInitDialog());
        // The view gets its size before the folder is dropped, because a photo folder shows its
        // page at once and that page is drawn for the current view size.
        dlg->View1()->resize(800, 450);
        dlg->OnDropFiles({QString::fromStdString((folders / folder).string())});
        return dlg;
    }

    TempDir settings;
    TempDir folders;
    testing::BoxRecorder boxes;
    FakeEngine engine;
};

TEST_F(MainWindowThumbnails, PagesOfSeventeenRecordingsBothWays) {
    const auto dlg = OpenWindow("d1");
    // Record indexes start at 0, so the last of 17 is 16, while CurrentFileNumber below counts
    // from 1.
    ASSERT_EQ(dlg->LastRecordIndex(), kRecordings - 1);
    const std::size_t mark = engine.calls.size();
    dlg->ShowThumbnails(true, false);
    ASSERT_TRUE(dlg->IsThumbnailShown());
    const QImage page = dlg->View1()->PageImage();
    ASSERT_EQ(page.size(), QSize(800, 450));
    EXPECT_EQ(page, dlg->ThumbnailPageImage());
    for (int k = 0; k < kPage.CellsPerPage(); ++k) {
        EXPECT_EQ(page.pixel(PictureCentre(k)), Rgb(FirstFrameColour(k))) << "cell " << k;
        EXPECT_TRUE(HasWhite(page, kPage.TextRect(k, kPage.VideoPictureHeight(6)))) << "the texts of cell " << k;
    }
    EXPECT_EQ(page.copy(kPage.PageTextRect()), PageText(dlg->font(), QStringLiteral("Page 1 / 3")));
    EXPECT_TRUE(HasWhite(page, kPage.FolderTextRect()));
    // The page reads pictures apart from the player: nothing opens or plays.
    EXPECT_EQ(engine.firstFrames.load(), 8);
    EXPECT_FALSE(Has(engine.CallsSince(mark), "RMPlay"));
    EXPECT_EQ(std::count_if(engine.calls.begin() + static_cast<std::ptrdiff_t>(mark), engine.calls.end(),
                            [](const std::string& c) { return c.rfind("RMPlayFile", 0) == 0; }),
              0);

    // From page 0 the first three turns go forward through 1 and 2 and wrap to 0; the last two go
    // back, wrapping to 2 and then 1. Page 2 starts at entry 2 * 8 = 16, the last one, so one cell
    // is filled.
    const struct {
        bool forward;
        int page;
        int firstColour;   // entry shown in cell 0
        int filledCells;
    } turns[] = {{true, 1, 8, 8}, {true, 2, 16, 1}, {true, 0, 0, 8}, {false, 2, 16, 1}, {false, 1, 8, 8}};
    for (const auto& t : turns) {
        if (t.forward) {
            // Passing the number of rows moves the page forward by one full page; the backward
            // turn has its own method.
            dlg->RedrawThumbnailPageAroundSelection(kPage.Rows());
        } else {
            dlg->PreviousThumbnailPage();
        }
        ASSERT_EQ(dlg->ThumbnailPage(), t.page);
        const QImage shown = dlg->View1()->PageImage();
        EXPECT_EQ(shown.pixel(PictureCentre(0)), Rgb(FirstFrameColour(t.firstColour))) << t.page;
        for (int k = 0; k < kPage.CellsPerPage(); ++k) {
            const bool filled = k < t.filledCells;
            // An empty cell is black at its picture's centre and a filled one is not. This works
            // only while none of the first-frame colours is black.
            EXPECT_EQ(shown.pixel(PictureCentre(k)) == qRgb(0, 0, 0), !filled) << "page " << t.page << " cell " << k;
        }
        // ThumbnailPage counts from 0 and the footer from 1, hence the added one.
        EXPECT_EQ(shown.copy(kPage.PageTextRect()),
                  PageText(dlg->font(), QStringLiteral("Page %1 / 3").arg(t.page + 1)));
    }
}

TEST_F(MainWindowThumbnails, OpeningCells) {
    const auto dlg = OpenWindow("d1");
    // The call toggles, and the window opens paused, so here it starts playback for the page to
    // stop.
    dlg->OnPause();
    ASSERT_TRUE(engine.playing);
    std::size_t mark = engine.calls.size();
    dlg->ShowThumbnails(true, false);
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMStop")) << "the page stops playback";
    EXPECT_TRUE(dlg->IsPaused());

    // The current recording's cell only redraws.
    mark = engine.calls.size();
    dlg->OpenThumbnail(0, 1);
    EXPECT_FALSE(dlg->IsThumbnailShown());
    EXPECT_TRUE(dlg->View1()->PageImage().isNull()) << "the view shows the video again";
    std::vector<std::string> made = engine.CallsSince(mark);
    // Calls that fetch the file list are dropped from the copy as irrelevant. What is left has to
    // be a single redraw, so any reopening, pausing or playing would fail the comparison.
    std::erase(made, "RMGetFilePathList");
    EXPECT_EQ(made, std::vector<std::string>{"RMRedrawVideo"});
    EXPECT_EQ(dlg->CurrentFileNumber(), 1);

    // Another cell opens its recording without playing it.
    dlg->ShowThumbnails(true, false);
    dlg->RedrawThumbnailPageAroundSelection(kPage.Rows());
    mark = engine.calls.size();
    dlg->OpenThumbnail(3, 1);
    const auto calls = engine.CallsSince(mark);
    // On page 1, cell 3 is entry 8 + 3 = 11, which the window reports as file number 12.
    EXPECT_TRUE(Has(calls, "RMPlayFile(11)"));
    EXPECT_FALSE(Has(calls, "RMPlay"));
    EXPECT_EQ(dlg->CurrentFileNumber(), 12);
    EXPECT_FALSE(dlg->IsThumbnailShown());

    // Sizes and full screen keep page and cell on the current recording.
    dlg->OnFullScreenChanged(0);
    // Entry 11 divided by eight cells gives page 1 and cell 3, so the position is worked out from
    // the current recording and not reset to the first page.
    EXPECT_EQ(dlg->ThumbnailPage(), 1);
    EXPECT_EQ(dlg->CurrentThumbnailCell(), 3);

    // A cell past the last recording turns to the next page instead.
    dlg->ShowThumbnails(true, false);
    dlg->RedrawThumbnailPageAroundSelection(kPage.Rows());
    ASSERT_EQ(dlg->ThumbnailPage(), 2);
    mark = engine.calls.size();
    // Page 2 starts at entry 16, so cell 5 would be entry 21, beyond the last index. The click
    // counts as a page turn, and from the last page that leads to page 0.
    dlg->OpenThumbnail(5, 1);
    EXPECT_EQ(dlg->ThumbnailPage(), 0);
    EXPECT_TRUE(dlg->IsThumbnailShown());
    EXPECT_FALSE(Has(engine.CallsSince(mark), "RMPlayFile(21)"));
}

TEST_F(MainWindowThumbnails, ClicksOnTheView) {
    const auto dlg = OpenWindow("d1");
    CColorCStatic* view = dlg->View1();
    int singles = 0;
    QObject::connect(view, &CColorCStatic::singleClickHandled, [&] { ++singles; });
    // A single click may be reported only after the double-click time has passed, so the wait
    // allows for that interval plus five seconds. The count has to rise by exactly one, and
    // waiting it out also keeps two clicks from merging into a double click.
    const auto click = [&](QPoint at) {
        const int before = singles;
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        return testing::WaitUntil([&] { return singles == before + 1; },
                                  std::chrono::milliseconds(QApplication::doubleClickInterval() + 5000));
    };
    ASSERT_TRUE(click({400, 200}));
    ASSERT_TRUE(dlg->IsThumbnailShown()) << "a click on the video shows the page";
    // Beyond the fourth column and below the last row: no hit, the next page.
    EXPECT_FALSE(dlg->HitThumbnail({800, 10}));
    EXPECT_TRUE(dlg->IsEmptyThumbnailArea({10, 420}));
    ASSERT_TRUE(click({10, 420}));
    EXPECT_EQ(dlg->ThumbnailPage(), 1);
    // A right click outside the cells turns back.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, {10, 420});
    // Checked without waiting: a right click has no double click to be told apart from, and is
    // handled inside the mouse event.
    EXPECT_EQ(dlg->ThumbnailPage(), 0);
    const std::size_t mark = engine.calls.size();
    ASSERT_TRUE(click(kPage.CellRect(6).center()));
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMPlayFile(6)"));
    EXPECT_EQ(dlg->CurrentFileNumber(), 7);
}

TEST_F(MainWindowThumbnails, ReopeningAFolderRowShowsThePageAgain) {
    const auto dlg = OpenWindow("d1");
    dlg->ShowThumbnails(true, false);
    dlg->RedrawThumbnailPageAroundSelection(kPage.Rows());
    ASSERT_EQ(dlg->ThumbnailPage(), 1);
    const int before = engine.firstFrames.load();
    const std::size_t mark = engine.calls.size();
    // The page was turned to 1 while recording 0 stayed current. Opening the row again returns to
    // page 0 and reads its eight pictures afresh, as the counter shows.
    dlg->OpenListRow(0, true);
    EXPECT_TRUE(Has(engine.CallsSince(mark), "RMPlayFile(0)"));
    EXPECT_TRUE(dlg->IsThumbnailShown());
    EXPECT_EQ(dlg->ThumbnailPage(), 0) << "the page of the current recording, the first";
    EXPECT_EQ(engine.firstFrames.load(), before + 8);
    EXPECT_EQ(dlg->View1()->PageImage().pixel(PictureCentre(0)), Rgb(FirstFrameColour(0)));
}

TEST_F(MainWindowThumbnails, WithoutRecordingsOrRoomThePageIsShownEmpty) {
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The engine has 17 infos, but no folder was dropped, so the window has no recordings. A width
    // of 3 cannot hold four columns and checks that such a size is survived. Both sizes run on one
    // window.
    for (const QSize size : {QSize(800, 450), QSize(3, 450)}) {
        dlg.View1()->resize(size);
        dlg.ShowThumbnails(true, false);
        EXPECT_TRUE(dlg.IsThumbnailShown()) << size.width();
        // The whole image is compared, footer included, so no page text may be drawn when there
        // are no pages.
        QImage black(size, QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_EQ(dlg.View1()->PageImage(), black) << size.width();
        const std::size_t mark = engine.calls.size();
        // With no entries, opening a cell and turning back both have to leave page 0 shown, not
        // step to a negative or missing page.
        dlg.OpenThumbnail(0, 1);
        dlg.PreviousThumbnailPage();
        EXPECT_EQ(dlg.ThumbnailPage(), 0);
        EXPECT_TRUE(dlg.IsThumbnailShown());
        for (const std::string& call : engine.CallsSince(mark)) EXPECT_NE(call.rfind("RMPlayFile", 0), 0u) << call;
    }
    EXPECT_EQ(engine.firstFrames.load(), 0);
}

class PhotoSource : public MainWindowThumbnails {
protected:
    void SetUp() override {
        // The base setup comes first because it prepares the settings folder and language. Its
        // recordings in d1 do no harm, as these tests open only the photos folder.
        MainWindowThumbnails::SetUp();
        fs::create_directories(folders / "photos");
        for (std::size_t i = 0; i < std::size(kPhotos); ++i) {
            QImage photo(kPhotos[i].size, QImage::Format_RGB32);
            photo.fill(QColor::fromRgb(kPhotos[i].colour));
            ASSERT_TRUE(photo.save(QString::fromStdString((folders / "photos" / kPhotos[i].name).string()), "JPEG", 95));
        }
        // The name sorts between p1 and p3, so cells and kPhotos do not share indexes: cells 0, 2
        // and 3 show photos 0, 1 and 2, and cell 1 is the unreadable one.
        std::ofstream(folders / "photos" / "p2_bad.jpg") << "not a picture";
    }
    struct Photo {
        const char* name;
        QSize size;
        QRgb colour;
    };
    static constexpr Photo kPhotos[] = {
        {"p1.jpg", {640, 480}, 0xFFD02020}, {"p3.jpg", {480, 640}, 0xFF20A0D0}, {"p4.jpg", {800, 200}, 0xFF30C030}};
};

bool Near(QRgb a, QRgb b) {
    // JPEG does not keep colours exactly, even for a flat picture, so each channel may be off by
    // up to 15. Alpha is ignored.
    return std::abs(qRed(a) - qRed(b)) < 16 && std::abs(qGreen(a) - qGreen(b)) < 16 && std::abs(qBlue(a) - qBlue(b)) < 16;
}

TEST_F(PhotoSource, AFolderOfPhotosOpensAsAPageAndEachPhotoOverTheView) {
    const auto dlg = OpenWindow("photos");
    ASSERT_EQ(dlg->SourceType(), 'P');
    ASSERT_EQ(dlg->LastRecordIndex(), 3);
    ASSERT_TRUE(dlg->IsThumbnailShown());
    EXPECT_EQ(engine.firstFrames.load(), 0) << "photos are read by the window";
    const QImage page = dlg->View1()->PageImage();
    // Cells in name order: p1, p2_bad, p3, p4; each photo keeps its shape, a
    // tall one no taller than leaves room for its texts.
    const int tall = kPage.PhotoMaxHeight(ThumbnailGeometry::TextBlockHeight(QFontMetrics(dlg->font()).height()));
    // Below 192 the point probed three pixels above the tall picture still lies inside its
    // 200-pixel cell.
    ASSERT_LT(tall, 192);
    // Pictures are 192 wide when the height allows: 640 x 480 becomes 192 * 480 / 640 = 144 high
    // and 800 x 200 becomes 48. The 480 x 640 photo would need 256, so it is held to the limit.
    const struct {
        int cell;
        int height;   // of the picture in its cell
        QRgb colour;
    } cells[] = {{0, 144, kPhotos[0].colour}, {2, tall, kPhotos[1].colour}, {3, 48, kPhotos[2].colour}};
    for (const auto& c : cells) {
        EXPECT_TRUE(Near(page.pixel(kPage.PhotoPictureRect(c.cell, c.height).center()), c.colour)) << c.cell;
        // The probe sits in the middle of the cell's width, three pixels above a picture centred
        // in it: for height 144 at (200 - 144) / 2 - 3 = 25. A picture stretched to fill the cell
        // would colour it.
        EXPECT_EQ(page.pixel(kPage.CellRect(c.cell).topLeft() + QPoint(100, (200 - c.height) / 2 - 3)), qRgb(0, 0, 0))
            << "above the picture of cell " << c.cell;
    }
    // The unreadable file: no picture, its texts in the lower half of the cell.
    const QRect bad = kPage.CellRect(1);
    EXPECT_FALSE(HasWhite(page, QRect(bad.left(), bad.top(), bad.width(), 90)));
    EXPECT_TRUE(HasWhite(page, kPage.TextRect(1, 0)));

    dlg->OpenThumbnail(2, 1);
    EXPECT_FALSE(dlg->IsThumbnailShown());
    EXPECT_TRUE(dlg->PhotoPath().endsWith(QStringLiteral("p3.jpg")));
    const QImage photo = dlg->View1()->PageImage();
    ASSERT_EQ(photo.size(), QSize(800, 450));
    EXPECT_TRUE(Near(photo.pixel(400, 225), kPhotos[1].colour));
    // Kept in proportion, the 480 x 640 photo would be about 337 wide in this view and leave black
    // at the sides, so colour at (5, 5) shows the stretching.
    EXPECT_TRUE(Near(photo.pixel(5, 5), kPhotos[1].colour)) << "stretched over the whole view";
    dlg->OnFullScreenChanged(0);
    EXPECT_TRUE(dlg->PhotoPath().endsWith(QStringLiteral("p3.jpg"))) << "a size change keeps the photo";
    EXPECT_FALSE(dlg->IsThumbnailShown());

    dlg->OpenThumbnail(1, 1);
    EXPECT_EQ(dlg->View1()->PageImage().pixel(400, 225), qRgb(0, 0, 0)) << "an unreadable photo shows nothing";
    // The transport does nothing for photos; the engine was never asked to open one.
    EXPECT_FALSE(Has(engine.calls, "RMPlay"));
}

}  // namespace
}  // namespace qlx::ui
