// The main window's recording grid and file list: the folder scans of a
// source, the rows of the file list and the grid filled from the recording
// table. The scans run on the caller's thread (a wait job's worker at
// start-up); every widget and member touch goes through ui().

#include "app/window/KORVEXDlg.h"

#include "app/services/LangString.h"
#include "app/window/RecordingLists.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiThread.h"
#include "dialogs/MovFileSearch.h"
#include "platform/DebugLog.h"

#include <algorithm>

#include <QHeaderView>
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

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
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
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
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
    } else if (m_recordTable.mark == RowMark::Repairable) {
        item->setText(0, QStringLiteral("%1 %2").arg(name, LoadLangString(kIdsRepairable)));
    }
    item->setText(kLengthColumn, QString::fromStdString(m_recordTable.lengthText));
    item->setText(kSizeColumn, QString::fromStdString(m_recordTable.sizeText));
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
    m_grid->setColumnCount(kGridColumns);
    m_grid->setRowCount(rows);
    m_grid->horizontalHeader()->hide();
    for (int c = 0; c < kGridColumns; ++c) m_grid->setColumnWidth(c, kGridColumnWidths[c]);
    m_grid->setItem(0, 0, Cell(LoadLangString(IDS_START_TIME)));
    m_grid->setItem(0, 1, Cell(LoadLangString(kIdsResolution)));
    m_grid->setItem(0, 2, Cell(QString()));
    m_grid->setRowHeight(0, kGridHeaderRowHeight);
    for (int r = 1; r < rows; ++r) {
        const RecTableEntry& entry = m_recordTable.entries[static_cast<std::size_t>(r - 1)];
        m_grid->setItem(r, 0, Cell(GridStartTimeText(entry)));
        m_grid->setItem(r, 1, Cell(GetResolutionText(entry.ResCode)));
        m_grid->setItem(r, 2, Cell(QString()));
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
