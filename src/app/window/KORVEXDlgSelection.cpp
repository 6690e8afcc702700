// The file list's selection: a check box per folder row, the "Sel All" box
// (control 1032) that ticks them all, and the size of the ticked folders
// painted beside it. The operations on selected recordings read the ticked
// rows through CheckedFolderRows.

#include "app/window/KORVEXDlg.h"

#include "app/services/ControlId.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/window/RecordingLists.h"

#include <QCheckBox>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

namespace qlx::ui {
namespace {

constexpr int kPatchWidth = 65;
constexpr int kPatchHeight = 20;
constexpr QPoint kLabelOffset{2, -2};
constexpr QPoint kSizeOffset{-12, -20};

}  // namespace

void CKORVEXDlg::PrepareSelectAllBox() {
    if (m_selectAllBox == nullptr) {
        m_selectAllBox = new QCheckBox(this);
        SetControlId(m_selectAllBox, IDC_SELALL);
        m_selectAllBox->setFocusPolicy(Qt::NoFocus);
        connect(m_selectAllBox, &QCheckBox::clicked, this, [this] { OnCommand(IDC_SELALL); });
        connect(m_fileList, &QTreeWidget::itemChanged, this, &CKORVEXDlg::OnItemchangedFileList);
    }
    m_selectAll.Init(this, m_selectAllBox,
                     [this] { return QPoint(m_layout.ScreenOffsetX(), m_layout.ScreenOffsetY()); }, kPatchWidth,
                     kPatchHeight);
}

void CKORVEXDlg::PlaceSelectAllBox() {
    m_selectAll.Place(m_nViewMode);
    m_selectAllBox->show();
}

void CKORVEXDlg::PaintSelectAllLabel() {
    m_selectAll.Paint(kLabelOffset.x(), kLabelOffset.y(), m_nViewMode);
}

QString CKORVEXDlg::CheckedSizeText() const {
    std::vector<double> sizes;
    for (const int row : CheckedFolderRows()) {
        if (row < m_SourcePaths.size()) sizes.push_back(GetFolderSizeMB(m_SourcePaths[row].toStdString()));
    }
    return GetCheckedSizeText(m_fileList->topLevelItemCount(), sizes);
}

void CKORVEXDlg::PaintCheckedSize() {
    m_strCheckedSize = CheckedSizeText();
    m_selectAll.Paint(kSizeOffset.x(), kSizeOffset.y(), m_nViewMode);
}

std::vector<int> CKORVEXDlg::CheckedFolderRows() const {
    std::vector<int> rows;
    for (int row = 0; row < m_fileList->topLevelItemCount(); ++row) {
        if (m_fileList->topLevelItem(row)->checkState(0) == Qt::Checked) rows.push_back(row);
    }
    return rows;
}

void CKORVEXDlg::OnSelAll() {
    const Qt::CheckState state = m_selectAll.GetCheck() ? Qt::Checked : Qt::Unchecked;
    {
        // One summary for all rows, not one per row.
        const QSignalBlocker quiet(m_fileList);
        for (int row = 0; row < m_fileList->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = m_fileList->topLevelItem(row);
            item->setCheckState(0, state);
            item->setData(0, kLastCheckRole, static_cast<int>(state));
        }
    }
    m_fileList->viewport()->update();
    PaintCheckedSize();
}

void CKORVEXDlg::OnItemchangedFileList(QTreeWidgetItem* item, int column) {
    // Only a change of a row's tick counts (texts change as tables come in).
    if (item == nullptr || column != 0) return;
    const QVariant last = item->data(0, kLastCheckRole);
    const Qt::CheckState now = item->checkState(0);
    if (last.isValid() && last.toInt() == now) return;
    {
        const QSignalBlocker quiet(m_fileList);
        item->setData(0, kLastCheckRole, static_cast<int>(now));
    }
    // A click that ticks a row only ticks it: the click that follows in the
    // same event does not open the row.
    if (last.isValid()) {
        m_nTickedRow = m_fileList->indexOfTopLevelItem(item);
        QTimer::singleShot(0, this, [this] { m_nTickedRow = -1; });
    }
    PaintSelectAllLabel();
    PaintCheckedSize();
}

bool CKORVEXDlg::ConsumeTickClick(int row) {
    const bool ticked = row >= 0 && row == m_nTickedRow;
    m_nTickedRow = -1;
    return ticked;
}

void CKORVEXDlg::PaintSelectionTexts(QPainter& painter) {
    // A new view size moves the box with its texts.
    m_selectAll.Place(m_nViewMode);
    m_selectAll.Draw(painter, LoadLangString(IDS_SEL_ALL), kLabelOffset.x(), kLabelOffset.y(), m_nViewMode);
    m_selectAll.Draw(painter, m_strCheckedSize, kSizeOffset.x(), kSizeOffset.y(), m_nViewMode);
}

}  // namespace qlx::ui
