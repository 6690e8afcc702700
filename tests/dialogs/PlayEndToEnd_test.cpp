// The viewer's main road end to end: the real engine plays a copy of the road
// clips' card tree (three 2 s recordings of one flat colour each, a white
// square crossing their top) in the window on a private X server, its sound
// going to SDL's disk driver. The test drives the window with the mouse and
// reads back what the user would see from the screen: the centre of the video
// view names the recording, the square's place the frame. Each case runs in a
// child of this program, on its own server of each screen size.

#include "app/controls/BitmapSlider.h"
#include "app/controls/ColorCStatic.h"
#include "app/services/ControlId.h"
#include "app/window/DriveList.h"
#include "app/services/EngineLink.h"
#include "app/services/KORVEXApp.h"
#include "app/window/KORVEXDlg.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/window/Transport.h"
#include "platform/WindowMessages.h"

#include "UiTestSupport.h"
#include "Xvfb.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::TempDir;
using testing::Pump;
using testing::WaitUntil;
using testing::Xvfb;

// Where the child finds the sound SDL's disk driver writes (signed 16-bit).
constexpr const char* kSoundFileVariable = "SDL_DISKAUDIOFILE";
// The clips: 25 frames a second, 50 frames, a key frame each second; the square,
// 48 pixels wide at y 16 of the 640 x 360 picture, has its left edge at
// 11 (frame + 1).
constexpr int kClipFrames = 50;
constexpr int kKeyFrameInterval = 25;
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 360;
constexpr int kSquareStep = 11;
constexpr int kSquareSize = 48;
constexpr int kSquareTop = 16;
// A sample louder than this is sound (the clips' tone peaks at 9000).
constexpr int kLoud = 3000;
constexpr auto kLong = 20s;

struct Rgb {
    int r, g, b;
};
// The clips' colours, in time order, and the one of the loose folder's clip.
constexpr Rgb kClipColours[] = {{200, 30, 30}, {30, 170, 30}, {30, 30, 200}};
constexpr Rgb kDroppedColour{200, 30, 200};

bool Near(QColor c, Rgb want) {
    constexpr int kTolerance = 40;
    return std::abs(c.red() - want.r) < kTolerance && std::abs(c.green() - want.g) < kTolerance &&
           std::abs(c.blue() - want.b) < kTolerance;
}

fs::path RoadSamples() {
    return fixtures::SamplesDir() / "road";
}

// --- the parent: a server per case, the case in a child on it ---------------------

struct ScreenSize {
    int width;
    int height;
    friend void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }
};

class PlayEndToEnd : public ::testing::TestWithParam<ScreenSize> {
protected:
    void RunChild(const QString& test) {
        if (!Xvfb::Available()) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
        ASSERT_TRUE(fs::is_directory(RoadSamples() / "DCIM")) << RoadSamples();
        Xvfb server;
        ASSERT_TRUE(server.Start(QSize(GetParam().width, GetParam().height)));
        TempDir runtime;
        const QString runtimeDir = QString::fromStdString(runtime.path().string());
        QStringList env = server.ChildEnvironment(runtime.path());
        env.append(QStringLiteral("SDL_AUDIODRIVER=disk"));
        env.append(QString::fromLatin1(kSoundFileVariable) + "=" + runtimeDir + "/sound.raw");
        const testing::ChildResult result =
            testing::RunSelf(QStringLiteral("DISABLED_PlayRoad.") + test, env, 100000);
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
    }
};

TEST_P(PlayEndToEnd, PlayPauseSpeedSeekAndFollowTheList) {
    RunChild(QStringLiteral("Transport"));
}

TEST_P(PlayEndToEnd, GridClicksDropsAndALostSource) {
    RunChild(QStringLiteral("Sources"));
}

INSTANTIATE_TEST_SUITE_P(Screens, PlayEndToEnd, ::testing::Values(ScreenSize{1280, 1024}, ScreenSize{1024, 768}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// --- the child: the window on the real engine ------------------------------------------

// Where the picture is in a shot of the view: the bright pixels (the view's
// background around it is dark).
QRect PictureRect(const QImage& shot) {
    constexpr int kBright = 120;
    int left = shot.width();
    int right = -1;
    int top = shot.height();
    int bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])}) > kBright) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The screen as the X server has it.
QImage GrabScreen() {
    const QString path = QDir(QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR"))).filePath("shot.png");
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    if (!import.waitForFinished(20000) || import.exitCode() != 0) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Sound the disk driver has written from byte offset on: the loud samples.
struct SoundFile {
    fs::path path;
    std::uintmax_t Size() const {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    int LoudSamples(std::uintmax_t from) const {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from & ~std::uintmax_t{1}));
        int loud = 0;
        int16_t sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof(sample))) {
            loud += std::abs(sample) > kLoud ? 1 : 0;
        }
        return loud;
    }
};

