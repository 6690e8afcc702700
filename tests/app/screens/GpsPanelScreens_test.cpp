// Screenshots of the GPS panel with and without a fix, in km/h and mph, on the
// screen of QLX_TEST_SCREEN; each goes to build/screens/<look>-<screen>.png.

#include "app/controls/VxSkinButton.h"
#include "app/services/ResourceIds.h"
#include "platform/WindowMessages.h"

#include "GpsWindowFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include <cstdlib>

namespace qlx::ui {
namespace {

using testing::Fix;

QString ScreenName() {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString SaveScreen(const QImage& shot, const QString& look) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(look + QLatin1Char('-') + ScreenName() + QStringLiteral(".png"));
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    return path;
}

// Pixels of a rectangle that pass test.
int Count(const QImage& shot, const QRect& area, const std::function<bool(QColor)>& test) {
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (test(shot.pixelColor(x, y))) ++n;
        }
    }
    return n;
}

bool IsOrange(QColor c) {
    return c.red() > 180 && c.green() > 70 && c.green() < 170 && c.blue() < 60;
}

class GpsPanelScreens : public testing::GpsWindowTest {};

TEST_F(GpsPanelScreens, FixAndNoFixInKmhAndMph) {
    const auto dlg = OpenWindow();
    if (!side->map->MapOn()) dlg->OnGoogleMap();
    dlg->show();
    ASSERT_TRUE(testing::WaitUntil([&] { return dlg->isVisible(); }, std::chrono::seconds(5)));
    // No fix: grey dashes on black, the no-fix picture.
    Post(*dlg, WM_KV_GPS_UPDATE, _GpsValEntry{1, 0, -1.0, -1.0, -1.0, -1.0});
    QImage shot = dlg->grab().toImage();
    SaveScreen(shot, QStringLiteral("gps-nofix"));
    for (int line = 0; line < 3; ++line) {
        const QRect r = dlg->GpsText(line).Rect();
        EXPECT_EQ(Count(shot, r, IsOrange), 0) << line;
        // The dash in dark grey on black.
        EXPECT_GT(Count(shot, r, [](QColor c) { return c.red() > 0x20 && c.red() == c.blue() && c.red() <= 0x40; }), 0)
            << line;
    }
    // A fix heading east at 100 km/h.
    Post(*dlg, WM_KV_GPS_UPDATE, Fix(2, 35.6895, 139.6917, 100.0, 90.0));
    shot = dlg->grab().toImage();
    SaveScreen(shot, QStringLiteral("gps-fix"));
    for (int line = 0; line < 3; ++line) {
        const QRect r = dlg->GpsText(line).Rect();
        EXPECT_GT(Count(shot, r, IsOrange), 10) << line;
        // The text stays inside its rectangle: its right edge column is background.
        EXPECT_EQ(Count(shot, QRect(r.right(), r.top(), 1, r.height()), IsOrange), 0) << line;
    }
    EXPECT_FALSE(dlg->HeadingPictureWidget()->isHidden());
    const QRect mph = dlg->SkinButton(IDC_LAYOUT_MPH)->geometry();
    EXPECT_FALSE(mph.intersects(dlg->GpsText(2).Rect()));
    EXPECT_FALSE(mph.intersects(dlg->HeadingPictureWidget()->geometry()));
    dlg->OnSpeedMph();
    SaveScreen(dlg->grab().toImage(), QStringLiteral("gps-fix-mph"));
    EXPECT_EQ(dlg->GpsText(2).Text(), QStringLiteral("62.1      "));
}

}  // namespace
}  // namespace qlx::ui
