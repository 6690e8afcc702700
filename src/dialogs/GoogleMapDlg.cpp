/*
 * Drives a web page that shows the play position and the GPS track of recordings, and answers the
 * calls that page makes back. Position and status are kept in members such as map_x and map_status
 * and go out together as one JSON object, which PushValues holds back until the page has loaded.
 * Calls from the page arrive by name in OnPageCall; one of them reports that the page has started
 * and makes the host refresh the track. The host numbers recordings from 1, while m_rangeFirst is
 * a zero-based index into its table, with -1 for no range. Visibility depends on m_mapOn first and
 * m_hideMap second.
 */
#include "dialogs/GoogleMapDlg.h"

#include "app/controls/SkinBitmaps.h"
#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "app/services/Settings.h"
#include "dialogs/MapPageCall.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

#include <QCloseEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QShortcut>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlx::ui {

namespace {

constexpr int kFloatingWidth = 474;
constexpr int kFloatingHeight = 301;
// A thin frame around the view takes the double-click that toggles docking
// (the page's own double-click zooms).
constexpr int kFrameMargin = 3;
// Indexed by the mark kind. The ids do not simply count up: kind 3 has 195 and kind 4 has 194, so
// an id cannot be computed as 191 + kind.
constexpr unsigned kMarkNameIds[CGoogleMapDlg::kMarkKinds] = {191, 192, 193, 195, 194, 196, 197, 198, 199};

// Numbers for the page ignore the locale; a value that is no number is empty.
QString PageNumber(double value) { return std::isfinite(value) ? QString::number(value, 'g', 15) : QString(); }

// Stricter than SetMark, which takes a non-zero valid flag: here the flag must be exactly 1 and
// the coordinates must lie within ±90 and ±180, limits included.
bool IsFix(const _GpsValEntry& entry) {
    return entry.valid == 1 && std::isfinite(entry.latitude) && std::isfinite(entry.longitude) &&
           std::abs(entry.latitude) <= 90.0 && std::abs(entry.longitude) <= 180.0;
}

}  // namespace

