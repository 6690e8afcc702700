// The caption overlay: mask clipping, outlines, rotation, pixel writers and the
// planar layouts, with the built-in bitmap font or a mask made by hand.

#include "engine/output/TitleOverlay.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/output/BitmapFontRenderer.h"
#include "engine/output/COverlayFont.h"
#include "engine/output/TimeCaption.h"

namespace qlx {
namespace {

// Hands out one fixed mask, whatever the text.
class FixedMaskRenderer : public TextMaskRenderer {
public:
    // Takes the mask by value and moves it in, so a temporary from MaskOf is not copied.
    explicit FixedMaskRenderer(TextMask mask) : m_mask(std::move(mask)) {}
    // Empty text still gives an empty mask, as there is nothing to draw. For other text the string
    // and the font have no influence, so the expected pixels depend on the mask alone.
    TextMask Render(std::u16string_view text, const LogFont&) const override {
        return text.empty() ? TextMask{} : m_mask;
    }

private:
    TextMask m_mask;
};

// Turns a drawing into a mask, with # for text. The first row sets the width: the list must not be
// empty, and the other rows must be at least as long.
TextMask MaskOf(const std::vector<const char*>& rows) {
    TextMask mask = TextMask::Blank(static_cast<int>(std::string(rows[0]).size()), static_cast<int>(rows.size()));
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (rows[y][x] == '#') mask.SetText(x, y);
        }
    }
    return mask;
}

// The members are given in the order red, green, blue; in the frame's memory blue comes first.
constexpr PixelColor kWhiteRgb{0xFF, 0xFF, 0xFF};
constexpr PixelColor kRedRgb{0xFF, 0x00, 0x00};
constexpr PixelColor kBlueRgb{0x00, 0x00, 0xFF};

// A packed top-down RGB frame with guard bytes after it.
struct PackedFrame {
    int width;
    int height;
    int bytesPerPixel;
    std::vector<uint8_t> bytes;
    // Bytes behind the last row that must keep the fill value; they reveal writes past the end of
    // the frame.
    static constexpr std::size_t kGuard = 64;
    // A value that occurs in none of the colours drawn into these frames, so a changed pixel can
    // be told from an untouched one.
    static constexpr uint8_t kFill = 0x5A;

    // The size is set up before Stride() is called in the body, which reads width and
    // bytesPerPixel.
    PackedFrame(int w, int h, int bpp) : width(w), height(h), bytesPerPixel(bpp) {
        bytes.assign(static_cast<std::size_t>(Stride()) * h + kGuard, kFill);
    }
    // Rows are padded to a multiple of four bytes: 10 pixels of 3 bytes are 30, and (30 + 3) & ~3
    // gives 32.
    int Stride() const { return (bytesPerPixel * width + 3) & ~3; }
    const uint8_t* Pixel(int x, int y) const { return bytes.data() + y * Stride() + x * bytesPerPixel; }
    // Compares with the fill value, so a pixel overwritten with exactly that value would still
    // count as untouched.
    bool Untouched(int x, int y) const {
        for (int i = 0; i < bytesPerPixel; ++i) {
            if (Pixel(x, y)[i] != kFill) return false;
        }
        return true;
    }
    bool GuardIntact() const {
        for (std::size_t i = bytes.size() - kGuard; i < bytes.size(); ++i) {
            if (bytes[i] != kFill) return false;
        }
        return true;
    }
};

// Runs one overlay through format, text and draw mode before the draw, and returns 1 if something
// was drawn and 0 if not. A null renderer stands for the built-in bitmap font. Text is white and
// the outline blue.
int DrawPacked(PackedFrame& frame, int pixelType, const TextMaskRenderer* renderer, std::u16string_view text, int x,
               int y, bool outline, int drawMode = COverlayController::kDrawColor) {
    auto overlay = TitleOverlayCreate(renderer);
    // A negative height: rows top-down.
    TitleOverlaySetFormat(*overlay, frame.width, -frame.height, static_cast<uint16_t>(frame.bytesPerPixel * 8),
                          pixelType);
    TitleOverlaySetText(*overlay, text, kWhiteRgb, x, y, outline, kBlueRgb, false);
    overlay->SetDrawMode(drawMode);
    // The overlay is given away with the draw, so each call needs a new one.
    return TitleOverlayDrawPacked(std::move(overlay), frame.bytes.data());
}

