#include "app/controls/SkinBitmaps.h"
#include "app/controls/VxSkinButton.h"
#include "app/controls/VxSkinDialog.h"

#include "fixtures/TempDir.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

using qlx::fixtures::TempDir;

// Runs a block with the current folder set to dir.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& dir) : m_old(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(dir.string()));
    }
    ~CurrentFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

TEST(SkinButton, ASkinFileOfTheCurrentFolderReplacesTheBuiltInStrip) {
    TempDir dir;
    CVxSkinButton button;
    {
        CurrentFolder cwd(dir.path());
        button.SetBitmaps(IDB_OPEN);
        EXPECT_EQ(button.size(), QSize(45, 24)) << "the built-in strip";
        std::filesystem::create_directory(dir / "UI");
        QImage strip(200, 30, QImage::Format_RGB32);
        strip.fill(QColor(0x30, 0x50, 0xA0));
        ASSERT_TRUE(strip.save(QString::fromStdString((dir / "UI" / "Open.bmp").string()), "BMP"));
        button.SetBitmaps(IDB_OPEN);
        EXPECT_EQ(button.size(), QSize(50, 30));
        // Exact letter case: "open.bmp" is not the Open button's file.
        std::filesystem::rename(dir / "UI" / "Open.bmp", dir / "UI" / "open.bmp");
        button.SetBitmaps(IDB_OPEN);
        EXPECT_EQ(button.size(), QSize(45, 24));
        // Only the eleven strips and the background have skin files.
        ASSERT_TRUE(strip.save(QString::fromStdString((dir / "UI" / "Play.bmp").string()), "BMP"));
        button.SetBitmaps(IDB_PLAY);
        EXPECT_EQ(button.size(), QSize(45, 24));
    }
}

TEST(SkinButton, StateImagesFollowTheMouse) {
    CVxSkinButton button;
    button.SetBitmaps(IDB_STOP);
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    EXPECT_EQ(button.CurrentImage(), 0);
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(button.CurrentImage(), 2) << "pressed";
    // Off the button while held: normal again; back: pressed; released outside: no click.
    QTest::mouseMove(&button, QPoint(100, 100));
    EXPECT_EQ(button.CurrentImage(), 0);
    QTest::mouseMove(&button, QPoint(10, 10));
    EXPECT_EQ(button.CurrentImage(), 2);
    QTest::mouseMove(&button, QPoint(100, 100));
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentImage(), 3);
}

TEST(SkinButton, CheckBoxAndRadioKinds) {
    QWidget parent;
    auto* check = new CVxSkinButton(&parent);
    check->SetKind(CVxSkinButton::kCheckBox);
    check->SetBitmaps(IDB_SAVE);
    auto* a = new CVxSkinButton(&parent);
    auto* b = new CVxSkinButton(&parent);
    for (CVxSkinButton* r : {a, b}) {
        r->SetKind(CVxSkinButton::kRadioButton);
        r->SetBitmaps(IDB_SAVE);
    }
    parent.show();
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(check->GetCheck());
    EXPECT_EQ(check->CurrentImage(), 2);
    // Released outside the button: the check stays.
    QTest::mousePress(check, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(check, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_TRUE(check->GetCheck());
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_FALSE(check->GetCheck());

    a->SetCheck(true);
    QCoreApplication::processEvents();
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(b->GetCheck());
    EXPECT_FALSE(a->GetCheck()) << "the other member of the group is unchecked";

    CVxSkinButton push;
    push.SetCheck(true);
    EXPECT_FALSE(push.GetCheck()) << "a push button stays unchecked";
}

// The five pieces of the 800 x 600 background at a 1148 x 745 client: W/2 400,
// H/2 300, H/9 66, 8H/9 533, 7H/8 525, W/10 80.
TEST(SkinDialog, BackgroundPiecesAndBorders) {
    QImage bg(800, 600, QImage::Format_RGB32);
    // Each source region its own colour, so that every client pixel tells its piece.
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            bg.setPixel(x, y, qRgb(x < 400 ? 10 : (x < 480 ? 20 : 30), y < 300 ? 40 : (y < 533 ? 50 : 60), 70));
        }
    }
    TempDir dir;
    std::filesystem::create_directory(dir / "UI");
    ASSERT_TRUE(bg.save(QString::fromStdString((dir / "UI" / "bg.bmp").string()), "BMP"));
    CVxSkinDialog dialog(102);
    {
        CurrentFolder cwd(dir.path());
        dialog.LoadBackground(IDB_BACKGROUND);
    }
    ASSERT_EQ(dialog.BackgroundSize(), QSize(800, 600));
    const QImage out = dialog.ComposeBackground(QSize(1148, 745));
    struct Probe {
        int x;
        int y;
        QRgb colour;
    };
    const Probe probes[] = {
        {0, 0, qRgb(10, 40, 70)},        // 2: top-left quarter
        {399, 299, qRgb(10, 40, 70)},
        {400, 0, qRgb(0, 0, 0)},         // nothing covers x 400 to 746 above the band
        {747, 0, qRgb(20, 40, 70)},      // 3: right half, upper seven eighths, at cw - 401
        {1146, 524, qRgb(30, 50, 70)},
        {1147, 0, qRgb(0, 0, 0)},        // the right column stays black
        {800, 530, qRgb(0, 0, 0)},       // between the right pieces
        {0, 444, qRgb(10, 50, 70)},      // 4: bottom-left quarter at ch - 301
        {0, 743, qRgb(10, 60, 70)},
        {0, 744, qRgb(0, 0, 0)},
        {747, 677, qRgb(20, 60, 70)},    // 1: bottom strip of the right half at ch - 68
        {1146, 742, qRgb(30, 60, 70)},
        {1146, 743, qRgb(0, 0, 0)},
        {500, 444, qRgb(20, 50, 70)},    // 5: the band, stretched over 400 to 747
        {746, 743, qRgb(20, 60, 70)},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(out.pixel(p.x, p.y) & 0xFFFFFF, p.colour & 0xFFFFFF) << p.x << "," << p.y;
    }
    // A client less than a bitmap high (800 x 568 on an 800 x 600 screen): the
    // bottom strip at 568 - 68 = 500 lies over the right half's upper piece, so
    // the bottom bar is whole on the right too.
    const QImage shortClient = dialog.ComposeBackground(QSize(800, 568));
    EXPECT_EQ(shortClient.pixel(600, 510) & 0xFFFFFF, qRgb(30, 60, 70) & 0xFFFFFF);
    EXPECT_EQ(shortClient.pixel(600, 499) & 0xFFFFFF, qRgb(30, 50, 70) & 0xFFFFFF);
    // A client as wide as the bitmap gets no band; a narrower one none either.
    const QImage exact = dialog.ComposeBackground(QSize(800, 600));
    EXPECT_EQ(exact.pixel(399, 300) & 0xFFFFFF, qRgb(10, 50, 70) & 0xFFFFFF);
    const QImage narrow = dialog.ComposeBackground(QSize(700, 600));
    EXPECT_EQ(narrow.pixel(350, 400) & 0xFFFFFF, qRgb(10, 50, 70) & 0xFFFFFF) << "no mirrored band";
}

