#pragma once
// The viewer's main window: a skinned dialog that owns every control of the
// main screen, the engine handles, the state of the opened source and the side
// windows, routes every command and engine message to its handler and writes
// the settings back when it goes.
//
// Member names follow the window's own table; the names other parts of the
// design give the same members: m_SourceType is m_cSourceType, m_bWaitBusy is
// m_bBusy, m_bFileJobBusy is m_bJobBusy, m_RecIndx_Last is m_nLastRecord,
// m_pJobRecs is m_pJobEntries, m_strFilePath is m_strSourcePath, m_vecSourcePath
// is m_SourcePaths, the big-screen flag is m_bLargeScreen and the view-size mode
// is m_nViewMode.
//
// Threads: everything here runs on the UI thread. Engine messages arrive as
// KvEvents (in order) through the window's handle; wait-dialog jobs reach the
// window's widgets only through ui().

#include "app/controls/ColorCStatic.h"
#include "app/controls/DialogFont.h"
#include "app/controls/StaticCheck.h"
#include "app/services/EngineLink.h"
#include "app/window/KORVEXDlgUI.h"
#include "app/services/QtMessageTarget.h"
#include "app/window/RecordTable.h"
#include "app/window/UserData.h"
#include "app/window/ToolBoxRunner.h"
#include "app/window/SideWindowHosts.h"
#include "app/window/ThumbnailGeometry.h"
#include "app/window/SideWindowLinks.h"
#include "app/controls/TextItem.h"
#include "app/window/VideoViewHost.h"
#include "app/controls/VxSkinDialog.h"
#include "app/window/FileJobs.h"
#include "app/window/SnapshotJpegWriter.h"
#include "dialogs/FormatDlg.h"
#include "engine/output/GpsValEntry.h"
#include "platform/WindowMessage.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <span>
#include <vector>

class QCheckBox;
class QLabel;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qlx::ui {

class CBitmapSlider;
class CColorHeaderCtrl;
class CGridCellDelegate;
class CLabelHyperLink;
class CTextProgressCtrl;
class CVxSkinButton;
class CWaitDialog;
class MainWindowHosts;
class NetworkState;
class PowerStatus;
class SourceProtection;
class SourceWatcher;
struct DriveEntry;
// View sizes and side windows, tool box
class GSensorWindowLink;
class MapWindowLink;

class CKORVEXDlg : public CVxSkinDialog, public LayoutHost, public VideoViewHost {
    Q_OBJECT

public:
    static constexpr int kEngineSlots = 1024;
    static constexpr int kThresholdCount = 6;
    static constexpr double kDefaultThreshold = 0.6;
    // Result of the modal run.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    explicit CKORVEXDlg(EngineLink& engine, QWidget* parent = nullptr);
    ~CKORVEXDlg() override;

    // Initialises (once) and runs the window modally; the result of EndDialog.
    int DoModal();
    // The initialisation; false only when it ended the window early.
    bool OnInitDialog();
    bool IsInitialised() const { return m_bInitialised; }
    void EndDialog(int result);
    // The result EndDialog set, once the window is ending.
    std::optional<int> EndResult() const { return m_endResult; }

    const WindowHandle& Handle() const { return m_link.Handle(); }
    void SetSourceProtection(SourceProtection* protection) { m_protection = protection; }

    // --- close path, painting ------------------------------------------------
    void CloseSource();
    void OnExit();
    void OnCancel();
    void OnDestroy();
    // The rectangle of the video area; none without video view 1078.
    std::optional<QRect> GetVideoArea() const;
    static QRect VideoAreaFor(int clientWidth, int clientHeight);
    void OnSysCommand(int id);
    void OnMinimize();
    static void CenterOnWindow(QWidget* parent, QWidget* child);

    // --- settings and language --------------------------------------------------
    void LoadSettings();
    bool SaveMapEnable(bool on);
    bool SaveGSensorEnable(bool on);
    void Get_FolderPath();
    void RefreshLanguageTexts();

    // --- view sizes, states, full screen -------------------------------------------
    void OnViewSizeChange(int mode);
    void UpdateControlState(int state, int flag = 0);
    void OnCh1();
    void OnCh2();
    void OnCh1Ch2();
    void OnLayoutButton(int id);
    void OnDockToggle(int id);
    void OnDockMap();
    void OnDockGSensor();
    void OnRotate();
    void OnRatio();
    void OnUiEnable();
    void OnUiDisable();
    double GetAspectRatio() const;
    bool IsLargeScreen() const { return m_bLargeScreen; }
    bool IsBigScreen() const { return m_bLargeScreen; }
    bool IsFileJobBusy() const override { return m_bJobBusy; }
    // Display mode, window placement, side-window bits, tool box
    // The picture's display mode (0 whole, 1 left half, 2 right half) cycles.
    void CycleDisplayMode();
    int DisplayMode() const { return m_nDisplayMode; }
    // Moves the window back onto the screen where it hangs over an edge.
    void KeepWindowOnScreen();
    // Side-window bits (1 G-sensor, 2 map); outside mode 0 the mask is remembered.
    void AddSideWindow(int bit);
    void RemoveSideWindow(int bit);
    bool IsGSensorRemembered() const;
    bool IsMapRemembered() const;
    // The tool box command runs the tool box through runner (none: nothing runs).
    void SetToolBoxRunner(std::unique_ptr<ToolBoxRunner> runner);
    // Event levels
    // The G-sensor event settings as one record; the tool box sets them all.
    EventSettings EventLevels() const { return Events(); }
    void SetEventSettings(const EventSettings& settings);

