// The main window's recording grid and file list: the folder scans of a
// source, the rows of the file list and the grid filled from the recording
// table. The scans run on the caller's thread (a wait job's worker at
// start-up); every widget and member touch goes through ui().

#include "app/window/KORVEXDlg.h"

#include "app/controls/ColorHeaderCtrl.h"
#include "app/services/LangString.h"
#include "app/window/RecordingLists.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiThread.h"
#include "dialogs/MovFileSearch.h"
#include "platform/DebugLog.h"

#include <algorithm>

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTableWidget>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsResolution = 171;
constexpr unsigned kIdsWithLockedFiles = 174;
constexpr unsigned kIdsRepairable = 175;
constexpr int kGridColumns = 3;
constexpr int kGridColumnWidths[kGridColumns] = {80, 160, 20};
constexpr int kGridHeaderRowHeight = 21;
constexpr int kGridRowHeight = 24;
constexpr int kLengthColumn = 2;
constexpr int kSizeColumn = 3;
// Pictures of the shared image list.
constexpr int kImageRecording = 0;
constexpr int kImageLocked = 1;
constexpr int kImageRepairable = 2;
constexpr int kImageLockReadOnly = 3;
constexpr int kImageLockSystem = 4;
constexpr int kImageLockBoth = 5;
// The skin's colours of the grid (c4, c5 header; c12, c13 locked; c14, c15 repairable).
constexpr std::size_t kHeaderText = 4;
constexpr std::size_t kHeaderBack = 5;
constexpr std::size_t kLockedText = 12;
constexpr std::size_t kLockedBack = 13;
constexpr std::size_t kRepairText = 14;
constexpr std::size_t kRepairBack = 15;

QString GridStyle(const char* lineColour) {
    return QStringLiteral("QTableWidget { background: #FFFFFF; gridline-color: %1; border: 0; }")
        .arg(QLatin1String(lineColour));
}

QTableWidgetItem* Cell(const QString& text, const QColor& fore, const QColor& back) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setForeground(fore);
    item->setBackground(back);
    return item;
}

// The lock picture of an entry by its lock bits; -1 for none.
int LockImage(uint8_t lockFlags) {
    const bool readOnly = (lockFlags & RM_LOCK_READONLY) != 0;
    const bool system = (lockFlags & RM_LOCK_SYSTEM) != 0;
    if (readOnly && system) return kImageLockBoth;
    if (readOnly) return kImageLockReadOnly;
    if (system) return kImageLockSystem;
    return -1;
}

// How a recording's row looks: its colours and the picture of its first cell.
struct RowLook {
    QColor text;
    QColor back;
    int picture = -1;
};

RowLook LookOf(const RecTableEntry& entry, const LayoutMetrics& metrics, const QColor& listText) {
    const auto& colours = metrics.colours;
    RowLook look{listText, QColor(Qt::white), LockImage(entry.LockFlags)};
    // The repairable colours win over the locked ones, the lock picture over the repair one.
    if (entry.Repairable == 1) {
        look.text = ColorRef(colours[kRepairText]);
        look.back = ColorRef(colours[kRepairBack]);
        if (look.picture < 0) look.picture = kImageRepairable;
    } else if (look.picture >= 0) {
        look.text = ColorRef(colours[kLockedText]);
        look.back = ColorRef(colours[kLockedBack]);
    }
    return look;
}

}  // namespace

bool CKORVEXDlg::HasDcimFolder(const std::filesystem::path& path) const {
    return qlx::ui::HasDcimFolder(path);
}

void CKORVEXDlg::RemoveEmptyFolders(const std::filesystem::path& path) {
    qlx::ui::RemoveEmptyFolders(path);
}

void CKORVEXDlg::FindMovFolders(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> folders;
    qlx::ui::FindMovFolders(path, folders);
    ui([&] {
        for (const std::filesystem::path& folder : folders) {
            m_SourcePaths.append(QString::fromStdString(folder.string()));
        }
    });
}

void CKORVEXDlg::FillSourceList() {
    m_fileList->clear();
    m_SourcePaths = SortPathList(m_SourcePaths);
    for (const QString& path : m_SourcePaths) {
        auto* item = new QTreeWidgetItem(m_fileList);
        item->setText(0, FileListRowText(path));
        item->setIcon(0, ListImage(kImageRecording));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

QIcon CKORVEXDlg::ListImage(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_imageList.size()) return {};
    return QIcon(QPixmap::fromImage(m_imageList[static_cast<std::size_t>(index)]));
}

int CKORVEXDlg::RecordingResolutionCode(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_recordTable.entries.size()) return 0;
    return m_recordTable.entries[static_cast<std::size_t>(index)].ResCode;
}

