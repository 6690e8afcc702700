// The main window's side of the map window and the G-sensor graph window:
// making, showing and closing them, the bookkeeping of which is open, the
// engine's G-sensor messages and the map's track and route for the current
// recording. The windows come from the side-window factory; without one none
// is made.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/LangString.h"
#include "app/services/NetworkState.h"
#include "app/services/PowerStatus.h"
#include "app/services/ResourceIds.h"
#include "app/window/GSensorUserValues.h"
#include "app/window/MainWindowHosts.h"
#include "platform/DebugLog.h"

#include <QTimer>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

// Keeps the map and the G-sensor graph in step with the main view and the current recording. Which
// of them is open is held as bits in m_nSideWindows, changed by OpenSideWindow and
// CloseSideWindow. The map object lives on while hidden, but closing the graph destroys it, so the
// sample table and its info stay in the main window and are handed over when a new graph is made.
// New samples come in through OnGSensorData, after which RefreshMapTrack brings track, crash
// points and route up to date. Neither window can be made before SetSideWindowFactory has supplied
// a factory. Power changes are handled here too and close the source once the window is not busy.
constexpr int kShowCommand = 5;
// The two bits add up to 3, so 3 - bit names the other window: 3 - 1 is 2 and 3 - 2 is 1.
constexpr int kGSensorBit = 1;
constexpr int kMapBit = 2;
constexpr std::size_t kGSensorColour = 17;
constexpr int kPowerRetryMs = 200;

}  // namespace

void CKORVEXDlg::SetSideWindowFactory(std::unique_ptr<SideWindowFactory> factory) {
    // The hosts object must exist before a factory does, because both Make calls dereference
    // m_hosts after testing only the factory. A later factory shares the same hosts.
    if (m_hosts == nullptr) m_hosts = std::make_unique<MainWindowHosts>(*this);
    m_sideFactory = std::move(factory);
}

void CKORVEXDlg::SetNetworkState(std::unique_ptr<NetworkState> state) {
    m_network = std::move(state);
}

EventSettings CKORVEXDlg::Events() const {
    EventSettings settings;
    settings.threshold = m_dThreshold;
    settings.on = m_bThresholdOn;
    settings.ownThresholdsFirst = m_bOwnThresholdsFirst;
    settings.driveAssist = m_bDriveAssist;
    return settings;
}

void CKORVEXDlg::SetMapOnFlag(bool on) {
    m_bMapOn = on;
    if (m_map != nullptr) m_map->SetMapOn(on);
}

// --- side-window bookkeeping ----------------------------------------------------------

void CKORVEXDlg::OpenSideWindow(QWidget* other, void (CKORVEXDlg::*closeOther)(int, int), int bit) {
    // 1.
    if (m_nViewMode == 0 && m_nSideWindows == 0 && m_view1 != nullptr) {
        // In mode 0 the first side window takes the video's place; CloseSideWindow shows the video
        // again when the last one closes.
        m_view1->hide();
    }
    // 2.
    if (m_nSideWindows == 0 || m_nSideWindows == 3 - bit) {
        // Example in mode 0 with the graph open: opening the map turns 1 into 3, then step 3
        // closes the graph, whose CloseSideWindow call turns 3 into 2 and shows the map.
        m_nSideWindows |= bit;
        // Not saved in mode 0, where opening one window closes the other and a pair chosen in
        // another mode would be lost from the settings.
        if (m_nViewMode != 0) m_nSavedSideWindows = m_nSideWindows;
    }
    // 3. In mode 0 one side window stands in place of the video.
    if (m_nViewMode == 0 && other != nullptr) {
        (this->*closeOther)(0, m_bShowGpsInfo ? 1 : 0);
    }
}

// Clears the bit only if it was set, so closing a window that is not open leaves the bookkeeping
// alone. Outside mode 0 nothing else follows; in mode 0 the freed place goes to the video, or to
// the other window if that is the one still open.
void CKORVEXDlg::CloseSideWindow(QWidget* other, int bit) {
    const bool set = m_nSideWindows == bit || m_nSideWindows == 3;
    if (set) {
        m_nSideWindows &= ~bit;
    }
    if (m_nViewMode != 0) {
        if (set) m_nSavedSideWindows = m_nSideWindows;
        return;
    }
    if (m_nSideWindows == 0) {
        if (m_view1 != nullptr) m_view1->show();
    } else if (m_nSideWindows == 3 - bit && other != nullptr) {
        other->show();
    }
}

