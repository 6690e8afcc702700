#pragma once
// What a change of view size does to the side windows. In modes 1 and 2 the
// G-sensor window takes the mode and the windows remembered when the window went
// to mode 0 come back; mode 0 (the video fills the window) remembers the windows
// shown and closes them.
//
// The side-window mask: 1 while the G-sensor window is shown beside the video,
// 2 while the map window is; the remembered copy is -1 until anything was kept.

class QWidget;

namespace qlx::ui {

class GSensorWindowLink;
class MapWindowLink;

inline constexpr int kGSensorWindowBit = 1;
inline constexpr int kMapWindowBit = 2;
// The commands of the main window's side-window handlers.
inline constexpr int kSideWindowClose = 0;
inline constexpr int kSideWindowShow = 5;

// The remembered mask names the G-sensor window (1 or 3) or the map window (2 or 3).
bool IsGSensorRemembered(int saved);
bool IsMapRemembered(int saved);

// The main window as the change of view size sees it.
class ViewSideWindows {
public:
    virtual ~ViewSideWindows() = default;
    // The links of the windows that exist, null otherwise.
    virtual GSensorWindowLink* GSensor() = 0;
    virtual MapWindowLink* Map() = 0;
    // The main window's handlers; command kSideWindowShow opens or shows,
    // kSideWindowClose closes or hides.
    virtual void ShowGSensorWindow(int command, int flag) = 0;
    virtual void ShowMapWindow(int command, int value) = 0;
    virtual bool MapServerReachable() = 0;
    virtual bool ShowGpsInfo() const = 0;
    virtual int SavedSideWindows() const = 0;
    // Remembers the mask of the windows shown and clears it.
    virtual void RememberSideWindows() = 0;
};

// The side-window steps of a change to view-size mode `mode` (0, 1 or 2), after
// the relayout.
void ApplyViewModeToSideWindows(int mode, ViewSideWindows& windows);

}  // namespace qlx::ui