TEST(SkinDialog, RoundedRegionAndDragging) {
    CVxSkinDialog dialog(102);
    dialog.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    dialog.SetCornerSize(11, 11);
    dialog.LoadBackground(IDB_BACKGROUND);
    dialog.resize(400, 300);
    dialog.show();
    const QRegion mask = dialog.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "the corner is cut";
    EXPECT_TRUE(mask.contains(QPoint(6, 6)));
    EXPECT_TRUE(mask.contains(QPoint(200, 0)));
    EXPECT_FALSE(mask.contains(QPoint(399, 299)));
    const QPoint start = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(&dialog, QPoint(80, 70));
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
    // Without a background: the default erase and no region.
    CVxSkinDialog plain(186);
    plain.resize(100, 100);
    EXPECT_TRUE(plain.mask().isEmpty());
}

TEST(SkinBitmaps, EveryBuiltInBitmapIsThereAtItsSize) {
    struct Case {
        int id;
        int w;
        int h;
    };
    const Case cases[] = {{148, 800, 600}, {149, 180, 24}, {151, 184, 18}, {152, 180, 24}, {153, 180, 24},
                          {154, 180, 24},  {155, 104, 18}, {159, 180, 24}, {160, 180, 24}, {161, 180, 24},
                          {162, 180, 24},  {189, 180, 24}, {1005, 180, 24}, {177, 88, 14}, {178, 88, 14},
                          {179, 88, 14},   {195, 88, 22},  {196, 88, 22},  {198, 88, 22},  {204, 88, 22},
                          {246, 88, 22},   {256, 88, 22},  {257, 88, 22},  {258, 88, 22},  {202, 480, 14},
                          {203, 480, 14},  {224, 64, 16},  {341, 644, 11}, {344, 644, 11}, {342, 857, 11},
                          {345, 857, 11},  {343, 1284, 11}, {346, 1284, 11}, {272, 532, 11}, {273, 532, 11},
                          {190, 100, 13},  {191, 100, 13}, {347, 15, 11},  {348, 15, 11},  {192, 9, 13},
                          {194, 9, 13},    {280, 16, 16},  {165, 128, 16}, {199, 100, 32}, {271, 100, 32},
                          {200, 36, 24},   {201, 36, 24},  {247, 27, 27},  {248, 27, 27},  {255, 27, 27},
                          {275, 1280, 720}, {133, 32, 32}, {223, 160, 35}, {276, 160, 700}, {277, 286, 385}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetBitmapSize(c.id), QSize(c.w, c.h)) << c.id;
    }
}

TEST(SkinBitmaps, OnlyMaskedArtUsesTheKeyColour) {
    // Pure red marks transparency; the thumbs have it, no other bitmap does.
    for (const int id : {148, 149, 152, 153, 199, 275, 341, 344, 190, 165, 200, 248}) {
        const QImage image = LoadBitmapResource(id);
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xFFFFFF) == 0xFF0000) {
                    red = true;
                    break;
                }
            }
        }
        EXPECT_FALSE(red) << id;
    }
    const QImage thumb = LoadBitmapResource(347);
    EXPECT_EQ(thumb.pixel(0, 0) & 0xFFFFFF, 0xFF0000u) << "the thumb's corner is transparent";
}

}  // namespace
}  // namespace qlx::ui