CGoogleMapDlg::CGoogleMapDlg(MapHost& host, std::unique_ptr<MapPage> page, std::unique_ptr<InetConnector> connector,
                             MapSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      m_host(host),
      m_page(std::move(page)),
      m_settings(std::move(settings)),
      m_mainWindow(parent) {
    setObjectName(QStringLiteral("CGoogleMapDlg"));
    setWindowTitle(QStringLiteral("Google Map"));
    resize(kFloatingWidth, kFloatingHeight);
    // x is the longitude and y the latitude, here as in SetMark and LoadGpsTrack; swapping them
    // moves the mark without any error.
    map_x = start_lng;
    map_y = start_lat;
    m_language = GetUserDefaultLangID();
    map_showInfo = ProfileFile(GetSettingsFilePath()).GetInt(kSectionGoogleMap, kKeyShowInfo, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    if (QWidget* view = m_page->View()) {
        layout->addWidget(view);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape must also work while the page's view, a child, has the focus. The default window-wide
    // context would claim the key for the whole main window once the map is docked in it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_host.ShowMapWindow(0, 0); });

    // A child of the main window, not of this dialog, so that it can be visible while the dialog
    // is hidden. Without a parent it stays null and ShowPlaceholder does nothing.
    if (m_mainWindow != nullptr) {
        m_placeholder = new QLabel(m_mainWindow);
        m_placeholder->setObjectName(QStringLiteral("MapPlaceholder"));
        m_placeholder->hide();
    }
    m_pInetCheck = std::make_unique<CInetConnectionAsync>(std::move(connector));
    connect(m_pInetCheck.get(), &CInetConnectionAsync::connectedChanged, this, &CGoogleMapDlg::OnConnectedChanged);
    // The client is set before the load starts, so that the result of this first load reaches the
    // dialog.
    m_page->SetClient(this);
    LoadPage();
}

// The client is cleared first so that the page cannot call into a dialog that is being torn down.
// The page then goes before the QWidget base deletes its children, the view among them. The main
// window may already have deleted the placeholder; the pointer is null in that case and the delete
// does nothing.
CGoogleMapDlg::~CGoogleMapDlg() {
    m_page->SetClient(nullptr);
    m_pInetCheck.reset();
    m_page.reset();
    delete m_placeholder.data();
}

// Both flags fall before the load begins: PushValues then only keeps the values in the members,
// and OnPageLoaded sends them to the new page.
void CGoogleMapDlg::LoadPage() {
    m_pageLoaded = false;
    m_pageReady = false;
    m_page->LoadMapPage(LibraryUrl(m_settings));
}

// --- values to the page -------------------------------------------------------------

QJsonObject CGoogleMapDlg::PageValues() const {
    // Numbers travel as strings too, so a coordinate or speed that is not finite can be sent as an
    // empty string.
    return QJsonObject{
        {QStringLiteral("map_showInfo"), QString::number(map_showInfo)},
        {QStringLiteral("map_valid"), QString::number(map_valid)},
        {QStringLiteral("map_x"), PageNumber(map_x)},
        {QStringLiteral("map_y"), PageNumber(map_y)},
        {QStringLiteral("map_speed"), PageNumber(map_speed)},
        {QStringLiteral("map_direction"), PageNumber(map_direction)},
        {QStringLiteral("map_jpg_num"), QString::number(map_jpg_num)},
        {QStringLiteral("map_rel_jpg_num"), QString::number(map_rel_jpg_num)},
        {QStringLiteral("map_status"), map_status},
        {QStringLiteral("m_language"), QString::number(m_language)},
        {QStringLiteral("m_map_number"), QString::number(m_map_number)},
        {QStringLiteral("flag_draw"), QString::number(flag_draw)},
        {QStringLiteral("start_lat"), PageNumber(start_lat)},
        {QStringLiteral("start_lng"), PageNumber(start_lng)},
        {QStringLiteral("m_recMidindx"), QString::number(m_recMidindx)},
    };
}

void CGoogleMapDlg::PushValues() {
    if (!m_pageLoaded) {
        return;  // the page takes them when it has loaded
    }
    // Compact JSON is also a JavaScript object literal, so it goes into the call without quotes or
    // further escaping.
    const QByteArray json = QJsonDocument(PageValues()).toJson(QJsonDocument::Compact);
    m_page->RunScript(QStringLiteral("__host.apply(%1)").arg(QString::fromUtf8(json)));
}

void CGoogleMapDlg::SetReady() {
    map_x = 0;
    map_y = 0;
    map_speed = 0;
    map_direction = 0;
    map_valid = 1;
    map_status = QStringLiteral("ready");
    PushValues();
}

// Only the status changes, here and in SetStop; the last position and frame numbers stay as they
// were.
void CGoogleMapDlg::SetPause() {
    map_status = QStringLiteral("pause");
    PushValues();
}

void CGoogleMapDlg::SetStop() {
    map_status = QStringLiteral("stop");
    PushValues();
}

void CGoogleMapDlg::SetMark(const _GpsValEntry& entry, bool showInfo) {
    const QUrl shown = m_page->Url();
    // An empty address means that nothing is shown yet. Treating it as a foreign page would
    // restart the load with each mark.
    if (!shown.isEmpty() && !IsMapPageUrl(shown)) {
        // The page went elsewhere: bring the built-in page back.
        LoadPage();
        return;
    }
    map_showInfo = showInfo ? 1 : 0;
    map_valid = entry.valid != 0 ? 1 : 0;
    // An entry without a valid position leaves the last coordinates and frame numbers in place;
    // the page learns of it through map_valid = 0.
    if (entry.valid != 0) {
        map_x = entry.longitude;
        map_y = entry.latitude;
        map_speed = entry.speed;
        map_direction = entry.heading;
        const int current = m_host.CurrentFileNumber();
        const auto frame = static_cast<std::uint32_t>(entry.index);
        if (m_rangeFirst >= 0 && current >= 0) {
            // The place within the range, counted from 1: with a range that starts at recording 4
            // (m_rangeFirst 3), recording 5 gives 2.
            m_recMidindx = current - m_rangeFirst;
            const std::vector<RecTableEntry>& table = m_host.RecordTable();
            std::uint32_t before = 0;
            // Sums the frames of the range's recordings before the current one. The current
            // recording has table index current - 1, so the last one to add is current - 2, capped
            // at the table's end. With m_rangeFirst 0, current 3, frame counts 100, 200 and 300
            // and frame 5, before is 300 and map_jpg_num 305, while map_rel_jpg_num stays 5.
            const int last = std::min(current - 2, static_cast<int>(table.size()) - 1);
            for (int i = m_rangeFirst; i <= last; ++i) {
                before += table[static_cast<std::size_t>(i)].FrameCount;
            }
            map_jpg_num = before + frame;
        } else {
            map_jpg_num = 0;
        }
        map_rel_jpg_num = frame;
    }
    map_status = QStringLiteral("running");
    PushValues();
}

// --- track ---------------------------------------------------------------------------

bool CGoogleMapDlg::LoadGpsTrack(int number) {
    // The old track is dropped before anything is fetched, so without a connection or data the
    // result is an empty track, not the previous recording's.
    m_gpsTrack = std::make_unique<std::vector<_GpsValEntry>>();
    if (ConnectTest()) {
        m_host.FetchGpsTrack(number, *m_gpsTrack);
    }
    if (m_gpsTrack->empty()) {
        return false;
    }
    const _GpsValEntry& first = m_gpsTrack->front();
    // The first entry becomes both the start and the current position, and the host's current GPS
    // entry. Nothing is pushed here; the page gets these values with the next PushValues.
    start_lat = first.latitude;
    start_lng = first.longitude;
    map_x = first.longitude;
    map_y = first.latitude;
    m_host.CurrentGps() = first;
    return true;
}

// Finds the first entry at or after the frame, which needs the track sorted by index. With entries
// at 0, 30 and 60, frame 31 gets the position of 60, and so does frame 70, past the end. The copy
// carries the requested frame as its index, not the entry's own.
std::optional<_GpsValEntry> CGoogleMapDlg::GetGpsEntryAt(int frame) const {
    if (!HasGpsData()) {
        return std::nullopt;
    }
    auto found = std::find_if(m_gpsTrack->begin(), m_gpsTrack->end(),
                              [frame](const _GpsValEntry& entry) { return entry.index >= frame; });
    const _GpsValEntry& record = found != m_gpsTrack->end() ? *found : m_gpsTrack->back();
    _GpsValEntry out = record;
    out.index = frame;
    return out;
}

void CGoogleMapDlg::DrawRoute(bool isStart, bool isFreePos) {
    if (!m_mapOn) {
        return;
    }
    // The marker value takes the place of the frame number that JS2C_GetRelJpgNum hands to the
    // page. It is set before the scripts run and stays until a valid SetMark overwrites it.
    if (isStart) {
        map_rel_jpg_num = kRouteFromStart;
    }
    RunPageScript(QStringLiteral("Createline()"));
    RunPageScript(QStringLiteral("CreateGridLine(%1, %2, %3)")
                      .arg(m_host.CurrentFileNumber())
                      .arg(isStart ? QStringLiteral("true") : QStringLiteral("false"),
                           isFreePos ? QStringLiteral("true") : QStringLiteral("false")));
}

void CGoogleMapDlg::RunPageScript(const QString& script) { m_page->RunScript(script); }

void CGoogleMapDlg::CallPageFunction(const QString& name) {
    // The name is pasted into script text, so only a plain identifier may pass; "a.b" or "f()" is
    // refused and logged.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_]\\w*$"));
    if (!identifier.match(name).hasMatch()) {
        DebugPrint("map: no such page function name: %s\n", name.toUtf8().constData());
        return;
    }
    // One arg() fills both places of the name. The typeof test turns a call to a function the page
    // does not have into a no-op instead of a script error.
    m_page->RunScript(QStringLiteral("if(typeof window.%1==='function'){window.%1('5+Math.sin(9)');}").arg(name));
}

MapWindowLink::Range CGoogleMapDlg::Recordings() const {
    return Range{m_rangeFirst + 1, m_rangeCount, m_host.CurrentFileNumber()};
}

// Turns the one-based first number into an index: 4 is stored as 3, and Recordings() gives 4
// again. A first of 0 or less is stored as -1, no range, and is reported as 0. The current number
// in the argument is not used; Recordings() asks the host for it.
void CGoogleMapDlg::SetRecordings(const Range& range) {
    m_rangeFirst = std::max(range.first - 1, -1);
    m_rangeCount = std::max(range.count, 0);
}

// --- window ----------------------------------------------------------------------------

void CGoogleMapDlg::UpdateMapWindow() {
    if (!m_mapOn) {
        hide();
        if (m_placeholder != nullptr) {
            m_placeholder->hide();
        }
        return;
    }
    if (!m_hideMap) {
        if (m_placeholder != nullptr) {
            m_placeholder->hide();
        }
        show();
        return;
    }
    // The map is switched on but has no valid position to show, so the placeholder takes its area.
    hide();
    ShowPlaceholder();
}

void CGoogleMapDlg::ShowPlaceholder() {
    if (m_placeholder == nullptr) {
        return;
    }
    const QRect area = m_host.MapRect();
    // With a non-zero view mode the picture keeps its own size at the area's top left corner;
    // otherwise, with side window state 2, it is stretched over the whole area. Other states show
    // no placeholder.
    if (m_host.ViewMode() != 0) {
        const QImage picture = LoadBitmapResource(IDB_MAP_OFF);
        m_placeholder->setPixmap(QPixmap::fromImage(picture));
        m_placeholder->setGeometry(QRect(area.topLeft(), picture.size()));
    } else if (m_host.SideWindowState() == 2) {
        const QImage picture = LoadBitmapResource(IDB_VIDEO_BACKGROUND);
        m_placeholder->setPixmap(QPixmap::fromImage(picture.scaled(area.size())));
        m_placeholder->setGeometry(area);
    } else {
        m_placeholder->hide();
        return;
    }
    m_placeholder->raise();
    m_placeholder->show();
}

void CGoogleMapDlg::closeEvent(QCloseEvent* event) {
    // The main window hides the map; the window stays.
    event->ignore();
    m_host.MainWindowHandle().Send(WM_KV_MAP_CLOSED, 0, 0);
}

void CGoogleMapDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    m_host.MainWindowHandle().Send(WM_KV_DOCK_TOGGLE, IDD, 0);
    QWidget::mouseDoubleClickEvent(event);
}

// The native window may not exist before the first show, and a resize until then sets no limits;
// hence the second call here.
void CGoogleMapDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FixSizeWhileWindow();
}

void CGoogleMapDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FixSizeWhileWindow();
}

