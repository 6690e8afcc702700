/*
 * Shows the recordings as a tickable list and turns the ticked ones into jobs for the main window.
 * DoModal calls OnInitDialog, which picks the mode from the host's flags and fills the list, and
 * then runs the event loop. A tick goes through OnItemchangedList to refresh the size text and the
 * select-all box; the start button goes to OnSaveFile, which maps ticked rows back to table
 * indexes, hands the jobs over and closes. m_bSaved links that to the destructor, which clears the
 * host's operation flags unless jobs were handed over.
 */
#include "dialogs/BackUpDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/controls/ColorHeaderCtrl.h"
#include "app/controls/DialogFont.h"
#include "app/controls/SkinBitmaps.h"
#include "app/services/ControlId.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiMessageBox.h"
#include "app/window/FileJobs.h"
#include "app/window/KORVEXDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsStartTime = 103;
constexpr unsigned kIdsEndTime = 104;
constexpr unsigned kIdsSelectFile = 303;    // "Please select the file!!"
constexpr unsigned kIdsLockedDelete = 354;  // "Some files are being locked. Be sure to delete them?"
constexpr int kStartColumnWidth = 120;
constexpr int kEndColumnWidth = 130;
constexpr int kIndexColumn = 2;
constexpr int kIconSize = 16;

// The strings of a mode: caption, start button, select-all box.
struct ModeTexts {
    unsigned caption;
    unsigned button;
    unsigned selectAll;
};

ModeTexts TextsOf(CBackUpDlg::Mode mode) {
    switch (mode) {
    case CBackUpDlg::Mode::Delete: return {349, 349, 350};
    case CBackUpDlg::Mode::Unlock: return {32791, 32791, 32797};
    case CBackUpDlg::Mode::Kml: return {141, 141, 140};
    case CBackUpDlg::Mode::Save: break;
    }
    return {421, 422, 423};
}

CBackUpDlg::Mode ModeOf(const BackupHost& host) {
    if (host.IsDeleteMode()) return CBackUpDlg::Mode::Delete;
    if (host.IsUnlockMode()) return CBackUpDlg::Mode::Unlock;
    if (host.IsKmlMode()) return CBackUpDlg::Mode::Kml;
    return CBackUpDlg::Mode::Save;
}

QString ClockText(int64_t time) {
    return QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("HH:mm:ss"));
}

QIcon RowIcon(bool locked) {
    // Image 0 a film, image 1 a lock; black around them lets the row show through.
    const QImage strip = LoadBitmapResource(IDB_LIST_ICONS);
    // The strip holds 16-pixel pictures side by side, so the lock is copied from x = 1 * 16 = 16.
    const QImage picture = strip.copy((locked ? 1 : 0) * kIconSize, 0, kIconSize, kIconSize);
    return QIcon(QPixmap::fromImage(CBitmapSlider::Masked(picture, 0x000000, 0, 0)));
}

// Whole megabytes, cut rather than rounded: 12.7 shows 12. Ticked recordings whose sizes add up to
// 0 show 1, and ? means that nothing is ticked.
QString SizeText(bool anyTicked, double sumMB) {
    if (sumMB > 0) return QStringLiteral("%1  MB").arg(static_cast<long long>(sumMB));
    return anyTicked ? QStringLiteral("1  MB") : QStringLiteral("?   MB");
}

// The main window as the dialog's host.
class MainWindowBackupHost final : public BackupHost {
public:
    explicit MainWindowBackupHost(CKORVEXDlg& window) : m_window(window) {}
    const std::vector<RecTableEntry>& RecordEntries() const override { return m_window.RecordEntries(); }
    bool IsDeleteMode() const override { return m_window.IsDeleteMode(); }
    bool IsUnlockMode() const override { return m_window.IsUnlockMode(); }
    bool IsKmlMode() const override { return m_window.IsKmlMode(); }
    int ListSelection() const override { return m_window.ListSelection(); }
    QString BackupFolder() const override { return m_window.BackupFolderPath(); }
    int Reselect() const override { return m_window.Reselect(); }
    void SetReselect(int index) override { m_window.SetReselect(index); }
    bool SaveSelectedClips(std::vector<JobEntry> records, double totalSeconds) override {
        return m_window.SaveSelectedClips(std::move(records), totalSeconds);
    }
    void ClearOperationModes() override { m_window.ClearOperationModes(); }

private:
    CKORVEXDlg& m_window;
};

}  // namespace

