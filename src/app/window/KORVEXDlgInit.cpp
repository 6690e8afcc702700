// The main window's initialisation and the start-up source search.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/controls/ColorHeaderCtrl.h"
#include "app/controls/GridCellDelegate.h"
#include "app/services/ControlId.h"
#include "app/window/DriveList.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/controls/SkinBitmaps.h"
#include "app/services/UiThread.h"
#include "app/controls/VxSkinButton.h"
#include "app/controls/WaitDialog.h"
#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

namespace qlx::ui {
namespace {

// The messages the message filter lets through to an elevated window.
constexpr unsigned kMessageCopyGlobalData = 0x0049;
constexpr unsigned kMessageCopyData = 0x004A;
constexpr unsigned kMessageDropFiles = 0x0233;
constexpr int kImageListSize = 16;
constexpr int kImageListCount = 8;
constexpr unsigned kImageListMask = 0x000000;
constexpr int kLargeScreenWidth = 1280;
constexpr int kLargeScreenHeight = 1024;
constexpr std::uint32_t kIconBrushColour = 0x0042413F;
constexpr int kStatusTextWidth = 50;

struct ListColumn {
    unsigned title;
    int width;
};
constexpr ListColumn kListColumns[] = {
    {IDS_FOLDER_NAME, 180}, {IDS_START_TIME, 172}, {IDS_LENGTH, 120}, {IDS_ESTIMATED_SIZE, 120}};

}  // namespace

bool CKORVEXDlg::OnInitDialog() {
    m_bInitialised = true;
    // 1.
    m_strStartFolder = QDir::currentPath();
    Step(1);
    // 2. A card job left pending by the previous run comes first.
    {
        CWaitDialog wait;
        wait.SetOwnerWindow(this);
        wait.m_strText = LoadLangStringIn(IDS_PLEASE_WAIT, 0);
        if (wait.Run(&CKORVEXDlg::PendingCardJob, this, 100, 0) != 0) {
            // The job was carried out or reported: this start ends.
            EndDialog(IDOK);
            Step(2);
            return true;
        }
    }
    Step(2);
    // 3, 4. The skinned dialog's own set-up; X11 has no system menu, so the About
    //       entry is in the video view's menu.
    Step(3);
    Step(4);
    // 5.
    setWindowIcon(m_hIcon);
    Step(5);
    // 6.
    SelectLanguage();
    Step(6);
    // 7.
    InitDialogFont(m_fontInfo);
    ChangeDialogFont(m_fontInfo, this, IDD_KORVEX_DIALOG, kReferenceDpi);
    Step(7);
    // 8. Nothing filters dropped files here; no system update to check.
    for (const unsigned message : {kMessageCopyGlobalData, kMessageCopyData, kMessageDropFiles}) {
        if (AllowMeesageForVista(message, true) != 0) {
            KV_TRACE("AllowMeesageForVista(0x%04X,MSGFLT_ADD) success\n", message);
        }
    }
    m_bVistaRedraw = false;
    Step(8);
    // 9. The fifteen layout buttons, hidden.
    for (int i = 0; i < CObjLayout::kButtonCount; ++i) {
        const int id = CObjLayout::GetButtonID(i);
        auto* b = new CVxSkinButton(this);
        SetControlId(b, id);
        b->setGeometry(0, 0, 10, 10);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        m_layoutButtons[static_cast<std::size_t>(i)] = b;
    }
    Step(9);
    // 10. The engine owner, told where to send its messages and draw its pictures.
    m_hEngine[0] = m_engine.RMCreateCtrl();
    m_engine.RMSetNotifyWindow(m_hEngine[0], m_link.Handle(), reinterpret_cast<std::uintptr_t>(this));
    m_engine.RMSetVideoWindows(m_hEngine[0], m_view1, m_view2);
    Step(10);
    // 11.
    m_view1->SetMainWindow(this);
    Step(11);
    // 12. The rows' pictures: a strip of eight 16 x 16 images.
    const QImage strip = LoadBitmapResource(IDB_LIST_ICONS);
    m_imageList.clear();
    for (int i = 0; i < kImageListCount; ++i) {
        // Black around the pictures lets the row show through.
        m_imageList.push_back(CBitmapSlider::Masked(strip.copy(i * kImageListSize, 0, kImageListSize, kImageListSize),
                                                    kImageListMask, 0, 0));
    }
    Step(12);
    // 13. The grid's cell colours.
    m_crGridTop = ColorRef(0x806060);
    m_crGridBottom = ColorRef(0x202020);
    m_crGridLight = ColorRef(0x606060);
    m_crGridDark = ColorRef(0x000000);
    m_gridDelegate->SetGradientColours(m_crGridTop, m_crGridBottom);
    m_gridDelegate->SetBorderColours(m_crGridLight, m_crGridDark);
    Step(13);
    // 14. The file list: check boxes, full-row selection, the image list.
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setIconSize(QSize(kImageListSize, kImageListSize));
    Step(14);
    // 15. The select-all box.
    PrepareSelectAllBox();
    Step(15);
    // 16.
    m_crListText = ColorRef(0x000080);
    m_listHeader->SetGradient(ColorRef(0xACA0A0), ColorRef(0x646060));
    Step(16);
    // 17. The list's columns.
    QStringList titles;
    for (const ListColumn& column : kListColumns) {
        titles << LoadLangString(column.title);
    }
    m_fileList->setHeaderLabels(titles);
    for (int c = 0; c < 4; ++c) {
        m_fileList->setColumnWidth(c, kListColumns[c].width);
        m_fileList->headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
    }
    Step(17);
    // 18.
    UpdateControlState(0, 0);
    Step(18);
    // 19. The skin.
    SetCornerSize(11, 11);
    LoadBackground(IDB_BACKGROUND);
    Step(19);
    // 20. No sizing frame; the body rectangle.
    const LayoutMetrics& metrics = m_layout.Metrics();
    setGeometry(metrics.body.x, metrics.body.y, metrics.body.w, metrics.body.h);
    Step(20);
    // 21.
    m_layout.SetGridFilled(false);
    Step(21);
    // 22. The logo.
    m_logo = new QLabel(this);
    SetControlId(m_logo, IDC_LOGO);
    const QSize logoSize = GetBitmapSize(IDB_LOGO_SIZE);
    m_logo->setGeometry(6, 3, logoSize.width(), logoSize.height());
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_LOGO)));
    m_logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_logo->show();
    Step(22);
    // 23. Tooltips are the widgets' own.
    Step(23);
    // 24.
    m_layout.Create(this);
    m_layout.Relayout(true);
    Step(24);
    // 25.
    m_bPaused = false;
    m_bResumeAfterResize = false;
    m_bDeleteMode = false;
    m_bSaving = false;
    m_bRepeat = false;
    m_nMapSelect = 0;
    Step(25);
    // 26. The map window.
    if (m_pMapDlg.isNull()) {
        SetScriptLimitKey();
        CreateMapWindow();
        // The map server's reachability before the map command's first switch.
        if (m_map != nullptr) m_map->CheckOnce();
    }
    Step(26);
    // 27. The GPS panel and the settings.
    if (metrics.mapFeature == 1) {
        CreateGpsPanel();
        CreateGpsHeadingIcon();
        LoadSettings();
        if (m_endResult) {
            return false;
        }
    }
    Step(27);
    // 28. What was posted so far is dispatched; a next-file message is dropped.
    m_bDropPlayNext = true;
    QCoreApplication::sendPostedEvents(this, kKvEventType);
    QCoreApplication::processEvents();
    m_bDropPlayNext = false;
    Step(28);
    // 29. No G-sensor data of an earlier file.
    Step(29);
    // 30.
    if (metrics.gsensorDefault == 1 && m_bGSensorEnabled) {
        m_nSideWindows += 1;
        if (m_nViewMode != 0) {
            m_nSavedSideWindows = m_nSideWindows;
        }
        ShowGSensorWindow(5, 1);
    }
    Step(30);
    // 31.
    InitPositionSlider();
    CreateVolumeSlider();
    m_layout.Relayout(true);
    Step(31);
    // 32. The player, once per process.
    m_bFullScreen = false;
    m_hPlayer = m_engine.RMCreatePlayer(m_hEngine[0]);
    m_cSourceType = 'C';
    m_engine.RMSetOsdFlags(m_hPlayer, 1, 0);
    m_bRotate180 = false;
    m_engine.RMSetRotate180(m_hEngine[0], false);
    Step(32);
    // 33.
    if (QWidget* open = Control(IDC_OPEN)) {
        open->setFocus();
    }
    m_bKeepAspect = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->geometry();
        move(available.left() + (available.width() - width()) / 2, available.top() + (available.height() - height()) / 2);
    }
    Step(33);
    // 34.
    m_view1->LoadBackground();
    Step(34);
    // 35.
    m_bLargeScreen = m_nScreenWidth >= kLargeScreenWidth && m_nScreenHeight >= kLargeScreenHeight;
    Step(35);
    // 36. The size buttons.
    CVxSkinButton* large = SkinButton(IDC_LAYOUT_LARGE);
    CVxSkinButton* medium = SkinButton(IDC_LAYOUT_MEDIUM);
    CVxSkinButton* small = SkinButton(IDC_LAYOUT_SMALL);
    if (m_bSmallScreen) {
        OnViewSizeChange(2);
        for (CVxSkinButton* b : {medium, small, large}) {
            b->hide();
            b->setEnabled(false);
        }
    } else {
        OnViewSizeChange(1);
        for (CVxSkinButton* b : {medium, small}) {
            b->show();
            b->setEnabled(true);
        }
        if (m_bLargeScreen) {
            large->show();
            large->setEnabled(true);
        }
    }
    Step(36);
    // 37.
    PlaceSelectAllBox();
    m_layout.Map().SetEnabled(true);
    m_layout.Relayout(true);
    Step(37);
    // 38. The map window at start.
    if (m_bMapEnabled) {
        m_nSideWindows += 2;
        if (m_nViewMode != 0) {
            m_nSavedSideWindows = m_nSideWindows;
        }
        ShowMapWindow(5, 0);
        ShowGpsInfo(m_bShowGpsInfo ? 5 : 0);
        if (MapWindowLink* map = m_map.get()) {
            m_bShowGpsInfo = false;
            map->SetHideMap(true);
            UpdateMapWindow();
        }
    }
    Step(38);
    // 39. The first drive whose root holds "DCIM" is the start-up source.
    SetGridDate();
    for (const DriveEntry& drive : ListRemovableDrives()) {
        m_bCardPwdOk = HasDcimFolder(drive.root);
        if (m_bCardPwdOk) {
            m_strStartDrive = QString::fromStdString(drive.root.string());
            SetMapReady();
            OpenDcimFolder(drive.root);
            break;
        }
    }
    Step(39);
    // 40.
    m_fileList->setFocus();
    Step(40);
    // 41. The status text right of the heading picture.
    const LayoutRect& heading = metrics.heading;
    m_statusText = new QLabel(this);
    SetControlId(m_statusText, IDC_STATUS_TEXT);
    // It ends before the minimise button, which a narrow screen brings closer.
    const int statusX = heading.x + heading.w;
    const QWidget* minimize = Control(IDC_MINIMIZE);
    const int statusWidth =
        minimize != nullptr ? std::clamp(minimize->x() - statusX, 0, kStatusTextWidth) : kStatusTextWidth;
    m_statusText->setGeometry(statusX, heading.y - 5, statusWidth, heading.h);
    m_statusText->setStyleSheet(QStringLiteral("color: #FFFFFF; background: #000000;"));
    m_statusText->setFont(font());
    m_statusText->show();
    Step(41);
    // 42. Pictures need no graphics library start-up here.
    Step(42);
    // 43. The picture buffer of the thumbnail page, as large as the screen.
    m_memDC = QImage(std::max(1, m_nScreenWidth), std::max(1, m_nScreenHeight), QImage::Format_RGB32);
    m_memDC.fill(Qt::black);
    Step(43);
    // 44.
    m_fullScreenView->hide();
    Step(44);
    // 45.
    m_rcFirstView = QRect(m_view1->mapToGlobal(QPoint(0, 0)), m_view1->size());
    Step(45);
    // 46.
    m_crIconBk = ColorRef(kIconBrushColour);
    if (m_volumeIcon != nullptr) {
        m_volumeIcon->setStyleSheet(QStringLiteral("background: %1;").arg(m_crIconBk.name()));
    }
    Step(46);
    // 47.
    UpdateMapWindow();
    Step(47);
    // 48. The G-sensor event levels.
    m_dThreshold.fill(kDefaultThreshold);
    m_bThresholdOn.fill(true);
    m_bThresholdMaster = true;
    m_bToolBoxGSensorPage = true;
    Step(48);
    // 49. To the front, without moving or activating.
    raise();
    Step(49);
    // 50.
    RestoreDialogFont(m_fontInfo);
    Step(50);
    return true;
}