// A movie file's start time is when it was made: each copy gets a second of its own.
void CopyClipsOneSecondApart(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> clips;
    for (const auto& entry : fs::directory_iterator(from)) clips.push_back(entry.path());
    std::sort(clips.begin(), clips.end());
    fs::create_directories(to);
    for (const fs::path& clip : clips) {
        const std::time_t now = std::time(nullptr);
        while (std::time(nullptr) == now) QThread::msleep(20);
        fs::copy_file(clip, to / clip.filename());
    }
}

class DISABLED_PlayRoad : public ::testing::Test {
protected:
    void SetUp() override {
        CopyClipsOneSecondApart(RoadSamples() / "DCIM/100MEDIA", drive / "DCIM/100MEDIA");
        fs::copy(RoadSamples() / "dropped", loose / "dropped", fs::copy_options::recursive);
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
        const char* sound = std::getenv(kSoundFileVariable);
        ASSERT_NE(sound, nullptr);
        soundFile.path = sound;
        SetUiLanguageId(0);
        engine = MakeEngineLink();
        dlg = std::make_unique<CKORVEXDlg>(*engine);
        theApp.SetMainWindow(dlg.get());
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void TearDown() override {
        if (dlg) {
            dlg->OnStop();
            dlg->close();
        }
        theApp.SetMainWindow(nullptr);
        dlg.reset();
        engine.reset();
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }

    // The video view on the screen.
    QRect ViewRect() const {
        const QWidget* view = dlg->View1();
        return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    }
    QImage ViewShot() const {
        return GrabScreen().copy(ViewRect());
    }
    QColor CentreColour() const {
        const QImage shot = ViewShot();
        return shot.isNull() ? QColor() : shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
    // Until the view's centre shows the colour.
    bool WaitForColour(Rgb colour) const {
        return WaitUntil([&] { return Near(CentreColour(), colour); }, kLong);
    }
    // The frame the view shows, from the square's left edge; none without a square.
    std::optional<int> ShownFrame() const {
        const QImage shot = ViewShot();
        const QRect picture = PictureRect(shot);
        if (picture.width() < kPictureWidth / 4) return std::nullopt;
        const double scale = static_cast<double>(picture.width()) / kPictureWidth;
        const int y = picture.top() + static_cast<int>((kSquareTop + kSquareSize / 2) * scale);
        for (int x = picture.left(); x <= picture.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 220 && c.green() > 220 && c.blue() > 220) {
                return static_cast<int>(std::lround((x - picture.left()) / scale / kSquareStep)) - 1;
            }
        }
        return std::nullopt;
    }

    void Click(int id) {
        auto* button = qobject_cast<QAbstractButton*>(FindControl(dlg.get(), id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
        Pump(50ms);
    }
    void ClickRow(int row, bool twice = false) {
        QTableWidget* grid = dlg->GridTable();
        const QPoint at = grid->visualItemRect(grid->item(row, 0)).center();
        // A double click is a click and a second press.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
    // Drags the folder onto the window and lets it go there.
    void Drop(const fs::path& folder) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
        const QPoint at = dlg->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(dlg.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(dlg.get(), &drop);
    }
    bool Playing() { return engine->RMIsPlaying(dlg->Player()); }
    int Position() { return dlg->PositionSlider()->GetPos(); }

    // Frames played over the wall time, across clip changes (the position starts
    // again at each new clip).
    double PlayedFramesPerSecond(std::chrono::milliseconds duration) {
        QElapsedTimer timer;
        timer.start();
        int last = Position();
        int frames = 0;
        while (timer.elapsed() < duration.count()) {
            Pump(10ms);
            const int now = Position();
            frames += now >= last ? now - last : now;
            last = now;
        }
        return frames * 1000.0 / static_cast<double>(timer.elapsed());
    }

    TempDir settings;
    TempDir drive;
    TempDir loose;
    SoundFile soundFile;
    testing::BoxRecorder boxes;
    std::unique_ptr<EngineLink> engine;
    std::unique_ptr<CKORVEXDlg> dlg;
};

TEST_F(DISABLED_PlayRoad, Transport) {
    // The start-up drive: its recordings by time, the first loaded, not playing.
    QTableWidget* grid = dlg->GridTable();
    ASSERT_EQ(grid->rowCount(), 4);
    const RecordTable& table = dlg->GetRecordTable();
    ASSERT_EQ(table.entries.size(), 3u);
    for (int row = 1; row <= 3; ++row) {
        const std::time_t start = table.entries[static_cast<std::size_t>(row - 1)].StartTime;
        EXPECT_EQ(grid->item(row, 0)->text().trimmed().toStdString(),
                  QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("hh:mm:ss")).toStdString());
        if (row > 1) {
            EXPECT_GT(start, table.entries[static_cast<std::size_t>(row - 2)].StartTime) << row;
        }
    }
    // The file list's row: the folder with the recordings' length.
    QTreeWidget* list = dlg->FileListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).trimmed().toStdString(), "100MEDIA");
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "00:00:06");
    EXPECT_EQ(dlg->CurrentFileNumber(), 1);
    EXPECT_TRUE(engine->RMIsOpen(dlg->Player()));
    EXPECT_FALSE(Playing());
    EXPECT_TRUE(dlg->IsPaused());
    ASSERT_TRUE(WaitForColour(kClipColours[0])) << "the first recording's first frame";
    EXPECT_EQ(ShownFrame(), 0);
    EXPECT_EQ(boxes.Count(), 0u);

