/*
 * Builds the tool box dialog, fills it from its host and the card locator, and runs its actions.
 * The constructor creates, places, fills and labels the controls in that order, because later
 * steps read sizes and the UI language that earlier ones set. But for the event list, the page
 * controls are children of the dialog, so a change of tab shows one list of IDs and hides the
 * other. The speed test passes from the UI thread to a worker, which reports progress and its end
 * by queued calls. m_bTestRunning, used on the UI thread, holds the dialog open until OnTestDone
 * has joined the worker.
 */
#include "dialogs/FormatDlg.h"

#include "app/controls/DialogFont.h"
#include "app/controls/TextProgressCtrl.h"
#include "app/services/ControlId.h"
#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/services/UiMessageBox.h"
#include "app/window/KORVEXDlg.h"
#include "dialogs/BtnListCtrl.h"
#include "dialogs/RawDrive.h"
#include "formats/card/CardLayout.h"
#include "formats/card/CardLocator.h"
#include "platform/DebugLog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabWidget>

#include <cerrno>
#include <cstring>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsSelectBackupFolder = 335;  // "Select the backup folder"
constexpr unsigned kIdsSpeedTest = 122;
constexpr unsigned kIdsApply = 129;
constexpr unsigned kIdsLanguage = 155;
constexpr unsigned kIdsPreserved = 159;
constexpr unsigned kIdsMarkerPoint = 160;
constexpr unsigned kIdsDriveAssist = 179;
constexpr unsigned kIdsDriveSelection = 201;
constexpr unsigned kIdsOthers = 204;
constexpr unsigned kIdsCardSize = 224;
constexpr unsigned kIdsNotSelected = 227;
constexpr unsigned kIdsSelectDisk = 304;
constexpr unsigned kIdsCheckDisk = 314;
constexpr unsigned kIdsSmallCard = 332;
constexpr unsigned kIdsToolBox = 431;
constexpr unsigned kIdsFormat = 433;
constexpr unsigned kIdsVersion = 452;
constexpr int kIddToolBox = 207;
// In bytes, the unit of GetDiskSize, with which IsCardTooSmall compares it.
constexpr uint64_t kSmallCardBytes = SMALL_CARD_SECTORS * SECTOR_SIZE;

// The picker OnSelectFolder falls back on; Qt returns an empty string when the user cancels, which
// is what FolderPicker promises.
QString PickFolder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

// The parent owns the widget, so nothing here deletes it. The control ID must be set, since
// Control and ShowTabPage find the widgets by it.
template <typename Widget>
Widget* Make(QWidget* parent, int id) {
    auto* widget = new Widget(parent);
    SetControlId(widget, id);
    return widget;
}

QPushButton* MakeButton(QWidget* parent, int id) {
    auto* button = Make<QPushButton>(parent, id);
    // Enter must never click a button (it is the dialog's OK).
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// A drop-down list that shortens a long drive text in its middle, where a
// mount point or image path differs least.
class ElidingComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // Only this local option is shortened. The item keeps its full text, which the handlers
        // read back to open the drive and the tool tip shows.
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A size of 0 means the size is not known and does not count as small; a card of exactly the limit
// does.
bool IsCardTooSmall(uint64_t bytes) {
    return bytes > 0 && bytes <= kSmallCardBytes;
}

}  // namespace

