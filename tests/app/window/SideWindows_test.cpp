// The main window's side of the map and G-sensor windows, with fake windows:
// switching them on and off, the network check, view mode 0's one side window,
// the engine's G-sensor messages and the user-data readout.

#include "app/window/GSensorUserValues.h"

#include "app/controls/VxSkinButton.h"
#include "app/services/ResourceIds.h"
#include "platform/WindowMessages.h"

#include "GpsWindowFixture.h"


#include <cstring>

namespace qlx::ui {
namespace {

using testing::Fix;
using testing::GpsWindowTest;

std::vector<uint8_t> Bytes(const char* text, std::size_t size) {
    std::vector<uint8_t> bytes(size);
    std::copy_n(text, std::min(size, std::strlen(text)), bytes.begin());
    return bytes;
}

TEST(GSensorUserValues, ReadsOnlyTheBytesTheRecordHolds) {
    constexpr const char* kFull = "GX0512,GY-256,GZ1024,GP2";
    const struct {
        std::vector<uint8_t> record;
        double x, y, z;
        std::optional<int> flag;
    } cases[] = {
        {Bytes(kFull, 24), 1.0, -0.5, 2.0, 1},
        {Bytes("GX0512,GY-256,GZ1024,GP1", 24), 1.0, -0.5, 2.0, 0},
        {Bytes(kFull, 23), 1.0, -0.5, 2.0, std::nullopt},
        {Bytes(kFull, 20), 1.0, -0.5, 2.0, std::nullopt},
        // The tags are there, the third number is not whole.
        {Bytes(kFull, 19), -1.0, -1.0, -1.0, std::nullopt},
        {Bytes(kFull, 15), -1.0, -1.0, -1.0, std::nullopt},
        {Bytes("", 0), -1.0, -1.0, -1.0, std::nullopt},
        // A number is a sign and digits within its own four bytes.
        {Bytes("GXab12,GY12-4,GZ99999", 21), 0.0, 12 / 512.0, 9999 / 512.0, std::nullopt},
        {Bytes("GY0512,GX-256,GZ1024,GP2", 24), -1.0, -1.0, -1.0, 1},
    };
    for (const auto& c : cases) {
        const GSensorUserValues v = ParseGSensorUserValues(c.record);
        const std::string name(c.record.begin(), c.record.end());
        EXPECT_DOUBLE_EQ(v.x, c.x) << name;
        EXPECT_DOUBLE_EQ(v.y, c.y) << name;
        EXPECT_DOUBLE_EQ(v.z, c.z) << name;
        EXPECT_EQ(v.gpsFlag, c.flag) << name;
    }
}

class SideWindows : public GpsWindowTest {};

TEST_F(SideWindows, NoFactoryMakesNoSideWindow) {
    const auto dlg = MakeWindow(false);
    dlg->OnGoogleMap();
    dlg->OnGSensor();
    EXPECT_EQ(dlg->MapLink(), nullptr);
    EXPECT_EQ(dlg->GSensorLink(), nullptr);
    EXPECT_EQ(dlg->MapWindow(), nullptr);
    EXPECT_EQ(dlg->GSensorWindow(), nullptr);
    EXPECT_FALSE(dlg->IsGpsPanelShown());
}

TEST_F(SideWindows, TheMapGoesOnAndOffWithItsButton) {
    const auto dlg = OpenWindow();
    ASSERT_NE(side->map, nullptr);
    EXPECT_EQ(dlg->MapWindow(), side->map->Widget());
    dlg->OnGoogleMap();
    EXPECT_TRUE(side->map->MapOn());
    EXPECT_TRUE(side->map->IsShown());
    EXPECT_TRUE(dlg->IsMapEnabled());
    EXPECT_TRUE(dlg->ShowGpsInfoFlag());
    // The G-sensor window opened at start (its setting's default) stays.
    EXPECT_EQ(dlg->SideWindows(), 3);
    EXPECT_EQ(dlg->SkinButton(IDC_LAYOUT_MAP)->toolTip(), QStringLiteral("Map OFF"));
    // No track: the placeholder shows.
    EXPECT_TRUE(side->map->HideMap());
    dlg->OnGoogleMap();
    EXPECT_FALSE(side->map->MapOn());
    EXPECT_FALSE(dlg->IsMapEnabled());
    EXPECT_FALSE(dlg->IsGpsPanelShown());
    EXPECT_EQ(dlg->SideWindows(), 1);
    EXPECT_EQ(dlg->SavedSideWindows(), 1);
    EXPECT_EQ(dlg->SkinButton(IDC_LAYOUT_MAP)->toolTip(), QStringLiteral("Map ON"));
}

TEST_F(SideWindows, WithoutTheMapServerOnlyThePanelShows) {
    side->connect = false;
    const auto dlg = OpenWindow();
    const QString tooltip = dlg->SkinButton(IDC_LAYOUT_MAP)->toolTip();
    dlg->OnGoogleMap();
    EXPECT_TRUE(dlg->IsGpsPanelShown());
    EXPECT_FALSE(side->map->MapOn());
    EXPECT_FALSE(dlg->IsMapEnabled());
    EXPECT_EQ(dlg->SkinButton(IDC_LAYOUT_MAP)->toolTip(), tooltip);
}

TEST_F(SideWindows, OfflineWithTheMapShownGivesOneBox) {
    const struct {
        NetworkState::Reach reach;
        std::size_t boxes;
        bool mapOn;
    } cases[] = {
        {NetworkState::Reach::Offline, 1, false},
        {NetworkState::Reach::Unknown, 0, true},
        {NetworkState::Reach::Online, 0, true},
    };
    for (const auto& c : cases) {
        const auto dlg = OpenWindow();
        // The map may be on from the last window's settings.
        if (!side->map->MapOn()) dlg->OnGoogleMap();
        ASSERT_TRUE(side->map->IsShown());
        *reach = c.reach;
        const std::size_t before = boxes.Count();
        const auto markCount = [&] { return side->Count("map.SetMark(1)") + side->Count("map.SetMark(0)"); };
        const std::size_t marks = markCount();
        Post(*dlg, WM_KV_GPS_UPDATE, Fix(1, 35.0, 139.0, 10.0, 0.0));
        Post(*dlg, WM_KV_GPS_UPDATE, Fix(2, 35.0, 139.0, 10.0, 0.0));
        ASSERT_EQ(boxes.Count() - before, c.boxes) << static_cast<int>(c.reach);
        if (c.boxes == 1) {
            const MessageBoxRequest box = boxes.Boxes().back();
            EXPECT_EQ(box.text, "GPS error: Network is not connected!!");
            EXPECT_EQ(box.caption, "Warning");
            EXPECT_EQ(box.style & MB_ICONMASK, MB_ICONWARNING);
            EXPECT_EQ(markCount(), marks);
        } else {
            EXPECT_EQ(markCount(), marks + 2);
        }
        EXPECT_EQ(side->map->MapOn(), c.mapOn);
        *reach = NetworkState::Reach::Online;
    }
}

TEST_F(SideWindows, TheGSensorWindowComesAndGoes) {
    const auto dlg = OpenWindow();
    // Open from the start (the setting's default).
    ASSERT_NE(side->gsensor, nullptr);
    EXPECT_EQ(dlg->GSensorWindow(), side->gsensor->Widget());
    EXPECT_EQ(side->gsensor->backColour, QColor(0x14, 0x14, 0x28));  // c17
    ASSERT_TRUE(side->gsensor->thresholds.has_value());
    EXPECT_DOUBLE_EQ(side->gsensor->thresholds->threshold[0], 0.6);
    EXPECT_EQ(dlg->SideWindows(), 1);
    EXPECT_EQ(dlg->SkinButton(IDC_LAYOUT_GSENSOR)->toolTip(), QStringLiteral("Acceleration graph OFF"));
    // The window's close message, sent from its own close handler, closes it
    // once that handler has returned.
    side->gsensor->CloseFromWindow();
    EXPECT_TRUE(side->Called("gsensor.closed"));
    ASSERT_TRUE(testing::WaitUntil([&] { return side->gsensor == nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(dlg->GSensorWindow(), nullptr);
    EXPECT_EQ(dlg->SideWindows(), 0);
    EXPECT_EQ(dlg->SavedSideWindows(), 0);
    EXPECT_TRUE(side->Called("map.Call:ClearCrashPos"));
    EXPECT_EQ(dlg->SkinButton(IDC_LAYOUT_GSENSOR)->toolTip(), QStringLiteral("Acceleration graph ON"));
    // The button opens it again, in the window's view mode.
    dlg->OnGSensor();
    ASSERT_NE(side->gsensor, nullptr);
    EXPECT_TRUE(side->Called("gsensor.SetViewMode(1)"));
    EXPECT_EQ(dlg->SideWindows(), 1);
    EXPECT_EQ(dlg->SavedSideWindows(), 1);
}

TEST_F(SideWindows, ModeZeroShowsOneSideWindowInPlaceOfTheVideo) {
    const auto dlg = OpenWindow();
    dlg->OnViewSizeChange(0);
    dlg->OnGoogleMap();
    EXPECT_TRUE(side->map->MapOn());
    EXPECT_TRUE(dlg->View1()->isHidden());
    // The G-sensor window closes the map; the video stays hidden.
    dlg->OnGSensor();
    ASSERT_NE(side->gsensor, nullptr);
    EXPECT_FALSE(side->map->MapOn());
    EXPECT_EQ(dlg->SideWindows(), 1);
    EXPECT_TRUE(dlg->View1()->isHidden());
    EXPECT_FALSE(side->gsensor->Widget()->isHidden());
    // Closing it shows the video again.
    dlg->OnGSensor();
    EXPECT_EQ(dlg->SideWindows(), 0);
    EXPECT_FALSE(dlg->View1()->isHidden());
}

TEST_F(SideWindows, GSensorTablesFromTheEngine) {
    const auto dlg = OpenWindow();
    auto table = std::make_shared<const GSensorTable>(GSensorTable{{0, 512, 0, 0}, {1, 0, 512, 0}});
    Post(*dlg, WM_KV_GSENSOR_INFO, GSensorInfo{16, 1, 2, 3});
    Post(*dlg, WM_KV_GSENSOR_DATA, GSensorTablePtr(table));
    // The window keeps the table as it came, not a copy of some byte count.
    EXPECT_EQ(dlg->GSensorTableCopy(), table);
    EXPECT_EQ(dlg->GSensorInfoBlock().gainZ, 3);
    ASSERT_NE(side->gsensor, nullptr);
    EXPECT_EQ(side->gsensor->samples, table);
    // A G-sensor window opened later gets both.
    dlg->OnGSensor();
    ASSERT_EQ(side->gsensor, nullptr);
    side->calls.clear();
    dlg->OnGSensor();
    ASSERT_NE(side->gsensor, nullptr);
    EXPECT_EQ(side->gsensor->samples, table);
    ASSERT_TRUE(side->gsensor->info.has_value());
    EXPECT_EQ(side->gsensor->info->byteSize, 16u);
    EXPECT_TRUE(side->Called("gsensor.PrepareGraph"));
    EXPECT_TRUE(side->Called("gsensor.SendCrashPoints(1,0)"));
    // A table without payload is nothing.
    Post(*dlg, WM_KV_GSENSOR_DATA);
    EXPECT_EQ(dlg->GSensorTableCopy(), table);
}

TEST_F(SideWindows, TheCursorsFollowTheSlider) {
    side->track = {Fix(0, 51.5007, -0.1246, 30.0, 180.0), Fix(30, 51.5010, -0.1250, 32.0, 90.0)};
    const auto dlg = OpenWindow();
    if (!side->map->MapOn()) dlg->OnGoogleMap();
    Post(*dlg, WM_KV_LENGTH, {}, 60);
    Post(*dlg, WM_KV_GSENSOR_DATA, GSensorTablePtr(std::make_shared<const GSensorTable>(GSensorTable{{0, 512, 0, 0}})));
    ASSERT_NE(side->gsensor, nullptr);
    side->calls.clear();
    dlg->SyncCursorToFrame(30);
    EXPECT_TRUE(side->Called("gsensor.DrawValues"));
    EXPECT_TRUE(side->Called("map.Run:CreateMaker(false)"));
    ASSERT_TRUE(side->map->lastMark.has_value());
    EXPECT_EQ(side->map->lastMark->index, 30);
    EXPECT_EQ(dlg->GpsText(1).Text(), QStringLiteral("51.5010 N        "));
}

TEST_F(SideWindows, TablesWhileARowOpensAreDropped) {
    const auto dlg = OpenWindow();
    auto first = std::make_shared<const GSensorTable>(GSensorTable{{0, 1, 1, 1}});
    auto next = std::make_shared<const GSensorTable>(GSensorTable{{0, 2, 2, 2}});
    // Posted before the row opens, delivered while it opens (under its wait dialog).
    ASSERT_TRUE(engine.notify.Post(WM_KV_GSENSOR_DATA, 0, 0, GSensorTablePtr(first)));
    dlg->OpenListRow(0, true);
    EXPECT_EQ(dlg->GSensorTableCopy(), nullptr);
    Post(*dlg, WM_KV_GSENSOR_DATA, GSensorTablePtr(next));
    EXPECT_EQ(dlg->GSensorTableCopy(), next);
}

TEST_F(SideWindows, TheFileStartFeedsTheReadoutFromTheUserData) {
    const std::vector<uint8_t> record = Bytes("GX0512,GY-256,GZ1024,GP2", 24);
    testing::FakeEngine::UserData data;
    data.entries = {{0, 0, 24}};
    data.payload = record;
    testing::FakeEngine::UserData outside = data;
    outside.entries = {{0, 10, 24}};  // reaches past the payload
    testing::FakeEngine::UserData bare = data;
    bare.withPayload = false;
    engine.userData = {data, outside, bare};
    const auto dlg = OpenWindow();
    ASSERT_NE(side->gsensor, nullptr);
    Post(*dlg, WM_KV_FILE_START);
    EXPECT_DOUBLE_EQ(side->gsensor->CurrentValues().x, 1.0);
    EXPECT_DOUBLE_EQ(side->gsensor->CurrentValues().y, -0.5);
    EXPECT_DOUBLE_EQ(side->gsensor->CurrentValues().z, 2.0);
    EXPECT_EQ(side->gsensor->GpsFlag(), 1);
    // A window opened later reads the current file's record at once.
    dlg->OnGSensor();
    ASSERT_EQ(side->gsensor, nullptr);
    dlg->OnGSensor();
    ASSERT_NE(side->gsensor, nullptr);
    EXPECT_DOUBLE_EQ(side->gsensor->CurrentValues().y, -0.5);
    // Recordings 2 and 3 give no record; the readout keeps its values.
    for (int next = 1; next <= 2; ++next) {
        const std::size_t values = side->Count("gsensor.SetValues");
        Post(*dlg, WM_KV_PLAY_NEXT, {}, next);
        EXPECT_EQ(dlg->CurrentFileNumber(), next + 1);
        EXPECT_EQ(side->Count("gsensor.SetValues"), values) << next;
    }
}

}  // namespace
}  // namespace qlx::ui
