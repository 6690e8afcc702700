/*
 * Draws a file's G-sensor samples as three curves with event marks and a numeric readout, and
 * sends the events to the map page. Data comes in as SetSampleInfo, then SetSamples, then
 * PrepareGraph, which copies the received points into the drawn ones. Painting works on the drawn
 * points, while GetSampleAt and SendCrashPoints read the received ones. Everything is painted into
 * m_buffer, which paintEvent copies to the window; the readout strip at its top is written by
 * DrawValues, outside the normal paint. ClassifySample decides for both the marks and the map
 * which event a sample is, from the host's levels and the file's own.
 */
#include "dialogs/GSensorDlg.h"

#include "app/controls/SkinBitmaps.h"
#include "platform/WindowMessages.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qlx::ui {

namespace {

// Raw units per G: a raw 256 is 0.5 G. Values are clamped to 16 G either way, a raw 8192.
constexpr double kUnitsPerG = 512.0;
constexpr double kMaxG = 16.0;
constexpr double kReadoutLimit = 2.0;
// In pixels per sample. From this width on the whole file fits the window; below it PaintScrolling
// draws kScrollStep pixels per sample around the cursor.
constexpr double kWholeFileScale = 3.0;
constexpr int kScrollStep = 3;

const std::array<QColor, 3> kAxisColours = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(128, 128, 255)};
const QColor kHiddenAxis(127, 127, 127);

// The length is tested first, so a short or empty record simply lacks the tag: "DH1" at 37 needs
// at least 40 bytes.
bool HasTag(std::span<const uint8_t> record, std::size_t at, std::string_view tag) {
    if (record.size() < at + tag.size()) {
        return false;
    }
    return std::equal(tag.begin(), tag.end(), record.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

double Magnitude(double v) { return std::fabs(v); }

// A threshold of the main window for `kind`, replaced by the file's own when the
// precedence switch is on and the file gives one; negative: the kind is off.
double EffectiveThreshold(const EventSettings& events, int kind, double fileThreshold) {
    const double own = events.threshold[static_cast<std::size_t>(kind)];
    // Tested before the file's level, so a kind that is switched off stays off whatever the file
    // gives. With an own level of 0.50 and a file level of 0.80, the switch decides between the
    // two; a file level of 0 counts as none.
    if (own < 0) {
        return own;
    }
    return events.ownThresholdsFirst && fileThreshold > 0 ? fileThreshold : own;
}

// A magnitude equal to the threshold already counts, provided the sample points the way this kind
// asks for.
bool CheckThreshold(const EventSettings& events, double fileThreshold, double magnitude, bool direction,
                    int kind) {
    const double t = EffectiveThreshold(events, kind, fileThreshold);
    return t >= 0 && t <= magnitude && direction;
}

// Writes numbers for a script: to_chars uses a point in every locale, so 0.5 gives "0.500000", and
// a value that is not finite becomes the literal null.
void AppendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.append(text, result.ptr);
}

}  // namespace

// The kinds are tried from 0 to 4 and the first match wins, so a sample over both its x and z
// thresholds is kind 0. Kind 0 takes x in either direction; y and z have one kind for each sign.
int ClassifySample(const GSensorPoint& p, const EventSettings& events, const FileThresholds& file) {
    const auto on = [&](int kind) { return events.on[static_cast<std::size_t>(kind)]; };
    if (on(0)) {
        const double t = EffectiveThreshold(events, 0, file.x);
        if (t >= 0 && Magnitude(p.x) >= t) {
            return 0;
        }
    }
    if (on(1) && CheckThreshold(events, file.y, Magnitude(p.y), p.y < 0, 1)) {
        return 1;
    }
    if (on(2) && CheckThreshold(events, file.y, Magnitude(p.y), p.y > 0, 2)) {
        return 2;
    }
    // Polarity 0 makes a positive z kind 3 and a negative one kind 4; any other value swaps them.
    const bool positiveIsDescent = file.zPolarity == 0;
    if (on(3) && CheckThreshold(events, file.z, Magnitude(p.z), positiveIsDescent ? p.z > 0 : p.z < 0, 3)) {
        return 3;
    }
    if (on(4) && CheckThreshold(events, file.z, Magnitude(p.z), positiveIsDescent ? p.z < 0 : p.z > 0, 4)) {
        return 4;
    }
    return kNoEvent;
}