void CGoogleMapDlg::FixSizeWhileWindow() {
    // A floating map cannot be resized with the mouse. The limits go to the
    // native window only: docking re-parents the container and places it with
    // setGeometry, which limits of the widget would clamp.
    if (isWindow() && windowHandle() != nullptr) {
        windowHandle()->setMinimumSize(size());
        windowHandle()->setMaximumSize(size());
    }
}

// --- the page --------------------------------------------------------------------------

void CGoogleMapDlg::OnPageLoaded(bool ok) {
    // A refused navigation also ends in a failed load: the page is still there.
    if (!ok) {
        return;
    }
    m_pageLoaded = true;
    // Sends what was set while the page was loading.
    PushValues();
}

void CGoogleMapDlg::OnConnectedChanged(bool connected) {
    if (!connected) {
        // A loss counts only after an earlier connection. The sequence "off, on" at the start
        // therefore keeps the page loaded by the constructor, while "on, off, on" loads it again
        // once.
        m_lostConnection = m_everConnected;
        return;
    }
    m_everConnected = true;
    if (m_lostConnection) {
        // The library is loaded once per page: a fresh page loads it again.
        m_lostConnection = false;
        LoadPage();
    }
}

// Calls without a result and unknown names both answer with JSON null, so the page cannot tell a
// misspelt name from a call that returns nothing.
QJsonValue CGoogleMapDlg::OnPageCall(const QString& method, const QJsonArray& args) {
    if (method == QLatin1String("JS2C_GetrecMidindx")) {
        return JS2C_GetrecMidindx();
    }
    if (method == QLatin1String("JS2C_OnClickCrashPoint")) {
        JS2C_OnClickCrashPoint(args);
        return {};
    }
    if (method == QLatin1String("JS2C_GetGridData")) {
        return JS2C_GetGridData(args);
    }
    if (method == QLatin1String("JS2C_OnInitHtml")) {
        JS2C_OnInitHtml();
        return {};
    }
    if (method == QLatin1String("JS2C_GetRelJpgNum")) {
        return JS2C_GetRelJpgNum();
    }
    if (method == QLatin1String("JS2C_OnInvalidPos")) {
        JS2C_OnInvalidPos(args);
        return {};
    }
    if (method == QLatin1String("JS2C_ConnectTest")) {
        return ConnectTest();
    }
    if (method == QLatin1String("JS2C_IsShow")) {
        return m_isShow;
    }
    if (method == QLatin1String("JS2C_GetMarkName")) {
        return JS2C_GetMarkName(args);
    }
    return {};
}

