/*
 * Drives a bitmap slider through its setters, the mouse and the keyboard, and checks the thumb's
 * centre pixel, the position and the messages it posts. The fixture points the slider at a
 * recording target: a drag posts a moving message for each change of position, and its release,
 * like a key, posts a moved message with the control id in wParam and the position in lParam. The
 * last two tests build a slider of their own, since they need other images.
 */
#include "app/controls/BitmapSlider.h"

#include "app/services/ControlId.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/WindowMessages.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qlx::ui {
namespace {

// A 300 x 11 channel, a 20 x 11 thumb, range 0 to 100, notifying a recording target.
class SliderTest : public ::testing::Test {
protected:
    // The channel goes in before the thumb because a thumb is checked against the channel's size.
    // The thumb's centre can then run from pixel 10 to pixel 290, a span of 280. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        target = std::make_shared<RecordingMessageTarget>();
        slider.SetNotifyWindow(WindowHandle(target));
        SetControlId(&slider, 1088);
        QImage channel(300, 11, QImage::Format_RGB32);
        channel.fill(Qt::darkGray);
        QImage thumb(20, 11, QImage::Format_RGB32);
        thumb.fill(Qt::white);
        ASSERT_TRUE(slider.SetChannelImages(channel, channel, false));
        ASSERT_TRUE(slider.SetThumbImages(thumb, QImage(), false));
        slider.SetRange(0, 100);
        slider.show();
    }

    std::size_t Count(uint32_t id) const { return target->CountOf(id); }

    // Declared before the slider, so that it is destroyed after it.
    std::shared_ptr<RecordingMessageTarget> target;
    CBitmapSlider slider;
};

TEST_F(SliderTest, PositionsAndPixelsMapBothWays) {
    struct Case {
        int pos;
        int pixel;
    };
    // The pixel is 10 + pos x 280 / 100, so 25 gives 10 + 70 = 80. These positions divide without
    // a remainder, which is why the way back gives exactly the same position.
    const Case cases[] = {{0, 10}, {50, 150}, {100, 290}, {25, 80}};
    for (const Case& c : cases) {
        EXPECT_EQ(slider.PosToPixel(c.pos), c.pixel) << c.pos;
        EXPECT_EQ(slider.PixelToPos(c.pixel), c.pos) << c.pixel;
    }
    // SetPos clamps first and returns the centre pixel of the position it really took.
    EXPECT_EQ(slider.SetPos(50), 150);
    EXPECT_EQ(slider.SetPos(150), 290) << "clamped to the maximum";
    EXPECT_EQ(slider.GetPos(), 100);
    EXPECT_EQ(slider.SetPos(-3), 10);
    EXPECT_EQ(slider.GetPos(), 0);
}

TEST_F(SliderTest, AnEmptyRangeOrSpanDividesByNothing) {
    // With one possible position, 7 is clamped to 5 and the thumb rests at the left end.
    slider.SetRange(5, 5);
    EXPECT_EQ(slider.PosToPixel(5), 10);
    EXPECT_EQ(slider.SetPos(7), 10);
    EXPECT_EQ(slider.GetPos(), 5);
    // A thumb as wide as the channel is still accepted, but leaves 300 - 300 = 0 pixels to move
    // in.
    QImage wide(300, 11, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ASSERT_TRUE(slider.SetThumbImages(wide, QImage(), false));
    slider.SetRange(0, 100);
    EXPECT_EQ(slider.PixelToPos(200), 0) << "no span: the minimum";
}

TEST_F(SliderTest, AGrabKeepsItsPointAndAClickBesideJumps) {
    // One position per pixel of the 280-pixel span.
    slider.SetRange(0, 280);
    slider.SetPos(140);
    ASSERT_EQ(slider.PosToPixel(140), 150);
    // Grabbed 5 pixels right of the centre, dragged by 10: the centre moves by 10.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(155, 5));
    // The thumb lies around its centre 150, so the press at 155 hits it. The 5 pixels between them
    // are kept during the drag: the move to 165 puts the centre at 160, which is position 150.
    EXPECT_EQ(slider.GetPos(), 140) << "a grab on the thumb does not move it";
    EXPECT_EQ(Count(WM_KV_SLIDER_MOVING), 0u);
    QTest::mouseMove(&slider, QPoint(165, 5));
    EXPECT_EQ(slider.PosToPixel(slider.GetPos()), 160);
    EXPECT_EQ(Count(WM_KV_SLIDER_MOVING), 1u);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(165, 5));
    ASSERT_EQ(Count(WM_KV_SLIDER_MOVED), 1u);
    // The count above shows that the message is already recorded, so no waiting time is needed.
    const auto moved = target->WaitFor(WM_KV_SLIDER_MOVED, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->wParam, 1088u);
    EXPECT_EQ(moved->lParam, slider.GetPos());

    // 50 pixels beside a 20-pixel thumb: the centre jumps to the click.
    slider.SetPos(140);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
    EXPECT_EQ(slider.PosToPixel(slider.GetPos()), 200);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
}

