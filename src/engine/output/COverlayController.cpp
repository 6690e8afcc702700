/*
 * Paints a text into video frames in memory by way of a one-bit mask. SetPixelType creates the
 * pixel writer, without which Prepare fails; Prepare then renders the mask. After that
 * DrawPackedFrame and DrawPlanarFrame check the frame range, paint the mask's pixels through the
 * writer and advance the frame counter. SetFormat supplies the frame size, and for packed frames
 * the stride and row direction. Nothing here takes a lock, so calls on one object must not
 * overlap.
 */
#include "engine/output/COverlayController.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/output/BitmapFontRenderer.h"
#include "engine/output/COverlayFont.h"

namespace qlx {
namespace {

constexpr double kTimeUnitsPerSecond = 10'000'000.0;
constexpr int kBitsPerByte = 8;

struct PresetSize {
    int preset;
    int height;
    int width;
    int weight;
};

// The values run preset, height, width, weight: preset 2 is 70 high and 30 wide. A preset not
// listed here gets kDefaultPreset.
constexpr PresetSize kPresetSizes[] = {
    {1, 20, 18, 600},
    {2, 70, 30, 600},
    {3, 18, 18, 600},
    {4, 35, 20, 600},
};
constexpr PresetSize kDefaultPreset{0, 16, 14, 500};

constexpr int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

}  // namespace

COverlayController::COverlayController(const TextMaskRenderer* renderer)
    : m_renderer(renderer != nullptr ? *renderer : BitmapFontRenderer::Instance()) {}

// The mask keeps its old text and row order until the next Prepare, while planar drawing reads the
// rotate flag at once. A new rotation without a Prepare would mirror the columns but not flip the
// rows.
void COverlayController::SetText(const char16_t* text, std::size_t length, bool rotate, bool outline) {
    m_outline = outline;
    if (text == nullptr) return;
    m_text.assign(text, length);
    m_rotate = rotate;
}

int COverlayController::Prepare(int sizePreset) {
    m_prepared = m_writer != nullptr ? 1 : 0;
    if (m_prepared != 0) m_prepared = RenderTextMask(sizePreset) ? 1 : 0;
    return m_prepared;
}

int COverlayController::End() {
    m_prepared = 0;
    m_frameCounter = 0;
    return 1;
}

void COverlayController::UpdateFrameRange() {
    m_firstFrame = static_cast<int>(m_startTime * m_fps);
    m_lastFrame = m_endTime > 0 ? static_cast<int>(m_fps * m_endTime) : -1;
}

void COverlayController::CreatePixelWriter() {
    m_writer = MakePixelWriter(m_pixelType);
    if (m_writer) m_writer->SetColor(m_color);
}

void COverlayController::NormaliseFont() {
    m_font.escapement = 0;
    m_font.orientation = 0;
}

// Counts a frame outside the range itself, because the frame methods then stop before NextFrame.
// An active frame is counted by NextFrame after it was drawn.
int COverlayController::IsFrameActive() {
    if (m_frameCounter < m_firstFrame || (m_lastFrame != -1 && m_frameCounter > m_lastFrame)) {
        ++m_frameCounter;
        return 0;
    }
    return 1;
}

int COverlayController::NextFrame() {
    ++m_frameCounter;
    return 1;
}

bool COverlayController::SetFormat(const OverlayFrameFormat& format) {
    m_frameWidth = format.width;
    m_frameHeight = std::abs(format.height);
    m_bitCount = format.bitCount;
    if (format.avgTimePerFrame > 0) {
        m_fps = kTimeUnitsPerSecond / static_cast<double>(format.avgTimePerFrame);
        UpdateFrameRange();
    }
    if (m_bitCount != 0 && m_bitCount % kBitsPerByte == 0) {
        // Rows are padded to a multiple of 4 bytes: 24 bits at width 1001 make 3003 bytes, adding
        // 3 gives 3006, and clearing the low two bits leaves 3004.
        m_frameStride = ((m_bitCount / kBitsPerByte) * m_frameWidth + 3) & ~3;
    } else {
        m_frameStride = m_frameWidth;
    }
    m_bottomUp = format.height > 0;
    return m_bottomUp;
}

void COverlayController::SetPixelType(int type) {
    if (type == m_pixelType) return;
    m_writer.reset();
    m_pixelType = type;
    CreatePixelWriter();
}

void COverlayController::SetFps(double fps) {
    m_fps = fps;
    UpdateFrameRange();
}

void COverlayController::SetTimes(double start, double end) {
    m_startTime = start;
    m_endTime = end;
    UpdateFrameRange();
}

void COverlayController::GetTimes(double* start, double* end) const {
    if (start != nullptr) *start = m_startTime;
    if (end != nullptr) *end = m_endTime;
}

void COverlayController::SetColor(const PixelColor& colour) {
    m_color = colour;
    if (m_writer) m_writer->SetColor(colour);
}

void COverlayController::SetOutlineColor(const PixelColor& colour) {
    m_color = colour;
    if (m_writer) m_writer->SetOutlineColor(colour);
}

void COverlayController::SetPosition(int x, int y) {
    m_x = x;
    m_y = y;
}

void COverlayController::GetPosition(int* x, int* y) const {
    if (x != nullptr) *x = m_x;
    if (y != nullptr) *y = m_y;
}

void COverlayController::SetFont(const LogFont& font) {
    m_font = font;
    m_fontChanged = true;
    NormaliseFont();
}

// The buffer must hold size() + 1 units; a first call with null gives that count, 6 for a text of
// five units.
std::size_t COverlayController::GetText(char16_t* buffer) const {
    if (buffer != nullptr) {
        std::copy(m_text.begin(), m_text.end(), buffer);
        buffer[m_text.size()] = u'\0';
    }
    return m_text.size() + 1;
}

// The order of the conditions matters: an active frame whose drawing fails is not counted, so the
// next call tries the same frame number again.
int COverlayController::DrawPlanarFrame(const PlanarPicture& picture) {
    return (m_prepared != 0 && IsFrameActive() != 0 && DrawPlanar(picture) != 0 && NextFrame() != 0) ? 1 : 0;
}

int COverlayController::DrawPackedFrame(uint8_t* frame) {
    return (m_prepared != 0 && IsFrameActive() != 0 && DrawPacked(frame) != 0 && NextFrame() != 0) ? 1 : 0;
}

LogFont COverlayController::PresetFont(int sizePreset) {
    LogFont font = COverlayFont::DefaultLogFont();
    PresetSize size = kDefaultPreset;
    for (const PresetSize& entry : kPresetSizes) {
        if (entry.preset == sizePreset) size = entry;
    }
    font.height = size.height;
    font.width = size.width;
    font.weight = size.weight;
    return font;
}

bool COverlayController::RenderTextMask(int sizePreset) {
    // Emptied first, so that a failed render leaves no old mask for CanDraw to accept.
    m_mask = {};
    m_mask2.clear();
    TextMask mask = m_renderer.Render(m_text, PresetFont(sizePreset));
    if (CanRender() == 0 || mask.IsEmpty()) return false;
    // A renderer's mask that does not have the agreed layout is not drawn from.
    if (mask.stride != TextMask::Stride(mask.width) ||
        mask.bits.size() != static_cast<std::size_t>(mask.stride) * mask.height) {
        return false;
    }
    m_mask = std::move(mask);
    // Flips the rows only; the mirrored columns that complete the half turn are read in
    // DrawPlanar. DrawPacked asks for no mirroring.
    if (m_rotate) FlipImageRows(m_mask.bits.data(), m_mask.stride, m_mask.height);
    return true;
}

// With the position inside the frame and a mask present, DrawnWidth and DrawnHeight are at least
// 1. They cut off text that runs over the right or lower edge: at x 700 in a frame 704 wide, at
// most 4 columns are drawn.
bool COverlayController::CanDraw() const {
    return m_x >= 0 && m_y >= 0 && m_x < m_frameWidth && m_y < m_frameHeight && !m_mask.IsEmpty();
}

int COverlayController::DrawnWidth() const { return std::min(m_frameWidth - m_x, m_mask.width); }

int COverlayController::DrawnHeight() const { return std::min(m_frameHeight - m_y, m_mask.height); }

bool COverlayController::IsText(int r, int c, int w, int h, bool mirror) const {
    if (r < 0 || c < 0 || r >= h || c >= w) return false;
    // Mirrors within the drawn width, not the mask's: with w 100, column 0 reads mask column 99.
    return m_mask.IsText(mirror ? w - 1 - c : c, r);
}

int COverlayController::DrawPacked(uint8_t* frame) {
    if (frame == nullptr || !m_writer || !CanDraw()) return 0;
    // The writer's pixel must be the frame's, or rows would be addressed wrongly.
    if (m_bitCount != m_writer->BytesPerPixel() * kBitsPerByte) return 0;
    const int w = DrawnWidth();
    const int h = DrawnHeight();
    const std::ptrdiff_t stride = m_frameStride;
    // In a bottom-up frame the top picture row is the last one in memory, so rows are walked
    // backwards: with 480 rows and m_y 10, text row 0 lies in memory row 469.
    const std::ptrdiff_t rowStep = m_bottomUp ? -stride : stride;
    uint8_t* firstRow = m_bottomUp ? frame + (m_frameHeight - 1) * stride : frame;
    const std::ptrdiff_t xOffset = static_cast<std::ptrdiff_t>(m_bitCount) * m_x / kBitsPerByte;
    auto textRow = [&](int r) { return firstRow + (m_y + r) * rowStep + xOffset; };
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (!IsText(r, c, w, h, false)) continue;
            if (m_outline) {
                // Only neighbours that are inside the drawn area and not text themselves get the
                // outline. So it never paints over the text, whatever the order of the pixels, and
                // letters touching the edge of the area have no outline beyond it.
                for (const auto& d : kNeighbours) {
                    const int nr = r + d[0];
                    const int nc = c + d[1];
                    if (nr < 0 || nc < 0 || nr >= h || nc >= w || IsText(nr, nc, w, h, false)) continue;
                    m_writer->PutOutlinePixel(m_writer->PixelAddress(textRow(nr), nc, m_x));
                }
            }
            uint8_t* pixel = m_writer->PixelAddress(textRow(r), c, m_x);
            if (m_drawMode == kDrawColor) {
                m_writer->PutPixel(pixel);
            } else {
                m_writer->InvertPixel(pixel);
            }
        }
    }
    return 1;
}

