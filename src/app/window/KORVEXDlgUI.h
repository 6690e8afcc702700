#pragma once
// The main window's layout objects: the skin record of geometry and colours,
// one region object per area of the window (view, body, grid, list, map,
// G-sensor, progress bar, slider, buttons) that computes its rectangle from the
// view-size mode, the screen and the panels shown, and the layout that binds the
// regions to the controls, moves the controls there and docks the side windows.
//
// The layout reaches the window through LayoutHost, so that tests can lay out a
// window of plain widgets.

#include <QColor>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>

class QWidget;

namespace qlx::ui {

class CBitmapSlider;
class CVxSkinButton;

struct LayoutRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
};

struct LayoutPoint {
    std::int32_t x;
    std::int32_t y;
};

// The skin's geometry and colours (0x00BBGGRR colour values).
struct LayoutMetrics {
    std::uint8_t mapFeature = 1;         // 1: shows the map button 1115 and the KML button 1124
    std::uint8_t mapDefault = 0;         // 2: read by the main window only (the map's setting default)
    std::uint8_t gsensorFeature = 1;     // 3: shows the G-sensor button 1114
    std::uint8_t gsensorDefault = 1;     // 4: m_bGsensorDef, the G-sensor region's first enabled flag
    std::uint8_t listUnderSlider = 1;    // 5: the file list below the slider row (the slider is shown)
    LayoutRect body{0, 0, 936, 752};     // 6: its height is replaced at start-up
    LayoutRect video{8, 38, 848, 480};   // 7: x and y, the video origin while the list is shown
    LayoutRect slider{0, 0, 0, 11};      // 8: height, the slider row's height
    LayoutRect rect9{9, 498, 845, 20};   // 9: not read
    LayoutRect grid{8, 526, 200, 100};   // 10: the grid's first rectangle
    LayoutRect rect11{8, 592, 848, 58};  // 11: not read
    LayoutRect rect12{0, 0, 0, 0};       // 12: not read
    LayoutRect map{800, 8, 320, 240};    // 13: x and y, the map region's first origin
    LayoutRect gsensor{8, 526, 848, 54}; // 14: height, the docked G-sensor panel's height
    LayoutRect gpsPanel{170, 12, 36, 24};  // 15: read by the main window
    LayoutRect heading{658, 10, 27, 27};   // 16: read by the main window
    std::array<std::int32_t, 12> words{};  // 17: not read
    std::array<std::uint32_t, 18> colours{0x3F1B16, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x808080,
                                          0xC0C0C0, 0x000000, 0xFF1B16, 0xFFFFFF, 0x000000, 0xFFFFFF,
                                          0x000000, 0xCCFFFF, 0x000000, 0xCCCCFF, 0x000000, 0x281414};  // 18
    LayoutPoint minimize{850, 1};  // 19
    LayoutPoint exit{876, 1};      // 20
    std::array<LayoutPoint, 15> buttons{{{154, 720}, {744, 720}, {792, 720}, {816, 720}, {896, 720},
                                         {872, 720}, {848, 720}, {710, 19}, {710, 19}, {768, 720},
                                         {720, 720}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};  // 21
};

// A Windows colour value (0x00BBGGRR) as a QColor.
QColor ColorRef(std::uint32_t colorref);

// A rectangle by its edges; right and bottom lie outside.
struct LRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // The rule (x, y, w, h).
    static LRect Of(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    friend bool operator==(const LRect&, const LRect&) = default;
};

// The window the layout places; the main window implements it.
class LayoutHost {
public:
    virtual ~LayoutHost() = default;

    virtual QWidget* Window() = 0;
    virtual int ViewSizeMode() const = 0;
    virtual QSize ScreenSizeForLayout() const = 0;
    virtual void SetScreenSize(int width, int height, bool small) = 0;
    // The system's width of a horizontal scroll bar's arrow.
    virtual int HScrollArrowWidth() const = 0;

    virtual QWidget* VideoView() = 0;           // 1078
    virtual QWidget* ProgressBar() = 0;         // 1010
    virtual CBitmapSlider* PositionSlider() = 0;  // 1088
    virtual CBitmapSlider* VolumeSlider() = 0;    // 1090
    virtual QWidget* VolumeIcon() = 0;
    virtual QWidget* Grid() = 0;                // 1033
    virtual QWidget* FileList() = 0;            // 1034
    // A control of the window by ID (buttons, the link label 1136), or null.
    virtual QWidget* Control(int id) = 0;
    virtual CVxSkinButton* SkinButton(int id) = 0;