// At most one kind per record: where several tags are present, the first one tested wins.
int DriveAssistKind(std::span<const uint8_t> record) {
    if (HasTag(record, 37, "DH1")) {
        return 6;
    }
    if (HasTag(record, 41, "DA1")) {
        return 7;
    }
    if (HasTag(record, 45, "DB1")) {
        return 8;
    }
    return kNoEvent;
}

bool HasUserLock(std::span<const uint8_t> record) { return HasTag(record, 29, "ML1"); }

// Kinds 0 to 4 have the colour of the axis they come from. A number outside the table gives an
// invalid colour.
QColor EventColour(int kind) {
    static const std::array<QColor, kEventKinds> colours = {
        QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 255, 0),     QColor(128, 128, 255), QColor(128, 128, 255),
        QColor(255, 255, 255), QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255)};
    return kind >= 0 && kind < kEventKinds ? colours[static_cast<std::size_t>(kind)] : QColor();
}

// Computes a * b / c with a 128-bit product, so the multiplication cannot overflow. 7 * 1 / 2 is 3
// with remainder 1; twice the remainder reaches the divisor, so the result is 4, and -7 gives -4.
// A zero divisor gives no value.
std::optional<int64_t> MulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0) {
        return std::nullopt;
    }
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 quotient = product / c;
    const __int128 remainder = product % c;
    // Round half away from zero.
    const __int128 twice = remainder < 0 ? -remainder * 2 : remainder * 2;
    const __int128 divisor = c < 0 ? -static_cast<__int128>(c) : c;
    if (twice >= divisor) {
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    }
    return static_cast<int64_t>(quotient);
}

// The arguments are positional: kind, x, y, z, list row, file number, time index, latitude,
// longitude, validity, speed, heading. A change of order here needs the same change in the page's
// AddCrashPos.
std::string CrashPosScript(int kind, const GSensorPoint& point, int listRow, int fileNumber,
                           const _GpsValEntry& gps) {
    std::string s = "AddCrashPos(" + std::to_string(kind) + ",";
    for (double v : {point.x, point.y, point.z}) {
        AppendNumber(s, v);
        s += ',';
    }
    s += std::to_string(listRow) + "," + std::to_string(fileNumber) + "," + std::to_string(point.timeIndex) + ",";
    AppendNumber(s, gps.latitude);
    s += ',';
    AppendNumber(s, gps.longitude);
    s += "," + std::to_string(static_cast<int>(gps.valid)) + ",";
    AppendNumber(s, gps.speed);
    s += ',';
    AppendNumber(s, gps.heading);
    s += ')';
    return s;
}

CGSensor::CGSensor(GSensorHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setWindowTitle(QStringLiteral("G-SENSOR"));
    // Qt no longer clears the window before a paint, so paintEvent has to cover it from the
    // buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPointSize(8);
    m_drawn.assign(kNoSamplePoints, GSensorPoint{});
    m_background = LoadBitmapResource(kBackgroundBitmap);
    resize(474, 296);
    // Qt holds back the resize event of a hidden widget until it is shown, but DrawValues may
    // paint into the buffer before that.
    MakeBuffer();
}

CGSensor::~CGSensor() = default;

// The new image has lost the readout, so m_clearAll makes the next paint draw it again. A window
// 296 high gets a buffer of 742 lines.
void CGSensor::MakeBuffer() {
    const int height = std::max(1, 2 * this->height() + 150);
    m_buffer = QImage(kBufferWidth, height, QImage::Format_RGB32);
    m_buffer.fill(m_backColour);
    m_clearAll = true;
}

void CGSensor::resizeEvent(QResizeEvent*) {
    MakeBuffer();
    // Without samples there is nothing to divide by, and without room right of kLeft the old scale
    // stays.
    if (m_drawnCount > 0 && width() > kLeft) {
        m_xScale = static_cast<double>(width() - kLeft) / m_drawnCount;
    }
}

void CGSensor::SetBackColor(const QColor& colour) {
    m_backColour = colour.isValid() ? colour : palette().color(QPalette::Button);
    m_clearAll = true;
    update();
}

void CGSensor::UpdateBackground() {
    const bool tall = m_viewMode == 0 && height() / 35.0 != 1.0;
    m_background = LoadBitmapResource(tall ? kTallBackgroundBitmap : kBackgroundBitmap);
    update();
}