// --- the map window ---------------------------------------------------------------------

void CKORVEXDlg::CreateMapWindow() {
    if (m_map != nullptr || m_sideFactory == nullptr) {
        return;
    }
    m_map = m_sideFactory->MakeMapWindow(*m_hosts, this);
    m_pMapDlg = m_map != nullptr ? m_map->Widget() : nullptr;
}

void CKORVEXDlg::UpdateMapWindow() {
    if (m_map != nullptr) m_map->UpdateMapWindow();
}

bool CKORVEXDlg::MapServerReachable() {
    return m_map != nullptr && m_map->ConnectTest();
}

void CKORVEXDlg::HideMapPlaceholder() {
    if (m_map == nullptr) return;
    m_map->SetHideMap(true);
    m_map->UpdateMapWindow();
}

void CKORVEXDlg::UpdateGSensorBackground() {
    if (m_gsensor != nullptr) m_gsensor->UpdateBackground();
}

// The show command is a toggle on the GPS info: if the info was on, it is switched off and the map
// itself is left alone. Any other command hides the map but keeps its object.
void CKORVEXDlg::ShowMapWindow(int command, int) {
    if (m_map == nullptr) {
        return;
    }
    if (command == kShowCommand) {
        m_bShowGpsInfo = !m_bShowGpsInfo;
        if (!m_bShowGpsInfo) {
            ShowGpsInfo(0);
            ResetGpsValEntry(m_CurGps);
            ShowNoGpsBitmap();
            return;
        }
        ShowGpsInfo(kShowCommand);
        ShowHeading(m_CurGps);
        // Without a connection the GPS info stays on and the map stays closed, so the next show
        // command turns the info off again.
        if (!m_map->ConnectTest()) {
            return;
        }
        m_map->SetShown(true);
        SetMapOnFlag(true);
        m_map->SetHideMap(false);
        m_map->UpdateMapWindow();
        m_bMapEnabled = true;
        if (!m_pMapDlg.isNull()) m_pMapDlg->show();
        m_layout.Map().SetShown(true);
        m_layout.Relayout(false);
        SetToolTip(IDC_LAYOUT_MAP, LoadLangString(IDS_MAP_OFF));
        // Called after the map is shown and its layout slot set, because in mode 0 this closes the
        // graph and lays the window out again.
        OpenSideWindow(m_pGSensorDlg.data(), &CKORVEXDlg::ShowGSensorWindow, kMapBit);
        return;
    }
    m_bShowGpsInfo = false;
    m_bMapEnabled = false;
    // Hidden before the bookkeeping, which in mode 0 brings the video or the graph back into the
    // same place.
    if (!m_pMapDlg.isNull()) m_pMapDlg->hide();
    CloseSideWindow(m_pGSensorDlg.data(), kMapBit);
    ShowGpsInfo(0);
    SetMapOnFlag(false);
    m_layout.Map().SetShown(false);
    m_map->SetShown(false);
    m_map->UpdateMapWindow();
    m_map->SetHideMap(true);
    m_layout.Relayout(false);
    SetToolTip(IDC_LAYOUT_MAP, LoadLangString(IDS_MAP_ON));
}

// In mode 0 a running playback is paused while the windows change places and resumed at the end; a
// recording that was already paused stays so.
void CKORVEXDlg::OnGoogleMap() {
    // 1.
    const bool resume = m_nViewMode == 0 && !m_bPaused;
    if (resume) m_engine.RMPause(m_hPlayer);
    // 2.
    if (m_map != nullptr) {
        if (!m_map->MapOn()) {
            ShowMapWindow(kShowCommand, 1);
            m_map->SetHideMap(!m_map->HasGpsData() || !m_map->ConnectTest());
            m_map->UpdateMapWindow();
        } else {
            ShowMapWindow(0, 0);
        }
    }
    // 3.
    RefreshMapTrack(0, 0);
    UpdateFileFocus(0);
    // 4.
    if (resume) m_engine.RMPlay(m_hPlayer);
}

void CKORVEXDlg::SetMapPause() {
    if (m_map != nullptr) m_map->SetPause();
}

void CKORVEXDlg::SetMapReady() {
    if (m_map != nullptr) m_map->SetReady();
}