TEST(TitleOverlay, TextCutAtTheRightAndBottomEdges) {
    PackedFrame frame(40, 20, 4);
    // The same text is rendered a second time on its own, to serve as the model for the pixels
    // expected in the frame.
    const TextMask mask = BitmapFontRenderer::Instance().Render(u"88", COverlayController::PresetFont(0));
    ASSERT_EQ(mask.width, 24);
    ASSERT_EQ(mask.height, 16);
    // From (30, 12) only 10 of the 24 columns and 8 of the 16 rows fit into the 40 x 20 frame. The
    // rest must be cut, not wrapped into the next row or written into the guard.
    ASSERT_EQ(DrawPacked(frame, kPixelRGB32, nullptr, u"88", 30, 12, false), 1);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // The range checks come first, so IsText is not asked for negative coordinates.
            const bool text = x >= 30 && y >= 12 && mask.IsText(x - 30, y - 12);
            EXPECT_EQ(!frame.Untouched(x, y), text) << x << "," << y;
        }
    }
    EXPECT_TRUE(frame.GuardIntact());
}

TEST(TitleOverlay, NothingDrawnOutsideTheFrameOrWithoutText) {
    PackedFrame frame(40, 20, 4);
    // 40 and 20 are the first column and row outside the frame. A negative start is refused as a
    // whole, not clipped at the left edge.
    EXPECT_EQ(DrawPacked(frame, kPixelRGB32, nullptr, u"1", 40, 0, false), 0);
    EXPECT_EQ(DrawPacked(frame, kPixelRGB32, nullptr, u"1", 0, 20, false), 0);
    EXPECT_EQ(DrawPacked(frame, kPixelRGB32, nullptr, u"1", -1, 0, false), 0);
    EXPECT_EQ(DrawPacked(frame, kPixelRGB32, nullptr, u"", 0, 0, false), 0);
    EXPECT_EQ(DrawPacked(frame, 0, nullptr, u"1", 0, 0, false), 0);  // no pixel writer
    // The five draws share one frame, so a single look at the end covers them together.
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) ASSERT_TRUE(frame.Untouched(x, y));
    }
}

TEST(TitleOverlay, LonePixelOutlinedOnEveryNeighbourInTheDrawnArea) {
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        int outlined;  // neighbours inside the drawn area
    };
    // The outline stays inside the mask's own 3 x 3 area: a centre pixel has all 8 neighbours
    // there, a corner pixel 3, an edge pixel 5.
    const Case cases[] = {
        {"centre", {"...", ".#.", "..."}, 8},
        {"corner", {"#..", "...", "..."}, 3},
        {"edge", {".#.", "...", "..."}, 5},
    };
    for (const Case& c : cases) {
        const FixedMaskRenderer renderer(MaskOf(c.rows));
        PackedFrame frame(10, 10, 3);
        ASSERT_EQ(DrawPacked(frame, kPixelRGB24, &renderer, u"x", 2, 2, true), 1) << c.name;
        int outlined = 0;
        int text = 0;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                const uint8_t* p = frame.Pixel(x, y);
                if (p[0] == 0xFF && p[1] == 0x00 && p[2] == 0x00) ++outlined;  // B, G, R of blue
                if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) ++text;
                // The mask lies at (2, 2) and is 3 wide and high, so it covers columns and rows 2
                // to 4. Nothing outside may change, not even beside a text pixel at the mask's
                // edge.
                if (x < 2 || y < 2 || x > 4 || y > 4) {
                    EXPECT_TRUE(frame.Untouched(x, y)) << c.name;
                }
            }
        }
        EXPECT_EQ(text, 1) << c.name;
        EXPECT_EQ(outlined, c.outlined) << c.name;
    }
}

TEST(TitleOverlay, InvertModeFlipsEveryByteOfRgb32) {
    const FixedMaskRenderer renderer(MaskOf({"#"}));
    PackedFrame frame(4, 4, 4);
    // A one-pixel mask at (1, 1), with the neighbours left and right checked below.
    ASSERT_EQ(DrawPacked(frame, kPixelRGB32, &renderer, u"x", 1, 1, false, COverlayController::kDrawInvert), 1);
    const uint8_t* p = frame.Pixel(1, 1);
    // The result comes from what was in the frame, 0x5A turned into 0xA5, and the fourth byte is
    // flipped with the other three.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], static_cast<uint8_t>(PackedFrame::kFill ^ 0xFF)) << i;
    EXPECT_TRUE(frame.Untouched(0, 1));
    EXPECT_TRUE(frame.Untouched(2, 1));
}