void CKORVEXDlg::PublishRecordTable(RecordTable table, int row) {
    m_recordTable = std::move(table);
    m_bJobBusy = false;
    m_nLastRecord = static_cast<int>(m_recordTable.entries.size()) - 1;
    m_FileIndx_Cur = m_recordTable.entries.empty() ? 0 : 1;
    QTreeWidgetItem* item = m_fileList->topLevelItem(row);
    if (item == nullptr || row < 0 || row >= m_SourcePaths.size()) return;
    const QString name = FileListRowText(m_SourcePaths[row]).trimmed();
    if (m_recordTable.mark == RowMark::Locked) {
        item->setText(0, QStringLiteral("%1 %2").arg(name, LoadLangString(kIdsWithLockedFiles)));
        item->setIcon(0, ListImage(kImageLocked));
    } else if (m_recordTable.mark == RowMark::Repairable) {
        item->setText(0, QStringLiteral("%1 %2").arg(name, LoadLangString(kIdsRepairable)));
        item->setIcon(0, ListImage(kImageRepairable));
    }
    item->setText(kLengthColumn, QString::fromStdString(m_recordTable.lengthText));
    item->setText(kSizeColumn, QString::fromStdString(m_recordTable.sizeText));
}

void CKORVEXDlg::StyleListControls() {
    // Grid: white with light grey lines until a table fills it.
    m_grid->setStyleSheet(GridStyle("#C0C0C0"));
    // File list header: white text; the flat fill for a header without gradient.
    m_listHeader->SetTextColor(Qt::white);
    m_listHeader->SetFillColor(QColor(128, 128, 128));
}

void CKORVEXDlg::SetGridDate() {
    KV_TRACE("CKORVEXDlg::SetGridDate()\n");
    m_grid->clear();
    m_grid->setEnabled(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setDragEnabled(false);
    // An empty table leaves no row (the header row goes with it).
    if (m_nLastRecord == -1) {
        m_grid->setRowCount(0);
        return;
    }
    const int rows = m_nLastRecord + 2;
    m_grid->setStyleSheet(GridStyle("#FFFFFF"));
    m_grid->setColumnCount(kGridColumns);
    m_grid->setRowCount(rows);
    m_grid->horizontalHeader()->hide();
    // The style's minimum would make the narrow third column wider than its 20.
    m_grid->horizontalHeader()->setMinimumSectionSize(kGridColumnWidths[2]);
    for (int c = 0; c < kGridColumns; ++c) m_grid->setColumnWidth(c, kGridColumnWidths[c]);
    const auto& colours = m_layout.Metrics().colours;
    const QColor headerText = ColorRef(colours[kHeaderText]);
    const QColor headerBack = ColorRef(colours[kHeaderBack]);
    m_grid->setItem(0, 0, Cell(LoadLangString(IDS_START_TIME), headerText, headerBack));
    m_grid->setItem(0, 1, Cell(LoadLangString(kIdsResolution), headerText, headerBack));
    m_grid->setItem(0, 2, Cell(QString(), headerText, headerBack));
    m_grid->setRowHeight(0, kGridHeaderRowHeight);
    for (int r = 1; r < rows; ++r) {
        const RecTableEntry& entry = m_recordTable.entries[static_cast<std::size_t>(r - 1)];
        const RowLook look = LookOf(entry, m_layout.Metrics(), m_crListText);
        QTableWidgetItem* time = Cell(GridStartTimeText(entry), look.text, look.back);
        time->setIcon(ListImage(look.picture));
        m_grid->setItem(r, 0, time);
        m_grid->setItem(r, 1, Cell(GetResolutionText(entry.ResCode), look.text, look.back));
        m_grid->setItem(r, 2, Cell(QString(), look.text, look.back));
        m_grid->setRowHeight(r, kGridRowHeight);
    }
    // The start time must stay readable in the window's font.
    m_grid->resizeColumnToContents(0);
    m_grid->setColumnWidth(0, std::max(kGridColumnWidths[0], m_grid->columnWidth(0)));
    const int current = std::clamp(m_FileIndx_Cur, 1, rows - 1);
    m_grid->setCurrentCell(current, 1);
    if (m_fileList->topLevelItemCount() > 0) {
        const int listRow = m_fileList->currentIndex().isValid() ? m_fileList->currentIndex().row() : 0;
        m_nListSel = listRow;
        if (QTreeWidgetItem* item = m_fileList->topLevelItem(listRow)) {
            m_fileList->setCurrentItem(item);
            item->setSelected(true);
        }
        m_fileList->setFocus();
    }
    m_grid->setEnabled(true);
}

}  // namespace qlx::ui
