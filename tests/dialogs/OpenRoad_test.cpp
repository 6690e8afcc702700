// The open road with the real engine: a copy of the sample card's DCIM tree
// as a removable drive opens at start, its recordings listed by time, the
// first open and not playing; play and pause reach the engine.

#include "app/window/DriveList.h"
#include "app/services/EngineLink.h"
#include "app/services/KORVEXApp.h"
#include "app/window/KORVEXDlg.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"

#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the dialog on a real engine with a temporary copy of the sample card as its drive, then
// checks the lists and toggles playback. SetUp must set the settings and drive variables before
// the dialog is initialised, and TearDown clears them for later tests. Without the card tree the
// test is skipped.
class OpenRoad : public ::testing::Test {
protected:
    void SetUp() override {
        const char* samples = std::getenv("QLX_SAMPLES");
        ASSERT_NE(samples, nullptr);
        const fs::path dcim = fs::path(samples) / "card/DCIM";
        if (!fs::exists(dcim)) GTEST_SKIP() << "no sample card tree";
        fs::copy(dcim, drive / "DCIM", fs::copy_options::recursive);
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        setenv(kExtraDrivesVariable, drive.path().c_str(), 1);
        SetUiLanguageId(0);
    }
    void TearDown() override {
        // The dialog is local to the test body and gone by now, so no pointer to it may stay
        // behind.
        theApp.SetMainWindow(nullptr);
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }
    fixtures::TempDir settings;
    fixtures::TempDir drive;
    testing::BoxRecorder boxes;
};

TEST_F(OpenRoad, StartDriveOpensAtItsFirstRecording) {
    std::size_t movies = 0;
    for (const auto& entry : fs::directory_iterator(drive / "DCIM/100MEDIA")) {
        movies += entry.path().extension() == ".MOV" ? 1 : 0;
    }
    // Declared before the dialog, which refers to it, so that it is destroyed after it.
    std::unique_ptr<EngineLink> engine = MakeEngineLink();
    CKORVEXDlg dlg(*engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(boxes.Count(), 0u);
    QTreeWidget* list = dlg.FileListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "100MEDIA ");
    EXPECT_FALSE(list->topLevelItem(0)->text(2).isEmpty()) << "Length";
    EXPECT_FALSE(list->topLevelItem(0)->text(3).isEmpty()) << "Estimated Size";
    QTableWidget* grid = dlg.GridTable();
    // Row 0 is not a recording, hence one row more than there are movies.
    ASSERT_EQ(static_cast<std::size_t>(grid->rowCount()), movies + 1);
    const RecordTable& table = dlg.GetRecordTable();
    for (std::size_t i = 1; i < table.entries.size(); ++i) {
        // Recordings with equal start times are allowed.
        EXPECT_LE(table.entries[i - 1].StartTime, table.entries[i].StartTime) << i;
    }
    EXPECT_TRUE(engine->RMIsOpen(dlg.Player()));
    EXPECT_FALSE(engine->RMIsPlaying(dlg.Player()));
    EXPECT_TRUE(dlg.IsPaused());

    // OnPause toggles: this call starts playback and the next one pauses it. The dialog's own
    // state changes at once, while the engine is given up to five seconds to follow.
    dlg.OnPause();
    EXPECT_FALSE(dlg.IsPaused());
    EXPECT_TRUE(testing::WaitUntil([&] { return engine->RMIsPlaying(dlg.Player()); }, 5s));
    dlg.OnPause();
    EXPECT_TRUE(dlg.IsPaused());
    EXPECT_TRUE(testing::WaitUntil([&] { return !engine->RMIsPlaying(dlg.Player()); }, 5s));
    dlg.OnStop();
}

}  // namespace
}  // namespace qlx::ui