QJsonValue CGoogleMapDlg::JS2C_GetrecMidindx() {
    m_recMidindx = m_host.CurrentFileNumber() - m_rangeFirst;
    return QString::number(m_recMidindx);
}

void CGoogleMapDlg::JS2C_OnClickCrashPoint(const QJsonArray& args) {
    const auto files = static_cast<int>(m_host.RecordTable().size());
    const std::optional<int> row = IntArg(args, 0, 0, std::numeric_limits<int>::max());
    // Recording numbers count from 1, so the table index below is number - 1. With an empty table
    // the upper bound is 0 and no number fits.
    const std::optional<int> number = IntArg(args, 1, 1, files);
    if (!row || !number) {
        DebugPrint("map: event click outside the recordings ignored\n");
        return;
    }
    const auto frames = static_cast<int>(m_host.RecordTable()[static_cast<std::size_t>(*number - 1)].FrameCount);
    // A recording without frames has no frame to go to, so the click is ignored; otherwise the
    // last valid frame is frames - 1.
    const std::optional<int> frame = frames > 0 ? IntArg(args, 2, 0, frames - 1) : std::nullopt;
    if (!frame) {
        DebugPrint("map: event click outside the recording's frames ignored\n");
        return;
    }
    // When the host reports 0 for the jump, its current GPS entry and the mark stay untouched.
    if (m_host.GotoFilePosition(*row, *number, *frame) == 0) {
        return;
    }
    _GpsValEntry entry;
    entry.index = *frame;
    entry.valid = IntArg(args, 3, 1, 1).has_value() ? 1 : 0;
    entry.latitude = DoubleArg(args, 4);
    entry.longitude = DoubleArg(args, 5);
    entry.speed = DoubleArg(args, 6);
    entry.heading = DoubleArg(args, 7);
    // Coordinates outside the limits do not undo the jump; the entry is still stored, but marked
    // as having no position.
    if (!IsFix(entry)) {
        entry.valid = 0;
    }
    m_host.CurrentGps() = entry;
    m_host.UpdateGpsMark();
}