    // Play: the picture moves, the position advances, the tone reaches the device.
    EXPECT_EQ(soundFile.LoudSamples(0), 0) << "no sound before playing";
    const std::uintmax_t soundBefore = soundFile.Size();
    Click(IDC_PLAY);
    ASSERT_TRUE(WaitUntil([&] { return Playing() && Position() > 0; }, kLong));
    const QImage first = ViewShot();
    ASSERT_TRUE(WaitUntil([&] { return ViewShot() != first; }, kLong)) << "moving video";
    EXPECT_TRUE(WaitUntil([&] { return soundFile.LoudSamples(soundBefore) > 1000; }, kLong)) << "sound";

    // Pause holds the picture and the position.
    Click(IDC_PLAY);
    EXPECT_TRUE(dlg->IsPaused());
    ASSERT_TRUE(WaitUntil([&] { return !Playing(); }, kLong));
    Pump(300ms);
    const QImage held = ViewShot();
    const int heldPosition = Position();
    Pump(600ms);
    EXPECT_EQ(ViewShot(), held);
    EXPECT_EQ(Position(), heldPosition);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::uintmax_t from = soundFile.Size();
            Pump(300ms);
            return soundFile.Size() > from && soundFile.LoudSamples(from) == 0;
        },
        kLong))
        << "the sound stops";

    // The slider seeks: a drag of the paused recording's thumb shows the key
    // frame of the whole second before where it was let go.
    CBitmapSlider* slider = dlg->PositionSlider();
    ASSERT_EQ(slider->GetRangeMax(), kClipFrames - 1);
    const struct {
        int to;
        int shown;
    } drags[] = {{40, kKeyFrameInterval}, {10, 0}, {45, kKeyFrameInterval}};
    for (const auto& drag : drags) {
        const int y = slider->height() / 2;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->PosToPixel(slider->GetPos()), y));
        QTest::mouseMove(slider, QPoint(slider->PosToPixel((slider->GetPos() + drag.to) / 2), y));
        QTest::mouseMove(slider, QPoint(slider->PosToPixel(drag.to), y));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->PosToPixel(drag.to), y));
        EXPECT_TRUE(WaitUntil([&] { return ShownFrame() == drag.shown; }, kLong))
            << drag.to << " shows " << ShownFrame().value_or(-1);
    }
    EXPECT_TRUE(dlg->IsPaused());
    EXPECT_FALSE(Playing());

    // From there the next recording follows without a gap: the grid's row moves
    // on, the position starts again, playback never stops.
    Click(IDC_PLAY);
    bool stopped = false;
    int lastOfFirst = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            stopped = stopped || !Playing() || dlg->IsPaused();
            if (dlg->CurrentFileNumber() == 1) lastOfFirst = std::max(lastOfFirst, Position());
            return dlg->CurrentFileNumber() == 2;
        },
        kLong));
    EXPECT_FALSE(stopped);
    EXPECT_GE(lastOfFirst, kClipFrames * 4 / 5);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_TRUE(WaitUntil([&] { return Position() < kClipFrames / 2; }, kLong)) << "the position starts again";
    EXPECT_TRUE(WaitForColour(kClipColours[1]));
    EXPECT_TRUE(Playing());

    // Speed steps: two down, then four up; the pace follows.
    Click(IDC_BACK);
    Click(IDC_BACK);
    EXPECT_EQ(dlg->SpeedIndex(), kSpeedNormal - 2);
    const double slow = PlayedFramesPerSecond(1500ms);
    Click(IDC_NEXT);
    Click(IDC_NEXT);
    Click(IDC_NEXT);
    Click(IDC_NEXT);
    EXPECT_EQ(dlg->SpeedIndex(), kSpeedNormal + 2);
    const double fast = PlayedFramesPerSecond(500ms);
    EXPECT_GT(fast, 3 * slow) << "slow " << slow << " fast " << fast;

    // The end of the list: paused, at normal speed, the slider at its start.
    EXPECT_TRUE(WaitUntil([&] { return dlg->IsPaused(); }, kLong));
    EXPECT_TRUE(WaitUntil([&] { return !Playing(); }, kLong));
    EXPECT_EQ(dlg->SpeedIndex(), kSpeedNormal);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(boxes.Count(), 0u);
    // The last recording stays current, shown from its start, and plays again.
    EXPECT_EQ(dlg->CurrentFileNumber(), 3);
    EXPECT_EQ(grid->currentRow(), 3);
    EXPECT_TRUE(WaitForColour(kClipColours[2]));
    EXPECT_TRUE(WaitUntil([&] { return ShownFrame().value_or(kClipFrames) <= 1; }, kLong))
        << ShownFrame().value_or(-1);
    Click(IDC_PLAY);
    EXPECT_TRUE(WaitUntil([&] { return Playing() && Position() > 0; }, kLong));
    EXPECT_EQ(dlg->CurrentFileNumber(), 3);
    EXPECT_TRUE(WaitUntil([&] { return dlg->IsPaused() && !Playing(); }, kLong)) << "and ends again";

    // A next-file report past the last recording, as the engine would post it,
    // wraps the grid to the first.
    ASSERT_TRUE(dlg->Handle().Post(WM_KV_PLAY_NEXT, 0, static_cast<intptr_t>(table.entries.size())));
    EXPECT_TRUE(WaitUntil([&] { return dlg->CurrentFileNumber() == 1; }, kLong));
    EXPECT_EQ(grid->currentRow(), 1);
}