// A sample takes 8 bytes, so 80 bytes announce 10 samples. The count limits what SetSamples
// accepts, so each table needs its info first. With 0 bytes the graph is emptied at once;
// otherwise the old one stays until PrepareGraph.
void CGSensor::SetSampleInfo(const GSensorInfo& info) {
    m_info = info;
    m_receivedCount = static_cast<int>(info.byteSize / 8);
    if (info.byteSize == 0) {
        PrepareGraph();
        update();
    }
}

void CGSensor::ResetSampleInfo(const GSensorInfo& info) {
    SetSampleInfo(info);
    m_cursorIndex = 0;
}

void CGSensor::SetSamples(GSensorTablePtr table) {
    // Forgets the held magnitudes, so the readout cannot repeat one from the previous samples.
    m_lastShown = {};
    // The table is the truth: never read past it, whatever the info said.
    const std::size_t count = table ? std::min<std::size_t>(table->size(), static_cast<std::size_t>(m_receivedCount))
                                    : 0;
    // One zero point more than there are samples, so the vector is never empty.
    m_received.assign(count + 1, GSensorPoint{});
    int32_t base = 0;
    uint16_t previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const GSensorTableEntry& e = (*table)[i];
        // Any step backwards counts as a wrap: after 65530 an index of 4 becomes 65540, which
        // keeps the times rising.
        if (i > 0 && e.timeIndex < previous) {
            base += 65536;  // the 16-bit index wrapped
        }
        previous = e.timeIndex;
        GSensorPoint& p = m_received[i];
        p.timeIndex = base + e.timeIndex;
        p.x = std::clamp(e.x / kUnitsPerG, -kMaxG, kMaxG);
        p.y = std::clamp(e.y / kUnitsPerG, -kMaxG, kMaxG);
        p.z = std::clamp(e.z / kUnitsPerG, -kMaxG, kMaxG);
    }
    m_receivedCount = static_cast<int>(count);
    update();
}

// Call it after SetSamples, because only then does m_received hold as many points as
// m_receivedCount says. Until this runs, painting keeps showing the previous samples.
void CGSensor::PrepareGraph() {
    m_drawnCount = m_receivedCount;
    if (m_drawnCount <= 0) {
        m_drawnCount = 0;
        m_drawn.assign(kNoSamplePoints, GSensorPoint{});
        return;
    }
    m_xScale = static_cast<double>(width() - kLeft) / m_drawnCount;
    m_drawn.assign(m_received.begin(), m_received.begin() + m_drawnCount);
    // UpdateCursorIndex reads the point after the cursor, which for the last sample is this one.
    m_drawn.push_back(GSensorPoint{});
    // No cursor matches -1, so PaintScrolling will not reuse a position from the old samples.
    m_scrollIndex = -1;
    const GSensorPoint& first = m_drawn.front();
    DrawValues(first.x, first.y, first.z);
}

// These are the file's own thresholds for the three axes, which ClassifySample weighs against the
// host's; they are not sample values. The polarity of z is left as it is.
void CGSensor::SetValues(double x, double y, double z) {
    m_file.x = x;
    m_file.y = y;
    m_file.z = z;
}

void CGSensor::SetThresholds(const EventSettings&) {
    // The event levels are read from the host at every paint.
    update();
}

// A window 35 pixels high has scale 1 and one of 70 has scale 2; in any view mode but 0 the scale
// is fixed at 1.
double CGSensor::GetScale() const { return m_host.ViewMode() != 0 ? 1.0 : height() / 35.0; }

// Walks from the present index, so small moves take few steps. With times 0, 10, 20, 30 and the
// cursor at 0, frame 25 stops at index 2, the last sample before it. Going back from index 3,
// frame 5 stops at 1, whose predecessor is not later than the frame. Past the last sample the
// index can reach m_drawnCount, which SetPosition cuts back.
void CGSensor::UpdateCursorIndex(int frame) {
    const auto timeAt = [this](int i) { return Drawn(i).timeIndex; };
    if (m_cursorIndex < m_drawnCount - 2 && timeAt(m_cursorIndex + 1) == frame) {
        return;
    }
    if (m_cursorIndex < m_drawnCount && timeAt(m_cursorIndex + 1) < frame) {
        while (m_cursorIndex < m_drawnCount && timeAt(m_cursorIndex + 1) < frame) {
            ++m_cursorIndex;
        }
    } else if (m_cursorIndex > 1 && timeAt(m_cursorIndex - 1) > frame) {
        while (m_cursorIndex > 0 && timeAt(m_cursorIndex - 1) > frame) {
            --m_cursorIndex;
        }
    }
}

