/*
 * Checks a 32-bit pixel surface through its public calls: creation within limits, filling, clipped
 * copies, views, assignment and rotation. Rectangles are left, top, right, bottom with the last
 * two exclusive, and parts reaching past the surface are clipped to it. A view points into the
 * pixels of its surface and keeps that surface's pitch, while Copy and Assign produce surfaces
 * with pixels of their own. Several tests share a numbered surface whose colours reveal where each
 * pixel came from.
 */
#include "platform/Surface.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(Surface, RefusesSizesOutsideTheLimits) {
    struct Case {
        int w;
        int h;
        bool ok;
    };
    const Case cases[] = {{1, 1, true}, {1920, 1080, true}, {0, 10, false}, {10, -1, false},
                          {Surface::kMaxSide + 1, 1, false}, {Surface::kMaxSide, 1, true}};
    for (const Case& c : cases) {
        Surface s;
        EXPECT_EQ(s.Create(c.w, c.h), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(s.IsEmpty(), !c.ok);
        // Both outputs start with junk values, so the checks below prove that a failed Lock
        // overwrites them with null and 0.
        uint8_t* bits = reinterpret_cast<uint8_t*>(1);
        int pitch = 7;
        EXPECT_EQ(s.Lock(&bits, &pitch), c.ok ? 32 : -1);
        if (!c.ok) {
            EXPECT_EQ(bits, nullptr);
            EXPECT_EQ(pitch, 0);
        } else {
            EXPECT_EQ(pitch, c.w * 4);
        }
    }
}

TEST(Surface, FillsInBgraByteOrderWithOpaqueAlpha) {
    Surface s(3, 2);
    s.Fill(0x123456);
    // The last pixel of the surface: second row, two pixels of four bytes in. Colour 0x123456 lies
    // there as 56 34 12 FF, and PixelAt returns it without the alpha.
    const uint8_t* p = s.Row(1) + 2 * 4;
    EXPECT_EQ(p[0], 0x56);
    EXPECT_EQ(p[1], 0x34);
    EXPECT_EQ(p[2], 0x12);
    EXPECT_EQ(p[3], 0xFF);
    EXPECT_EQ(s.PixelAt(2, 1), 0x123456u);
    EXPECT_EQ(s.PixelAt(3, 0), 0u) << "outside";
}

TEST(Surface, CopyClipsToTheSurface) {
    Surface s(4, 4);
    s.FillRect({1, 1, 3, 3}, 0xFFFFFF);
    const Surface inside = s.Copy({1, 1, 3, 3});
    EXPECT_EQ(inside.Size(), (PixelSize{2, 2}));
    EXPECT_EQ(inside.PixelAt(0, 0), 0xFFFFFFu);
    // Clipped to {2, 2, 4, 4}. Its (0, 0) is the filled source pixel (2, 2), and its (1, 1) is (3,
    // 3), outside the filled square.
    const Surface clipped = s.Copy({2, 2, 10, 10});
    EXPECT_EQ(clipped.Size(), (PixelSize{2, 2}));
    EXPECT_EQ(clipped.PixelAt(0, 0), 0xFFFFFFu);
    EXPECT_EQ(clipped.PixelAt(1, 1), 0u);
    EXPECT_TRUE(s.Copy({5, 5, 9, 9}).IsEmpty());
    EXPECT_TRUE(s.Copy({2, 2, 2, 3}).IsEmpty());
}

// Pixel (x, y) of a 5 x 4 surface gets colour y * 16 + x.
Surface Numbered() {
    Surface s(5, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            s.FillRect({x, y, x + 1, y + 1}, static_cast<uint32_t>(y * 16 + x));
        }
    }
    return s;
}

TEST(Surface, ViewOfAPartKeepsTheRowsOfTheSurface) {
    const Surface s = Numbered();
    // The bottom is clipped from 10 to 4, leaving 3 x 2 pixels. The start is four bytes into row 2
    // because left is 1.
    const SurfaceView part = s.View({1, 2, 4, 10});
    ASSERT_EQ(part.Size(), (PixelSize{3, 2}));
    EXPECT_EQ(part.Pitch(), s.Pitch());
    EXPECT_EQ(part.Bits(), s.Row(2) + 4);
    EXPECT_EQ(part.Extent(), static_cast<size_t>(s.Pitch() + 3 * 4)) << "ends at the last pixel, not the row";
    EXPECT_TRUE(s.View({5, 0, 9, 9}).IsEmpty());
    EXPECT_TRUE(SurfaceView().IsEmpty());
    EXPECT_EQ(SurfaceView().Extent(), 0u);
}

TEST(Surface, AssignTakesTheViewedPixels) {
    struct Case {
        const char* name;
        PixelSize before;  // the taking surface's size
        PixelRect part;    // of the numbered surface
    };
    // The rows cover a change of size, equal sizes with different pitches, and a full match, so
    // skipping the pitch when copying rows would show up.
    const Case cases[] = {
        {"narrower rows", {2, 2}, {1, 1, 4, 3}},
        {"same size, other pitch", {3, 2}, {2, 2, 5, 4}},
        {"whole surface", {5, 4}, {0, 0, 5, 4}},
    };
    const Surface s = Numbered();
    for (const Case& c : cases) {
        Surface taken(c.before.width, c.before.height);
        taken.Assign(s.View(c.part));
        ASSERT_EQ(taken.Size(), (PixelSize{c.part.Width(), c.part.Height()})) << c.name;
        for (int y = 0; y < taken.Height(); ++y) {
            for (int x = 0; x < taken.Width(); ++x) {
                EXPECT_EQ(taken.PixelAt(x, y), s.PixelAt(c.part.left + x, c.part.top + y)) << c.name;
            }
        }
    }
    Surface emptied(2, 2);
    emptied.Assign({});
    EXPECT_TRUE(emptied.IsEmpty());
}

TEST(Surface, AssignOfAPartOfItself) {
    Surface s = Numbered();
    // The source lies in the very pixels being replaced, so they must survive until copied. New
    // (0, 0) comes from (3, 1), colour 0x13, and new (1, 2) from (4, 3), colour 0x34.
    s.Assign(s.View({3, 1, 5, 4}));
    ASSERT_EQ(s.Size(), (PixelSize{2, 3}));
    EXPECT_EQ(s.PixelAt(0, 0), 0x13u);
    EXPECT_EQ(s.PixelAt(1, 2), 0x34u);
    s.Assign(s.View());
    EXPECT_EQ(s.PixelAt(1, 2), 0x34u);
}

// Pixel (x, y) moves to (2 - x, 1 - y), so the top left lands at (2, 1); a flip along one axis
// alone would miss it.
TEST(Surface, Rotate180MirrorsBothWays) {
    Surface s(3, 2);
    s.FillRect({0, 0, 1, 1}, 0x0000FF);  // top left
    s.FillRect({2, 0, 3, 1}, 0x00FF00);  // top right
    s.Rotate180();
    EXPECT_EQ(s.PixelAt(2, 1), 0x0000FFu);
    EXPECT_EQ(s.PixelAt(0, 1), 0x00FF00u);
    EXPECT_EQ(s.PixelAt(0, 0), 0u);
}

}  // namespace
}  // namespace qlx