// The stored folder is only the starting point of the picker. A cancelled choice returns with
// chosen false and leaves the settings untouched; a failed write returns chosen true and stored
// false, so callers must look at both flags.
CFormatDlg::FolderChoice CFormatDlg::OnSelectFolder(QWidget* parent, const FolderPicker& picker) {
    const std::filesystem::path ini = GetSettingsFilePath();
    ProfileFile settings(ini);
    const QString stored = QString::fromStdString(settings.GetString(kSectionFolderPath, kKeyPath));
    // The conditional yields a temporary, and binding it to a const reference keeps it alive to
    // the end of the function.
    const FolderPicker& pick = picker ? picker : FolderPicker(&PickFolder);
    FolderChoice choice;
    choice.folder = pick(parent, LoadLangString(kIdsSelectBackupFolder), stored);
    if (choice.folder.isEmpty()) return choice;
    choice.chosen = true;
    // "/media/u/backup" becomes "/media/u/backup/", while "/" stays as it is, so a file name can
    // be appended directly.
    if (!choice.folder.endsWith(QLatin1Char('/'))) choice.folder += QLatin1Char('/');
    choice.stored = settings.WriteString(kSectionFolderPath, kKeyPath, choice.folder.toStdString());
    if (!choice.stored) {
        // Logged before the box is shown, because running the box could overwrite errno.
        DebugPrint("OnSelectFolder: %s cannot be written (%s)\n", ini.c_str(), std::strerror(errno));
        UiMessageBox(LoadLangString(IDS_SETTING_FAILED), {}, MB_OK | MB_ICONWARNING, parent);
    }
    return choice;
}

// The order matters. LayOutPages needs the controls and their sizes, and FillLanguageList settles
// the UI language before ApplyLanguageTexts loads any text.
CFormatDlg::CFormatDlg(ToolBoxHost& host, CardFormatter formatter, QWidget* parent)
    : QDialog(parent), m_host(host), m_formatter(std::move(formatter)) {
    CreateControls();
    DialogFontInfo font;
    ChangeDialogFont(font, this, kIddToolBox, kReferenceDpi);
    LayOutPages();
    m_progress->hide();
    FillDriveList();
    m_progress->SetBarColour(QColor(0, 0, 255));
    FillLanguageList();
    ApplyLanguageTexts();
    setFixedSize(575, 480);
    if (QWidget* main = m_host.MainWindow()) CKORVEXDlg::CenterOnWindow(main, this);
    InitEventPage();
    m_tab->setFont(m_host.WindowFont());
    // The tab control already stands on page 0 and its change signal was connected after the pages
    // were added, so the first showing has to be asked for here.
    ShowTabPage(0);
    m_sizeLine->setGeometry(280, 20, 280, 50);
    m_sizeLine->setFont(m_host.WindowFont());
    RestoreDialogFont(font);
}

// A check box emits toggled only when its state changes. Both boxes start unchecked, so here the
// handlers that pass the state on to the list run just for a box that is switched on.
void CFormatDlg::InitEventPage() {
    m_eventList->setFont(m_host.WindowFont());
    const EventSettings events = m_host.EventLevels();
    m_preserved->setChecked(events.ownThresholdsFirst);
    m_driveAssist->setChecked(events.driveAssist);
    m_eventList->Load(events);
}

CFormatDlg::~CFormatDlg() {
    // Destroying a joinable std::thread ends the program, and the worker uses this object, so the
    // wait comes before any member goes. Calls still queued for the dialog are dropped by Qt.
    if (m_worker.joinable()) m_worker.join();
}

void CFormatDlg::CreateControls() {
    m_driveLabel = Make<QLabel>(this, kIdDriveLabel);
    m_cbDrive = Make<ElidingComboBox>(this, kIdDrive);
    m_sizeLine = Make<QLabel>(this, kIdSizeLine);
    m_sizeLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tab = Make<QTabWidget>(this, kIdTab);
    m_tab->addTab(new QWidget(m_tab), QString());
    m_tab->addTab(new QWidget(m_tab), QString());
    m_tab->setGeometry(10, 50, 550, 395);
    // Must exist before CreateEventPage, which hides its switches and connects to them. Its parent
    // is the tab control and not the dialog, hence the special case in Control.
    m_eventList = Make<CBtnListCtrl>(m_tab, kIdEventList);
    CreateEventPage(this);
    CreateOtherPage(this);
    m_progress = Make<CTextProgressCtrl>(this, kIdProgress);
    m_cbCrashLevel = Make<QComboBox>(this, kIdCrashLevel);
    connect(m_cbDrive, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the list has no current entry; there is then no drive to open.
        if (index >= 0) {
            m_cbDrive->setToolTip(m_cbDrive->itemText(index));
            ShowDriveSize(index);
        }
    });
    connect(m_tab, &QTabWidget::currentChanged, this, [this](int page) { ShowTabPage(page); });
}