// Builds a flat list: latitude, longitude and frame index for each entry with a usable position,
// then the size of the whole track. Three entries, one of them without a fix, give 2 * 3 + 1 = 7
// items, the last being 3. An empty track gives just 0, and a number outside the recordings an
// empty list. The call also replaces the loaded track and the start position.
QJsonArray CGoogleMapDlg::JS2C_GetGridData(const QJsonArray& args) {
    const auto files = static_cast<int>(m_host.RecordTable().size());
    const std::optional<int> number = IntArg(args, 0, 1, files);
    if (!number) {
        return {};
    }
    QJsonArray items;
    if (LoadGpsTrack(*number)) {
        for (const _GpsValEntry& entry : *m_gpsTrack) {
            if (IsFix(entry)) {
                items.append(entry.latitude);
                items.append(entry.longitude);
                // A double holds each 32-bit unsigned value exactly, so no index is rounded on its
                // way to the page.
                items.append(static_cast<double>(static_cast<std::uint32_t>(entry.index)));
            }
        }
    }
    if (m_gpsTrack != nullptr) {
        items.append(static_cast<double>(m_gpsTrack->size()));
    }
    return items;
}

void CGoogleMapDlg::JS2C_OnInitHtml() {
    // The track refresh waits for this call from the page's own script; a finished load alone does
    // not trigger it.
    m_pageReady = true;
    m_host.RefreshMapTrack(1, 0);
}

QJsonValue CGoogleMapDlg::JS2C_GetRelJpgNum() const {
    // Sent as a signed number: a stored value with its top bit set reaches the page as a negative
    // one.
    return QString::number(static_cast<std::int32_t>(map_rel_jpg_num));
}

void CGoogleMapDlg::JS2C_OnInvalidPos(const QJsonArray& args) {
    if (!m_mapOn) {
        return;
    }
    const bool valid = !args.isEmpty() && (args.at(0).toBool() || args.at(0).toDouble() != 0);
    m_hideMap = !valid;
    UpdateMapWindow();
}

QJsonValue CGoogleMapDlg::JS2C_GetMarkName(const QJsonArray& args) const {
    // The bound matches the size of kMarkNameIds, so the lookup below stays inside the table;
    // other kinds get an empty name.
    const std::optional<int> kind = IntArg(args, 0, 0, kMarkKinds - 1);
    if (!kind) {
        return QString();
    }
    return LoadLangString(kMarkNameIds[*kind]);
}

}  // namespace qlx::ui