    // --- initialisation's neighbours ------------------------------------------------
    void OpenDcimFolder(const std::filesystem::path& drive);
    static void OpenDcimFolderJob(CWaitDialog* wait);
    static void PendingCardJob(CWaitDialog* wait);
    void InitPositionSlider();
    void CreateVolumeSlider();

    // --- handlers of commands and engine messages ----------------------------------------
    // Commands of the buttons and menus, by control or command ID.
    void OnCommand(int id);
    intptr_t OnWindowMessage(const WindowMessage& message);

    // --- state read by the layout, the view, tests ----------------------------------------
    int ViewSizeMode() const override { return m_nViewMode; }
    int ControlState() const override { return m_nControlState; }
    char SourceType() const { return m_cSourceType; }
    int SideWindows() const { return m_nSideWindows; }
    int SavedSideWindows() const { return m_nSavedSideWindows; }
    void SetSavedSideWindows(int value) { m_nSavedSideWindows = value; }
    void SetMapSelect(int value) { m_nMapSelect = value; }
    bool IsMapEnabled() const { return m_bMapEnabled; }
    bool IsGSensorEnabled() const { return m_bGSensorEnabled; }
    int MapSelect() const { return m_nMapSelect; }
    bool ShowGpsInfoFlag() const { return m_bShowGpsInfo; }
    QString BackupFolder() const { return m_strBackupFolder; }
    bool IsSmallScreen() const { return m_bSmallScreen; }
    int ScreenWidth() const { return m_nScreenWidth; }
    int ScreenHeight() const { return m_nScreenHeight; }
    EngineHandle Engine() const { return m_hEngine[0]; }
    PlayerHandle Player() const { return m_hPlayer; }
    const QString& StartFolder() const { return m_strStartFolder; }
    const QString& StartDrive() const { return m_strStartDrive; }
    bool CardPwdOk() const { return m_bCardPwdOk; }
    double Threshold(int kind) const { return m_dThreshold[static_cast<std::size_t>(kind)]; }
    bool ThresholdOn(int kind) const { return m_bThresholdOn[static_cast<std::size_t>(kind)]; }
    bool IsRotate180() const { return m_bRotate180; }

    CObjLayout& Layout() { return m_layout; }
    CColorCStatic* View1() { return m_view1; }
    CVxSkinButton* LayoutButtonAt(int index) { return m_layoutButtons[static_cast<std::size_t>(index)]; }
    QTreeWidget* FileListWidget() { return m_fileList; }
    QWidget* FullScreenView() { return m_fullScreenView; }

    // LayoutHost
    QWidget* Window() override { return this; }
    QSize ScreenSizeForLayout() const override;
    void SetScreenSize(int width, int height, bool small) override;
    int HScrollArrowWidth() const override;
    QWidget* VideoView() override;
    QWidget* ProgressBar() override;
    CBitmapSlider* PositionSlider() override { return m_positionSlider; }
    CBitmapSlider* VolumeSlider() override { return m_volumeSlider; }
    QWidget* VolumeIcon() override;
    QWidget* Grid() override;
    QWidget* FileList() override;
    QWidget* Control(int id) override;
    CVxSkinButton* SkinButton(int id) override;
    QWidget* MapWindow() override { return m_pMapDlg.data(); }
    QWidget* GSensorWindow() override { return m_pGSensorDlg.data(); }
    bool IsMapOn() const override { return m_bMapOn; }
    bool MapServerReachable() override;
    void HideMapPlaceholder() override;
    void UpdateGSensorBackground() override;
    double GSensorScale() const override { return 1.0; }
    int LastRecordIndex() const override { return m_nLastRecord; }
    bool IsGpsInfoShown() const override { return m_bShowGpsInfo; }
    void SetGridDate() override;
    void UpdatePlayButton() override;
    void SetToolTip(int id, const QString& text) override;
    void SetFileListColumnWidths(const std::array<int, 4>& widths) override;
    void StyleControls(const LayoutMetrics& metrics) override;