void CGSensor::SetPosition(int x, int frame) {
    // Kept even without enough samples, so the cursor line has its place once a graph is drawn.
    m_cursorX = x;
    if (m_drawnCount < 2) {
        return;
    }
    if (frame < Drawn(0).timeIndex) {
        m_cursorIndex = 0;
    }
    // The drawn array ends with one zero point, so index + 1 stays inside it.
    m_cursorIndex = std::clamp(m_cursorIndex, 0, m_drawnCount - 1);
    UpdateCursorIndex(frame);
    m_cursorIndex = std::min(m_cursorIndex, m_drawnCount - 1);
    ShowPointAtCursor();
    // The index is left one further than the sample just shown and may equal m_drawnCount, so
    // whoever reads it as a sample index must clamp it first.
    m_cursorIndex = std::min(m_cursorIndex + 1, m_drawnCount);
    update();
}

void CGSensor::ShowPointAtCursor() {
    const int index = std::clamp(m_cursorIndex, 0, std::max(0, m_drawnCount - 1));
    const GSensorPoint& p = Drawn(index);
    DrawValues(p.x, p.y, p.z);
}

// Maps the frame to a sample by proportion: with 101 samples, frame 50 of 200 is sample 100 * 50 /
// 200 = 25. No samples, 0 frames or a frame outside the range give none.
std::optional<GSensorWindowLink::Sample> CGSensor::GetSampleAt(int frame, int frames) const {
    if (m_receivedCount <= 0) {
        return std::nullopt;
    }
    const auto index = MulDiv(m_receivedCount - 1, frame, frames);
    if (!index || *index < 0 || *index >= m_receivedCount) {
        return std::nullopt;
    }
    const GSensorPoint& p = m_received[static_cast<std::size_t>(*index)];
    return Sample{p.x, p.y, p.z};
}

void CGSensor::ClearReadout() {
    QPainter painter(&m_buffer);
    painter.fillRect(QRect(0, 0, kBufferWidth, kReadoutHeight), m_backColour);
}

// A magnitude of 2 G or more is not shown; the one from the call before stands in its place, so
// 1.5 followed by 2.4 reads 1.500G both times. Zero gets two blanks for a sign.
ReadoutText FormatReadout(double value, double& lastShown) {
    const double magnitude = std::fabs(value);
    const double shown = magnitude >= kReadoutLimit ? lastShown : magnitude;
    lastShown = magnitude;
    ReadoutText text;
    text.sign = value < 0 ? QStringLiteral("-") : value > 0 ? QStringLiteral("+") : QStringLiteral("  ");
    text.magnitude = QString::asprintf("%.3f", shown) + QStringLiteral("G");
    return text;
}

// Paints straight into the buffer, so no other painter may be active on it. The magnitudes are
// kept for hidden axes too; hiding only greys the text.
void CGSensor::DrawValues(double x, double y, double z) {
    ClearReadout();
    QPainter painter(&m_buffer);
    painter.setFont(m_font);
    const std::array<double, 3> values = {x, y, z};
    static const std::array<const char*, 3> labels = {"X :", "Y :", "Z :"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Cells of 100 pixels from x 20 on; ToggleAxisAt tests clicks against these places, so
        // change both together.
        const int left = 20 + 100 * static_cast<int>(axis);
        const ReadoutText text = FormatReadout(values[axis], m_lastShown[axis]);
        painter.setPen(m_axisShown[axis] ? kAxisColours[axis] : kHiddenAxis);
        const auto cell = [&](int from, int width) { return QRect(from, 0, width, kReadoutHeight); };
        painter.drawText(cell(left, 16), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(labels[axis]));
        painter.drawText(cell(left + 16, 22), Qt::AlignLeft | Qt::AlignVCenter, text.sign);
        painter.drawText(cell(left + 38, 62), Qt::AlignLeft | Qt::AlignVCenter, text.magnitude);
    }
}

// File numbers count from 1. A number outside the table gives 0, which the callers take as having
// no seconds and hence no records.
int CGSensor::FrameRate() const {
    const int number = m_host.CurrentFileNumber();
    const auto& table = m_host.RecordTable();
    if (number < 1 || number > static_cast<int>(table.size())) {
        return 0;
    }
    return table[static_cast<std::size_t>(number - 1)].FrameRate;
}

