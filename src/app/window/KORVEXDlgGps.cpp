// The GPS panel of the main window: the position and speed texts, the fix and
// heading pictures and the km/h-mph switch, fed with the GPS record of the
// frame now shown.

#include "app/window/KORVEXDlg.h"

#include "app/controls/SkinBitmaps.h"
#include "app/controls/VxSkinButton.h"
#include "app/services/LangString.h"
#include "app/services/NetworkState.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiMessageBox.h"
#include "app/window/GpsPanelText.h"

#include <QLabel>
#include <QPainter>

namespace qlx::ui {
namespace {

// Shows the current GPS record in the main window and hands it to the map as a mark. A record
// arrives through OnGpsValue, is kept in m_CurGps and then drives the texts, the fix look and the
// heading picture; a unit switch sends the kept copy through UpdateGpsMark again. The two create
// methods write their offsets into the shared layout metrics, so each must run just once.
// Coordinates and speed value are not labels: PaintGpsTextItems draws them, so a change needs a
// repaint of their rectangles.
constexpr std::uint32_t kNoFixTextColour = 0x404040;
constexpr std::uint32_t kFixTextColour = 0x0080FF;
constexpr std::uint32_t kLabelTextColour = 0xFFFFFF;
constexpr unsigned kIdsNetworkNotConnected = 329;
constexpr int kPanelShift = 30;
constexpr int kTextTop = 20;
constexpr int kTextHeight = 16;
constexpr int kUnitButtonWidth = 120;
constexpr int kUnitButtonHeight = 14;
// Both indexes are used for the layout's button positions and for m_layoutButtons, so the two
// arrays must keep the same order.
constexpr int kMphButton = 7;
constexpr int kKmhButton = 8;

// The three lines of the panel.
enum GpsLine { kLongitude = 0, kLatitude = 1, kSpeed = 2 };

bool HasFix(const _GpsValEntry& entry) {
    return entry.valid != 0;
}

// The parent owns the label and deletes it. The label starts hidden and lets mouse events through
// to the window beneath.
QLabel* MakePicture(QWidget* parent, int bitmap) {
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(LoadBitmapResource(bitmap)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

}  // namespace

void CKORVEXDlg::CreateGpsPanel() {
    // 1.
    m_gpsFont = QFont(QStringLiteral("Arial"));
    m_gpsFont.setPointSize(8);
    m_gpsFont.setWeight(QFont::Normal);
    // 2.
    LayoutMetrics& metrics = m_layout.Metrics();
    // The shift is stored in the shared metrics, not in a local copy, because PlaceGpsPanel reads
    // the same rectangle later. A second call would move the panel another 30 pixels.
    metrics.gpsPanel.x += kPanelShift;
    const LayoutRect& panel = metrics.gpsPanel;
    m_gpsFix = MakePicture(this, IDB_GPS_FIX);
    m_gpsNoFix = MakePicture(this, IDB_GPS_NOFIX);
    // Both pictures fill the same rectangle, so one has to be hidden whenever the other is shown.
    for (QLabel* picture : {m_gpsFix, m_gpsNoFix}) {
        picture->setGeometry(panel.x, panel.y, panel.w, panel.h);
    }
    // 3.
    m_speedLabel = new QLabel(this);
    m_speedLabel->setFont(m_gpsFont);
    m_speedLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                    .arg(ColorRef(kLabelTextColour).name(QColor::HexRgb)));
    m_speedLabel->hide();
    for (CTextItem& item : m_gpsText) {
        item.SetParent(this);
        item.SetColour(ColorRef(kNoFixTextColour));
    }
    // 4.
    PlaceGpsPanel();
    // 5.
    SetSpeedLabelText();
    // 6.
    m_bSpeedMph = false;
    m_bGpsPanelShown = false;
    m_bGpsFixLook = false;
    ShowGpsText(_GpsValEntry{});
}

// Needs m_speedLabel to exist already, which is why CreateGpsPanel calls it only after making the
// label.
void CKORVEXDlg::PlaceGpsPanel() {
    LayoutMetrics& metrics = m_layout.Metrics();
    // Everything is laid out from 20 pixels left of the panel's right edge. With panel x 100 and
    // width 200, x is 280: longitude spans 310 to 380, latitude 390 to 460, the label 470 to 530,
    // the speed 530 to 580, and the unit buttons start at 580.
    const int x = metrics.gpsPanel.x + metrics.gpsPanel.w - 20;
    m_gpsText[kLongitude].SetRect(x + 30, kTextTop, 70, kTextHeight);
    m_gpsText[kLatitude].SetRect(x + 110, kTextTop, 70, kTextHeight);
    m_speedLabel->setGeometry(x + 190, kTextTop, 60, kTextHeight);
    m_gpsText[kSpeed].SetRect(x + 250, kTextTop, 50, kTextHeight);
    // The layout keeps the unit buttons where the panel puts them.
    for (const int index : {kMphButton, kKmhButton}) {
        LayoutPoint& at = metrics.buttons[static_cast<std::size_t>(index)];
        // Only x is replaced; y stays as the layout set it. Both buttons share one place, since
        // one at a time is offered.
        at.x = x + 300;
        if (CVxSkinButton* button = m_layoutButtons[static_cast<std::size_t>(index)]) {
            button->setGeometry(at.x, at.y, kUnitButtonWidth, kUnitButtonHeight);
        }
    }
}

void CKORVEXDlg::CreateGpsHeadingIcon() {
    LayoutRect& heading = m_layout.Metrics().heading;
    // Moving the top up by one and adding one to the height leaves the bottom edge where it was.
    heading.y -= 1;
    heading.h += 1;
    m_gpsHeading = MakePicture(this, IDB_NO_HEADING);
    m_gpsHeading->setGeometry(heading.x, heading.y, heading.w, heading.h);
    m_nHeadingBitmap = IDB_NO_HEADING;
    for (std::size_t i = 0; i < m_headingBitmaps.size(); ++i) {
        // The heading resources must have consecutive numbers from IDB_HEADING_N, in the order of
        // the picture index.
        m_headingBitmaps[i] = QPixmap::fromImage(LoadBitmapResource(IDB_HEADING_N + static_cast<int>(i)));
    }
}

void CKORVEXDlg::SetSpeedLabelText() {
    if (m_speedLabel != nullptr) {
        m_speedLabel->setText(LoadLangString(IDS_SPEED_LABEL));
    }
}

// Any command other than 0 shows the panel. Showing it starts from the no-fix look until a record
// with a fix is shown.
void CKORVEXDlg::ShowGpsInfo(int command) {
    const bool show = command != 0;
    CVxSkinButton* mph = SkinButton(IDC_LAYOUT_MPH);
    CVxSkinButton* kmh = SkinButton(IDC_LAYOUT_KMH);
    // 1.
    if (show != m_bGpsPanelShown) {
        if (m_speedLabel != nullptr) m_speedLabel->setVisible(show);
        for (CTextItem& item : m_gpsText) item.Show(show);
        // The visible button names the unit a click switches to, so km/h is offered while mph is
        // in use.
        if (kmh != nullptr) kmh->setVisible(m_bSpeedMph);
        if (mph != nullptr) mph->setVisible(!m_bSpeedMph);
        // Set before step 3, because SetGpsFixLook does nothing while this flag is false.
        m_bGpsPanelShown = show;
        m_bShowGpsInfo = show;
    }
    // 2.
    if (!show) {
        // Step 1 may just have made a unit button visible, even when hiding, so both are hidden
        // here.
        for (QWidget* w : std::initializer_list<QWidget*>{m_gpsFix, m_gpsNoFix, mph, kmh}) {
            if (w != nullptr) w->hide();
        }
        return;
    }
    // 3.
    SetGpsFixLook(0);
    // SetGpsFixLook acts only on a change. If the panel was hidden in the no-fix look, it would
    // leave both pictures hidden, so they are set directly.
    if (m_gpsFix != nullptr) m_gpsFix->hide();
    if (m_gpsNoFix != nullptr) m_gpsNoFix->show();
}

void CKORVEXDlg::SetGpsTextColour(const QColor& colour) {
    for (CTextItem& item : m_gpsText) {
        item.SetColour(colour);
        update(item.Rect());
    }
}

// Switches pictures and colours only when the look changes, so repeated records with the same
// state cost no repaint here.
void CKORVEXDlg::SetGpsFixLook(int fix) {
    if (!m_bGpsPanelShown || m_gpsFix == nullptr || m_gpsNoFix == nullptr) {
        return;
    }
    if (!m_bGpsFixLook && fix != 0) {
        m_gpsFix->show();
        m_gpsNoFix->hide();
        SetGpsTextColour(ColorRef(kFixTextColour));
        m_bGpsFixLook = true;
    } else if (m_bGpsFixLook && fix == 0) {
        m_gpsNoFix->show();
        m_gpsFix->hide();
        SetGpsTextColour(ColorRef(kNoFixTextColour));
        m_bGpsFixLook = false;
    }
}

void CKORVEXDlg::ShowGpsText(const _GpsValEntry& entry) {
    const bool fix = HasFix(entry);
    auto coordinate = [&](CTextItem& item, double value, QString (*text)(double)) {
        // A coordinate of exactly 0 counts as missing and gets a dash, even with a fix.
        if (fix && value != 0.0) {
            SetGpsFixLook(1);
            item.SetText(text(value));
        } else {
            item.SetColour(ColorRef(kNoFixTextColour));
            item.SetText(QStringLiteral("-"));
        }
    };
    // 1, 2.
    coordinate(m_gpsText[kLongitude], entry.longitude, &LongitudeText);
    coordinate(m_gpsText[kLatitude], entry.latitude, &LatitudeText);
    // 3.
    CTextItem& speed = m_gpsText[kSpeed];
    if (fix) {
        SetGpsFixLook(1);
        // When SpeedText gives no text, the previous speed stays on display.
        if (const auto text = SpeedText(entry.speed, m_bSpeedMph)) speed.SetText(*text);
    } else {
        speed.SetColour(ColorRef(kNoFixTextColour));
        speed.SetText(QStringLiteral("-"));
        SetGpsFixLook(0);
    }
}

void CKORVEXDlg::ShowHeading(const _GpsValEntry& entry) {
    if (m_gpsHeading == nullptr) {
        return;
    }
    m_gpsHeading->setVisible(HeadingShown(m_bShowGpsInfo, entry.speed));
    if (!HasFix(entry)) {
        ShowNoGpsBitmap();
    } else if (const auto picture = HeadingPicture(entry.heading)) {
        SetHeadingBitmap(*picture);
    }
}

void CKORVEXDlg::SetHeadingBitmap(int index) {
    if (m_gpsHeading == nullptr || index < 0 || index >= static_cast<int>(m_headingBitmaps.size())) {
        return;
    }
    m_gpsHeading->setPixmap(m_headingBitmaps[static_cast<std::size_t>(index)]);
    m_nHeadingBitmap = IDB_HEADING_N + index;
}

void CKORVEXDlg::ShowNoGpsBitmap() {
    if (m_gpsHeading == nullptr) {
        return;
    }
    m_gpsHeading->setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_NO_HEADING)));
    m_nHeadingBitmap = IDB_NO_HEADING;
}

