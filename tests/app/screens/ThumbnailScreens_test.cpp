// The thumbnail page and the photo view on the screen: a private X server per
// screen size runs the window on the real engine in a child, over a folder of
// eighteen road clips (three pages of eight at the small view sizes), and over a
// folder of JPEG files. Each cell's centre names its clip; the screenshots go to
// build/screens.

#include "app/controls/ColorCStatic.h"
#include "app/services/EngineLink.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/KORVEXDlg.h"
#include "app/window/ThumbnailGeometry.h"

#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qlx::fixtures::TempDir;
using testing::Xvfb;

// Three clips with six copies each make the eighteen recordings behind the literal 18 and 17 in
// RoadClips, so a change here must be carried over to them.
constexpr int kCopies = 6;
constexpr auto kLong = 20s;

struct ScreenSize {
    int width;
    int height;
    // GoogleTest finds this by argument lookup and prints a failing parameter as 800x600 instead
    // of as raw bytes.
    friend void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }
};

QString ScreenName(const char* view) {
    // RunChild passes the size in this variable, so the children of the three sizes write separate
    // files, such as thumbs-page1-800x600.png, and do not replace each other's pictures.
    const char* size = std::getenv("QLX_SHOT_SIZE");
    return QStringLiteral("%1-%2.png").arg(QLatin1String(view), QLatin1String(size != nullptr ? size : "unknown"));
}

// build/screens/<name>.png
QString ShotPath(const QString& name) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// The screen as the X server has it, kept as build/screens/<name>.
QImage GrabScreen(const QString& name) {
    const QString path = ShotPath(name);
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // A program that does not start, does not end in 20 seconds or reports an error gives a null
    // image, which callers have to check before they trust a pixel.
    if (!import.waitForFinished(20000) || import.exitCode() != 0) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Compares each channel on its own and strictly: a difference of 23 passes, 24 does not. The slack
// is needed because video and JPEG coding shift even a solid colour a little.
bool Near(QColor c, QColor want, int tolerance = 24) {
    return std::abs(c.red() - want.red()) < tolerance && std::abs(c.green() - want.green()) < tolerance &&
           std::abs(c.blue() - want.blue()) < tolerance;
}

// --- the parent: a server per screen size, the case in a child on it ----------------

class ThumbnailScreens : public ::testing::TestWithParam<ScreenSize> {
protected:
    // The skip and the assertions here leave only this function, which is why each test body
    // consists of this one call.
    void RunChild(const QString& test) {
        if (!Xvfb::Available()) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
        Xvfb server;
        ASSERT_TRUE(server.Start(QSize(GetParam().width, GetParam().height)));
        // Has to outlive the child, whose environment points into it; it is removed when this
        // function returns.
        TempDir runtime;
        QStringList env = server.ChildEnvironment(runtime.path());
        env.append(QStringLiteral("QLX_SHOT_SIZE=%1x%2").arg(GetParam().width).arg(GetParam().height));
        const testing::ChildResult result = testing::RunSelf(QStringLiteral("DISABLED_ThumbnailScreen.") + test, env, 200000);
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        // A filter that matches no test, or a test that skips itself, also ends with exit code 0,
        // so the summary line must show that one test really passed.
        EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
    }
};

TEST_P(ThumbnailScreens, PagesOfRoadClips) {
    RunChild(QStringLiteral("RoadClips"));
}

TEST_P(ThumbnailScreens, PhotoFolder) {
    RunChild(QStringLiteral("Photos"));
}

INSTANTIATE_TEST_SUITE_P(Screens, ThumbnailScreens,
                         ::testing::Values(ScreenSize{1280, 1024}, ScreenSize{1024, 768}, ScreenSize{800, 600}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             // GoogleTest allows only letters, digits and underscores in this
                             // suffix, hence the plain x between the numbers.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// --- the child: the window on the real engine ------------------------------------------

class DISABLED_ThumbnailScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment and the language are set before the window is built, so that it starts
        // from an empty settings folder and not from the user's own.
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        unsetenv(kExtraDrivesVariable);
        SetUiLanguageId(0);
        engine = MakeEngineLink();
        dlg = std::make_unique<CKORVEXDlg>(*engine);
        theApp.SetMainWindow(dlg.get());
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        // Click relies on this counter to learn that the view has handled a single click.
        QObject::connect(dlg->View1(), &CColorCStatic::singleClickHandled, [this] { ++singles; });
    }
    void TearDown() override {
        if (dlg) dlg->close();
        // The application's pointer is cleared while the window still exists, and the window goes
        // before the engine because it was built on a reference to it.
        theApp.SetMainWindow(nullptr);
        dlg.reset();
        engine.reset();
        unsetenv(kSettingsDirVariable);
    }
    void Open(const fs::path& folder) {
        dlg->OnDropFiles({QString::fromStdString(folder.string())});
        testing::Pump(300ms);
    }
    // A left click on the view, once its single-click time has passed.
    bool Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        const int before = singles;
        QTest::mouseClick(dlg->View1(), button, Qt::NoModifier, at);
        // Only left clicks are counted in singles, so other buttons return at once and the caller
        // checks their effect itself.
        if (button != Qt::LeftButton) return true;
        return testing::WaitUntil([&] { return singles == before + 1; }, kLong);
    }
    ThumbnailGeometry Page() const {
        const QSize client = dlg->View1()->contentsRect().size();
        return {client.width(), client.height()};
    }
    // The view's part of a screenshot taken once the page has been painted.
    QImage Shot(const char* view) {
        testing::Pump(500ms);
        const QImage screen = GrabScreen(ScreenName(view));
        const QWidget* v = dlg->View1();
        // Widget positions on the screen serve directly as pixel positions in the shot, since the
        // shot covers the whole root window. A failed grab stays null through the copy.
        return screen.copy(QRect(v->mapToGlobal(v->contentsRect().topLeft()), v->contentsRect().size()));
    }

    TempDir settings;
    TempDir folders;
    testing::BoxRecorder boxes;
    std::unique_ptr<EngineLink> engine;
    std::unique_ptr<CKORVEXDlg> dlg;
    int singles = 0;
};