// Run this once only: the first step subtracts 180 from the present widths, so a second run would
// narrow the controls again. The speed test and version buttons copy the format button's size
// after it has been narrowed.
void CFormatDlg::LayOutPages() {
    for (QWidget* narrower : {static_cast<QWidget*>(m_cbDrive), static_cast<QWidget*>(m_format)}) {
        narrower->resize(narrower->width() - 180, narrower->height());
    }
    m_driveLabel->move(40, 20);
    m_cbDrive->move(135, 20);
    m_eventList->setGeometry(25, 60, 440, 163);
    m_preserved->move(50, 290);
    m_preservedLabel->move(70, 287);
    m_driveAssist->move(50, 320);
    m_driveAssistLabel->move(70, 317);
    m_applyEvents->move(110, 350);
    m_format->move(90, 140);
    m_speedTest->setGeometry(90, 190, m_format->width(), m_format->height());
    m_about->setGeometry(90, 240, m_format->width(), m_format->height());
    m_languageGroup->move(330, 135);
    m_languageLabel->move(340, 125);
    m_cbLanguage->move(350, 155);
    m_applyLanguage->move(380, 185);
    for (int id : kEventPageIds) {
        if (QWidget* control = Control(id)) control->raise();
    }
    // The order of the IDs counts: the group box is raised before the label, list and button
    // inside its frame, so these end up above it.
    for (int id : kOtherPageIds) {
        if (QWidget* control = Control(id)) control->raise();
    }
    m_languageLabel->raise();
}

// The controls of both pages are the dialog's own, over the tab control; the
// event list lies in the tab's client area.
void CFormatDlg::CreateEventPage(QWidget* page) {
    m_preserved = Make<QCheckBox>(page, kIdPreserved);
    m_preservedLabel = Make<QLabel>(page, kIdPreservedLabel);
    m_driveAssist = Make<QCheckBox>(page, kIdDriveAssist);
    m_driveAssistLabel = Make<QLabel>(page, kIdDriveAssistLabel);
    m_applyEvents = MakeButton(page, kIdApplyEvents);
    connect(m_applyEvents, &QPushButton::clicked, this, &CFormatDlg::OnApplyEvents);
    // The page's own switches stand for the list's: "Preserved" keeps the
    // recordings' own levels, so the list's edits go off with it.
    m_eventList->PreservedSwitch()->hide();
    m_eventList->DriveAssistSwitch()->hide();
    connect(m_preserved, &QCheckBox::toggled, this, [this](bool on) {
        m_eventList->PreservedSwitch()->setChecked(on);
        m_eventList->EnableRowEdits(!on);
    });
    connect(m_driveAssist, &QCheckBox::toggled, this,
            [this](bool on) { m_eventList->DriveAssistSwitch()->setChecked(on); });
}

void CFormatDlg::CreateOtherPage(QWidget* page) {
    m_format = MakeButton(page, kIdFormat);
    m_languageGroup = Make<QGroupBox>(page, kIdLanguageGroup);
    m_languageLabel = Make<QLabel>(page, kIdLanguageLabel);
    // The frame's title: over its line, in the page's colour.
    m_languageLabel->setAutoFillBackground(true);
    m_languageLabel->setBackgroundRole(QPalette::Base);
    m_cbLanguage = Make<QComboBox>(page, kIdLanguage);
    m_applyLanguage = MakeButton(page, kIdApplyLanguage);
    m_speedTest = MakeButton(page, kIdSpeedTest);
    m_about = MakeButton(page, kIdAbout);
    connect(m_format, &QPushButton::clicked, this, &CFormatDlg::OnFormatCard);
    connect(m_applyLanguage, &QPushButton::clicked, this, &CFormatDlg::OnSetLanguage);
    connect(m_speedTest, &QPushButton::clicked, this, &CFormatDlg::OnSpeedTest);
    connect(m_about, &QPushButton::clicked, this, &CFormatDlg::OnAbout);
}