// The page shows the route of the source just opened.
void CKORVEXDlg::ShowMapRoute() {
    if (m_map == nullptr) return;
    m_map->SetShown(m_map->ConnectTest());
    m_map->DrawRoute(true, false);
}

void CKORVEXDlg::RefreshMapTrack(int isStart, int isFreePos) {
    // The page must be ready before scripts are sent to it, so this one test guards the track as
    // well as the route.
    const bool page = m_map != nullptr && m_map->PageReady();
    bool trackLoaded = false;
    // 1.
    if (page) {
        m_map->RunPageScript(QStringLiteral("ClearCrashPos()"));
        m_nListSel = SelectedFileIndex();
        // m_FileIndx_Cur counts from 1 and 0 means no current file; FetchUserRecords is given the
        // number less one.
        if (m_FileIndx_Cur != 0) {
            trackLoaded = m_map->LoadGpsTrack(m_FileIndx_Cur);
            if (trackLoaded) {
                if (const auto first = m_map->GetGpsEntryAt(0)) m_CurGps = *first;
                UpdateGpsMark(m_CurGps);
            }
        }
    }
    // 2.
    if (m_gsensor != nullptr && (m_map == nullptr || page) && m_FileIndx_Cur != 0) {
        // Crash points go out when there is no map or when its page is ready, but not while a page
        // is still loading. They come after the track, because the graph is told whether that was
        // loaded.
        m_gsensor->SendCrashPoints(m_FileIndx_Cur, trackLoaded);
    }
    // 3.
    if (page) m_map->DrawRoute(isStart != 0, isFreePos != 0);
}

void CKORVEXDlg::SyncCursorToFrame(int frame) {
    // 1.
    if (m_gsensor != nullptr && m_positionSlider != nullptr) {
        // The graph is asked for its sample by the frame and the slider's whole span, so the
        // slider's range has to match the open file; OnFileOpened sets its upper end.
        const int frames = m_positionSlider->GetRangeMax() - m_positionSlider->GetRangeMin();
        if (const auto sample = m_gsensor->GetSampleAt(frame, frames)) {
            m_gsensor->DrawValues(sample->x, sample->y, sample->z);
            repaint();
        }
    }
    // 2.
    if (m_map != nullptr) {
        if (auto record = m_map->GetGpsEntryAt(frame)) {
            // A record without a valid position still updates the mark and the GPS panel, but the
            // page gets no marker call for it.
            m_map->SetMark(*record, m_bShowGpsInfo);
            UpdateGpsMark(*record);
            if (record->valid != 0) m_map->RunPageScript(QStringLiteral("CreateMaker(false)"));
        }
    }
    // 3.
    SetPlayPosition(frame);
}

intptr_t CKORVEXDlg::OnGpsClear(uintptr_t, intptr_t) {
    SetMapReady();
    return 0;
}

intptr_t CKORVEXDlg::OnMapClosed(uintptr_t, intptr_t) {
    if (m_map != nullptr) {
        ShowMapWindow(0, m_bShowGpsInfo ? 1 : 0);
        m_layout.Relayout(false);
    }
    return 0;
}

intptr_t CKORVEXDlg::OnMapRefresh(uintptr_t, intptr_t) {
    if (m_map != nullptr && m_map->IsShown() && m_map->HasGpsData() && m_map->ConnectTest() && !m_pMapDlg.isNull()) {
        // Hiding and showing again makes the window appear anew without touching the side-window
        // bits.
        m_pMapDlg->hide();
        m_pMapDlg->show();
    }
    return 0;
}

// --- the G-sensor window -----------------------------------------------------------------