// At 30 frames a second, time index 90 lies in second 3; without a rate the answer is -1.
int CGSensor::SecondOf(int index) const {
    const int rate = FrameRate();
    return rate > 0 ? Drawn(index).timeIndex / rate : -1;
}

void CGSensor::PaintBackground(QPainter& painter) {
    if (m_clearAll) {
        painter.fillRect(QRect(0, 0, kBufferWidth, height()), m_backColour);
        m_clearAll = false;
        // An image takes one painter at a time and DrawValues opens its own, so this one has to
        // end first and begin again afterwards.
        painter.end();
        DrawValues(0, 0, 0);
        painter.begin(&m_buffer);
    }
    // Starts below the readout, which therefore survives from one paint to the next.
    painter.fillRect(QRect(0, kReadoutHeight, kBufferWidth, m_buffer.height() - kReadoutHeight), m_backColour);
    if (m_background.isNull()) {
        return;
    }
    const int w = m_background.width();
    painter.drawImage(QPoint(0, kReadoutHeight), m_background);
    // Nothing lies right of kLeft to repeat, and the division below would have a divisor of 0 or
    // less.
    if (w <= kLeft) {
        return;
    }
    // The part left of kLeft is drawn once; only the rest is repeated to the right, in whole
    // tiles.
    const QImage tail = m_background.copy(kLeft, 0, w - kLeft, m_background.height());
    const int repeats = (kBufferWidth - w) / (w - kLeft);
    for (int i = 0, x = w; i < repeats; ++i, x += tail.width()) {
        painter.drawImage(QPoint(x, kReadoutHeight), tail);
    }
}

// Marks beginnings only: a line is drawn where the kind differs from that of the sample before, so
// a run of equal samples gets one line. The lock and the assist tags are compared in the same way,
// through the records of the two samples' seconds.
void CGSensor::PaintMarks(QPainter& painter, int index, int x, double scale) {
    if (x < kLeft) {
        return;
    }
    const EventSettings events = m_host.Events();
    const int bottom = kReadoutHeight + static_cast<int>(m_stripHeight * scale);
    const auto mark = [&](int kind) {
        painter.setPen(EventColour(kind));
        painter.drawLine(x, bottom, x, kReadoutHeight);
    };
    const int kind = ClassifySample(Drawn(index), events, m_file);
    if (kind != kNoEvent && (index == 0 || ClassifySample(Drawn(index - 1), events, m_file) != kind)) {
        mark(kind);
    }
    // Without a frame rate a sample has no second, and so no record to look at.
    if (FrameRate() <= 0) {
        return;
    }
    const int second = SecondOf(index);
    const auto record = m_host.UserRecordOfSecond(second);
    if (events.on[5] && HasUserLock(record)) {
        if (index == 0 || !HasUserLock(m_host.UserRecordOfSecond(SecondOf(index - 1)))) {
            mark(5);
        }
    }
    const int assist = events.driveAssist ? DriveAssistKind(record) : kNoEvent;
    if (assist != kNoEvent &&
        (index == 0 || DriveAssistKind(m_host.UserRecordOfSecond(SecondOf(index - 1))) != assist)) {
        mark(assist);
    }
}

// Joins sample index - 1 to sample index, so index must be at least 1. A segment that crosses
// kLeft starts there but keeps its first value.
void CGSensor::PaintSegment(QPainter& painter, int index, int x0, int x1, int baseline, int yScale) {
    if (x1 <= kLeft) {
        return;
    }
    x0 = std::max(x0, kLeft);
    const auto yOf = [&](double v) {
        // Screen y grows downwards, hence the minus. With yScale 28, 0.5 G lies 14 pixels above
        // the baseline, and everything beyond 1 G stays at the edge, 28 pixels away.
        const int y = baseline - static_cast<int>(yScale * v);
        return std::clamp(y, baseline - yScale, baseline + yScale);
    };
    const GSensorPoint& a = Drawn(index - 1);
    const GSensorPoint& b = Drawn(index);
    const std::array<std::pair<double, double>, 3> axes = {{{a.x, b.x}, {a.y, b.y}, {a.z, b.z}}};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!m_axisShown[axis]) {
            continue;
        }
        painter.setPen(kAxisColours[axis]);
        painter.drawLine(x0, yOf(axes[axis].first), x1, yOf(axes[axis].second));
    }
}