void CKORVEXDlg::PendingCardJob(CWaitDialog* wait) {
    auto* self = static_cast<CKORVEXDlg*>(wait->GetParam());
    wait->m_nResult = 0;
    const bool repaired = self->ResumeDiskRepair(wait);
    const bool formatted = self->ResumeCardFormat(wait);
    if (repaired || formatted) {
        wait->m_nResult = 1;
    }
}

void CKORVEXDlg::OpenDcimFolder(const std::filesystem::path& drive) {
    m_strStartDrive = QString::fromStdString(drive.string());
    m_bBusy = true;
    CWaitDialog wait;
    wait.SetOwnerWindow(this);
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    wait.Run(&CKORVEXDlg::OpenDcimFolderJob, this, 100, 0);
    m_bBusy = false;
}

void CKORVEXDlg::OpenDcimFolderJob(CWaitDialog* wait) {
    auto* self = static_cast<CKORVEXDlg*>(wait->GetParam());
    // 1. The drive's "DCIM" folder (a mount point ends without a separator).
    const std::filesystem::path folder = std::filesystem::path(self->m_strStartDrive.toStdString()) / "DCIM";
    ui([&] { self->m_strFolderPath = QString::fromStdString(folder.string()); });
    // 2. Folders that hold no file at any depth go.
    self->RemoveEmptyFolders(folder);
    // 3. The movie folders below it; the first becomes the folder source.
    ui([&] { self->m_SourcePaths.clear(); });
    self->FindMovFolders(folder);
    ui([&] { self->FillSourceList(); });
    const bool any = ui([&] { return !self->m_SourcePaths.isEmpty(); });
    if (any) {
        self->OpenListSource(0);
    }
    // 4. The folder source opens at its first recording, not playing.
    self->OpenFolderWorker();
    // 5.
    wait->m_nResult = 1;
}

