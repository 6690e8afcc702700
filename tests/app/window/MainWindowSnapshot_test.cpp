// The main window's snapshot command on a scripted engine: the name asked for,
// the overwrite question, the pause around it, the engine's answer and the EXIF
// tags added afterwards.

#include "app/window/KORVEXDlg.h"

#include "app/window/DriveList.h"
#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "platform/WindowMessages.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/Command.h"
#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"

#include <QImage>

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
using testing::BoxRecorder;
using testing::FakeClip;
using testing::FakeEngine;

// Used with CountBoxes, which compares only the start of a box's text, so anything the window
// appends after these words does not matter.
constexpr const char* kSaveError = "Save file error!!";
constexpr const char* kOverwrite = "Sure to overwrite?";

// Creates the missing parent folders first, because an ofstream does not make them and would fail
// without a word. One byte is enough: the scripted engine supplies the recording's data through
// its infos.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
}

bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A search from position 0 with rfind can match only at the start, so this is a prefix test. The
// count runs over the boxes recorded so far in the test and does not reset between steps, which is
// why tests compare against an earlier count or expect 1, 2, 3 in turn.
std::size_t CountBoxes(const BoxRecorder& boxes, const char* text) {
    const auto all = boxes.Boxes();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const MessageBoxRequest& box) {
        return box.text.rfind(text, 0) == 0;
    }));
}

class MainWindowSnapshot : public ::testing::Test {
protected:
    // The settings folder and language are set before a window exists, so OpenWindow starts from
    // an empty temporary folder and the box texts can be compared with the constants above. The
    // engine gets one info for each of the two files.
    void SetUp() override {
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        unsetenv(kExtraDrivesVariable);
        SetUiLanguageId(0);
        for (const char* name : {"d1/x.MOV", "d1/y.MOV"}) Touch(folders / name);
        engine.infos = {FakeClip(0), FakeClip(2)};
    }
    // A test's window is a local variable and is already destroyed here, so the application's
    // pointer to it has to be cleared before the next test.
    void TearDown() override {
        theApp.SetMainWindow(nullptr);
        unsetenv(kSettingsDirVariable);
    }
    std::unique_ptr<CKORVEXDlg> OpenWindow() {
        auto dlg = std::make_unique<CKORVEXDlg>(engine);
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->OnDropFiles({QString::fromStdString((folders / "d1").string())});
        // The chooser reads the answer when it is called, not when it is installed, so a test can
        // change it between snapshots on the same window. An empty answer stands for a cancelled
        // dialog.
        dlg->SetSaveChooser([this](QWidget*, const QString& name) {
            offered = name;
            return answer;
        });
        return dlg;
    }
    // The engine's answer for the file it was asked for, as a real picture.
    void EngineWrites(bool written) {
        // The path is the one the engine last received, so SaveSnapshot has to run first. The
        // message is only posted; callers then wait until the window has handled it. If the
        // picture cannot be saved, the ASSERT leaves this helper before posting, and the caller's
        // wait runs out.
        const fs::path file = engine.snapshotPath;
        if (written) {
            ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(QString::fromStdString(file.string()), "jpeg"));
        }
        engine.notify.Post(WM_KV_SNAPSHOT_DONE, 0, written ? 1 : 0, file);
    }
    std::string Exif(const fs::path& file, const char* tag) {
        // With -s3 exiftool prints the bare value and a line feed, and nothing for a missing tag;
        // -n keeps raw values. A northern latitude therefore gives "N\n", and an untagged file
        // gives an empty string.
        return fixtures::RunCommand({"exiftool", "-n", "-s3", tag, file.string()}).text();
    }

    TempDir settings;
    TempDir folders;
    TempDir shots;
    BoxRecorder boxes;
    FakeEngine engine;
    QString offered;
    QString answer;
};