TEST_F(DISABLED_ThumbnailScreen, RoadClips) {
    // Eighteen copies of the three road clips, each named after its clip.
    std::map<std::string, QColor> colours;
    for (const auto& entry : fixtures::SampleFiles()) {
        const std::string path = entry["path"].get<std::string>();
        // Only samples that state their colour and lie in a DCIM folder count as road clips.
        if (!entry.contains("colour") || path.find("DCIM") == std::string::npos) continue;
        const auto& c = entry["colour"];
        for (int copy = 0; copy < kCopies; ++copy) {
            // The file name is the key to the colour: a clip with stem X becomes X_0.MOV to
            // X_5.MOV. Two clips with the same stem would clash, as copy_file refuses an existing
            // target.
            const std::string name = fs::path(path).stem().string() + "_" + std::to_string(copy) + ".MOV";
            fs::create_directories(folders / "road");
            fs::copy_file(fixtures::SamplesDir() / path, folders / "road" / name);
            colours[name] = QColor(c[0].get<int>(), c[1].get<int>(), c[2].get<int>());
        }
    }
    ASSERT_EQ(colours.size(), 18u);
    Open(folders / "road");
    ASSERT_EQ(dlg->LastRecordIndex(), 17);
    // Goes through the window's own file list, so the expected colour is right in whatever order
    // the window sorts the folder.
    const auto colourOf = [&](int index) {
        return colours[dlg->FilePaths()[static_cast<std::size_t>(index)].filename().string()];
    };
    const ThumbnailGeometry page = Page();
    ASSERT_TRUE(page.HasCells());
    ASSERT_LT(page.CellsPerPage(), 18) << "more than one page";
    const auto checkPage = [&](const char* view, int number) {
        const QImage shot = Shot(view);
        ASSERT_FALSE(shot.isNull());
        for (int k = 0; k < page.CellsPerPage(); ++k) {
            // With eight cells a page, cell 1 of page 2 is recording 2 * 8 + 1 = 17, the last one;
            // cell 2 would be 18 and ends the loop.
            const int index = number * page.CellsPerPage() + k;
            if (index > 17) break;
            const QRect picture = page.VideoPictureRect(k, page.VideoPictureHeight(dlg->RecordingResolutionCode(index)));
            EXPECT_TRUE(Near(shot.pixelColor(picture.center()), colourOf(index)))
                << view << " cell " << k << ": " << shot.pixelColor(picture.center()).name().toStdString();
        }
    };

    ASSERT_TRUE(Click(QPoint(page.Width() / 2, page.Height() / 2)));
    ASSERT_TRUE(dlg->IsThumbnailShown());
    checkPage("thumbs-page1", 0);
    // Pages forward (a click outside the cells) and back (a right click there).
    const QPoint outside(page.Width() - 1, std::min(page.Height() - 1, page.Rows() * page.CellSize() + 1));
    // When the rows fill the whole height there is no free strip to click, so the page is then
    // turned by a direct call and the right click further down is left out.
    const bool belowCells = page.Rows() * page.CellSize() < page.Height();
    if (belowCells) {
        ASSERT_TRUE(Click(outside));
    } else {
        dlg->RedrawThumbnailPageAroundSelection(page.Rows());
    }
    ASSERT_EQ(dlg->ThumbnailPage(), 1);
    checkPage("thumbs-page2", 1);
    // Two steps back from page 1 pass page 0 and wrap round to the last page; with three pages
    // that is 1, 0, 2.
    dlg->PreviousThumbnailPage();
    dlg->PreviousThumbnailPage();
    ASSERT_EQ(dlg->ThumbnailPage(), page.PageCount(18) - 1);
    checkPage("thumbs-last-page", page.PageCount(18) - 1);
    if (belowCells) {
        Click(outside, Qt::RightButton);
        EXPECT_EQ(dlg->ThumbnailPage(), page.PageCount(18) - 2);
    }

    // A click on a cell opens its recording: the view shows its first frame.
    const int cell = 2;
    // Counts from the page the steps above left on show: on page 1 with eight cells, cell 2 is
    // recording 10, and the current file number, which starts at 1, is 11.
    const int index = dlg->ThumbnailPage() * page.CellsPerPage() + cell;
    ASSERT_TRUE(Click(page.CellRect(cell).center()));
    EXPECT_FALSE(dlg->IsThumbnailShown());
    EXPECT_EQ(dlg->CurrentFileNumber(), index + 1);
    // The frame may arrive some time after the click, so each try takes a new screenshot over the
    // same file until the clip's colour is there.
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
            const QImage shot = Shot("thumbs-opened");
            return Near(shot.pixelColor(shot.width() / 2, shot.height() / 2 + 40), colourOf(index));
        },
        kLong));
}

