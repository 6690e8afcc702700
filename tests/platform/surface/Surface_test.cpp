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
    const Surface clipped = s.Copy({2, 2, 10, 10});
    EXPECT_EQ(clipped.Size(), (PixelSize{2, 2}));
    EXPECT_EQ(clipped.PixelAt(0, 0), 0xFFFFFFu);
    EXPECT_EQ(clipped.PixelAt(1, 1), 0u);
    EXPECT_TRUE(s.Copy({5, 5, 9, 9}).IsEmpty());
    EXPECT_TRUE(s.Copy({2, 2, 2, 3}).IsEmpty());
}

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
