// What the video view shows as sources change, on the real engine: the first
// picture of a newly opened recording at once, not the last one of the source
// before; the empty look after a failed open or a cancelled chooser; and each
// picture placed by one rule, the recorder's 640 x 360 and ffmpeg's 320 x 240
// alike at their own size in the middle of the 853 x 480 view.

#include "app/controls/ColorCStatic.h"
#include "app/services/EngineLink.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"
#include "app/window/KORVEXDlg.h"
#include "dialogs/SourcegetDlg.h"

#include "ScreenChild.h"
#include "fixtures/Samples.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WaitUntil;

constexpr auto kLong = 20s;

TEST(Screens, TheViewFollowsTheSource) {
    ASSERT_TRUE(fs::exists(fixtures::SamplesDir() / "mov/ff_h264_g30.mov"));
    testing::RunOnXvfb(QStringLiteral("ViewChild.Sources"), QSize(1280, 1024));
}

// The bounding box of the picture in a shot of the view: the pixels that differ
// from the view's empty look.
QRect ChangedArea(const QImage& shot, const QImage& empty) {
    int left = shot.width();
    int right = -1;
    int top = shot.height();
    int bottom = -1;
    for (int y = 0; y < shot.height() && y < empty.height(); ++y) {
        for (int x = 0; x < shot.width() && x < empty.width(); ++x) {
            const QColor a = shot.pixelColor(x, y);
            const QColor b = empty.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

class DISABLED_ViewChild : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        unsetenv(kExtraDrivesVariable);
        SetUiLanguageId(0);
        engine = MakeEngineLink();
        dlg = std::make_unique<CKORVEXDlg>(*engine);
        theApp.SetMainWindow(dlg.get());
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->move(0, 0);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void TearDown() override {
        if (dlg) dlg->close();
        theApp.SetMainWindow(nullptr);
        dlg.reset();
        engine.reset();
        unsetenv(kSettingsDirVariable);
    }

    QImage ViewShot(const QString& name) const {
        return testing::TakeScreenshot(name).copy(testing::OnScreen(dlg->View1()));
    }
    // Until the view shows a picture of this size (the area that differs from
    // the empty look); the last shot's area.
    QRect WaitForPicture(const QString& name, QSize size) const {
        QRect area;
        WaitUntil(
            [&] {
                area = ChangedArea(ViewShot(name), empty);
                return std::abs(area.width() - size.width()) <= 2 && std::abs(area.height() - size.height()) <= 2;
            },
            kLong);
        return area;
    }
    void Drop(const fs::path& path) { dlg->OnDropFiles({QString::fromStdString(path.string())}); }
    // The open command with act done in its chooser once it shows; whether it showed.
    bool RunChooser(const std::function<void(CSourcegetDlg&)>& act) {
        bool shown = false;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* chooser = qobject_cast<CSourcegetDlg*>(QApplication::activeModalWidget())) {
                watch.stop();
                shown = true;
                act(*chooser);
            }
        });
        watch.start();
        dlg->OnOpen();
        return shown;
    }

    fixtures::TempDir settings;
    testing::BoxRecorder boxes;
    std::unique_ptr<EngineLink> engine;
    std::unique_ptr<CKORVEXDlg> dlg;
    QImage empty;
};

TEST_F(DISABLED_ViewChild, Sources) {
    const QSize view = dlg->View1()->size();
    ASSERT_EQ(view, QSize(853, 480));
    // The empty look, once two shots agree.
    QImage previous;
    ASSERT_TRUE(WaitUntil(
        [&] {
            previous = empty;
            empty = ViewShot(QStringLiteral("view-empty-at-start"));
            return !empty.isNull() && empty == previous;
        },
        kLong));

    // ffmpeg's 320 x 240: shown at once, paused, at its own size in the middle.
    Drop(fixtures::SamplesDir() / "mov/ff_h264_g30.mov");
    EXPECT_FALSE(engine->RMIsPlaying(dlg->Player()));
    QRect area = WaitForPicture(QStringLiteral("view-320x240"), QSize(320, 240));
    EXPECT_EQ(area.size(), QSize(320, 240)) << "not stretched";
    EXPECT_LE(std::abs(area.center().x() - view.width() / 2), 2);
    EXPECT_LE(std::abs(area.center().y() - view.height() / 2), 2);
    // The dropped file's row names its folder.
    ASSERT_EQ(dlg->FileListWidget()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg->FileListWidget()->topLevelItem(0)->text(0).trimmed().toStdString(), "mov");

    // The recorder's 640 x 360 replaces it at once, also at its own size.
    Drop(fixtures::SamplesDir() / "road/dropped/MOV_0101.MOV");
    EXPECT_FALSE(engine->RMIsPlaying(dlg->Player()));
    area = WaitForPicture(QStringLiteral("view-640x360"), QSize(640, 360));
    EXPECT_LE(std::abs(area.width() - 640), 2) << "the old picture is gone, the new one shown";
    EXPECT_LE(std::abs(area.height() - 360), 2);
    const QImage shown = ViewShot(QStringLiteral("view-640x360"));
    const QColor middle = shown.pixelColor(view.width() / 2, view.height() / 2);
    EXPECT_GT(middle.red(), 150);
    EXPECT_GT(middle.blue(), 150);
    EXPECT_LT(middle.green(), 80) << "the dropped clip's magenta";

    // A file that does not open: the empty look again.
    fixtures::TempDir junk;
    std::ofstream(junk / "broken.MOV") << "not a movie at all";
    Drop(junk / "broken.MOV");
    EXPECT_TRUE(WaitUntil(
        [&] { return ChangedArea(ViewShot(QStringLiteral("view-after-failed-open")), empty).isNull(); }, kLong))
        << "the view is empty after a failed open";

    // The open command's file road, from the 640 x 360 to ffmpeg's 320 x 240: the
    // new picture at once.
    Drop(fixtures::SamplesDir() / "road/dropped/MOV_0101.MOV");
    WaitForPicture(QStringLiteral("view-640x360"), QSize(640, 360));
    const QString movie = QString::fromStdString((fixtures::SamplesDir() / "mov/ff_h264_g30.mov").string());
    EXPECT_TRUE(RunChooser([&](CSourcegetDlg& chooser) {
        chooser.FileButton()->click();
        chooser.FileField()->setText(movie);
        chooser.OnApply();
    }));
    EXPECT_FALSE(engine->RMIsPlaying(dlg->Player()));
    area = WaitForPicture(QStringLiteral("view-chooser-file-road"), QSize(320, 240));
    EXPECT_EQ(area.size(), QSize(320, 240)) << "the chooser's movie, not the dropped one";

    // The chooser cancelled: the closed source's picture goes.
    EXPECT_TRUE(RunChooser([](CSourcegetDlg& chooser) { chooser.reject(); }));
    EXPECT_TRUE(WaitUntil(
        [&] { return ChangedArea(ViewShot(QStringLiteral("view-after-cancelled-chooser")), empty).isNull(); },
        kLong))
        << "the view is empty after a cancelled chooser";
}

}  // namespace
}  // namespace qlx::ui