CBackUpDlg::CBackUpDlg(BackupHost& host, QWidget* parent) : CVxSkinDialog(IDD_BACKUP, parent), m_host(host) {
    setWindowIcon(QIcon(QPixmap::fromImage(LoadBitmapResource(IDI_MAINFRAME))));
    // In template order: the list, the select-all box, the size, the button.
    m_listVideo = new QTreeWidget(this);
    SetControlId(m_listVideo, IDC_BACKUP_LIST);
    m_header = new CColorHeaderCtrl(m_listVideo);
    m_listVideo->setHeader(m_header);
    m_selectAll = new QCheckBox(this);
    SetControlId(m_selectAll, IDC_BACKUP_SELECT_ALL);
    m_sizeLabel = new QLabel(this);
    SetControlId(m_sizeLabel, IDC_BACKUP_SIZE);
    m_start = new QPushButton(this);
    SetControlId(m_start, IDC_BACKUP_START);
    // Enter is the dialog's own OK, never a click on the button.
    m_start->setAutoDefault(false);

    connect(m_listVideo, &QTreeWidget::itemChanged, this, [this] { OnItemchangedList(); });
    // clicked fires for the user only. The setChecked(false) in OnItemchangedList would set off a
    // toggled handler, and OnSaveAll would then untick every row.
    connect(m_selectAll, &QCheckBox::clicked, this, [this] { OnSaveAll(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnSaveFile(); });
}

CBackUpDlg::~CBackUpDlg() {
    // Closed without a start: no operation stays pending.
    if (!m_bSaved) m_host.ClearOperationModes();
}

void CBackUpDlg::Run(CKORVEXDlg& window) {
    // Declared before the dialog so that it is destroyed after it: the dialog's destructor still
    // calls the host.
    MainWindowBackupHost host(window);
    CBackUpDlg dialog(host, &window);
    dialog.DoModal();
}

int CBackUpDlg::DoModal() {
    // With nothing to choose from, the event loop isn't entered and the caller gets the same
    // Accepted as from a normal close.
    if (!OnInitDialog()) return QDialog::Accepted;
    return exec();
}

bool CBackUpDlg::OnInitDialog() {
    DialogFontInfo font;
    InitDialogFont(font);
    ChangeDialogFont(font, this, IDD_BACKUP, kReferenceDpi);
    // Read once: FillVideoList and OnSaveFile go by m_mode, so the host's flags must be set before
    // the dialog is run.
    m_mode = ModeOf(m_host);
    const ModeTexts texts = TextsOf(m_mode);
    setWindowTitle(LoadLangString(texts.caption));
    m_start->setText(LoadLangString(texts.button));
    m_selectAll->setText(LoadLangString(texts.selectAll));
    m_sizeLabel->setText(QStringLiteral("0   MB"));
    m_sizeLabel->setVisible(m_mode != Mode::Kml);

    m_listVideo->setRootIsDecorated(false);
    m_listVideo->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listVideo->setIconSize(QSize(kIconSize, kIconSize));
    m_listVideo->setColumnCount(3);
    m_listVideo->setHeaderLabels({LoadLangString(kIdsStartTime), LoadLangString(kIdsEndTime), QString()});
    m_header->SetGradient(QColor(0xAC, 0xA0, 0xA0), QColor(0x64, 0x60, 0x60));
    m_header->SetTextColor(Qt::white);
    m_header->setStretchLastSection(false);
    m_listVideo->setColumnWidth(0, kStartColumnWidth);
    m_listVideo->setColumnWidth(1, kEndColumnWidth);
    // The index column carries the recording's table index, unseen.
    m_listVideo->setColumnHidden(kIndexColumn, true);
    // Placed ahead of the selection test so that both ways out of this method have restored the
    // font.
    RestoreDialogFont(font);

    if (m_host.ListSelection() == -1) {
        UiMessageBox(LoadLangString(kIdsSelectFile), LoadLangString(IDS_WARNING), MB_OK | MB_ICONWARNING, this);
        return false;
    }
    FillVideoList();
    return true;
}

void CBackUpDlg::FillVideoList() {
    // Setting up a row emits itemChanged, which would run OnItemchangedList over a half-filled
    // list for each change.
    const QSignalBlocker quiet(m_listVideo);
    m_listVideo->clear();
    m_sizeMB.clear();
    const std::vector<RecTableEntry>& entries = m_host.RecordEntries();
    const QIcon film = RowIcon(false);
    const QIcon lock = RowIcon(true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RecTableEntry& entry = entries[i];
        // Skipped recordings make rows and table indexes differ: with only entries 1 and 3 locked,
        // rows 0 and 1 carry 1 and 3 in the hidden column.
        if (m_mode == Mode::Unlock && !entry.IsLocked()) continue;
        auto* item = new QTreeWidgetItem(m_listVideo);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(0, entry.IsLocked() ? lock : film);
        item->setText(0, ClockText(entry.StartTime));
        item->setText(1, ClockText(entry.EndTime));
        item->setText(kIndexColumn, QString::number(i));
        // Pushed once per row added, so m_sizeMB is indexed by row, not by table index.
        m_sizeMB.push_back(entry.SizeMB);
    }
}

int CBackUpDlg::RowIndex(const QTreeWidgetItem* item) const {
    return item->text(kIndexColumn).toInt();
}

// Rows are read from top to bottom and were filled in table order, so the indexes come out
// ascending.
std::vector<int> CBackUpDlg::TickedIndexes() const {
    std::vector<int> indexes;
    for (int row = 0; row < m_listVideo->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_listVideo->topLevelItem(row);
        if (item->checkState(0) == Qt::Checked) indexes.push_back(RowIndex(item));
    }
    return indexes;
}

void CBackUpDlg::OnItemchangedList() {
    // Summed afresh over all rows on each change, so there is no running total to keep in step.
    double sum = 0;
    bool anyTicked = false;
    bool anyUnticked = false;
    for (int row = 0; row < m_listVideo->topLevelItemCount(); ++row) {
        if (m_listVideo->topLevelItem(row)->checkState(0) == Qt::Checked) {
            anyTicked = true;
            if (static_cast<std::size_t>(row) < m_sizeMB.size()) sum += m_sizeMB[static_cast<std::size_t>(row)];
        } else {
            anyUnticked = true;
        }
    }
    // One unticked row is enough to take back a select-all. The flag limits this to a select-all
    // whose loop in OnSaveAll has finished.
    if (m_bSelectAll && anyUnticked) {
        m_selectAll->setChecked(false);
        m_bSelectAll = false;
    }
    m_sizeLabel->setText(SizeText(anyTicked, sum));
    update();
}

void CBackUpDlg::OnSaveAll() {
    const Qt::CheckState state = m_selectAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int row = 0; row < m_listVideo->topLevelItemCount(); ++row) {
        m_listVideo->topLevelItem(row)->setCheckState(0, state);
    }
    // Set after the loop, because each row that changes runs OnItemchangedList at once; set
    // earlier, the first ticked row would find the others unticked and clear the box again.
    if (state == Qt::Checked) m_bSelectAll = true;
}