TEST_F(DISABLED_PlayRoad, Sources) {
    ASSERT_TRUE(WaitForColour(kClipColours[0]));
    QTableWidget* grid = dlg->GridTable();
    QTreeWidget* list = dlg->FileListWidget();
    ASSERT_EQ(grid->rowCount(), 4);
    // A click on a row shows that recording, paused at its start.
    for (const int row : {3, 2}) {
        ClickRow(row);
        EXPECT_EQ(dlg->CurrentFileNumber(), row);
        EXPECT_TRUE(WaitForColour(kClipColours[row - 1])) << row;
        EXPECT_TRUE(dlg->IsPaused());
        EXPECT_FALSE(Playing());
    }
    // A double click plays it.
    ClickRow(1, true);
    EXPECT_TRUE(WaitForColour(kClipColours[0]));
    EXPECT_TRUE(WaitUntil([&] { return Playing(); }, kLong));

    // The drive's folder goes while it plays: the window resets and keeps running.
    fs::remove_all(drive / "DCIM");
    EXPECT_TRUE(WaitUntil([&] { return grid->rowCount() == 0 && !engine->RMIsOpen(dlg->Player()); }, kLong));
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(dlg->IsPaused());
    EXPECT_EQ(Position(), 0);
    EXPECT_FALSE(dlg->EndResult().has_value());
    EXPECT_TRUE(dlg->isVisible());

    // A folder dropped on the window opens: its recording is listed and shown.
    Drop(loose / "dropped");
    EXPECT_TRUE(WaitUntil([&] { return grid->rowCount() == 2; }, kLong));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).trimmed().toStdString(), "dropped");
    EXPECT_TRUE(WaitForColour(kDroppedColour));
    EXPECT_TRUE(dlg->IsPaused());

    // Another one dropped while that plays takes its place, loaded and paused.
    ClickRow(1, true);
    EXPECT_TRUE(WaitUntil([&] { return Playing(); }, kLong));
    fs::copy(RoadSamples() / "DCIM/100MEDIA", loose / "100MEDIA");
    Drop(loose / "100MEDIA");
    EXPECT_TRUE(WaitUntil([&] { return grid->rowCount() == 4; }, kLong));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).trimmed().toStdString(), "100MEDIA");
    EXPECT_TRUE(WaitForColour(kClipColours[0]));
    EXPECT_EQ(dlg->CurrentFileNumber(), 1);
    EXPECT_TRUE(dlg->IsPaused());
    EXPECT_FALSE(Playing());
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace qlx::ui
