// The presentation against a memory present target: black fills on changes of
// the placement, the turned picture, a source beyond the picture or surface.

#include "engine/output/CDDraw7Ctx.h"

#include <gtest/gtest.h>

#include "engine/output/MemoryPresentTarget.h"

namespace qlx {
namespace {

constexpr uint32_t kTopLeft = 0x110000;
constexpr uint32_t kTopRight = 0x002200;
constexpr uint32_t kBottomLeft = 0x000033;
constexpr uint32_t kBottomRight = 0x444444;

// A picture of w x h at the surface's top left with a tag in each corner.
Surface TaggedSurface(int surfaceWidth, int surfaceHeight, int w, int h) {
    Surface surface(surfaceWidth, surfaceHeight);
    surface.FillRect({0, 0, w, h}, 0x808080);
    surface.FillRect({0, 0, 1, 1}, kTopLeft);
    surface.FillRect({w - 1, 0, w, 1}, kTopRight);
    surface.FillRect({0, h - 1, 1, h}, kBottomLeft);
    surface.FillRect({w - 1, h - 1, w, h}, kBottomRight);
    return surface;
}

struct Presentation {
    MemoryPresentTarget target{{800, 600}, {1920, 1080}};
    CDDraw7Ctx present;
    Presentation() { present.Create(&target); }
};

TEST(CDDraw7Ctx, OneBlackFillPerChangeOfCodeOrMode) {
    Presentation p;
    const Surface surface = TaggedSurface(1920, 1080, 800, 450);
    struct Step {
        uint8_t code;
        int32_t mode;
        int clears;  // fills before this blit
    };
    const Step steps[] = {
        {kRes1280x720, 0, 1},  // the code changed from the start value 0
        {kRes1280x720, 0, 0},
        {kRes1280x720, 1, 1},
        {kRes1280x720, 1, 0},
        {kRes1280x720, 2, 1},
        {kRes1280x480, 0, 2},  // both at once: one fill each
        {kRes1280x480, 0, 0},
    };
    for (const Step& step : steps) {
        const int before = p.target.ClearCount();
        p.present.Blit(surface, true, {0, 0, 800, 450}, {800, 450}, step.code, step.mode);
        EXPECT_EQ(p.target.ClearCount() - before, step.clears) << int(step.code) << "/" << step.mode;
    }
}

TEST(CDDraw7Ctx, StretchChangeFillsOnlyInFullScreen) {
    Presentation p;
    const Surface surface = TaggedSurface(1920, 1080, 1280, 720);
    p.present.Blit(surface, true, {0, 0, 1280, 720}, {1280, 720}, kRes1280x720, 0);
    int before = p.target.ClearCount();
    p.present.Blit(surface, false, {0, 0, 1280, 720}, {1280, 720}, kRes1280x720, 0);
    EXPECT_EQ(p.target.ClearCount(), before);
    p.target.SetClientSize({1916, 1076});
    before = p.target.ClearCount();
    p.present.Blit(surface, false, {0, 0, 1280, 720}, {1280, 720}, kRes1280x720, 0);
    EXPECT_EQ(p.target.ClearCount() - before, 1);
    p.present.Blit(surface, false, {0, 0, 1280, 720}, {1280, 720}, kRes1280x720, 0);
    EXPECT_EQ(p.target.ClearCount() - before, 1);
}

TEST(CDDraw7Ctx, PixelProbesOfModesAndRotation) {
    struct Case {
        const char* name;
        int32_t mode;
        bool rotate;
        uint32_t topLeft;      // what the presented picture shows at its corners
        uint32_t bottomRight;
    };
    // A 1280x480 side-by-side picture in a 1000x400 view: its corners, and the
    // cut of the half pictures.
    const Case cases[] = {
        {"whole", 0, false, kTopLeft, kBottomRight},
        {"whole turned", 0, true, kBottomRight, kTopLeft},
        {"left half", 1, false, kTopLeft, 0x808080},
        {"left half turned", 1, true, 0x808080, kTopLeft},
        {"right half", 2, false, 0x808080, kBottomRight},
    };
    for (const Case& c : cases) {
        Presentation p;
        p.target.SetClientSize({1000, 400});
        const Surface surface = TaggedSurface(1920, 1080, 1000, 400);
        p.present.SetRotate(c.rotate);
        p.present.Blit(surface, true, {0, 0, 1000, 400}, {1000, 400}, kRes1280x480, c.mode);
        const Surface shown = p.target.LastPicture();
        ASSERT_FALSE(shown.IsEmpty()) << c.name;
        EXPECT_EQ(shown.PixelAt(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(shown.PixelAt(shown.Width() - 1, shown.Height() - 1), c.bottomRight) << c.name;
        EXPECT_EQ(p.present.LastBlit().rotate, c.rotate) << c.name;
    }
}

TEST(CDDraw7Ctx, SourceBeyondThePictureIsClamped) {
    Presentation p;
    // A view larger than the 640x480 picture the scaler wrote: the picture at
    // its own size in the middle, never the black rest of the surface.
    p.target.SetClientSize({1600, 1000});
    const Surface surface = TaggedSurface(1920, 1080, 640, 480);
    p.present.Blit(surface, true, {0, 0, 1600, 1000}, {640, 480}, kResOther, 0);
    EXPECT_EQ(p.present.LastBlit().src, (PixelRect{0, 0, 640, 480}));
    EXPECT_EQ(p.present.LastBlit().dest, (PixelRect{480, 260, 1120, 740}));
    const Surface shown = p.target.LastPicture();
    EXPECT_EQ(shown.PixelAt(639, 479), kBottomRight);
}

TEST(CDDraw7Ctx, SourceBeyondTheSurfaceIsClamped) {
    Presentation p;
    const Surface surface = TaggedSurface(300, 200, 300, 200);
    p.present.Blit(surface, true, {0, 0, 800, 450}, {800, 450}, kRes1280x720, 0);
    EXPECT_EQ(p.present.LastBlit().src, (PixelRect{0, 0, 300, 200}));
    EXPECT_EQ(p.target.LastPicture().Size(), (PixelSize{300, 200}));
}

TEST(CDDraw7Ctx, FullScreenDestinationIsInClientCoordinates) {
    Presentation p;
    p.target.SetClientSize({1020, 764});
    p.target.SetScreenSize({1024, 768});
    const Surface surface = TaggedSurface(1024, 768, 1020, 380);
    p.present.Blit(surface, false, {0, 0, 1020, 380}, {1020, 380}, kRes1280x480, 0);
    const auto presentations = p.target.Presentations();
    ASSERT_EQ(presentations.size(), 1u);
    EXPECT_EQ(presentations[0].dest, (PixelRect{-2, 190, 1022, 574}));
    EXPECT_TRUE(p.present.LastBlit().fullScreen);
}

TEST(CDDraw7Ctx, NothingWithoutTarget) {
    CDDraw7Ctx present;
    EXPECT_FALSE(present.Create(nullptr));
    const Surface surface(100, 100);
    present.Blit(surface, true, {0, 0, 100, 100}, {100, 100}, kResOther, 0);
    EXPECT_EQ(present.BlitCount(), 0);
}

}  // namespace
}  // namespace qlx