    virtual QWidget* MapWindow() = 0;
    virtual QWidget* GSensorWindow() = 0;
    virtual bool IsMapOn() const = 0;           // the map window's m_mapOn
    virtual bool MapServerReachable() = 0;      // JS2C_ConnectTest
    virtual void HideMapPlaceholder() = 0;      // m_hideMap = 1 and UpdateMapWindow
    virtual void UpdateGSensorBackground() = 0;  // the G-sensor window's mode-0 background
    virtual double GSensorScale() const = 0;
    virtual int LastRecordIndex() const = 0;    // -1 without a table
    virtual bool IsGpsInfoShown() const = 0;

    virtual void SetGridDate() = 0;
    virtual void UpdatePlayButton() = 0;
    virtual void SetToolTip(int id, const QString& text) = 0;
    virtual void SetFileListColumnWidths(const std::array<int, 4>& widths) = 0;
    // Progress bar, grid and file list colours of the skin (rules 1.3 and 1.10 to 1.12).
    virtual void StyleControls(const LayoutMetrics& metrics) = 0;
};

class CObjLayout;

// One region of the window.
class CObjLayoutBase {
public:
    virtual ~CObjLayoutBase() = default;

    virtual void Apply() {}

    int GetLeft() const { return m_rect.left; }
    int GetTop() const { return m_rect.top; }
    int GetWidth() const { return m_rect.Width(); }
    int GetHeight() const { return m_rect.Height(); }
    const LRect& Rect() const { return m_rect; }
    void SetRect(const LRect& rect) { m_rect = rect; }

    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsFloating() const { return m_bFloating; }
    void SetFloating(bool floating) { m_bFloating = floating; }
    bool IsShown() const { return m_bShown; }
    void SetShown(bool shown) { m_bShown = shown; }
    float Scale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    QWidget* Control() const { return m_pControl; }
    void SetControl(QWidget* control) { m_pControl = control; }

    void Bind(CObjLayout* layout, QWidget* parent, QWidget* control);

    // Makes the window the region's control; false without one, else floats =
    // whether it has a sizing frame.
    bool AttachWindow(QWidget* window, bool* floats);
    // True when the window exists, has a width and no sizing frame.
    bool IsDockedVisible(QWidget* window);
    // Makes the window the control and moves it to the rectangle.
    void AttachAndPlace(QWidget* window);
    // Makes the window a child of the main window placed by the layout.
    bool Dock(QWidget* window);

protected:
    CObjLayout* m_layout = nullptr;
    QWidget* m_pParent = nullptr;
    QWidget* m_pControl = nullptr;
    bool m_bFloating = false;
    bool m_bShown = false;
    bool m_bEnabled = false;
    float m_fScale = 1.0F;
    LRect m_rect;
};

class CiBody : public CObjLayoutBase {
public:
    void Apply() override;
    LayoutPoint SavedOrigin() const { return m_saved; }
    // The early body pass of a relayout still sees the list and grid of the
    // previous mode; it moves the window without the keep-on-screen shift, so
    // that a restored origin is not shifted by a height the window never has.
    void SetKeepOnScreen(bool keep) { m_bKeepOnScreen = keep; }

private:
    LayoutPoint m_saved{0, 0};
    bool m_bKeepOnScreen = true;
};

class CiView : public CObjLayoutBase {
public:
    void Apply() override;
};

class CiFileGrid : public CObjLayoutBase {
public:
    void Apply() override;
};

class CiFileList : public CObjLayoutBase {
public:
    void Apply() override;
    const std::array<int, 4>& ColumnWidths() const { return m_columns; }

private:
    std::array<int, 4> m_columns{};
};

class CiGoogleMap : public CObjLayoutBase {
public:
    void Apply() override;
};

class CiGSensor : public CObjLayoutBase {
public:
    void Apply() override;
};

class CiProgressBar : public CObjLayoutBase {
public:
    void Apply() override;
};

class CiSliderBar : public CObjLayoutBase {
public:
    void Apply() override;
};

class CiButton : public CObjLayoutBase {
public:
    void Apply() override;
    void SetRepeatState(int state);
    int RepeatState() const { return m_nRepeatState; }

private:
    int m_nRepeatState = 0;
};

class CObjLayout {
public:
    static constexpr int kButtonCount = 15;
    static constexpr int kFirstButtonId = 1112;
    static constexpr int kGroups = 10;
    static constexpr int kItemsPerGroup = 10;
    // Video sizes of the view-size modes 0 to 5.
    static constexpr std::array<QSize, 6> kViewSizes{QSize(1280, 720), QSize(853, 480), QSize(640, 360),
                                                     QSize(1280, 480), QSize(853, 320), QSize(640, 240)};