TEST_F(MainWindowSnapshot, TheNameAskedForIsTheFileTestedAndWritten) {
    const auto dlg = OpenWindow();
    EXPECT_EQ(dlg->MakeSnapshotName().toStdString(), "snapshot-001-001-000000-.jpg");
    // The extension is added unless the name already ends in .jpg in either case: "a" becomes
    // a.jpg and a.JPG stays. "x.jpgx" does not end in it, and a bare ".jpg" has no name before it,
    // so both get another .jpg.
    const struct {
        const char* typed;
        const char* file;
    } cases[] = {{"a", "a.jpg"}, {"a.jpg", "a.jpg"}, {"a.JPG", "a.JPG"}, {"x.jpgx", "x.jpgx.jpg"}, {".jpg", ".jpg.jpg"}};
    for (const auto& c : cases) {
        const fs::path file = shots / c.file;
        // The old file has to exist under the completed name, not the typed one. If the window
        // tested "a" instead of a.jpg, no question would come up and the count below would stay
        // the same.
        ASSERT_TRUE(fixtures::WriteFileBytes(file, std::vector<uint8_t>{'o', 'l', 'd'}));
        answer = QString::fromStdString((shots / c.typed).string());
        // Cancel on the question: nothing is asked of the engine, the file stays.
        boxes.SetAnswer(IDCANCEL);
        const std::size_t mark = engine.calls.size();
        const std::size_t asked = CountBoxes(boxes, kOverwrite);
        dlg->SaveSnapshot();
        EXPECT_EQ(CountBoxes(boxes, kOverwrite), asked + 1) << c.typed;
        EXPECT_FALSE(Has(engine.CallsSince(mark), "RMSnapShot(" + file.string() + ")")) << c.typed;
        EXPECT_EQ(fixtures::ReadFileBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.typed;
        // OK: the engine gets the same file.
        boxes.SetAnswer(IDOK);
        dlg->SaveSnapshot();
        // The mark still dates from before the cancelled try. That try was shown to send no
        // request, so the one found here belongs to the second call.
        EXPECT_TRUE(Has(engine.CallsSince(mark), "RMSnapShot(" + file.string() + ")")) << c.typed;
        EngineWrites(true);
        ASSERT_TRUE(testing::WaitUntil([&] { return dlg->PendingVideoSnapshot().isEmpty(); }, 5s)) << c.typed;
        fs::remove(file);
    }
    // The chooser was offered the generated name on the last call too, so earlier typed names do
    // not replace it.
    EXPECT_EQ(offered.toStdString(), "snapshot-001-001-000000-.jpg");
}

TEST_F(MainWindowSnapshot, PlayingPausesSavesAndResumes) {
    const auto dlg = OpenWindow();
    answer = QString::fromStdString((shots / "play").string());
    dlg->OnPause();  // play
    ASSERT_TRUE(engine.playing);
    const std::size_t mark = engine.calls.size();
    dlg->SaveSnapshot();
    // The log is copied right after SaveSnapshot returns, before any answer from the engine.
    // Finding RMPlay in it shows that playback resumes once the request is made, without waiting
    // for the picture.
    const auto calls = engine.CallsSince(mark);
    const auto pause = std::find(calls.begin(), calls.end(), "RMPause");
    const auto shot = std::find(calls.begin(), calls.end(), "RMSnapShot(" + (shots / "play.jpg").string() + ")");
    ASSERT_NE(pause, calls.end());
    ASSERT_NE(shot, calls.end());
    EXPECT_LT(pause, shot);
    // The search starts at the snapshot request, so an RMPlay logged before it would not count.
    EXPECT_NE(std::find(shot, calls.end(), "RMPlay"), calls.end()) << "playback resumes";
    EXPECT_TRUE(engine.playing);

    // Cancel while paused: it stays paused.
    dlg->OnPause();
    ASSERT_FALSE(engine.playing);
    answer.clear();
    const std::size_t second = engine.calls.size();
    dlg->SaveSnapshot();
    EXPECT_FALSE(Has(engine.CallsSince(second), "RMPlay"));
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(MainWindowSnapshot, RefusedLostOrFailedSnapshotsSaySo) {
    const auto dlg = OpenWindow();
    answer = QString::fromStdString((shots / "shot").string());
    engine.snapshotResult = 0;
    dlg->SaveSnapshot();
    // The box counts in this test add up: one for the refusal, two after the failed write, three
    // after the timeout. No picture is ever written, so the overwrite question does not come up
    // between them.
    EXPECT_EQ(CountBoxes(boxes, kSaveError), 1u) << "a refused request";
    EXPECT_TRUE(dlg->PendingVideoSnapshot().isEmpty());

    engine.snapshotResult = 1;
    dlg->SaveSnapshot();
    EngineWrites(false);
    ASSERT_TRUE(testing::WaitUntil([&] { return CountBoxes(boxes, kSaveError) == 2; }, 5s)) << "a failed write";

    // No answer at all: the request is dropped after its wait.
    dlg->SaveSnapshot();
    ASSERT_FALSE(dlg->PendingVideoSnapshot().isEmpty());
    // EngineWrites is deliberately not called, so only the wait timer can end the request.
    // Afterwards the engine has been told to cancel, the pending name is empty and the timer is
    // stopped.
    ASSERT_TRUE(testing::WaitUntil([&] { return CountBoxes(boxes, kSaveError) == 3; }, 10s));
    EXPECT_TRUE(Has(engine.calls, "RMCancelSnapShot"));
    EXPECT_TRUE(dlg->PendingVideoSnapshot().isEmpty());
    EXPECT_FALSE(dlg->IsTimerRunning(CKORVEXDlg::kSnapshotWaitTimer));
}

TEST_F(MainWindowSnapshot, TagsComeOnlyWithAFixAndTheFramesSecond) {
    if (!fixtures::HaveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
    struct Case {
        uint8_t rate;
        bool fix;
        const char* date;  // the first recording starts 2024-06-01 08:00:00 (TZ=UTC0)
    };
    // Frame 75 at 30 frames a second is 2.5 s, cut to whole seconds: 08:00:02. At rate 0 there is
    // nothing to divide by, so the start time stands. Without a fix even the date is left out.
    const Case cases[] = {{30, true, "2024:06:01 08:00:02\n"}, {30, false, ""}, {0, true, "2024:06:01 08:00:00\n"}};
    int n = 0;
    for (const Case& c : cases) {
        engine.infos = {FakeClip(0), FakeClip(2)};
        engine.infos[0].header.frameRate = c.rate;
        const auto dlg = OpenWindow();
        dlg->SetPlayPosition(75);  // 2.5 s at 30 frames a second
        _GpsValEntry gps{};
        gps.valid = c.fix ? 1 : 0;
        gps.latitude = 35.6581;
        gps.longitude = 139.7414;
        gps.speed = 42.37;
        dlg->CurrentGps() = gps;
        answer = QString::fromStdString((shots / ("tag" + std::to_string(n++))).string());
        dlg->SaveSnapshot();
        const fs::path file = engine.snapshotPath;
        EngineWrites(true);
        // exiftool may run only after this wait: the tags are added when the window handles the
        // engine's answer, and the pending name is empty once that is done.
        ASSERT_TRUE(testing::WaitUntil([&] { return dlg->PendingVideoSnapshot().isEmpty(); }, 5s));
        // The counter was already raised when the file was named, so a failure in the first case
        // prints 1.
        EXPECT_EQ(Exif(file, "-DateTimeOriginal"), c.date) << n;
        EXPECT_EQ(Exif(file, "-GPSLatitudeRef"), c.fix ? "N\n" : "") << n;
        // A picture without a fix stays untagged quietly; leaving the tags out is not reported as
        // a save error.
        EXPECT_EQ(CountBoxes(boxes, kSaveError), 0u);
    }
}

}  // namespace
}  // namespace qlx::ui