// Unlike the road clips, a photo folder must show its thumbnail page without a click. The solid
// colours tell the photos apart, and their shapes run from tall to very wide to exercise the
// fitting.
TEST_F(DISABLED_ThumbnailScreen, Photos) {
    const QColor colours[] = {QColor(0xD0, 0x20, 0x20), QColor(0x20, 0xA0, 0xD0), QColor(0x30, 0xC0, 0x30),
                              QColor(0xE0, 0xC0, 0x20), QColor(0xA0, 0x40, 0xD0), QColor(0xF0, 0x80, 0x10)};
    const QSize sizes[] = {{1920, 1080}, {640, 480}, {480, 640}, {800, 200}, {1024, 768}, {300, 300}};
    fs::create_directories(folders / "photos");
    for (int i = 0; i < 6; ++i) {
        QImage photo(sizes[i], QImage::Format_RGB32);
        photo.fill(colours[i]);
        // The padded numbers, IMG_0001.jpg onwards, keep the files in the order of the arrays, so
        // cell k can be compared with colours[k] directly.
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(photo.save(QString::fromStdString((folders / "photos").string()) + "/" + name, "JPEG", 95));
    }
    // A seventh file that cannot be decoded must not disturb the six others; its own cell is not
    // checked.
    std::ofstream(folders / "photos" / "IMG_0007.jpg") << "not a picture";
    Open(folders / "photos");
    ASSERT_EQ(dlg->SourceType(), 'P');
    ASSERT_TRUE(dlg->IsThumbnailShown());
    const ThumbnailGeometry page = Page();
    const QImage shot = Shot("thumbs-photos");
    const int inner = page.CellSize() - 2 * kThumbInset;
    const int tall = page.PhotoMaxHeight(ThumbnailGeometry::TextBlockHeight(QFontMetrics(dlg->font()).height()));
    for (int k = 0; k < std::min(6, page.CellsPerPage()); ++k) {
        // The photo is fitted to the cell's inner width and then limited in height. With an inner
        // width of 160, 1920 x 1080 gives 90 and 480 x 640 gives 213, which is cut to tall if that
        // is smaller. Multiplying first keeps the integer division from losing the ratio.
        const int h = std::min(tall, inner * sizes[k].height() / sizes[k].width());
        EXPECT_TRUE(Near(shot.pixelColor(page.PhotoPictureRect(k, h).center()), colours[k])) << "photo " << k;
    }
    ASSERT_TRUE(Click(page.CellRect(1).center()));
    EXPECT_FALSE(dlg->IsThumbnailShown());
    const QImage photo = Shot("photo-view");
    EXPECT_TRUE(Near(photo.pixelColor(photo.width() / 2, photo.height() / 2), colours[1]));
    // A photo shown with borders would still pass at the centre, so a pixel near the corner is
    // tested too.
    EXPECT_TRUE(Near(photo.pixelColor(3, 3), colours[1])) << "over the whole view";
    // A click on the photo shows the page again.
    ASSERT_TRUE(Click(QPoint(10, 10)));
    EXPECT_TRUE(dlg->IsThumbnailShown());
}

}  // namespace
}  // namespace qlx::ui