    explicit CObjLayout(LayoutHost* host);
    virtual ~CObjLayout() = default;
    CObjLayout(const CObjLayout&) = delete;
    CObjLayout& operator=(const CObjLayout&) = delete;

    // Binds and styles everything once; nothing when host has no window.
    void Create(LayoutHost* host);
    virtual void PlaceExtras();
    virtual void Relayout(bool dockWindows);
    virtual void Refresh();
    void UpdateToolTips();
    static int GetButtonID(int i) { return kFirstButtonId + i; }
    static void MoveControl(QWidget* window, int x, int y, int w, int h);

    LayoutMetrics& Metrics() { return m_metrics; }
    const LayoutMetrics& Metrics() const { return m_metrics; }
    LayoutHost* Host() const { return m_host; }
    bool IsCreated() const { return m_bCreated; }

    CiBody& Body() { return m_body; }
    CiView& View() { return m_view; }
    CiFileGrid& Grid() { return m_grid; }
    CiFileList& List() { return m_list; }
    CiGoogleMap& Map() { return m_map; }
    CiGSensor& GSensor() { return m_gsensor; }
    CiProgressBar& Progress() { return m_progress; }
    CiSliderBar& Slider() { return m_slider; }
    CiButton& Buttons() { return m_buttons; }
    CObjLayoutBase& Volume() { return m_volume; }
    CObjLayoutBase& DockGSensorButton() { return m_dockGSensor; }
    CObjLayoutBase& DockMapButton() { return m_dockMap; }
    CObjLayoutBase& Item(int group, int index) { return m_items[group * kItemsPerGroup + index]; }
    int GroupCount(int group) const { return m_groupCounts[group]; }

    // Screen figures that the regions use.
    int ScreenWidth() const { return m_sw; }
    int ScreenHeight() const { return m_sh; }
    bool IsSmallScreen() const { return m_bSmall; }
    int ScreenOffsetX() const;
    int ScreenOffsetY() const;
    // The mode's video size (before the mode-2 shrink on narrow screens).
    QSize VideoSize() const;
    // The width the body and its columns keep within: the screen's in the modes
    // the window uses (0 to 2); 0, no limit, in the wide modes 3 to 5 it never selects.
    int FittedScreenWidth() const;
    // Whether the G-sensor and map windows sit docked and visible in their regions.
    bool GSensorDocked();
    bool MapDocked();
    int MapDockState() const { return m_mapDock; }
    int GSensorDockState() const { return m_gsensorDock; }
    bool GridFilled() const { return m_bGridFilled; }
    void SetGridFilled(bool filled) { m_bGridFilled = filled; }
    int ButtonOffsetY() const { return m_buttons.GetTop(); }

private:
    friend class CiButton;
    friend class CiSliderBar;

    void DockStep(CObjLayoutBase& region, QWidget* window, int& dockState);

    LayoutMetrics m_metrics;
    CiBody m_body;
    CiView m_view;
    CiFileGrid m_grid;
    CiFileList m_list;
    CiGoogleMap m_map;
    CiGSensor m_gsensor;
    CiProgressBar m_progress;
    CiSliderBar m_slider;
    CiButton m_buttons;
    CObjLayoutBase m_volume;
    CObjLayoutBase m_dockGSensor;
    CObjLayoutBase m_dockMap;
    LayoutHost* m_host = nullptr;
    bool m_bCreated = false;
    std::array<int, kGroups> m_groupCounts{};
    std::array<CObjLayoutBase, kGroups * kItemsPerGroup> m_items;

    int m_sw = 0;
    int m_sh = 0;
    bool m_bSmall = false;
    int m_lastVideoWidth = 0;
    int m_mapDock = 0;
    int m_gsensorDock = 0;
    int m_buttonPairSum = 0;
    int m_channelBitmap = 0;
    bool m_bGridFilled = false;
};

// (1024 - screen width) / 2 on screens at most 1024 wide, else 0.
int GetScreenOffsetX(int screenWidth);
// (768 - screen height) / 3 on screens at most 768 high, else 0.
int GetScreenOffsetY(int screenHeight);

// A window with a sizing frame floats (a top-level window with a frame).
bool HasSizingFrame(const QWidget* window);

}  // namespace qlx::ui