int COverlayController::DrawPlanar(const PlanarPicture& picture) {
    if (!m_writer || !CanDraw()) return 0;
    if (picture.planes[0] == nullptr || picture.planes[1] == nullptr || picture.planes[2] == nullptr) return 0;
    const int w = DrawnWidth();
    const int h = DrawnHeight();
    struct Rows {
        uint8_t* y;
        uint8_t* u;
        uint8_t* v;
    };
    auto rows = [&](int r) {
        const std::ptrdiff_t luma = m_y + r;
        // With a shift of 1, luma rows 6 and 7 share chroma row 3; with 0 each luma row has its
        // own. The row pointers start at the left edge of the planes, so the writer is given m_x
        // as well as the column.
        const std::ptrdiff_t chroma = luma >> picture.chromaShiftY;
        return Rows{picture.planes[0] + luma * picture.linesizes[0], picture.planes[1] + chroma * picture.linesizes[1],
                    picture.planes[2] + chroma * picture.linesizes[2]};
    };
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (!IsText(r, c, w, h, m_rotate)) continue;
            if (m_outline) {
                for (const auto& d : kNeighbours) {
                    const int nr = r + d[0];
                    const int nc = c + d[1];
                    if (nr < 0 || nc < 0 || nr >= h || nc >= w || IsText(nr, nc, w, h, m_rotate)) continue;
                    const Rows n = rows(nr);
                    m_writer->PutOutlinePlanar(n.y, n.u, n.v, nc, m_x);
                }
            }
            const Rows t = rows(r);
            m_writer->PutPixelPlanar(t.y, t.u, t.v, c, m_x);
        }
    }
    return 1;
}

// With an odd count the middle row stays in place: of 5 rows, 0 and 4 are swapped, then 1 and 3.
void FlipImageRows(uint8_t* buffer, int stride, int rows) {
    if (buffer == nullptr || stride <= 0 || rows < 2) return;
    std::vector<uint8_t> row(static_cast<std::size_t>(stride));
    for (int i = 0; i < rows / 2; ++i) {
        uint8_t* a = buffer + static_cast<std::ptrdiff_t>(i) * stride;
        uint8_t* b = buffer + static_cast<std::ptrdiff_t>(rows - 1 - i) * stride;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
}

}  // namespace qlx
