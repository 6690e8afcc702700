#pragma once
// The G-sensor graph window: the three axes of the current recording under a
// value readout, a cursor at the play position and coloured marks at the
// recorder's events, which it also hands to the map page as event points.
//
// Everything is drawn into a back buffer (1280 x 2h+150) that one paint copies
// to the window. UI thread only; the table arrives shared and immutable.

#include "app/window/SideWindowLinks.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qlx::ui {

// One converted sample: the axes in G and the time index (a frame of the
// recording), unwrapped to 32 bits.
struct GSensorPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    int32_t timeIndex = 0;
};

// Event kinds 0-8: steering, acceleration, brake, descent, rise, user lock and
// the three driving-assist kinds.
inline constexpr int kEventKinds = 9;
inline constexpr int kNoEvent = -1;

// The recording's own thresholds (G; -1.0: none) and its z polarity.
struct FileThresholds {
    double x = 0.6;
    double y = 0.6;
    double z = 0.6;
    int zPolarity = 0;
};

// The first event kind 0-4 that a point meets, or kNoEvent.
int ClassifySample(const GSensorPoint& point, const EventSettings& events, const FileThresholds& file);
// A user record's driving-assist kind (6 "DH1", 7 "DA1", 8 "DB1") or kNoEvent,
// and its user-lock flag ("ML1"); short records carry neither.
int DriveAssistKind(std::span<const uint8_t> record);
bool HasUserLock(std::span<const uint8_t> record);
// The readout of one axis value: the sign ("-", "+", two spaces for 0) and the
// magnitude ("%.3fG"); a magnitude of 2.0 G or more shows the last one instead.
// `lastShown` becomes the value's magnitude in every case.
struct ReadoutText {
    QString sign;
    QString magnitude;
};
ReadoutText FormatReadout(double value, double& lastShown);
// The colour of an event kind's mark (the map page's pin colours).
QColor EventColour(int kind);
// a * b / c in 64 bits, rounded half away from zero; none for c == 0.
std::optional<int64_t> MulDiv(int64_t a, int64_t b, int64_t c);
// The AddCrashPos call of one event point, locale-free ("null" for a
// non-finite number).
std::string CrashPosScript(int kind, const GSensorPoint& point, int listRow, int fileNumber,
                           const _GpsValEntry& gps);

class CGSensor : public QWidget, public GSensorWindowLink {
    Q_OBJECT
public:
    static constexpr int kBufferWidth = 1280;
    static constexpr int kReadoutHeight = 15;
    static constexpr int kStripHeight = 35;
    static constexpr int kLeft = 20;
    static constexpr int kNoSamplePoints = 17000;
    static constexpr int kBackgroundBitmap = 223;      // 160 x 35
    static constexpr int kTallBackgroundBitmap = 276;  // 160 x 700

    CGSensor(GSensorHost& host, QWidget* parent);
    ~CGSensor() override;

    // GSensorWindowLink
    QWidget* Widget() override { return this; }
    void SetBackColor(const QColor& colour) override;
    void SetViewMode(int mode) override { m_viewMode = mode; }
    void UpdateBackground() override;
    void PrepareGraph() override;
    void SetSamples(GSensorTablePtr table) override;
    void SetSampleInfo(const GSensorInfo& info) override;
    void ResetSampleInfo(const GSensorInfo& info) override;
    void SetPosition(int x, int frame) override;
    std::optional<Sample> GetSampleAt(int frame, int frames) const override;
    void DrawValues(double x, double y, double z) override;
    void SendCrashPoints(int number, bool trackLoaded) override;
    void Reset() override {}
    void SetValues(double x, double y, double z) override;
    Values CurrentValues() const override { return {m_file.x, m_file.y, m_file.z}; }
    void SetGpsFlag(int flag) override { m_file.zPolarity = flag; }
    int GpsFlag() const override { return m_file.zPolarity; }
    void SetThresholds(const EventSettings& settings) override;

    double GetScale() const;

    // What the tests read.
    const QImage& BackBuffer() const { return m_buffer; }
    int CursorIndex() const { return m_cursorIndex; }
    int DrawnCount() const { return m_drawnCount; }
    double XScale() const { return m_xScale; }
    bool AxisShown(int axis) const { return m_axisShown[static_cast<std::size_t>(axis)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void MakeBuffer();
    void RenderBuffer();
    void ClearReadout();
    void PaintBackground(QPainter& painter);
    void PaintGraph(QPainter& painter, double scale);
    void PaintWholeFile(QPainter& painter, double scale, int baseline, int yScale);
    void PaintScrolling(QPainter& painter, double scale, int baseline, int yScale);
    void PaintSegment(QPainter& painter, int index, int x0, int x1, int baseline, int yScale);
    void PaintMarks(QPainter& painter, int index, int x, double scale);
    void UpdateCursorIndex(int frame);
    void ShowPointAtCursor();
    bool ToggleAxisAt(const QPoint& point);
    void GoToEvent(int direction);
    int FrameRate() const;
    int SecondOf(int index) const;
    bool AddCrashPoint(int number, bool trackLoaded, int index, int kind);
    const GSensorPoint& Drawn(int index) const { return m_drawn[static_cast<std::size_t>(index)]; }

    GSensorHost& m_host;
    std::vector<GSensorPoint> m_received;
    std::vector<GSensorPoint> m_drawn;
    int m_drawnCount = 0;
    int m_receivedCount = 0;
    GSensorInfo m_info;
    std::array<bool, 3> m_axisShown{true, true, true};
    QFont m_font;
    QImage m_buffer;
    double m_xScale = 65535.0;
    bool m_clearAll = false;
    QColor m_cursorColour{255, 255, 0};
    int m_cursorX = kLeft;
    int m_stripHeight = kStripHeight;
    QColor m_backColour{0, 0, 0};
    QImage m_background;
    FileThresholds m_file;
    std::array<double, 3> m_lastShown{};
    int m_viewMode = 1;
    int m_cursorIndex = 0;
    int m_scrollIndex = -1;
    int m_scrollX = kLeft;
};

}  // namespace qlx::ui