void CGSensor::PaintWholeFile(QPainter& painter, double scale, int baseline, int yScale) {
    const auto xOf = [&](int i) { return kLeft + static_cast<int>(i * m_xScale); };
    for (int i = 1; i < m_drawnCount; ++i) {
        PaintSegment(painter, i, xOf(i - 1), xOf(i), baseline, yScale);
        PaintMarks(painter, i - 1, xOf(i - 1), scale);
    }
    // A last level segment at the last point's value.
    const GSensorPoint& last = Drawn(m_drawnCount - 1);
    const int x0 = xOf(m_drawnCount - 1);
    // The segments above join neighbours and end at the last sample's own x; this adds the width
    // of one sample.
    const int x1 = x0 + static_cast<int>(m_xScale);
    const std::array<double, 3> values = {last.x, last.y, last.z};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!m_axisShown[axis]) {
            continue;
        }
        const double v = std::fabs(values[axis]) >= kReadoutLimit ? 0.0 : values[axis];
        const int y = std::clamp(baseline - static_cast<int>(yScale * v), baseline - yScale, baseline + yScale);
        painter.setPen(kAxisColours[axis]);
        painter.drawLine(std::max(x0, kLeft), y, x1, y);
    }
}

void CGSensor::PaintScrolling(QPainter& painter, double scale, int baseline, int yScale) {
    const int cursor = std::clamp(m_cursorIndex, 0, m_drawnCount - 1);
    // While the cursor stays on the same sample, its old x is reused, so the curves stand still
    // although m_cursorX moves on.
    const int cursorX = cursor == m_scrollIndex ? m_scrollX : m_cursorX;
    m_scrollIndex = cursor;
    m_scrollX = cursorX;
    int x = cursorX;
    // Both loops start at the cursor and end at the window's edges, so the cost depends on the
    // width and not on the file. With the cursor on sample 100 at x 300, sample 110 lies at 330
    // and sample 90 at 270.
    for (int i = cursor + 1; i < m_drawnCount && x + kScrollStep < width(); ++i, x += kScrollStep) {
        PaintSegment(painter, i, x, x + kScrollStep, baseline, yScale);
        PaintMarks(painter, i - 1, x, scale);
    }
    x = cursorX;
    for (int i = cursor; i > 0 && x >= 6; --i, x -= kScrollStep) {
        PaintSegment(painter, i, x - kScrollStep, x, baseline, yScale);
        PaintMarks(painter, i - 1, x - kScrollStep, scale);
    }
}

void CGSensor::PaintGraph(QPainter& painter, double scale) {
    const int bottom = kReadoutHeight + static_cast<int>(m_stripHeight * scale);
    if (m_cursorX >= kLeft) {
        painter.setPen(m_cursorColour);
        painter.drawLine(m_cursorX, bottom, m_cursorX, kReadoutHeight);
    }
    const int baseline = height() / 2 + 6;
    const int yScale = static_cast<int>(14 * scale);
    // Colours are combined with what is already there, so crossing curves stay visible: red over
    // green gives yellow. The cursor line is drawn before this and replaces the background.
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    // With 600 pixels right of kLeft, 200 samples give a scale of 3.0 and are drawn whole; 201
    // fall just below and scroll.
    if (m_xScale >= kWholeFileScale) {
        PaintWholeFile(painter, scale, baseline, yScale);
    } else {
        PaintScrolling(painter, scale, baseline, yScale);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CGSensor::RenderBuffer() {
    QPainter painter(&m_buffer);
    PaintBackground(painter);
    // Set before PaintGraph, which together with PaintMarks derives the lower end of the vertical
    // lines from it.
    m_stripHeight = kStripHeight;
    if (m_drawnCount > 0) {
        PaintGraph(painter, GetScale());
    }
}

void CGSensor::paintEvent(QPaintEvent*) {
    RenderBuffer();
    QPainter window(this);
    window.drawImage(QPoint(0, 0), m_buffer, QRect(0, 0, width(), m_buffer.height()));
}

void CGSensor::closeEvent(QCloseEvent* event) {
    // The widget does not close itself; the main window gets the message and decides what happens.
    event->ignore();
    m_host.SendToMainWindow(WM_KV_GSENSOR_CLOSED, 0, 0);
}

// Only the top strip, y 0 to 10, reacts. The ranges include both ends, so x 220 belongs to the
// second axis, which is tested first; 101 to 119 belong to none.
bool CGSensor::ToggleAxisAt(const QPoint& p) {
    const auto inside = [&](int left, int right) { return p.x() >= left && p.x() <= right && p.y() >= 0 && p.y() <= 10; };
    int axis = -1;
    if (inside(20, 100)) {
        axis = 0;
    } else if (inside(120, 220)) {
        axis = 1;
    } else if (inside(220, 320)) {
        axis = 2;
    }
    if (axis < 0) {
        return false;
    }
    m_axisShown[static_cast<std::size_t>(axis)] = !m_axisShown[static_cast<std::size_t>(axis)];
    // A paint leaves the readout strip alone, so its colours are renewed here.
    ShowPointAtCursor();
    update();
    return true;
}

// The search for the event is left to the map page, which gets the play position and the
// direction: 0 for a left click, 1 for a right click. Without a map window nothing happens, and
// repeat stays as it was.
void CGSensor::GoToEvent(int direction) {
    MapWindowLink* map = m_host.MapWindow();
    if (map == nullptr) {
        return;
    }
    m_host.SetRepeatOff();
    map->RunPageScript(QStringLiteral("GetCrashPos(%1, %2)").arg(m_host.PlayPosition()).arg(direction));
}

void CGSensor::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (!ToggleAxisAt(event->position().toPoint())) {
            GoToEvent(0);
        }
    } else if (event->button() == Qt::RightButton) {
        GoToEvent(1);
    }
}