TEST(TitleOverlay, PixelWritersPacking) {
    struct Case {
        int type;
        PixelColor colour;
        std::vector<uint8_t> bytes;
    };
    // 16-bit pixels are stored low byte first: red in RGB555 is 0x7C00 and so {0x00, 0x7C}. In
    // RGB565, 0x84, 0x82 and 0x08 lose 3, 2 and 3 low bits and become 16, 32 and 1; packed, that
    // is 0x8000 + 0x0400 + 1 = 0x8401.
    const Case cases[] = {
        {kPixelRGB555, {0xFF, 0xFF, 0xFF}, {0xFF, 0x7F}},
        {kPixelRGB555, {0xFF, 0x00, 0x00}, {0x00, 0x7C}},
        {kPixelRGB555, {0x00, 0xFF, 0x00}, {0xE0, 0x03}},
        {kPixelRGB555, {0x00, 0x00, 0xFF}, {0x1F, 0x00}},
        {kPixelRGB565, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
        {kPixelRGB565, {0xFF, 0x00, 0x00}, {0x00, 0xF8}},
        {kPixelRGB565, {0x00, 0xFF, 0x00}, {0xE0, 0x07}},
        {kPixelRGB565, {0x00, 0x00, 0xFF}, {0x1F, 0x00}},
        {kPixelRGB565, {0x84, 0x82, 0x08}, {0x01, 0x84}},  // 16, 32, 1
        {kPixelRGB24, {0x11, 0x22, 0x33}, {0x33, 0x22, 0x11}},
        {kPixelRGB32, {0x11, 0x22, 0x33}, {0x33, 0x22, 0x11, 0x00}},
        {kPixelRGB8, {0x11, 0x22, 0x33}, {10}},
    };
    for (const Case& c : cases) {
        auto writer = MakePixelWriter(c.type);
        ASSERT_TRUE(writer);
        writer->SetColor(c.colour);
        // Must stop the case on a mismatch: the buffer below has the expected size, and a writer
        // with larger pixels would write past it.
        ASSERT_EQ(writer->BytesPerPixel(), c.bytes.size()) << c.type;
        // Filled with a value other than zero, so the zero in RGB32's fourth byte is seen to be
        // written and not left over.
        std::vector<uint8_t> pixel(c.bytes.size(), 0x5A);
        writer->PutPixel(pixel.data());
        EXPECT_EQ(pixel, c.bytes) << "type " << c.type;
    }
    // An unknown type gives no writer.
    EXPECT_EQ(MakePixelWriter(7), nullptr);
}

TEST(TitleOverlay, PackedYuv422ChromaByPhase) {
    auto writer = MakePixelWriter(kPixelYUV422);
    // For this format the three members carry Y, U and V instead of red, green and blue.
    writer->SetColor({0xEB, 0x11, 0x22});
    uint8_t row[8] = {};
    writer->PutPixel(writer->PixelAddress(row, 0, 2));  // phase 2: U
    writer->PutPixel(writer->PixelAddress(row, 1, 2));  // phase 3: V
    // Two neighbouring pixels share one U and one V. Each writes its own Y and one chroma byte, U
    // for the first and V for the second, which gives Y U Y V.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{0xEB, 0x11, 0xEB, 0x22}));
}

TEST(TitleOverlay, FlipImageRows) {
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
    // The arguments are bytes per row and number of rows. With three rows the outer two change
    // places and the middle one stays.
    FlipImageRows(rows.data(), 2, 3);
    EXPECT_EQ(rows, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
    std::vector<uint8_t> one = {7, 8};
    FlipImageRows(one.data(), 2, 1);
    EXPECT_EQ(one, (std::vector<uint8_t>{7, 8}));
    std::vector<uint8_t> four = {1, 2, 3, 4};
    // An even number of rows has no middle row, so both pairs are swapped.
    FlipImageRows(four.data(), 1, 4);
    EXPECT_EQ(four, (std::vector<uint8_t>{4, 3, 2, 1}));
}

// A planar picture with padded rows: luma rows of `stride`, chroma rows of
// `chromaStride`, one chroma row per 2^shift luma rows.
struct PlanarFrame {
    int width;
    int height;
    int stride;
    int chromaStride;
    // 0 for 4:2:2, where each luma row has a chroma row, and 1 for 4:2:0, where two luma rows
    // share one.
    int shift;
    std::vector<uint8_t> y, u, v;
    // Differs from the text luma 0xFF and from the outline luma 0x00, so both can be counted.
    static constexpr uint8_t kLuma = 0x10;
    // Differs from the neutral 0x80 that the drawing writes, so written chroma shows.
    static constexpr uint8_t kChroma = 0x60;

    // The chroma height is h >> sh, rounded down, so the height should be even when the shift is
    // 1.
    PlanarFrame(int w, int h, int s, int cs, int sh) : width(w), height(h), stride(s), chromaStride(cs), shift(sh) {
        y.assign(static_cast<std::size_t>(s) * h, kLuma);
        u.assign(static_cast<std::size_t>(cs) * (h >> sh), kChroma);
        v.assign(static_cast<std::size_t>(cs) * (h >> sh), kChroma);
    }
    // Hands out pointers into the vectors; the frame must outlive the picture.
    PlanarPicture Picture() {
        return {{y.data(), u.data(), v.data()}, {stride, chromaStride, chromaStride}, shift};
    }
    uint8_t Y(int x, int r) const { return y[r * stride + x]; }
    // Takes luma coordinates: the row is shifted, and the column halved because two luma columns
    // share a chroma sample.
    uint8_t U(int x, int r) const { return u[(r >> shift) * chromaStride + x / 2]; }
    uint8_t V(int x, int r) const { return v[(r >> shift) * chromaStride + x / 2]; }
};

// The planar counterpart of DrawPacked: Y, U and V colours with neutral chroma, full luma for the
// text and zero luma for the outline. The height is positive here.
int DrawPlanar(PlanarFrame& frame, const TextMaskRenderer* renderer, int x, int y, bool outline, bool rotate) {
    auto overlay = TitleOverlayCreate(renderer);
    TitleOverlaySetFormat(*overlay, frame.width, frame.height, 16, kPixelYUV422);
    TitleOverlaySetText(*overlay, u"x", {0xFF, 0x80, 0x80}, x, y, outline, {0x00, 0x80, 0x80}, rotate);
    return TitleOverlayDrawPlanar(std::move(overlay), frame.Picture(), 0);
}

TEST(TitleOverlay, PlanarRowsFollowThePlanesOwnLinesizes) {
    const FixedMaskRenderer renderer(MaskOf({"##", "##"}));
    for (const int shift : {0, 1}) {
        // The strides are 32 and 24 for a width of 20. Chroma is thus neither half the luma stride
        // (16) nor half the width (10), and a draw that derived its chroma rows from either would
        // miss them.
        PlanarFrame frame(20, 8, 32, 24, shift);
        ASSERT_EQ(DrawPlanar(frame, &renderer, 5, 2, false, false), 1);
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 32; ++x) {
                // The 2 x 2 mask at (5, 2) covers columns 5 and 6 in rows 2 and 3. The column loop
                // runs over the whole stride, so padding is checked as well.
                const bool text = (x == 5 || x == 6) && (r == 2 || r == 3);
                EXPECT_EQ(frame.Y(x, r), text ? 0xFF : PlanarFrame::kLuma) << shift << ":" << x << "," << r;
            }
        }
        // Column 5 is odd: V of chroma column 2; column 6 even: U of column 3.
        EXPECT_EQ(frame.V(5, 2), 0x80);
        // A pixel writes one of the two chroma samples, chosen by whether its column is odd or
        // even; the other keeps the fill.
        EXPECT_EQ(frame.U(5, 2), PlanarFrame::kChroma);
        EXPECT_EQ(frame.U(6, 2), 0x80);
        EXPECT_EQ(frame.V(6, 2), PlanarFrame::kChroma);
        // The chroma rows of luma rows 2 and 3: 2 and 3 in 4:2:2, 1 in 4:2:0.
        const int chromaRows = 8 >> shift;
        for (int row = 0; row < chromaRows; ++row) {
            const bool written = shift == 0 ? (row == 2 || row == 3) : row == 1;
            EXPECT_EQ(frame.u[row * frame.chromaStride + 3], written ? 0x80 : PlanarFrame::kChroma)
                << shift << ": chroma row " << row;
        }
        // Padding past the frame's width is never written.
        for (int r = 0; r < 8; ++r) {
            for (int x = 20; x < 32; ++x) {
                EXPECT_EQ(frame.Y(x, r), PlanarFrame::kLuma);
            }
        }
    }
}