void CKORVEXDlg::InitPositionSlider() {
    m_positionSlider->LoadChannelBitmaps(IDB_SLIDER_644, IDB_SLIDER_644_ACTIVE, false);
    m_positionSlider->LoadThumbBitmaps(IDB_THUMB, IDB_THUMB_ACTIVE, true, kTransparentKey);
    m_positionSlider->SetRange(0, 0);
    m_positionSlider->SetPos(0);
    m_bSliderDragging = false;
    m_positionSlider->setVisible(m_layout.Metrics().listUnderSlider == 1);
    m_layout.Slider().Apply();
}

void CKORVEXDlg::CreateVolumeSlider() {
    if (m_volumeIcon == nullptr) {
        m_volumeIcon = new QLabel(this);
        m_volumeIcon->setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_SPEAKER)));
        m_volumeIcon->setGeometry(540, 724, 16, 16);
        m_volumeIcon->show();
    }
    m_volumeSlider->LoadChannelBitmaps(IDB_VOLUME_CHANNEL, IDB_VOLUME_CHANNEL_ACTIVE, false);
    m_volumeSlider->LoadThumbBitmaps(IDB_VOLUME_THUMB, IDB_VOLUME_THUMB_ACTIVE, true, kTransparentKey);
    m_volumeSlider->SetRange(0, 10);
    m_volumeSlider->SetPageStep(25);
    m_volumeSlider->SetPos(10);
    m_volumeSlider->show();
}

}  // namespace qlx::ui