void CFormatDlg::FillDriveList() {
    // Filling the list changes the current entry several times, and each change would open a drive
    // through ShowDriveSize. With the signals blocked, the tool tip and size are set once at the
    // end.
    const QSignalBlocker block(m_cbDrive);
    m_cbDrive->clear();
    const QStringList last = m_host.LastDrives();
    for (const CardDrive& drive : CardLocator::Instance().ListDrives()) {
        const QString text = QString::fromStdString(drive.drive_text.empty() ? drive.device.string() : drive.drive_text);
        m_cbDrive->addItem(text);
        // Without remembered drives the first entry is selected, otherwise the one equal to the
        // first remembered drive. If that one is not listed, the combo box keeps its first entry.
        // A start drive found below overrides either choice.
        if ((last.isEmpty() && m_cbDrive->count() == 1) || (!last.isEmpty() && text == last.first())) {
            m_cbDrive->setCurrentIndex(m_cbDrive->count() - 1);
        }
    }
    // Exact: one mount point may begin another ("/media/u/CARD", "/media/u/CARD2").
    const QString start = m_host.StartDrive();
    if (!start.isEmpty()) {
        const int found = m_cbDrive->findText(start, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0) m_cbDrive->setCurrentIndex(found);
    }
    m_cbDrive->setToolTip(m_cbDrive->currentText());
    ShowDriveSize(m_cbDrive->currentIndex());
}

void CFormatDlg::FillLanguageList() {
    for (const LanguageChoice& choice : kLanguageChoices) {
        if (choice.offered) m_cbLanguage->addItem(QString::fromUtf8(choice.name), choice.languageId);
    }
    // An ID of 0 is replaced before the lookup, so the list and all texts loaded afterwards agree
    // on one language.
    if (UiLanguageId() == 0) SetUiLanguageId(GetUserDefaultLangID());
    // A language the list lacks shows English; the UI language stays until Apply.
    int found = m_cbLanguage->findData(UiLanguageId());
    if (found < 0) found = m_cbLanguage->findData(LANG_ID_ENGLISH_US);
    m_cbLanguage->setCurrentIndex(found);
}

QWidget* CFormatDlg::Control(int id) const {
    return id == kIdEventList ? m_eventList : FindControl(this, id);
}

// Any number other than 0 and 1 hides the controls of both pages. Controls in neither list, such
// as the drive list and the progress bar, are left alone.
void CFormatDlg::ShowTabPage(int page) {
    for (int id : kEventPageIds) {
        if (QWidget* control = Control(id)) control->setVisible(page == 0);
    }
    for (int id : kOtherPageIds) {
        if (QWidget* control = Control(id)) control->setVisible(page == 1);
    }
}

void CFormatDlg::ApplyLanguageTexts() {
    setWindowTitle(LoadLangString(kIdsToolBox));
    m_driveLabel->setText(LoadLangString(kIdsDriveSelection));
    m_tab->setTabText(0, LoadLangString(kIdsMarkerPoint));
    m_tab->setTabText(1, LoadLangString(kIdsOthers));
    m_preservedLabel->setText(LoadLangString(kIdsPreserved));
    m_driveAssistLabel->setText(LoadLangString(kIdsDriveAssist));
    m_eventList->FillEventRows();
    m_applyEvents->setText(LoadLangString(kIdsApply));
    m_format->setText(LoadLangString(kIdsFormat));
    m_languageLabel->setText(LoadLangString(kIdsLanguage));
    // The label covers the frame line with its own background, so its width must follow the
    // translated text.
    m_languageLabel->adjustSize();
    m_applyLanguage->setText(LoadLangString(kIdsApply));
    m_speedTest->setText(LoadLangString(kIdsSpeedTest));
    m_about->setText(LoadLangString(kIdsVersion));
    // The size line contains a translated word and has to be built again as well.
    ShowDriveSize(m_cbDrive->currentIndex());
}