TEST(TitleOverlay, PlanarOutlineInBlack) {
    const FixedMaskRenderer renderer(MaskOf({"...", ".#.", "..."}));
    PlanarFrame frame(10, 10, 16, 8, 0);
    ASSERT_EQ(DrawPlanar(frame, &renderer, 3, 3, true, false), 1);
    int black = 0;
    for (int r = 0; r < 10; ++r) {
        for (int x = 0; x < 10; ++x) black += frame.Y(x, r) == 0x00 ? 1 : 0;
    }
    // The eight neighbours of the lone text pixel.
    EXPECT_EQ(black, 8);
    // The text pixel is at (1, 1) in the mask and the mask at (3, 3) in the frame, hence (4, 4).
    EXPECT_EQ(frame.Y(4, 4), 0xFF);
}

TEST(TitleOverlay, RotateDrawsTheTextTurnedInPlace) {
    const std::vector<const char*> rows = {"##..", "#...", "...."};
    const FixedMaskRenderer renderer(MaskOf(rows));
    PlanarFrame frame(12, 8, 12, 6, 0);
    // The turned text fills the same 4 x 3 rectangle at (4, 2) as upright text would.
    ASSERT_EQ(DrawPlanar(frame, &renderer, 4, 2, false, true), 1);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // A half turn reverses rows and columns alike: the mark at row 0, column 0 of the mask
            // appears at r = 2, c = 3, which is luma column 7, row 4.
            const bool text = rows[2 - r][3 - c] == '#';
            EXPECT_EQ(frame.Y(4 + c, 2 + r) == 0xFF, text) << c << "," << r;
        }
    }
}