bool CBackUpDlg::ConfirmLockedDelete(const std::vector<int>& indexes) {
    const std::vector<RecTableEntry>& entries = m_host.RecordEntries();
    // Indexes outside the table count as not locked, and the question is asked only when a ticked
    // recording is locked.
    const bool locked = std::any_of(indexes.begin(), indexes.end(), [&](int i) {
        return i >= 0 && static_cast<std::size_t>(i) < entries.size() && entries[static_cast<std::size_t>(i)].IsLocked();
    });
    return !locked || UiMessageBox(LoadLangString(kIdsLockedDelete), {}, MB_OKCANCEL, this) == IDOK;
}

void CBackUpDlg::OnSaveFile() {
    const std::vector<int> indexes = TickedIndexes();
    if (m_mode == Mode::Delete && !ConfirmLockedDelete(indexes)) return;
    const std::vector<RecTableEntry>& entries = m_host.RecordEntries();
    double totalSeconds = 0;
    int shift = 0;
    for (const int i : indexes) {
        if (i < 0 || static_cast<std::size_t>(i) >= entries.size()) continue;
        const RecTableEntry& entry = entries[static_cast<std::size_t>(i)];
        // Counts the ticked recordings at or before the reselect index, which then moves up by
        // that many: with index 5 and ticks 2, 5 and 7, shift is 2 and the new index 3.
        if (i <= m_host.Reselect()) ++shift;
        totalSeconds += static_cast<double>(entry.PlayEnd - entry.PlayStart);
    }
    m_host.SetReselect(m_host.Reselect() - shift);
    std::vector<JobEntry> records = BuildJobRecords(entries, indexes, m_host.BackupFolder().toStdString());
    // With no jobs the dialog still closes, but m_bSaved stays false and the destructor drops the
    // pending operation.
    if (!records.empty()) {
        m_host.SaveSelectedClips(std::move(records), totalSeconds);
        m_bSaved = true;
    }
    done(QDialog::Accepted);
}

// The result is the same as after a start; Saved() tells the two apart.
void CBackUpDlg::OnClose() { done(QDialog::Accepted); }

void CBackUpDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    OnClose();
}

void CBackUpDlg::keyPressEvent(QKeyEvent* event) {
    // Both Enter keys close the dialog without starting the jobs, whatever has been ticked; other
    // keys go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnClose();
        return;
    }
    CVxSkinDialog::keyPressEvent(event);
}

}  // namespace qlx::ui