    // VideoViewHost
    QWidget* HostWindow() override { return this; }
    bool IsWaitBusy() const override { return m_bBusy; }
    bool IsViewsLocked() const override { return m_bViewsLocked; }
    bool IsThumbnailShown() const override { return m_bThumbnail; }
    double GetCurrentAspect() const override { return GetAspectRatio(); }
    bool IsPaused() const override { return m_bPaused; }
    bool IsKeepAspect() const override { return m_bKeepAspect; }
    bool IsPlaying() const override;
    bool IsViewFullScreen() const override { return m_bViewFullScreen; }
    void SetViewFullScreen(bool on, const QRect& windowRect) override;
    void EnterFullScreen(QWidget* parent, const QRect& rect) override;
    void LeaveFullScreen() override;
    void OnFullScreenChanged(int flag) override;
    void ShowThumbnails(bool force, bool keepFullScreen) override;
    void ShowCurrentPhoto() override;
    bool HitThumbnail(const QPoint& point) override;
    int CurrentThumbnailCell() const override { return m_nThumbCell; }
    void OpenThumbnail(int cell, int flag) override;
    void RedrawThumbnailPageAroundSelection(int rows) override;
    bool IsEmptyThumbnailArea(const QPoint& point) override;
    void PreviousThumbnailPage() override;
    void OnViewMenuCommand(int command) override;
    void RedrawVideo() override { m_engine.RMRedrawVideo(); }