TEST_F(SliderTest, MovingIsPostedOnlyWhenTheThumbMoves) {
    slider.SetPos(50);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 5));
    // Only the height changes here, so the position and the message count must stay as they are.
    QTest::mouseMove(&slider, QPoint(150, 8));
    QTest::mouseMove(&slider, QPoint(150, 2));
    EXPECT_EQ(Count(WM_KV_SLIDER_MOVING), 0u);
    QTest::mouseMove(&slider, QPoint(400, 5));  // clamped to the end
    QTest::mouseMove(&slider, QPoint(500, 5));
    // The move to 400 takes the centre to its last pixel, 290, and posts once. The move to 500 is
    // clamped to the same place and posts nothing.
    EXPECT_EQ(Count(WM_KV_SLIDER_MOVING), 1u);
    EXPECT_EQ(slider.GetPos(), 100);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(500, 5));
}

TEST_F(SliderTest, KeysStepAndAreDroppedWhileDisabled) {
    struct Case {
        int start;
        Qt::Key key;
        int expect;
    };
    slider.SetPageStep(20);
    // Page keys step by 20 and stop at the ends: 90 + 20 is cut to 100 and 10 - 20 is raised to 0.
    // Arrow keys step by 1.
    const Case cases[] = {{90, Qt::Key_PageDown, 100}, {10, Qt::Key_PageUp, 0},   {40, Qt::Key_PageUp, 20},
                          {40, Qt::Key_End, 100},      {40, Qt::Key_Home, 0},     {40, Qt::Key_Left, 39},
                          {40, Qt::Key_Up, 39},        {40, Qt::Key_Right, 41},   {40, Qt::Key_Down, 41}};
    for (const Case& c : cases) {
        slider.SetPos(c.start);
        // Cleared after SetPos, so that the message found below comes from this case's key and not
        // from an earlier one.
        target->Clear();
        QTest::keyClick(&slider, c.key);
        EXPECT_EQ(slider.GetPos(), c.expect) << c.key;
        const auto moved = target->WaitFor(WM_KV_SLIDER_MOVED, 0);
        ASSERT_TRUE(moved) << c.key;
        EXPECT_EQ(moved->lParam, c.expect);
    }
    slider.EnableSlider(false);
    // A disabled slider still obeys SetPos; only keys and the mouse are dropped. The press at 250
    // is far from the thumb, whose centre is at 10 + 112 = 122, and would make an enabled slider
    // jump.
    slider.SetPos(40);
    target->Clear();
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));
    EXPECT_EQ(slider.GetPos(), 40);
    EXPECT_EQ(target->Count(), 0u);
}

TEST_F(SliderTest, DisablingEndsADrag) {
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
    EXPECT_TRUE(slider.IsDragging());
    // The button is still down and no release follows, so disabling alone has to end the drag.
    slider.EnableSlider(false);
    EXPECT_FALSE(slider.IsDragging());
}

TEST(BitmapSlider, ThumbLargerThanTheChannelIsRefused) {
    CBitmapSlider slider;
    // The images are left unfilled because only their sizes matter here: 60 is wider than the
    // channel's 50, and a lit channel of 40 differs from it.
    QImage channel(50, 11, QImage::Format_RGB32);
    QImage thumb(60, 11, QImage::Format_RGB32);
    ASSERT_TRUE(slider.SetChannelImages(channel, QImage(), false));
    EXPECT_FALSE(slider.SetThumbImages(thumb, QImage(), false));
    QImage other(40, 11, QImage::Format_RGB32);
    EXPECT_FALSE(slider.SetChannelImages(channel, other, false)) << "the lit channel must match";
    EXPECT_FALSE(slider.LoadChannelBitmaps(99999)) << "a missing bitmap";
    EXPECT_TRUE(slider.LoadChannelBitmaps(0)) << "0 unloads";
}

TEST(BitmapSlider, TheKeyColourIsTransparent) {
    CBitmapSlider slider;
    slider.resize(40, 11);
    QImage channel(40, 11, QImage::Format_RGB32);
    channel.fill(QColor(0, 0, 255));
    QImage thumb(10, 11, QImage::Format_RGB32);
    thumb.fill(QColor(255, 0, 0));
    thumb.setPixelColor(5, 5, Qt::white);
    ASSERT_TRUE(slider.SetChannelImages(channel, QImage(), false));
    // The third argument turns masking on and the last one names the key. At position 0 the thumb
    // covers x 0 to 9, so (1, 1) is a key pixel of the thumb and (5, 5) its one white pixel.
    ASSERT_TRUE(slider.SetThumbImages(thumb, QImage(), true, 0xFF0000));
    slider.SetRange(0, 10);
    slider.SetPos(0);
    const QImage shot = slider.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 255)) << "the key shows the channel below";
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::white));
}

}  // namespace
}  // namespace qlx::ui