void CKORVEXDlg::ResetGpsValEntry(_GpsValEntry& entry) {
    entry = _GpsValEntry{-1, 0, -1.0, -1.0, -1.0, -1.0};
}

// The caller's record is changed: without a fix it is overwritten with the reset values, which for
// the unit buttons means m_CurGps itself.
void CKORVEXDlg::UpdateGpsMark(_GpsValEntry& entry) {
    // 1.
    if (!HasFix(entry)) {
        ResetGpsValEntry(entry);
        ShowNoGpsBitmap();
    }
    // 2.
    ShowGpsText(entry);
    // 3.
    if (m_map == nullptr || !HasFix(entry)) {
        ResetGpsValEntry(entry);
        ShowNoGpsBitmap();
    } else {
        m_map->SetMark(entry, m_bShowGpsInfo);
    }
    // 4.
    if (!m_pGSensorDlg.isNull()) {
        m_pGSensorDlg->repaint();
    }
}

void CKORVEXDlg::OnSpeedMph() {
    if (m_bSpeedMph) {
        return;
    }
    // Set before UpdateGpsMark, since ShowGpsText reads it to choose the unit.
    m_bSpeedMph = true;
    if (CVxSkinButton* mph = SkinButton(IDC_LAYOUT_MPH)) mph->hide();
    if (CVxSkinButton* kmh = SkinButton(IDC_LAYOUT_KMH)) kmh->show();
    UpdateGpsMark(m_CurGps);
}