QString CFormatDlg::SizeLine() const {
    return m_sizeLine->text();
}

// Shows the size of the whole disk, but only if the volume's size can be read too; otherwise the
// line is emptied. The shift by 20 divides by 1048576 and drops the rest: 4000000000 bytes show as
// 3814 MB.
void CFormatDlg::ShowDriveSize(int index) {
    if (index < 0 || index >= m_cbDrive->count()) return;
    const QString text = m_cbDrive->itemText(index);
    CRawDrive drive;
    const uint64_t disk = drive.Open(text) ? drive.GetDiskSize() : 0;
    const uint64_t volume = CRawDrive::GetVolumeTotalBytes(text);
    QString line;
    if (disk != 0 && volume != 0) {
        line = QStringLiteral("%1: %2 bytes ( %3 MB )").arg(LoadLangString(kIdsCardSize)).arg(disk).arg(disk >> 20);
    }
    // The line reaches from y 20 to 70 and the tab control starts at 50, so without this the two
    // would compete for the overlap.
    m_sizeLine->raise();
    m_sizeLine->setText(line);
}

// Compares devices and not texts, so two texts that resolve to the same device count as one drive.
// A text that resolves to nothing is refused.
bool CFormatDlg::IsListedDrive(const QString& driveText) const {
    CardLocator& locator = CardLocator::Instance();
    const std::optional<CardDrive> drive = locator.Resolve(driveText.toStdString());
    if (!drive) return false;
    for (const CardDrive& listed : locator.ListDrives()) {
        if (listed.device == drive->device) return true;
    }
    return false;
}

void CFormatDlg::OnFormatCard() {
    const int index = m_cbDrive->currentIndex();
    if (index < 0) return;
    m_strDrive = m_cbDrive->itemText(index);
    if (m_strDrive.isEmpty() || !IsListedDrive(m_strDrive)) {
        UiMessageBox(LoadLangString(kIdsNotSelected), QStringLiteral("ERRROR"), MB_OK, this);
        return;
    }
    CRawDrive drive;
    // A drive that cannot be opened gets the same box as a card that is too small.
    if (!drive.Open(m_strDrive) || IsCardTooSmall(drive.GetDiskSize())) {
        UiMessageBox(LoadLangString(kIdsSmallCard), {}, MB_OK | MB_ICONWARNING, this);
        return;
    }
    // An empty formatter makes the button do nothing; the formatter's result is not used.
    if (m_formatter) m_formatter(this, m_strDrive);
}

void CFormatDlg::OnSetLanguage() {
    const int index = m_cbLanguage->currentIndex();
    if (index < 0) return;
    // Set first, because the loads that follow take their texts in the current UI language. The
    // host then renews those of the main window.
    SetUiLanguageId(static_cast<uint16_t>(m_cbLanguage->itemData(index).toUInt()));
    ApplyLanguageTexts();
    m_host.RefreshLanguageTexts();
    m_host.UpdateToolTips();
    m_host.SetGridDate();
}

void CFormatDlg::OnApplyEvents() {
    // Starts from the host's present settings, so that fields this page does not edit survive.
    // When the list's Apply fails, nothing is stored. The settings are handed over before the
    // refreshes, which are to show the new levels.
    EventSettings settings = m_host.EventLevels();
    if (!m_eventList->Apply(settings)) return;
    settings.ownThresholdsFirst = m_preserved->isChecked();
    settings.driveAssist = m_driveAssist->isChecked();
    m_host.SetEventSettings(settings);
    m_host.RefreshMapTrack(0, 1);
    m_host.RepaintGSensorGraph();
}

void CFormatDlg::OnAbout() {
    m_host.PostSysCommand(0x10);
}