    // Handlers whose work comes with the transport, list, snapshot, job, GPS and
    // side-window code of the window (see KORVEXDlgPending.cpp).
    void OnOpen();
    void OnStop();
    void OnPause();
    void OnMenuPause();
    void OnSave();
    void SaveSnapshot();
    void OnSlowPlay();
    void OnFastPlay();
    void OnToolBox();
    void OnGoogleMap();
    void OnGSensor();
    void OnSelAll();
    void OnDelete();
    void OnUnlock();
    void OnKml();
    void OnSpeedMph();
    void OnSpeedKmh();
    void OnDiskCheck();
    void OnRepeat();
    // Repeat on plays only the current recording, over and over.
    void ToggleRepeat();
    bool IsRepeat() const { return m_bRepeat; }
    void ResetSource();
    intptr_t OnPlayListEnd(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPlayPos(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPlayLength(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPlayNext(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPauseResume(uintptr_t wParam, intptr_t lParam);
    intptr_t OnEventEntry(const WindowMessage& message);
    intptr_t OnJobDone(const WindowMessage& message);
    intptr_t OnJobProgress(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSourceBoxDone(uintptr_t wParam, intptr_t lParam);
    intptr_t OnRepairDone(uintptr_t wParam, intptr_t lParam);
    intptr_t OnGpsValue(const WindowMessage& message);
    intptr_t OnGpsClear(uintptr_t wParam, intptr_t lParam);
    intptr_t OnGSensorData(const WindowMessage& message);
    intptr_t OnGSensorInfo(const WindowMessage& message);
    intptr_t OnFileOpened(uintptr_t wParam, intptr_t lParam);
    intptr_t OnGSensorClosed(uintptr_t wParam, intptr_t lParam);
    intptr_t OnMapClosed(uintptr_t wParam, intptr_t lParam);
    intptr_t OnMapRefresh(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSourceRemoved(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSliderMoving(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSliderMoved(uintptr_t wParam, intptr_t lParam);
    // Helpers of the initialisation that other code provides.
    bool HasDcimFolder(const std::filesystem::path& path) const;
    bool ResumeDiskRepair(CWaitDialog* wait);
    bool ResumeCardFormat(CWaitDialog* wait);
    void CreateGpsPanel();
    void CreateGpsHeadingIcon();
    void ShowGSensorWindow(int command, int flag);
    void ShowMapWindow(int command, int value);
    void ShowGpsInfo(int command);
    void CreateMapWindow();
    void UpdateMapWindow();
    void PrepareSelectAllBox();
    void PlaceSelectAllBox();
    void PaintSelectAllLabel();
    void SetSpeedLabelText();
    bool SelectBackupFolder();
    void JoinFileWorkers();
    void SyncThumbnailPage();
    void BuildThumbnailPage(int force, int flag);
    // Re-focuses the list and the grid on the current recording, the next one
    // first when advance is set.
    void UpdateFileFocus(int advance);
    void RemoveEmptyFolders(const std::filesystem::path& path);
    void FindMovFolders(const std::filesystem::path& path);
    void FillSourceList();
    void OpenListSource(int row);

    // --- opening a source ----------------------------------------------------------------
    // The open road of the open command; 1 when the chooser was cancelled.
    int OpenSource();
    // Wait jobs: the chooser's source (a failed load's box comes with timer 101,
    // after the wait dialog), the start-up source (closing what is open first);
    // both leave the first recording open, not playing.
    void OpenSourceWorker();
    void OpenFolderWorker();
    static void OpenCardJob(CWaitDialog* wait);
    // Loads m_vecFilePath again and builds the table under the wait dialog; 1
    // when it loaded.
    int ReloadFileList();
    static void ReloadFileListJob(CWaitDialog* wait);
    static void RebuildTableJob(CWaitDialog* wait);
    // Builds the table again under the wait dialog (its texts follow the language).
    void RebuildTable();
    // Loads list as the folder source and builds its table; the job's result,
    // 0 when nothing loaded.
    int ReloadFolderList(std::vector<std::filesystem::path> list);
    // Resets the window and loads m_vecFilePath as a folder source.
    void ReopenFolderSource();
    // Makes file-list row row the current folder (scanned again with rescan).
    void OpenListRow(int row, bool rescan);
    // Sorts list without duplicates, loads it and gives it the engine's order;
    // the engine's result. On the calling thread, or under a wait dialog.
    int LoadFileList(std::vector<std::filesystem::path>& list);
    int LoadFileListUnderWait(std::vector<std::filesystem::path>& list);
    // Builds the table of the loaded list and publishes it (from any thread);
    // false, after box 302, when the source has no recording.
    bool BuildRecordTable();
    // Runs job under the wait dialog with the window as its parameter.
    int RunWaitJob(const std::function<void(CWaitDialog*)>& job);
    // The first selected file-list row, 0 when none is.
    int SelectedFileIndex() const;

    // --- following the list ------------------------------------------------------------------
    // Makes number the current recording and records the direction of the change.
    void CheckGridFileIndx(int number);
    // Scrolls the grid towards the 0-based recording index; select also selects it.
    void UpdateGridScroll(int index, bool select);
    // The map's jump to a recording and frame; 1 when it moved to a frame.
    int GotoFilePosition(int listRow, int number, int frame);
    // A click on file-list row row opens that folder; a double click plays its
    // first recording.
    void OnClickFileList(int row);
    void OnDblclkFileList(int row);

    // --- timers -------------------------------------------------------------------------------
    static constexpr int kSnapshotTimer = 100;
    static constexpr int kOpenResultTimer = 101;  // the open road's failure, as its box
    static constexpr int kRedrawTimer = 102;      // a redraw after a change of file
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    bool IsTimerRunning(int id) const;
    void OnTimer(int id);
    // The failure the open road left in m_nOpenState, as its box.
    void ShowOpenResult();

    // --- snapshots -------------------------------------------------------------------------
    static constexpr int kSnapshotWaitTimer = 103;  // the engine's answer, at most this long
    static constexpr int kSnapshotWaitMs = 3000;
    // The save-file question: the chosen path, or empty on Cancel.
    using SaveChooser = std::function<QString(QWidget* parent, const QString& defaultName)>;
    void SetSaveChooser(SaveChooser chooser) { m_saveChooser = std::move(chooser); }
    QString MakeSnapshotName() const;
    void StartWindowSnapshot(const QString& path);
    // The open side window's picture as a JPEG file; false when there is no
    // single side window or it could not be written.
    bool SaveSideWindowSnapshot(const QString& path);
    // The shown frame's date (and, when withGps, m_CurGps) as EXIF tags of the file.
    bool WriteSnapshotExif(const QString& path, bool withGps);
    SnapshotExifInfo SnapshotExif(bool withGps) const;
    void RequestVideoSnapshot(const QString& path);
    intptr_t OnSnapshotDone(const WindowMessage& message);
    void OnSnapshotTimer();
    void OnSnapshotWaitTimer();
    const QString& PendingVideoSnapshot() const { return m_strVideoSnapshotPath; }

    // --- operations on selected recordings -------------------------------------------------
    enum class FileOperation { Backup, Delete, Unlock, Kml };
    // The password prompt: the password (empty: none) or nothing when cancelled.
    using PasswordPrompt = std::function<std::optional<QString>(QWidget* parent)>;
    // The backup dialog, modal, in the mode the flags give; it hands its groups
    // to SaveSelectedClips.
    using BackupDialogRunner = std::function<void(CKORVEXDlg& window)>;
    void SetPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }
    void SetBackupDialogRunner(BackupDialogRunner runner) { m_backupDialog = std::move(runner); }
    void SetFolderPicker(CFormatDlg::FolderPicker picker) { m_folderPicker = std::move(picker); }
    // The checked rows of the file list (each a movie folder of m_SourcePaths).
    std::vector<int> CheckedListRows() const;
    void UncheckAllRows();
    // Starts the job of the current mode on the groups; true (also when refused).
    bool SaveSelectedClips(std::vector<JobEntry> records, double totalSeconds);
    // The clip worker's jobs on the checked open row (card clips), and the KML of
    // the card's GPS log into the backup folder.
    int RepairCheckedClips();
    int KmlCheckedClips();
    // Checks exactly the rows marked repairable and repairs them without the
    // closing box, letting the window's messages through until the repair ends.
    void RepairAllRepairable();
    bool ExportGpsLogKml(std::vector<GPSLOG_LIST> entries);
    bool IsDeleteMode() const { return m_bDeleteMode; }
    bool IsUnlockMode() const { return m_bUnlockMode; }
    bool IsKmlMode() const { return m_bKmlMode; }
    const QString& BackupFolderPath() const { return m_strBackupFolder; }
    const std::vector<RecTableEntry>& RecordEntries() const { return m_recordTable.entries; }
    // The backup dialog: the file list's selected row (-1: none), the entry to
    // show after a delete, and the modes a dialog that started nothing drops.
    int ListSelection() const { return m_nListSel; }
    int Reselect() const { return m_nReselect; }
    void SetReselect(int index) { m_nReselect = index; }
    void ClearOperationModes() { m_bDeleteMode = m_bUnlockMode = m_bKmlMode = false; }
    // The GPS record of the frame on screen.
    _GpsValEntry& CurrentGps() { return m_CurGps; }
    void SetOpenState(int state) { m_nOpenState = state; }
    void SetCardRoot(const QString& root) { m_strCardRoot = root; }
    const QString& WorkState() const { return m_strWorkState; }
    bool IsSourceWatched() const;
    // Runs one transport command (a TransportCommand) on the engine.
    void RunTransport(int command, int32_t position = 0);
    // Whether the position slider may move playback: a table or a single file.
    bool PositionSliderLive(uintptr_t id) const;
    // The resolution code of recording-table row index (0 without a table).
    int RecordingResolutionCode(int index) const;
    // Takes the table an open job built, on the GUI thread: the grid, and the
    // mark, length and size of file-list row row.
    void PublishRecordTable(RecordTable table, int row);
    const RecordTable& GetRecordTable() const { return m_recordTable; }
    QTableWidget* GridTable() { return m_grid; }
    const std::vector<std::filesystem::path>& FilePaths() const { return m_vecFilePath; }
    int SpeedIndex() const { return m_nSpeedIndex; }
    int CurrentFileNumber() const { return m_FileIndx_Cur; }
    // Moves the position slider (not while it is dragged) and remembers the position.
    void SetPlayPosition(int position);
    // A click on grid row row loads that recording, paused; a double click plays it.
    void OnLButtonDownGrid(int row);
    void OnLDButtonDownGrid(int row);
    // Dropped local paths, in the order of the drop: files open the first file,
    // folders the first folder; a mix opens nothing.
    void OnDropFiles(const QStringList& paths);

    // --- selection: the file list's ticks, "Sel All" and the ticked size ------------------
    // The file-list rows whose check box is ticked, ascending; row r stands for
    // the source folder m_vecSourcePath[r]. The operations on selected
    // recordings work on these rows.
    std::vector<int> CheckedFolderRows() const;
    // "?MB" without rows, else "%dMB" of the summed sizes of the ticked folders.
    QString CheckedSizeText() const;
    // Takes the size text anew and repaints it beside the "Sel All" box.
    void PaintCheckedSize();
    const QString& CheckedSize() const { return m_strCheckedSize; }
    // "Sel All": ticks (or, with the box unticked, unticks) every row; so
    // SelectAll().SetCheck(false) and OnSelAll() clear every tick.
    // A row's tick changed: the label and the size are painted again.
    void OnItemchangedFileList(QTreeWidgetItem* item, int column);
    CStaticCheck& SelectAll() { return m_selectAll; }
    QCheckBox* SelectAllBox() { return m_selectAllBox; }
    CTextProgressCtrl* Progress() { return m_progress; }
    CColorHeaderCtrl* ListHeader() { return m_listHeader; }
    CUserData& UserData() { return m_userData; }
    // --- thumbnail page and photo view ------------------------------------------------------
    int ThumbnailPage() const { return m_nThumbPage; }
    const QString& PhotoPath() const { return m_strPhotoPath; }
    // The page as last handed to the view (its client size).
    const QImage& ThumbnailPageImage() const { return m_thumbPage; }
    // Opens file-list row row as a photo source ('P') when its folder holds
    // photos; false (nothing changed) when it holds none.
    bool OpenPhotoSource(int row);
    // --- GPS panel, map and G-sensor windows ------------------------------------------------
    // The maker of the two side windows (none: no side window is made).
    void SetSideWindowFactory(std::unique_ptr<SideWindowFactory> factory);
    void SetNetworkState(std::unique_ptr<NetworkState> state);
    // Watches the power source on the bus at busAddress (empty: the system bus).
    void WatchPowerStatus(const QString& busAddress);
    void OnPowerBroadcast();
    void SetGpsFixLook(int fix);
    void ShowGpsText(const _GpsValEntry& entry);
    void ShowHeading(const _GpsValEntry& entry);
    void SetHeadingBitmap(int index);
    void ShowNoGpsBitmap();
    static void ResetGpsValEntry(_GpsValEntry& entry);
    void UpdateGpsMark(_GpsValEntry& entry);
    void SyncCursorToFrame(int frame);
    void RefreshMapTrack(int isStart, int isFreePos);
    void SetMapPause();
    void UpdateGSensorValues();
    void OpenSideWindow(QWidget* other, void (CKORVEXDlg::*closeOther)(int, int), int bit);
    void CloseSideWindow(QWidget* other, int bit);
    const _GpsValEntry& CurrentGps() const { return m_CurGps; }
    bool IsSpeedMph() const { return m_bSpeedMph; }
    bool IsGpsPanelShown() const { return m_bGpsPanelShown; }
    bool IsGpsFixLook() const { return m_bGpsFixLook; }
    const CTextItem& GpsText(int line) const { return m_gpsText[static_cast<std::size_t>(line)]; }
    // The heading picture's bitmap: 247 (no fix) or 248 to 255.
    int HeadingBitmap() const { return m_nHeadingBitmap; }
    QLabel* HeadingPictureWidget() const { return m_gpsHeading; }
    QLabel* GpsFixPicture() const { return m_gpsFix; }
    QLabel* GpsNoFixPicture() const { return m_gpsNoFix; }
    QLabel* SpeedLabel() const { return m_speedLabel; }
    // The links of the side windows that exist, null otherwise.
    MapWindowLink* MapLink() const { return m_map.get(); }
    GSensorWindowLink* GSensorLink() const { return m_gsensor.get(); }
    const GSensorTablePtr& GSensorTableCopy() const { return m_pGSensorTable; }
    const GSensorInfo& GSensorInfoBlock() const { return m_GSensorInfo; }
    EventSettings Events() const;
    PowerStatus* PowerWatch() const { return m_power.get(); }

signals:
    // After each engine message was handled (tests follow the order).
    void windowMessageHandled(unsigned message);
    // When a step of the initialisation ran (tests check the order).
    void initStep(int step);

protected:
    bool PaintVideoBackground(QPainter& painter) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void CreateControls();
    // Pieces of the open, reset and click roads.
    void BeginListOpen();
    void OpenFirstRecording();
    void CloseForOpen();
    void CloseEngineSource();
    void ResetGridPosition();
    void ForgetSource();
    void ClearSourceRows();
    void EmptyGrid();
    void SwitchRepeatOff();
    void WatchSource();
    void SelectGridRecording(int number);
    void LoadCurrentRecording();
    bool IsGridRecording(int row) const;
    void PaintTextItems(QPainter& painter);
    void ReportSettingFailure();
    void WriteSettingsAtExit();
    bool PreTranslateMessage(QObject* watched, QEvent* event);
    void Step(int number);
    void RaiseFromSecondStart();
    // View sizes and full screen
    friend class DlgSideWindows;
    void ChangeViewSize(int mode);
    void CloseSideWindowsOverTheView();
    // While paused, the engine draws its kept picture again (new size or turn).
    void RedrawKeptPicture();
    void ShowRepeatState();

    EngineLink& m_engine;
    KvWindowLink m_link;
    SourceProtection* m_protection = nullptr;
    bool m_bInitialised = false;
    bool m_bDestroyed = false;
    std::optional<int> m_endResult;
    bool m_bInModalLoop = false;
    bool m_bDropPlayNext = false;

    // Engine.
    QIcon m_hIcon;
    std::array<EngineHandle, kEngineSlots> m_hEngine{};
    PlayerHandle m_hPlayer = nullptr;

    // Source.
    char m_cSourceType = 0;
    QString m_strSourcePath;
    QStringList m_SourcePaths;
    QString m_strCardRoot;
    QString m_strStartFolder;
    QString m_strStartDrive;
    QString m_strFolderPath;
    bool m_bCardPwdOk = false;
    // The password the open command probes the drives with (no dialog fills it).
    QString m_strPassword;
    void ProbeDrivePasswords();
    bool m_bSingleFile = false;
    // Empty while no source is open, "Working" once one is.
    QString m_strWorkState;
    // The device path the clip worker opens for its jobs (none for a folder).
    std::filesystem::path m_strCardPath;
    // The engine's result of the last list load (0: nothing loaded).
    std::atomic<int> m_bListLoaded{0};
    bool m_bOpeningRow = false;
    std::unique_ptr<SourceWatcher> m_sourceWatcher;

    // Playback and lists.
    bool m_bPaused = false;
    bool m_bPausedBefore = false;
    int m_FileIndx_Cur = 0;
    // How the last change of m_FileIndx_Cur went: 1 same, 2 back, 3 forward.
    int m_nIndexStepDir = 0;
    int m_nIndexStep = 0;
    int m_nLastRecord = -1;
    RecordTable m_recordTable;
    // The movie files of the source, in the engine's list order once loaded.
    std::vector<std::filesystem::path> m_vecFilePath;
    // The chooser's remembered drive and whether the chosen drive needs a password.
    QStringList m_vecLastDrive;
    bool m_bPwdNeeded = false;
    int m_nListSel = -1;
    int m_nSpeedIndex = 4;
    bool m_bRepeat = false;
    int m_nPlayPos = 0;
    int m_nLastFrame = 0;
    int m_nSavedSliderPos = 0;
    bool m_bSliderDragging = false;
    bool m_bSkipFirstPlayNext = false;

    // View.
    int m_nViewMode = 2;
    int m_nPrevViewMode = 2;
    bool m_bResumeAfterResize = false;
    bool m_bFullScreen = false;
    bool m_bViewFullScreen = false;
    QRect m_rcViewNormal;
    QRect m_rcFirstView;
    int m_nControlState = 0;
    bool m_bRotate180 = false;
    bool m_bKeepAspect = true;
    int m_nDisplayMode = 0;
    bool m_bThumbnail = false;
    int m_nThumbCell = 0;
    int m_nThumbPage = 0;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    bool m_bSmallScreen = false;
    bool m_bLargeScreen = false;
    bool m_bVistaRedraw = false;

    // Side windows and settings mirrors.
    int m_nSideWindows = 0;
    int m_nSavedSideWindows = -1;
    QPointer<QWidget> m_pMapDlg;
    QPointer<QWidget> m_pGSensorDlg;
    bool m_bMapOn = false;
    int m_nMapSelect = 0;
    bool m_bShowGpsInfo = false;
    bool m_bMapEnabled = false;
    bool m_bGSensorEnabled = false;
    QString m_strBackupFolder;

    // Jobs.
    // Read by the file-job worker between files; cleared by Stop.
    std::atomic<bool> m_bJobBusy{false};
    bool m_bViewsLocked = false;
    bool m_bDeleteMode = false;
    bool m_bSaving = false;
    double m_dProgressStep = 0.0;
    double m_dProgress = 0.0;
    int m_nOpenState = 0;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    QString m_strSnapshotPath;
    // Snapshots: the file the engine was asked for, the chooser, the shown
    // frame's GPS record and the speed unit.
    QString m_strVideoSnapshotPath;
    SnapshotExifInfo m_videoSnapshotExif;
    // Operations on selected recordings.
    bool UncheckRepairableRows();
    void WaitForQuietRepair();
    bool ChooseBackupFolder();
    void RunFolderCommand(FileOperation operation);
    void RunBackupDialog();
    std::optional<QString> AskBackupPassword();
    bool ConfirmDeleteCheckedLocked();
    void RunCheckedSources(FileOperation operation);
    void ShowJobProgress(int files);
    void StartFileJob(FileOperation operation, int files, const std::vector<std::filesystem::path>& paths);
    void StopEngineForDelete();
    void StartDeleteCheckedRows();
    void StartWorker(std::function<FileJobResult(const FileJobControl&)> job);
    void OnJobEnded(const FileJobResult& result);
    void RestoreAfterJob();
    void ReloadSourceAfterJob(bool deleted);
    void RefreshMapWindow();
    std::vector<JobEntry> CheckedOpenRowRecords() const;
    bool m_bUnlockMode = false;
    bool m_bKmlMode = false;
    bool m_bSaveJob = false;
    bool m_bFolderChosen = false;
    bool m_bQuietRepair = false;
    bool m_bRepairAll = false;
    bool m_bInFolderChoice = false;
    int m_nReselect = 0;
    QString m_strBackupPassword;
    std::vector<JobEntry> m_jobRecords;
    std::thread m_fileWorker;
    PasswordPrompt m_passwordPrompt;
    BackupDialogRunner m_backupDialog;
    CFormatDlg::FolderPicker m_folderPicker;
    SaveChooser m_saveChooser;
    bool m_bBusy = false;
    // Guards the fetch of a file's user data through the engine.
    std::mutex m_hUserDataMutex;

    // G-sensor event settings (kinds 0 to 5).
    std::array<double, kThresholdCount> m_dThreshold{};
    std::array<bool, kThresholdCount> m_bThresholdOn{};
    bool m_bThresholdMaster = true;
    bool m_bToolBoxGSensorPage = true;
    bool m_bOwnThresholdsFirst = true;
    bool m_bDriveAssist = true;

    // Look.
    QColor m_crBlack{0, 0, 0};
    QColor m_crIconBk;
    QColor m_crListText;
    QColor m_crGridTop;
    QColor m_crGridBottom;
    QColor m_crGridLight;
    QColor m_crGridDark;
    std::vector<QImage> m_imageList;
    QImage m_memDC;
    DialogFontInfo m_fontInfo;

    // Controls.
    CObjLayout m_layout;
    CColorCStatic* m_view1 = nullptr;
    CColorCStatic* m_view2 = nullptr;
    QTreeWidget* m_fileList = nullptr;
    QTableWidget* m_grid = nullptr;
    QWidget* m_fullScreenView = nullptr;
    CTextProgressCtrl* m_progress = nullptr;
    CBitmapSlider* m_positionSlider = nullptr;
    CBitmapSlider* m_volumeSlider = nullptr;
    QLabel* m_volumeIcon = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_statusText = nullptr;
    CLabelHyperLink* m_link1136 = nullptr;
    std::array<CVxSkinButton*, CObjLayout::kButtonCount> m_layoutButtons{};
    std::vector<CVxSkinButton*> m_buttons;

    // Selection and the painted controls of the lists.
    static constexpr int kLastCheckRole = Qt::UserRole + 1;
    // True (once) when the click on row only ticked or unticked it.
    bool ConsumeTickClick(int row);
    void PaintSelectionTexts(QPainter& painter);
    void StyleListControls();
    // Picture index of the shared image list (none outside it).
    QIcon ListImage(int index) const;
    QCheckBox* m_selectAllBox = nullptr;
    CStaticCheck m_selectAll;
    QString m_strCheckedSize;
    int m_nTickedRow = -1;
    CUserData m_userData{m_engine, m_hUserDataMutex};
    CGridCellDelegate* m_gridDelegate = nullptr;
    CColorHeaderCtrl* m_listHeader = nullptr;
    // Tool box
    std::unique_ptr<ToolBoxRunner> m_toolBoxRunner;
    friend class MainWindowToolBoxHost;
    // Thumbnail page and photo view.
    struct ThumbCell;
    ThumbnailGeometry ViewGeometry() const;
    QStringList ListThumbnailPaths(int listRow);
    void StopForThumbnails();
    void DrawThumbnailCells(const ThumbnailGeometry& geometry, const QStringList& paths);
    void DrawThumbnailCell(const ThumbnailGeometry& geometry, const ThumbCell& cell, const QImage& picture);
    void DrawThumbnailFooter(const ThumbnailGeometry& geometry, const QStringList& paths);
    void ShowThumbnailPage(const ThumbnailGeometry& geometry);
    void NextThumbnailPage();
    void CheckResolutionChange(int index);
    QString m_strPhotoPath;
    int m_nLastResolution = -1;
    QStringList m_photoPaths;
    QImage m_thumbPage;
    QImage m_photoView;
    QString m_photoViewPath;
    // GPS panel, map and G-sensor windows.
    friend class MainWindowHosts;
    void PlaceGpsPanel();
    void SetGpsTextColour(const QColor& colour);
    void SetMapOnFlag(bool on);
    void SetMapReady();
    void ShowMapRoute();
    void ForgetGSensorData();
    bool FetchUserRecords(int index);
    // Record `second` of the current file's user data; empty when none or out of the payload.
    std::span<const uint8_t> UserRecord(int second) const;
    void PaintGpsTextItems(QPainter& painter);
    std::unique_ptr<SideWindowFactory> m_sideFactory;
    std::unique_ptr<MainWindowHosts> m_hosts;
    std::unique_ptr<MapWindowLink> m_map;
    std::unique_ptr<GSensorWindowLink> m_gsensor;
    std::unique_ptr<NetworkState> m_network;
    std::unique_ptr<PowerStatus> m_power;
    bool m_bPowerPending = false;
    bool m_bPowerClosing = false;
    _GpsValEntry m_CurGps{-1, 0, -1.0, -1.0, -1.0, -1.0};
    GSensorInfo m_GSensorInfo{};
    GSensorTablePtr m_pGSensorTable;
    // The current file's user-data table and payload (entry 0 feeds the G-sensor readout).
    std::vector<UserDataEntry> m_userEntries;
    std::vector<uint8_t> m_userPayload;
    bool m_bSpeedMph = false;
    bool m_bGpsPanelShown = false;
    bool m_bGpsFixLook = false;
    int m_nHeadingBitmap = 0;
    QFont m_gpsFont;
    std::array<CTextItem, 3> m_gpsText;
    QLabel* m_gpsFix = nullptr;
    QLabel* m_gpsNoFix = nullptr;
    QLabel* m_speedLabel = nullptr;
    QLabel* m_gpsHeading = nullptr;
    std::array<QPixmap, 8> m_headingBitmaps;
};

}  // namespace qlx::ui
