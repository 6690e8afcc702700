#pragma once
// Burns a short text (the recording time) into a decoded frame in memory, with
// an optional one-pixel outline: the text is rendered once into a one-bit mask,
// then the frame's pixels are painted through the pixel writer of its format.
// Packed frames (RGB of 8 to 32 bits, packed YUV 4:2:2) are addressed by the
// format's stride, bottom-up when the format says so; planar YUV frames by the
// real row sizes of their planes, with 4:2:2 or 4:2:0 chroma.
//
// Used directly it can draw into a run of frames between a start and an end
// time; through the TitleOverlay functions it draws once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output/CBasePixel.h"
#include "engine/output/TextMaskRenderer.h"

namespace qlx {

// A planar YUV frame: plane rows of their own sizes; chroma planes have half
// the luma columns and one row per 2^chromaShiftY luma rows.
struct PlanarPicture {
    std::array<uint8_t*, 3> planes{};
    std::array<int, 3> linesizes{};
    int chromaShiftY = 0;  // 0: 4:2:2, 1: 4:2:0
};

// The frame format as a video info header gives it.
struct OverlayFrameFormat {
    int width = 0;
    int height = 0;  // positive: rows run bottom-up
    uint16_t bitCount = 0;
    int64_t avgTimePerFrame = 0;  // 100-ns units; 0 keeps the frame rate
};

class COverlayController {
public:
    static constexpr int kDrawInvert = 0;
    static constexpr int kDrawColor = 1;

    // renderer: the text renderer (not owned); null for the built-in font.
    explicit COverlayController(const TextMaskRenderer* renderer = nullptr);
    virtual ~COverlayController() = default;
    COverlayController(const COverlayController&) = delete;
    COverlayController& operator=(const COverlayController&) = delete;

    // A copy of text; with a null text only the outline flag is stored.
    void SetText(const char16_t* text, std::size_t length, bool rotate, bool outline);
    void SetText(std::u16string_view text, bool rotate, bool outline) { SetText(text.data(), text.size(), rotate, outline); }
    // 1 when a pixel writer exists and the mask was rendered.
    int Prepare(int sizePreset);
    int End();
    int CanRender() const { return 1; }
    void UpdateFrameRange();
    void CreatePixelWriter();
    void NormaliseFont();
    int IsFrameActive();
    int NextFrame();
    int DrawPlanar(const PlanarPicture& picture);
    int DrawPacked(uint8_t* frame);

    // Returns the bottom-up flag.
    bool SetFormat(const OverlayFrameFormat& format);
    void SetPixelType(int type);
    int PixelType() const { return m_pixelType; }
    void SetFps(double fps);
    void SetTimes(double start, double end);
    void GetTimes(double* start, double* end) const;
    void SetColor(const PixelColor& colour);
    void SetOutlineColor(const PixelColor& colour);
    const PixelColor& GetColor() const { return m_color; }
    void SetPosition(int x, int y);
    void GetPosition(int* x, int* y) const;
    void SetFont(const LogFont& font);
    const LogFont& GetFont() const { return m_font; }
    // The length with the terminator; copies the text and its terminator when
    // buffer is given.
    std::size_t GetText(char16_t* buffer) const;
    void SetDrawMode(int mode) { m_drawMode = mode; }
    int GetDrawMode() const { return m_drawMode; }

    int DrawPlanarFrame(const PlanarPicture& picture);
    int DrawPackedFrame(uint8_t* frame);

    // Renders the text into the mask at the preset's size; false without a mask.
    bool RenderTextMask(int sizePreset);
    // The font a size preset draws with.
    static LogFont PresetFont(int sizePreset);

    const TextMask& Mask() const { return m_mask; }
    int FrameStride() const { return m_frameStride; }
    bool IsPrepared() const { return m_prepared != 0; }

private:
    // Whether the mask pixel of drawn row r and column c is text (clipped to
    // the drawn area w x h); planar frames mirror the column when rotated.
    bool IsText(int r, int c, int w, int h, bool mirror) const;
    int DrawnWidth() const;
    int DrawnHeight() const;
    bool CanDraw() const;

    const TextMaskRenderer& m_renderer;
    std::unique_ptr<CBasePixel> m_writer;
    int m_prepared = 0;
    int m_drawMode = kDrawColor;
    int m_frameCounter = 0;
    double m_startTime = 0.0;
    double m_endTime = -1.0;
    int m_firstFrame = 0;
    int m_lastFrame = -1;
    std::u16string m_text;
    TextMask m_mask;
    std::vector<uint8_t> m_mask2;  // the second mask buffer; no renderer fills it
    PixelColor m_color{0x00, 0x80, 0x00};
    int m_x = 0;
    int m_y = 0;
    LogFont m_font;
    bool m_fontChanged = false;
    bool m_rotate = false;
    bool m_outline = false;
    int m_pixelType = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_frameStride = 0;
    uint16_t m_bitCount = 0;
    bool m_bottomUp = true;
    double m_fps = 25.0;
};

// Swaps row i with row rows - 1 - i for every i below rows / 2.
void FlipImageRows(uint8_t* buffer, int stride, int rows);

}  // namespace qlx