void CKORVEXDlg::ShowGSensorWindow(int command, int) {
    if (command == kShowCommand) {
        if (m_gsensor != nullptr || m_sideFactory == nullptr) {
            return;
        }
        // 1.
        m_gsensor = m_sideFactory->MakeGSensorWindow(*m_hosts, this);
        if (m_gsensor == nullptr) {
            return;
        }
        // Kept apart from m_gsensor, as the widget pointer is what OpenSideWindow and
        // CloseSideWindow take as the other window.
        m_pGSensorDlg = m_gsensor->Widget();
        m_gsensor->SetBackColor(ColorRef(m_layout.Metrics().colours[kGSensorColour]));
        m_gsensor->SetThresholds(Events());
        m_layout.GSensor().SetEnabled(true);
        m_layout.GSensor().SetFloating(false);
        m_layout.GSensor().SetShown(true);
        m_layout.Relayout(true);
        if (!m_pGSensorDlg.isNull()) m_pGSensorDlg->show();
        // 2.
        OpenSideWindow(m_pMapDlg.data(), &CKORVEXDlg::ShowMapWindow, kGSensorBit);
        // 3.
        SetToolTip(IDC_LAYOUT_GSENSOR, LoadLangString(IDS_GSENSOR_OFF));
        // 4.
        if (m_FileIndx_Cur != 0) UpdateGSensorValues();
        // The kept table lets a graph opened in the middle of a recording draw at once, without
        // waiting for the engine's next message. Info and samples must both be in place before
        // PrepareGraph.
        if (m_gsensor != nullptr && m_pGSensorTable != nullptr) {
            m_gsensor->SetSampleInfo(m_GSensorInfo);
            m_gsensor->SetSamples(m_pGSensorTable);
            m_gsensor->PrepareGraph();
            RefreshMapTrack(1, 0);
        }
        return;
    }
    if (m_gsensor == nullptr) {
        return;
    }
    if (!m_pGSensorDlg.isNull()) m_pGSensorDlg->hide();
    CloseSideWindow(m_pMapDlg.data(), kGSensorBit);
    // Closing destroys the object, unlike the map; every later use therefore tests m_gsensor
    // first, and the widget pointer is cleared with it.
    m_gsensor.reset();
    m_pGSensorDlg = nullptr;
    m_layout.GSensor().SetShown(false);
    m_layout.Relayout(false);
    SetToolTip(IDC_LAYOUT_GSENSOR, LoadLangString(IDS_GSENSOR_ON));
}

void CKORVEXDlg::OnGSensor() {
    if (m_gsensor == nullptr) {
        ShowGSensorWindow(kShowCommand, 1);
        m_layout.PlaceExtras();
        if (m_gsensor != nullptr) m_gsensor->SetViewMode(m_nViewMode);
    } else {
        ShowGSensorWindow(0, 1);
        m_layout.PlaceExtras();
        // The crash points on the map came from the graph, so they go when it does.
        if (m_map != nullptr && m_map->PageReady()) m_map->CallPageFunction(QStringLiteral("ClearCrashPos"));
    }
    UpdateFileFocus(0);
    if (m_bVistaRedraw) m_engine.RMRedrawVideo();
}

intptr_t CKORVEXDlg::OnGSensorClosed(uintptr_t, intptr_t) {
    // The window sends this from its own close handler: it goes once that has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Destroying the window inside its own close handler would leave that handler running
            // on a deleted object. The test covers a graph that was closed by other means before
            // the queued call ran; without it, OnGSensor would open a new one.
            if (m_gsensor != nullptr) OnGSensor();
        },
        Qt::QueuedConnection);
    return 0;
}

intptr_t CKORVEXDlg::OnGSensorData(const WindowMessage& message) {
    // Tables that arrive while a row opens belong to files passed over.
    if (m_bOpeningRow) {
        return 0;
    }
    const auto* table = PayloadOf<GSensorTablePtr>(message);
    if (table == nullptr) {
        return 0;
    }
    // 1, 2. The table is shared and never changes: the window keeps it as it came.
    if (m_gsensor != nullptr) m_gsensor->SetSamples(*table);
    // Kept even without a graph window, so that ShowGSensorWindow can use it later.
    m_pGSensorTable = *table;
    // 3.
    if (m_gsensor != nullptr) m_gsensor->PrepareGraph();
    RefreshMapTrack(1, 0);
    return 0;
}

intptr_t CKORVEXDlg::OnGSensorInfo(const WindowMessage& message) {
    const auto* info = PayloadOf<GSensorInfo>(message);
    if (info == nullptr) {
        return 0;
    }
    if (m_gsensor != nullptr) m_gsensor->ResetSampleInfo(*info);
    m_GSensorInfo = *info;
    return 0;
}

// Drops samples and user records together, so that a graph opened afterwards cannot show those of
// the earlier file.
void CKORVEXDlg::ForgetGSensorData() {
    m_pGSensorTable.reset();
    m_GSensorInfo = GSensorInfo{};
    m_userEntries.clear();
    m_userPayload.clear();
}

// --- the current file's user data ----------------------------------------------------------

