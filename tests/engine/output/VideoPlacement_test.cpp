// The placement rules of the video output as tables: resolution codes, the
// full-screen rule, the scaler's output, the surface size and the blit.

#include "engine/output/VideoPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qlx {

// Kept in qlx and out of the unnamed namespace, so that argument-dependent lookup from gtest's
// templates finds it and failures show readable rectangles.
std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
// Prints in the form 1280x720, also used for the case labels streamed below.
std::ostream& operator<<(std::ostream& out, const PixelSize& s) { return out << s.width << "x" << s.height; }

namespace {

TEST(VideoPlacement, ResolutionCodes) {
    struct Case {
        PixelSize size;
        uint8_t code;
    };
    // Only an exact match of width and height has a code. One row more (1280 x 721) or swapped
    // sides (480 x 640) give 0, the code for other sizes.
    const Case cases[] = {
        {{640, 480}, 1},  {{1280, 720}, 2}, {{1280, 480}, 3},  {{720, 480}, 4},   {{720, 576}, 5},
        {{640, 390}, 6},  {{640, 360}, 7},  {{1440, 240}, 8},  {{720, 240}, 9},   {{720, 288}, 10},
        {{1920, 1080}, 11}, {{1024, 768}, 0}, {{1280, 721}, 0}, {{480, 640}, 0},   {{0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolutionCodeOf(c.size), c.code) << c.size;
}

TEST(VideoPlacement, FullScreenIsScreenLessFourExactly) {
    const PixelSize screen{1280, 720};
    struct Case {
        PixelSize client;
        bool full;
    };
    // The client area must be exactly four pixels smaller than the screen in both directions. One
    // pixel either way is a window, and so is a client as large as the screen itself.
    const Case cases[] = {
        {{1276, 716}, true},  {{1277, 716}, false}, {{1275, 716}, false},
        {{1276, 717}, false}, {{1276, 715}, false}, {{1280, 720}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFullScreen(c.client, screen), c.full) << c.client;
}

TEST(VideoPlacement, ScalerOutput) {
    struct Case {
        const char* name;
        PixelRect rect;
        PixelSize decoded;
        PixelSize screen;
        bool fullScreen;
        bool stretch;
        // Size of the picture the scaler writes; it can be smaller than the rectangle it is shown
        // in.
        PixelSize output;
        // The part of rect the picture is to fill, with right and bottom exclusive.
        PixelRect fitted;
    };
    // In the first case 800 columns at 16:9 need 450 rows, and (600 - 450) / 2 = 75 are left above
    // and below. The output is limited in each direction by the decoded size: the 5:4 field is
    // fitted to 500 x 400 but written as 500 x 288. In full screen the screen limits it too, less
    // four pixels without stretch. The last case shows both results apart: the rectangle narrows
    // to 360 columns, the output keeps 720.
    const Case cases[] = {
        {"16:9 in 800x600", {0, 0, 800, 600}, {1280, 720}, {1920, 1080}, false, true, {800, 450}, {0, 75, 800, 525}},
        {"4:3 widened to its height", {0, 0, 1000, 700}, {640, 480}, {1920, 1080}, false, true, {640, 480},
         {34, 0, 966, 700}},
        {"3:2 field", {0, 0, 800, 600}, {720, 240}, {1920, 1080}, false, true, {720, 240}, {0, 34, 800, 566}},
        {"5:4 field", {0, 0, 500, 600}, {720, 288}, {1920, 1080}, false, true, {500, 288}, {0, 100, 500, 500}},
        {"other sizes unfitted", {0, 0, 1000, 400}, {1280, 480}, {1920, 1080}, false, true, {1000, 400},
         {0, 0, 1000, 400}},
        {"never above the decoded size", {0, 0, 1920, 1080}, {1280, 720}, {1920, 1080}, false, true, {1280, 720},
         {0, 0, 1920, 1080}},
        {"full screen, stretch off, small screen", {0, 0, 1920, 1080}, {1920, 1080}, {1280, 720}, true, false,
         {1276, 716}, {0, 0, 1276, 716}},
        {"full screen, stretch on, small screen", {0, 0, 1920, 1080}, {1920, 1080}, {1280, 720}, true, true,
         {1280, 720}, {0, 0, 1920, 1080}},
        {"full screen 1280x480 on 1024x768", {0, 0, 1280, 480}, {1280, 480}, {1024, 768}, true, false, {1020, 380},
         {0, 0, 1020, 380}},
        {"full screen field keeps 720 wide", {0, 0, 720, 240}, {720, 240}, {1920, 1080}, true, true, {720, 240},
         {180, 0, 540, 240}},
    };
    for (const Case& c : cases) {
        const ScalerPlan plan = PlanScaler(c.rect, c.decoded, c.screen, c.fullScreen, c.stretch);
        EXPECT_EQ(plan.output, c.output) << c.name;
        EXPECT_EQ(plan.rect, c.fitted) << c.name;
    }
}

TEST(VideoPlacement, FullScreenPictureRect) {
    // Without stretch a picture larger than the screen is brought down to the screen width less
    // four, 1276, and keeps its shape approximately.
    EXPECT_EQ(FullScreenPictureRect({1920, 1080}, {1280, 800}, false), (PixelRect{0, 0, 1276, 716}));
    // With stretch the picture's own size is returned, even though it exceeds the screen.
    EXPECT_EQ(FullScreenPictureRect({1920, 1080}, {1280, 800}, true), (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(FullScreenPictureRect({1280, 480}, {1024, 768}, false), (PixelRect{0, 0, 1020, 380}));
    // A picture that fits on the screen is not enlarged.
    EXPECT_EQ(FullScreenPictureRect({1280, 720}, {1920, 1080}, false), (PixelRect{0, 0, 1280, 720}));
}

TEST(VideoPlacement, SurfaceSize) {
    EXPECT_EQ(SurfaceSizeFor({1280, 720}), (PixelSize{1280, 720}));
    // The surface is brought to 16:9 by enlarging one side, so no picture pixels are lost: 480 x
    // 16 / 9 = 853.3, cut to 853.
    EXPECT_EQ(SurfaceSizeFor({640, 480}), (PixelSize{853, 480}));
    // Here the width is kept and the height grows: 1440 x 9 / 16 = 810.
    EXPECT_EQ(SurfaceSizeFor({1440, 240}), (PixelSize{1440, 810}));
    EXPECT_EQ(SurfaceSizeFor({1920, 1080}), (PixelSize{1920, 1080}));
}

// One row of the table below; the name also becomes part of the test's name.
struct BlitCase {
    const char* name;
    PixelSize client;
    PixelSize screen;
    PixelSize source;
    uint8_t code;
    // 0 shows the whole picture. For side-by-side sizes 1 picks the left half and 2 the right
    // half.
    int32_t mode;
    bool stretch;
    PixelRect dest;  // screen coordinates
    // The part of the source that is shown, in the source's own pixels.
    PixelRect src;
};

// Without it gtest would print a failing parameter as raw bytes.
void PrintTo(const BlitCase& c, std::ostream* out) { *out << c.name; }

class BlitPlacementTest : public ::testing::TestWithParam<BlitCase> {};

TEST_P(BlitPlacementTest, DestinationAndSource) {
    const BlitCase& c = GetParam();
    // The last member stays empty here; the test of other sizes below fills it with the picture's
    // size.
    const BlitPlacement placement = PlaceBlit({c.client, c.screen, c.source, c.code, c.mode, c.stretch, {}});
    EXPECT_EQ(placement.dest, c.dest);
    EXPECT_EQ(placement.src, c.src);
}

// Names may hold only letters, digits and underscores, since gtest builds test names from them. In
// full_screen_1024_side_by_side, 1024 x 480 / 1280 = 384 rows, centred at (768 - 384) / 2 = 192.
// In full_screen_half_of_side_by_side, one camera is 4:3: 1080 rows need 1440 columns, centred at
// (1920 - 1440) / 2 = 240, and the source is the left 640 of 1280.
const BlitCase kBlitCases[] = {
    {"720p_in_800x600", {800, 600}, {1920, 1080}, {800, 450}, kRes1280x720, 0, true, {0, 75, 800, 525},
     {0, 0, 800, 450}},
    {"vga_in_1000x700", {1000, 700}, {1920, 1080}, {1000, 700}, kRes640x480, 0, true, {185, 110, 815, 590},
     {0, 0, 630, 480}},
    {"left_camera_of_1280x480", {1000, 400}, {1920, 1080}, {1000, 400}, kRes1280x480, 1, true, {231, 0, 769, 400},
     {0, 0, 499, 400}},
    {"right_camera_of_1280x480", {1000, 400}, {1920, 1080}, {1000, 400}, kRes1280x480, 2, true, {231, 0, 769, 400},
     {501, 0, 1000, 400}},
    {"left_field_of_1440x240", {1000, 400}, {1920, 1080}, {1000, 240}, kRes1440x240, 1, true, {231, 0, 769, 400},
     {0, 0, 499, 240}},
    {"ntsc_narrow_window", {700, 480}, {1920, 1080}, {700, 466}, kRes720x480, 0, true, {5, 7, 705, 473},
     {0, 0, 700, 466}},
    {"pal_field_rows", {720, 576}, {1920, 1080}, {720, 576}, kRes720x288, 0, true, {0, 0, 720, 576},
     {0, 0, 720, 288}},
    {"full_screen_1024_side_by_side", {1020, 764}, {1024, 768}, {1020, 380}, kRes1280x480, 0, false,
     {0, 192, 1024, 576}, {0, 0, 1020, 380}},
    {"full_screen_1080p_small_screen", {1276, 716}, {1280, 720}, {1276, 716}, kRes1920x1080, 0, false,
     {2, 2, 1278, 718}, {0, 0, 1276, 716}},
    {"full_screen_stretch_fills", {1916, 1076}, {1920, 1080}, {1280, 720}, kRes1280x720, 0, true,
     {2, 2, 1918, 1078}, {0, 0, 1280, 720}},
    {"full_screen_source_beyond_screen", {1916, 1076}, {1920, 1080}, {2000, 1200}, kResOther, 1, true,
     {241, 2, 1679, 1078}, {0, 0, 1920, 1080}},
    {"full_screen_half_of_side_by_side", {1916, 1076}, {1920, 1080}, {1280, 480}, kRes1280x480, 1, false,
     {240, 0, 1680, 1080}, {0, 0, 640, 480}},
};

// Names the tests after their cases instead of numbering them, so the names in the table must be
// unique.
INSTANTIATE_TEST_SUITE_P(Placements, BlitPlacementTest, ::testing::ValuesIn(kBlitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes without a code of their own are placed by the rule of the listed ones:
// in a window their own shape, at most their own size, centred (as 640 x 360
// in the 853 x 480 view); in full screen without stretch the screen filled in
// their shape; with stretch the whole screen.
TEST(VideoPlacement, OtherSizesFollowTheRuleOfTheListedOnes) {
    // In the first case (853 - 320) / 2 = 266.5 is cut to 266, and (480 - 240) / 2 = 120. In full
    // screen without stretch 1276 columns at 4:3 take 957 rows; (1020 - 957) / 2 is cut to 31, and
    // the frame's offset of 2 makes the top 33.
    const struct {
        const char* name;
        PixelSize client;
        PixelSize picture;  // what the scaler wrote
        bool stretch;
        PixelRect dest;
        PixelRect src;
    } cases[] = {
        {"320x240 in the 853x480 view", {853, 480}, {320, 240}, true, {266, 120, 586, 360}, {0, 0, 320, 240}},
        {"1024x768 scaled into the view", {853, 480}, {640, 480}, true, {106, 0, 746, 480}, {0, 0, 640, 480}},
        {"a tall picture", {853, 480}, {240, 320}, true, {306, 80, 546, 400}, {0, 0, 240, 320}},
        {"full screen keeps the shape", {1276, 1020}, {320, 240}, false, {2, 33, 1278, 990}, {0, 0, 320, 240}},
        {"full screen stretched", {1276, 1020}, {320, 240}, true, {2, 2, 1278, 1022}, {0, 0, 320, 240}},
    };
    for (const auto& c : cases) {
        const BlitPlacement placement =
            PlaceBlit({c.client, {1280, 1024}, c.picture, kResOther, 0, c.stretch, c.picture});
        EXPECT_EQ(placement.dest, c.dest) << c.name;
        EXPECT_EQ(placement.src, c.src) << c.name;
    }
    // The listed 640 x 360 keeps its own size in the view: the rule's model.
    const BlitPlacement listed = PlaceBlit({{853, 480}, {1280, 1024}, {640, 360}, kRes640x360, 0, true, {640, 360}});
    // The left margin of 106 is repeated on the right: 853 - 106 = 747.
    EXPECT_EQ(listed.dest, (PixelRect{106, 60, 747, 420}));
    // The scaler keeps the shape of such a picture too.
    EXPECT_EQ(FitToPicture({0, 0, 853, 480}, {1024, 768}), (PixelRect{106, 0, 746, 480}));
    // A picture smaller than the view is written in its own size, not enlarged.
    EXPECT_EQ(PlanScaler({0, 0, 853, 480}, {320, 240}, {1280, 1024}, false, true).output, (PixelSize{320, 240}));
    // The view's 480 rows set the limit, and 480 x 4 / 3 = 640 columns.
    EXPECT_EQ(PlanScaler({0, 0, 853, 480}, {1024, 768}, {1280, 1024}, false, true).output, (PixelSize{640, 480}));
}

TEST(VideoPlacement, FullScreenOriginIsTheFrame) {
    const BlitPlacement placement = PlaceBlit({{1020, 764}, {1024, 768}, {1020, 380}, kRes1280x480, 0, false, {}});
    EXPECT_TRUE(placement.fullScreen);
    // Half of the four pixels by which the full-screen client is smaller than the screen.
    EXPECT_EQ(placement.originX, 2);
    EXPECT_EQ(placement.originY, 2);
    // One column more than the screen less four, so the same picture is placed as in a window,
    // with its origin at 0.
    const BlitPlacement window = PlaceBlit({{1021, 764}, {1024, 768}, {1020, 380}, kRes1280x480, 0, false, {}});
    EXPECT_FALSE(window.fullScreen);
    EXPECT_EQ(window.originX, 0);
}

}  // namespace
}  // namespace qlx