// Left empty on purpose of behaviour: QWidget's version calls mousePressEvent, so a double click
// would toggle or jump twice.
void CGSensor::mouseDoubleClickEvent(QMouseEvent*) {}

// False means that a track is loaded but has no entry for this time, and it makes SendCrashPoints
// stop. Without a track the point goes out with -1 for the position and validity 0. Without a map
// window nothing is sent, yet the result is true.
bool CGSensor::AddCrashPoint(int number, bool trackLoaded, int index, int kind) {
    MapWindowLink* map = m_host.MapWindow();
    const GSensorPoint& point = m_received[static_cast<std::size_t>(index)];
    _GpsValEntry gps{};
    if (map != nullptr && trackLoaded) {
        const auto entry = map->GetGpsEntryAt(point.timeIndex);
        if (!entry) {
            return false;
        }
        gps = *entry;
    } else {
        gps.index = -1;
        gps.valid = 0;
        gps.latitude = gps.longitude = gps.speed = gps.heading = -1.0;
    }
    if (map != nullptr) {
        map->RunPageScript(QString::fromStdString(CrashPosScript(kind, point, m_host.SelectedListRow(), number, gps)));
    }
    return true;
}

// Goes through all received samples in order. A threshold event is sent where its kind begins, so
// kinds 3, 3, none, 3 give two points. Locks and assist tags are sent for each second that carries
// them, unlike the marks of the graph, which show only where they begin.
void CGSensor::SendCrashPoints(int number, bool trackLoaded) {
    const EventSettings events = m_host.Events();
    const int rate = FrameRate();
    int previousKind = kNoEvent;
    int previousSecond = -1;
    for (int i = 0; i < m_receivedCount; ++i) {
        const GSensorPoint& p = m_received[static_cast<std::size_t>(i)];
        const int kind = ClassifySample(p, events, m_file);
        if (kind != kNoEvent && (i == 0 || kind != previousKind) && !AddCrashPoint(number, trackLoaded, i, kind)) {
            return;
        }
        previousKind = kind;
        if (rate <= 0) {
            continue;
        }
        // Records belong to seconds, so each is looked up at the first sample of its second only:
        // at 30 frames a second, time indices 0 to 29 share one lookup.
        const int second = p.timeIndex / rate;
        const bool newSecond = i == 0 || second != previousSecond;
        previousSecond = second;
        if (!newSecond) {
            continue;
        }
        const auto record = m_host.UserRecordOfSecond(second);
        if (events.on[5] && HasUserLock(record) && !AddCrashPoint(number, trackLoaded, i, 5)) {
            return;
        }
        const int assist = events.driveAssist ? DriveAssistKind(record) : kNoEvent;
        if (assist != kNoEvent && !AddCrashPoint(number, trackLoaded, i, assist)) {
            return;
        }
    }
}

}  // namespace qlx::ui
