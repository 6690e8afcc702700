// The GPS panel: its texts and heading pictures (also under a comma-decimal
// locale), and the panel of a window fed with records posted as the engine
// posts them, with and without a fix, in km/h and mph, following playback.

#include "app/window/GpsPanelText.h"

#include "app/controls/VxSkinButton.h"
#include "app/services/ResourceIds.h"
#include "app/window/KORVEXDlgUI.h"
#include "platform/WindowMessages.h"

#include "GpsWindowFixture.h"
#include "fixtures/CommaLocale.h"

#include <QLabel>

#include <cstdio>

namespace qlx::ui {
namespace {

using testing::Fix;
using testing::GpsWindowTest;

// --- texts and pictures ------------------------------------------------------------------

void ExpectPanelTexts() {
    EXPECT_EQ(LongitudeText(139.6917), QStringLiteral("139.6917 E      "));
    EXPECT_EQ(LatitudeText(35.6895), QStringLiteral("35.6895 N        "));
    // A negative value shows as its distance with W or S, not with its sign.
    EXPECT_EQ(LongitudeText(-139.5), QStringLiteral("139.5000 W      "));
    EXPECT_EQ(LatitudeText(-33.8688), QStringLiteral("33.8688 S        "));
    EXPECT_EQ(SpeedText(100.0, true), QStringLiteral("62.1      "));
    EXPECT_EQ(SpeedText(42.24, false), QStringLiteral("42.2      "));
    EXPECT_EQ(SpeedText(999.9, false), QStringLiteral("999.9      "));
    EXPECT_EQ(SpeedText(1000.0, false), std::nullopt);
    EXPECT_EQ(SpeedText(1610.0, true), std::nullopt);  // 1000.45 mph
}

TEST(GpsPanelText, FormatsPositionAndSpeed) {
    ExpectPanelTexts();
}

// The child of the test below, under de_DE.
TEST(DISABLED_GpsPanelTextGerman, KeepsThePoint) {
    fixtures::CommaLocale german;
    if (!german.Active()) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    ASSERT_STREQ(text, "0,5");  // the comma locale is in force
    ExpectPanelTexts();
}

TEST(GpsPanelText, FormatsThePointUnderAGermanLocale) {
    const auto result = testing::RunSelf(QStringLiteral("DISABLED_GpsPanelTextGerman.*"),
                                         {QStringLiteral("LC_ALL=de_DE.UTF-8")});
    if (result.output.contains(QStringLiteral("no de_DE.UTF-8 locale"))) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << result.output.toStdString();
}

TEST(GpsPanelText, HeadingPictures) {
    const struct {
        double heading;
        std::optional<int> picture;
    } cases[] = {
        {0.0, 0},   {350.0, 0}, {22.4, 0},  {22.5, 1},  {45.0, 1},  {90.0, 2},  {135.0, 3},
        {180.0, 4}, {225.0, 5}, {270.0, 6}, {315.0, 7}, {337.4, 7}, {337.5, 0}, {360.0, 0},
        {400.0, 0}, {-1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeadingPicture(c.heading), c.picture) << c.heading;
    }
    EXPECT_FALSE(HeadingShown(true, 9.9));
    EXPECT_TRUE(HeadingShown(true, 10.0));
    EXPECT_FALSE(HeadingShown(false, 50.0));
}

// --- the panel of the window -----------------------------------------------------------------

const QColor kOrange = QColor(255, 128, 0);
const QColor kGrey = QColor(0x40, 0x40, 0x40);

class GpsPanel : public GpsWindowTest {
protected:
    // A window with d1 open and the map (with it the panel) switched on.
    std::unique_ptr<CKORVEXDlg> PanelWindow() {
        auto dlg = OpenWindow();
        dlg->OnGoogleMap();
        EXPECT_TRUE(dlg->IsGpsPanelShown());
        return dlg;
    }
    static QString Line(const CKORVEXDlg& dlg, int line) { return dlg.GpsText(line).Text(); }
};

TEST_F(GpsPanel, UnitButtonsStandRightOfTheSpeed) {
    const auto dlg = PanelWindow();
    const LayoutMetrics& metrics = dlg->Layout().Metrics();
    EXPECT_EQ(metrics.buttons[7].x, 516);
    EXPECT_EQ(metrics.buttons[8].x, 516);
    EXPECT_EQ(dlg->SkinButton(IDC_LAYOUT_MPH)->x(), 516);
    EXPECT_EQ(dlg->GpsText(0).Rect(), QRect(246, 20, 70, 16));
    EXPECT_EQ(dlg->GpsText(1).Rect(), QRect(326, 20, 70, 16));
    EXPECT_EQ(dlg->SpeedLabel()->geometry(), QRect(406, 20, 60, 16));
    EXPECT_EQ(dlg->GpsText(2).Rect(), QRect(466, 20, 50, 16));
    EXPECT_EQ(dlg->SpeedLabel()->text(), QStringLiteral("Speed : "));
}

TEST_F(GpsPanel, ShowsPostedRecordsWithAndWithoutAFix) {
    const auto dlg = PanelWindow();
    // Without a fix: grey dashes and the no-fix picture.
    Post(*dlg, WM_KV_GPS_UPDATE, _GpsValEntry{3, 0, -1.0, -1.0, -1.0, -1.0});
    EXPECT_FALSE(dlg->IsGpsFixLook());
    EXPECT_FALSE(dlg->GpsNoFixPicture()->isHidden());
    EXPECT_TRUE(dlg->GpsFixPicture()->isHidden());
    EXPECT_EQ(dlg->HeadingBitmap(), 247);
    // With a fix: orange values, the fix picture, the heading's picture.
    Post(*dlg, WM_KV_GPS_UPDATE, Fix(4, 35.6895, 139.6917, 100.0, 90.0));
    EXPECT_TRUE(dlg->IsGpsFixLook());
    EXPECT_EQ(Line(*dlg, 0), QStringLiteral("139.6917 E      "));
    EXPECT_EQ(Line(*dlg, 1), QStringLiteral("35.6895 N        "));
    EXPECT_EQ(Line(*dlg, 2), QStringLiteral("100.0      "));
    for (int line = 0; line < 3; ++line) EXPECT_EQ(dlg->GpsText(line).Colour(), kOrange) << line;
    EXPECT_TRUE(dlg->GpsNoFixPicture()->isHidden());
    EXPECT_FALSE(dlg->GpsFixPicture()->isHidden());
    EXPECT_EQ(dlg->HeadingBitmap(), 248 + 2);
    EXPECT_FALSE(dlg->HeadingPictureWidget()->isHidden());
    ASSERT_NE(side->map, nullptr);
    ASSERT_TRUE(side->map->lastMark.has_value());
    EXPECT_EQ(side->map->lastMark->index, 4);
    // mph: the button pair swaps and the speed is converted at once.
    EXPECT_FALSE(dlg->SkinButton(IDC_LAYOUT_MPH)->isHidden());
    EXPECT_TRUE(dlg->SkinButton(IDC_LAYOUT_KMH)->isHidden());
    dlg->OnSpeedMph();
    EXPECT_TRUE(dlg->IsSpeedMph());
    EXPECT_TRUE(dlg->SkinButton(IDC_LAYOUT_MPH)->isHidden());
    EXPECT_FALSE(dlg->SkinButton(IDC_LAYOUT_KMH)->isHidden());
    EXPECT_EQ(Line(*dlg, 2), QStringLiteral("62.1      "));
    dlg->OnSpeedKmh();
    EXPECT_EQ(Line(*dlg, 2), QStringLiteral("100.0      "));
    // Losing the fix goes back to the grey look.
    Post(*dlg, WM_KV_GPS_UPDATE, _GpsValEntry{5, 0, -1.0, -1.0, -1.0, -1.0});
    EXPECT_EQ(dlg->HeadingBitmap(), 247);
    dlg->ShowGpsText(dlg->CurrentGps());
    EXPECT_FALSE(dlg->IsGpsFixLook());
    EXPECT_EQ(Line(*dlg, 2), QStringLiteral("-"));
    EXPECT_EQ(dlg->GpsText(2).Colour(), kGrey);
}

TEST_F(GpsPanel, TextEdges) {
    const auto dlg = PanelWindow();
    // A longitude of exactly 0 shows a dash; the other lines their values.
    dlg->ShowGpsText(Fix(1, -33.8688, 0.0, 20.0, 0.0));
    EXPECT_EQ(Line(*dlg, 0), QStringLiteral("-"));
    EXPECT_EQ(Line(*dlg, 1), QStringLiteral("33.8688 S        "));
    EXPECT_EQ(Line(*dlg, 2), QStringLiteral("20.0      "));
    // 1000 km/h and more leaves the speed as it was.
    dlg->ShowGpsText(Fix(2, 1.0, 1.0, 1000.0, 0.0));
    EXPECT_EQ(Line(*dlg, 2), QStringLiteral("20.0      "));
}

TEST_F(GpsPanel, HeadingPictureFollowsSpeedAndHeading) {
    const auto dlg = PanelWindow();
    const struct {
        double speed;
        double heading;
        bool shown;
        int bitmap;
    } cases[] = {
        {9.9, 22.5, false, 249}, {10.0, 0.0, true, 248},   {50.0, 350.0, true, 248}, {50.0, 400.0, true, 248},
        {50.0, 22.5, true, 249}, {50.0, -5.0, true, 249},  // a negative heading keeps the picture
        {50.0, 315.0, true, 255},
    };
    for (const auto& c : cases) {
        dlg->ShowHeading(Fix(1, 1.0, 1.0, c.speed, c.heading));
        EXPECT_EQ(!dlg->HeadingPictureWidget()->isHidden(), c.shown) << c.speed << " " << c.heading;
        EXPECT_EQ(dlg->HeadingBitmap(), c.bitmap) << c.speed << " " << c.heading;
    }
}

TEST_F(GpsPanel, FollowsPlaybackIntoTheNextRecording) {
    side->track = {Fix(0, 51.5007, -0.1246, 30.0, 180.0), Fix(30, 51.5010, -0.1250, 32.0, 180.0)};
    const auto dlg = PanelWindow();
    Post(*dlg, WM_KV_GPS_UPDATE, Fix(10, 35.6895, 139.6917, 40.0, 0.0));
    EXPECT_EQ(Line(*dlg, 0), QStringLiteral("139.6917 E      "));
    // The engine moves on to recording 2: its track's first record shows.
    const std::size_t mark = side->calls.size();
    Post(*dlg, WM_KV_PLAY_NEXT, {}, 1);
    EXPECT_EQ(dlg->CurrentFileNumber(), 2);
    const std::vector<std::string> since(side->calls.begin() + static_cast<std::ptrdiff_t>(mark), side->calls.end());
    EXPECT_NE(std::find(since.begin(), since.end(), "map.LoadGpsTrack(2)"), since.end());
    EXPECT_NE(std::find(since.begin(), since.end(), "map.DrawRoute(1,0)"), since.end());
    EXPECT_EQ(Line(*dlg, 0), QStringLiteral("0.1246 W      "));
    EXPECT_EQ(Line(*dlg, 1), QStringLiteral("51.5007 N        "));
    EXPECT_EQ(dlg->CurrentGps().index, 0);
    // Its records follow as they come.
    Post(*dlg, WM_KV_GPS_UPDATE, Fix(31, 51.5010, -0.1250, 32.0, 180.0));
    EXPECT_EQ(Line(*dlg, 1), QStringLiteral("51.5010 N        "));
    EXPECT_EQ(dlg->HeadingBitmap(), 248 + 4);
}

TEST_F(GpsPanel, ASourceChangeClearsThePanel) {
    const auto dlg = PanelWindow();
    Post(*dlg, WM_KV_GPS_UPDATE, Fix(4, 35.6895, 139.6917, 100.0, 90.0));
    dlg->ResetSource();
    EXPECT_EQ(Line(*dlg, 0), QStringLiteral("-"));
    EXPECT_EQ(dlg->CurrentGps().valid, 0);
    EXPECT_EQ(dlg->CurrentGps().index, -1);
    EXPECT_EQ(dlg->CurrentGps().latitude, 0.0);
    EXPECT_FALSE(dlg->IsGpsFixLook());
    Post(*dlg, WM_KV_GPS_UPDATE, Fix(4, 35.6895, 139.6917, 100.0, 90.0));
    dlg->OnSourceRemoved(0, 0);
    for (int line = 0; line < 3; ++line) EXPECT_EQ(Line(*dlg, line), QStringLiteral(" ")) << line;
    EXPECT_FALSE(dlg->IsGpsFixLook());
}

}  // namespace
}  // namespace qlx::ui
