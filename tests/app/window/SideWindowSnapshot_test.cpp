// In view mode 0 with a side window open, the snapshot command saves that
// window's picture itself (once, after its timer) and tags the file with the
// frame's date only: a window has no GPS record of its own.

#include "GpsWindowFixture.h"

#include "fixtures/Command.h"

#include <QImageReader>

#include <chrono>
#include <filesystem>

namespace qlx::ui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SideWindowSnapshot : public GpsWindowTest {};

TEST_F(SideWindowSnapshot, TheOpenSideWindowIsSavedUnderTheNameAsked) {
    const auto dlg = OpenWindow();
    dlg->OnViewSizeChange(0);
    dlg->OnGSensor();
    ASSERT_EQ(dlg->SideWindows(), 1);
    EXPECT_TRUE(dlg->MakeSnapshotName().endsWith("-sensor.jpg")) << dlg->MakeSnapshotName().toStdString();
    const fs::path asked = folders / "graph";
    dlg->SetSaveChooser([&](QWidget*, const QString&) { return QString::fromStdString(asked.string()); });
    const std::size_t mark = engine.calls.size();
    dlg->SaveSnapshot();
    const auto calls = engine.CallsSince(mark);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("RMSnapShot", 0) == 0; }))
        << "the engine is not asked";
    const fs::path file = folders / "graph.jpg";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(file); }, 5s));
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsTimerRunning(CKORVEXDlg::kSnapshotTimer); }, 5s));
    QImageReader reader(QString::fromStdString(file.string()));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), side->gsensor->Widget()->size());
    if (fixtures::HaveProgram("exiftool")) {
        const auto tags = fixtures::RunCommand({"exiftool", "-s3", "-DateTimeOriginal", "-GPSLatitude", file.string()});
        EXPECT_EQ(tags.text().size(), 20u) << tags.text() << ": the date only";
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace qlx::ui::testing
