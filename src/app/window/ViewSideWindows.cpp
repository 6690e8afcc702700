/*
 * Carries a change of view size over to the G-sensor and map windows. An existing G-sensor window
 * is updated first, whatever the mode; then modes 1 and 2 bring back what the saved mask names,
 * while mode 0 saves the mask and closes what is open. Another mode value stops after the update.
 */
#include "app/window/ViewSideWindows.h"

#include "app/window/SideWindowLinks.h"

namespace qlx::ui {
namespace {

void ShowRememberedMap(ViewSideWindows& windows, bool withGSensor) {
    MapWindowLink* map = windows.Map();
    if (map == nullptr || map->IsShown()) {
        return;
    }
    windows.ShowMapWindow(kSideWindowShow, windows.ShowGpsInfo() ? 1 : 0);
    // Alone, the map comes back as its placeholder; beside the G-sensor window
    // it shows the track when there is one to show.
    const bool placeholder = !withGSensor || !(map->HasGpsData() && windows.MapServerReachable());
    map->SetHideMap(placeholder);
    map->UpdateMapWindow();
}

}  // namespace

// Compares whole values rather than testing the bit, because the initial -1 has every bit set and
// would otherwise count as remembered.
bool IsGSensorRemembered(int saved) {
    return saved == kGSensorWindowBit || saved == (kGSensorWindowBit | kMapWindowBit);
}

bool IsMapRemembered(int saved) {
    return saved == kMapWindowBit || saved == (kGSensorWindowBit | kMapWindowBit);
}

void ApplyViewModeToSideWindows(int mode, ViewSideWindows& windows) {
    if (GSensorWindowLink* gsensor = windows.GSensor()) {
        gsensor->UpdateBackground();
        gsensor->SetViewMode(mode);
        gsensor->PrepareGraph();
    }
    if (mode == 1 || mode == 2) {
        const int saved = windows.SavedSideWindows();
        const bool gsensor = IsGSensorRemembered(saved);
        if (gsensor && windows.GSensor() == nullptr) {
            windows.ShowGSensorWindow(kSideWindowShow, 1);
        }
        if (IsMapRemembered(saved)) {
            ShowRememberedMap(windows, gsensor);
        }
    } else if (mode == 0) {
        // Must come before the closes below, or the mask would be taken with the windows already
        // gone.
        windows.RememberSideWindows();
        if (MapWindowLink* map = windows.Map(); map != nullptr && map->IsShown()) {
            windows.ShowMapWindow(kSideWindowClose, windows.ShowGpsInfo() ? 1 : 0);
        }
        if (windows.GSensor() != nullptr) {
            windows.ShowGSensorWindow(kSideWindowClose, 1);
        }
    }
}

}  // namespace qlx::ui