void CFormatDlg::OnSpeedTest() {
    const int index = m_cbDrive->currentIndex();
    if (index < 0) {
        UiMessageBox(LoadLangString(kIdsSelectDisk), {}, MB_OK | MB_ICONWARNING, this);
        return;
    }
    m_strDrive = m_cbDrive->itemText(index);
    CRawDrive drive;
    // A drive that does not open is not stopped here; the engine still runs, and RunSpeedTest
    // reports a result other than 0.
    if (drive.Open(m_strDrive) && IsCardTooSmall(drive.GetDiskSize())) {
        UiMessageBox(LoadLangString(kIdsSmallCard), {}, MB_OK | MB_ICONWARNING, this);
        return;
    }
    SetControlsEnabled(false);
    m_bTestRunning = true;
    m_progress->setGeometry(20, 390, 525, 20);
    m_progress->SetPos(0);
    m_progress->raise();
    m_progress->show();
    // Assigning to a thread that is still joinable would end the program.
    if (m_worker.joinable()) m_worker.join();
    // The drive text is copied into the thread, so later changes of m_strDrive do not reach it.
    // The engine goes by reference and must outlive the test.
    m_worker = std::thread(&CFormatDlg::RunSpeedTest, this, std::ref(m_host.Engine()), m_host.EngineOwner(), m_strDrive);
}

// On the worker thread: the engine shows its own result box; a failure adds 314.
void CFormatDlg::RunSpeedTest(EngineLink& engine, EngineHandle owner, QString drive) {
    const int result = engine.RMRunSpeedTest(owner, drive.toStdString(), &CFormatDlg::CardProgress, this);
    if (result != 0) {
        UiMessageBox(FillLangString(LoadLangString(kIdsCheckDisk), {drive}), {}, MB_OK | MB_ICONWARNING, this);
    }
    // OnTestDone joins this very thread, so it has to run on the dialog's thread; called directly,
    // the worker would wait for itself.
    QMetaObject::invokeMethod(this, [this] { OnTestDone(); }, Qt::QueuedConnection);
}

// Runs on the engine's calling thread, so it only posts. The percentage is captured by value,
// because this call has returned by the time the bar is set.
void CFormatDlg::CardProgress(void* context, int percent) {
    auto* dialog = static_cast<CFormatDlg*>(context);
    QMetaObject::invokeMethod(
        dialog,
        [dialog, percent] {
            dialog->m_progress->SetPos(percent);
            emit dialog->progressShown(percent);
        },
        Qt::QueuedConnection);
}

// Posting this call is the worker's last step, so the join is short. The flag falls only after it,
// which keeps the dialog from closing while the thread is alive.
void CFormatDlg::OnTestDone() {
    if (m_worker.joinable()) m_worker.join();
    m_bTestRunning = false;
    m_progress->hide();
    SetControlsEnabled(true);
}

// Every control but the bar, which must stay readable.
void CFormatDlg::SetControlsEnabled(bool enabled) {
    // Direct children are enough, since Qt disables what lies inside a disabled parent. When
    // enabled again, a nested widget that was disabled on its own stays disabled.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != m_progress) child->setEnabled(enabled);
    }
}

// The close box hands the chosen drive to the main window; Esc and Enter do not.
void CFormatDlg::closeEvent(QCloseEvent* event) {
    if (m_bTestRunning) {
        event->ignore();
        return;
    }
    // FillDriveList reads this back through LastDrives to preselect the drive.
    m_host.SetLastDrives({m_cbDrive->currentText()});
    event->accept();
    // Ends the dialog as accepted; QDialog's own close handling would reject it.
    QDialog::accept();
}

// Enter is handled here because no button is a default button. Esc goes on to QDialog, which calls
// the overridden reject.
void CFormatDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Together with reject, this guards the ways out that do not pass closeEvent.
void CFormatDlg::accept() {
    if (!m_bTestRunning) QDialog::accept();
}

void CFormatDlg::reject() {
    if (!m_bTestRunning) QDialog::reject();
}

}  // namespace qlx::ui