TEST(TitleOverlay, PresetFonts) {
    struct Case {
        int preset;
        int height;
        int width;
        int weight;
    };
    // An unlisted preset, here 9, gets the values of preset 0.
    const Case cases[] = {{0, 16, 14, 500}, {1, 20, 18, 600}, {2, 70, 30, 600},
                          {3, 18, 18, 600}, {4, 35, 20, 600}, {9, 16, 14, 500}};
    for (const Case& c : cases) {
        const LogFont font = COverlayController::PresetFont(c.preset);
        EXPECT_EQ(font.height, c.height);
        EXPECT_EQ(font.width, c.width);
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.face, u"Arial");
    }
    COverlayFont holder;
    EXPECT_TRUE(holder.UseStockFont(13));
    EXPECT_EQ(holder.Font(), COverlayFont::DefaultLogFont());
    // An index that is refused leaves the holder without a created font, even though 13 was
    // accepted just before.
    EXPECT_FALSE(holder.UseStockFont(18));
    EXPECT_FALSE(holder.IsCreated());
    holder.SetFaceName(std::u16string(40, u'a'));
    // A longer name is cut to 31 characters, the most a Windows LOGFONT face of 32 can hold with
    // its terminator.
    EXPECT_EQ(holder.Font().face.size(), 31u);
}

TEST(TitleOverlay, FrameRangeOfADirectUse) {
    COverlayController overlay;
    overlay.SetFps(10);
    // Seconds times frames per second: 0.5 x 10 = 5 and 1.0 x 10 = 10.
    overlay.SetTimes(0.5, 1.0);  // frames 5 to 10
    int active = 0;
    for (int i = 0; i < 15; ++i) {
        if (overlay.IsFrameActive()) {
            // NextFrame is called for active frames only. The five frames before the range
            // therefore have to be counted by IsFrameActive itself, or the range would not be
            // reached.
            ++active;
            overlay.NextFrame();
        }
    }
    // Both ends belong to the range: frames 5, 6, 7, 8, 9 and 10.
    EXPECT_EQ(active, 6);
}

TEST(TimeCaption, Text) {
    // The time is in seconds since 1970, shown in UTC, with two spaces between date and time.
    EXPECT_EQ(FormatCaptionTime(0), u"1970/01/01  00:00:00");
    EXPECT_EQ(FormatCaptionTime(1700000000), u"2023/11/14  22:13:20");
    for (const char16_t c : FormatCaptionTime(1700000000)) {
        // The digits, slash, colon and space of a caption must all be in the built-in font.
        EXPECT_TRUE(BitmapFontRenderer::HasGlyph(c));
    }
}

}  // namespace
}  // namespace qlx