bool CKORVEXDlg::FetchUserRecords(int index) {
    std::unique_ptr<UserDataEntry[]> table;
    uint32_t tableBytes = 0;
    RMDataPtr payload;
    uint32_t payloadBytes = 0;
    int result = -1;
    {
        // The lock covers just the engine's call, which fills local buffers; the members are
        // changed after it is released.
        const std::lock_guard lock(m_hUserDataMutex);
        result = m_engine.RMGetUserDataTable(m_hPlayer, index, table, tableBytes, payload, payloadBytes);
    }
    // Emptied before the result is looked at, so a failed fetch leaves no records of the previous
    // file.
    m_userEntries.clear();
    m_userPayload.clear();
    if (result != 0) {
        return false;
    }
    // Bytes left over at the end that do not fill an entry are ignored by the division. A missing
    // table gives 0 entries and still counts as success.
    const std::size_t count = table != nullptr ? tableBytes / sizeof(UserDataEntry) : 0;
    m_userEntries.assign(table.get(), table.get() + count);
    if (payload != nullptr) m_userPayload.assign(payload.get(), payload.get() + payloadBytes);
    return true;
}

// Returns a view into m_userPayload, not a copy: it must not be used after the next
// FetchUserRecords or ForgetGSensorData. An index outside the table gives an empty view.
std::span<const uint8_t> CKORVEXDlg::UserRecord(int second) const {
    const auto& entries = m_userEntries;
    const auto& payload = m_userPayload;
    if (second < 0 || static_cast<std::size_t>(second) >= entries.size()) {
        return {};
    }
    // Offset and length come from the file's data and are checked by subtraction, so that their
    // sum cannot overflow. With a payload of 100 bytes and offset 90, a length of 10 fits and a
    // length of 11 gives an empty view.
    const UserDataEntry& entry = entries[static_cast<std::size_t>(second)];
    // A record that reaches past the payload is none.
    if (entry.offset > payload.size() || entry.length > payload.size() - entry.offset) {
        return {};
    }
    return std::span<const uint8_t>(payload).subspan(entry.offset, entry.length);
}

void CKORVEXDlg::UpdateGSensorValues() {
    // 1. Only the G-sensor window reads the user data: without it no file is opened
    //    on this thread (its opening loads them).
    if (m_gsensor == nullptr || !FetchUserRecords(m_FileIndx_Cur - 1)) {
        return;
    }
    // 2.
    const std::span<const uint8_t> record = UserRecord(0);
    if (record.empty()) {
        return;
    }
    // 3, 4.
    const GSensorUserValues values = ParseGSensorUserValues(record);
    m_gsensor->SetValues(values.x, values.y, values.z);
    // The flag is optional in the record; when it is absent the graph keeps the one it has.
    if (values.gpsFlag) m_gsensor->SetGpsFlag(*values.gpsFlag);
}

intptr_t CKORVEXDlg::OnFileOpened(uintptr_t, intptr_t) {
    UpdateGSensorValues();
    if (m_positionSlider != nullptr) m_positionSlider->SetRange(m_positionSlider->GetRangeMin(), m_nLastFrame, false);
    return 0;
}

intptr_t CKORVEXDlg::OnEventEntry(const WindowMessage&) {
    return 0;
}

// --- the power source ------------------------------------------------------------------------

void CKORVEXDlg::WatchPowerStatus(const QString& busAddress) {
    m_power = std::make_unique<PowerStatus>(busAddress);
    connect(m_power.get(), &PowerStatus::changed, this, [this](bool) { OnPowerBroadcast(); });
}

void CKORVEXDlg::OnPowerBroadcast() {
    KV_TRACE("Power status changed\n");
    // A change that comes while a wait job or this close runs waits for its end,
    // so that the source is never reset under a job that works on it.
    if (m_bBusy || m_bPowerClosing) {
        // One retry stands for all changes that arrive while waiting. It calls this function again
        // after 200 ms, and a window still busy then simply sets the next retry.
        if (!m_bPowerPending) {
            m_bPowerPending = true;
            QTimer::singleShot(kPowerRetryMs, this, [this] {
                m_bPowerPending = false;
                OnPowerBroadcast();
            });
        }
        return;
    }
    // Stops a second change that arrives during the close from starting another one inside it;
    // that change is put off by the test above.
    m_bPowerClosing = true;
    CloseSource();
    ResetSource();
    ClearSourceRows();
    m_bPowerClosing = false;
}

}  // namespace qlx::ui