void CKORVEXDlg::OnSpeedKmh() {
    if (!m_bSpeedMph) {
        return;
    }
    m_bSpeedMph = false;
    if (CVxSkinButton* kmh = SkinButton(IDC_LAYOUT_KMH)) kmh->hide();
    if (CVxSkinButton* mph = SkinButton(IDC_LAYOUT_MPH)) mph->show();
    UpdateGpsMark(m_CurGps);
}

intptr_t CKORVEXDlg::OnGpsValue(const WindowMessage& message) {
    const auto* entry = PayloadOf<_GpsValEntry>(message);
    // 1.
    if (entry == nullptr || m_bBusy) {
        return 0;
    }
    // 2.
    m_CurGps = *entry;
    // 3.
    if (!m_bShowGpsInfo || !HasFix(*entry)) {
        ShowNoGpsBitmap();
    } else {
        ShowGpsText(*entry);
        ShowHeading(*entry);
    }
    // 4.
    if (m_map == nullptr) {
        return 0;
    }
    // Offline, a map on show is closed and the user is told; a hidden map stays silent. Neither
    // case sets a mark.
    if (m_network != nullptr && m_network->Reachability() == NetworkState::Reach::Offline) {
        if (m_map->IsShown()) {
            ShowMapWindow(0, m_bShowGpsInfo);
            UiMessageBox(LoadLangString(kIdsNetworkNotConnected), LoadLangString(IDS_WARNING),
                         MB_OK | MB_ICONWARNING, this);
        }
        return 0;
    }
    m_map->SetMark(*entry, m_bShowGpsInfo);
    return 0;
}

void CKORVEXDlg::PaintGpsTextItems(QPainter& painter) {
    painter.save();
    painter.setFont(m_gpsFont);
    for (const CTextItem& item : m_gpsText) {
        if (!item.IsShown()) continue;
        // The black fill erases the previous text, which would otherwise show through the new one.
        painter.fillRect(item.Rect(), Qt::black);
        painter.setPen(item.Colour());
        painter.drawText(item.Rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.Text());
    }
    painter.restore();
}

}  // namespace qlx::ui
