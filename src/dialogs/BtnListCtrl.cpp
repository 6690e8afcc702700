#include "dialogs/BtnListCtrl.h"

#include "app/services/LangString.h"
#include "app/services/UiMessageBox.h"
#include "dialogs/EventLevels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <numeric>
#include <optional>

namespace qlx::ui {
namespace {

constexpr unsigned kStrWarning = 147;
constexpr unsigned kStrInvalid = 189;
constexpr unsigned kStrTooLong = 220;
constexpr unsigned kStrPreserved = 159;
constexpr unsigned kStrDriveAssist = 179;
constexpr std::array<unsigned, 3> kColumnTitles{209, 210, 211};
constexpr std::array<int, 3> kColumnWidths{50, 200, 90};
constexpr std::array<unsigned, CBtnListCtrl::kRows> kKindTexts{190, 164, 165, 167, 166, 177};
constexpr int kRowHeight = 22;
constexpr int kCheckColumn = 0;
constexpr int kKindColumn = 1;
constexpr int kEditColumn = 2;

// The list itself: the wheel does not scroll it.
class EventList : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// A cell widget holding one control, placed as the cell's own.
QWidget* CellHolder(QWidget* control, Qt::Alignment alignment) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(2, 0, 2, 1);
    layout->addWidget(control, 0, alignment);
    return holder;
}

}  // namespace

CBtnListCtrl::CBtnListCtrl(QWidget* parent)
    : QWidget(parent),
      m_list(new EventList(kRows, static_cast<int>(kColumnTitles.size()), this)),
      m_preserved(new QCheckBox(this)),
      m_driveAssist(new QCheckBox(this)) {
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int c = 0; c < static_cast<int>(kColumnWidths.size()); ++c) {
        m_list->setColumnWidth(c, kColumnWidths[static_cast<std::size_t>(c)]);
    }
    MakeRows();
    // Every row and column in view, without scroll bars.
    m_list->setMinimumSize(std::accumulate(kColumnWidths.begin(), kColumnWidths.end(), 0) + 2 * m_list->frameWidth(),
                           m_list->horizontalHeader()->sizeHint().height() + kRows * kRowHeight +
                               2 * m_list->frameWidth());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_preserved);
    layout->addWidget(m_driveAssist);
    connect(m_preserved, &QCheckBox::toggled, this, [this](bool on) { EnableRowEdits(!on); });
    FillEventRows();
}

void CBtnListCtrl::MakeRows() {
    const QRegularExpression pattern(QString::fromLatin1(kThresholdPattern));
    for (int r = 0; r < kRows; ++r) {
        auto* kind = new QTableWidgetItem;
        kind->setFlags(Qt::ItemIsEnabled);
        m_list->setItem(r, kKindColumn, kind);
        auto* check = new QCheckBox;
        m_checks[static_cast<std::size_t>(r)] = check;
        m_list->setCellWidget(r, kCheckColumn, CellHolder(check, Qt::AlignCenter));
        if (r == kUserLockRow) {
            continue;
        }
        auto* edit = new QLineEdit;
        edit->setMaxLength(kThresholdMaxLength);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setValidator(new QRegularExpressionValidator(pattern, edit));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::inputRejected, this, &CBtnListCtrl::OnInputRejected);
        m_edits[static_cast<std::size_t>(r)] = edit;
        m_list->setCellWidget(r, kEditColumn, CellHolder(edit, {}));
    }
}

void CBtnListCtrl::FillEventRows() {
    QStringList titles;
    for (unsigned id : kColumnTitles) {
        titles << LoadLangString(id);
    }
    m_list->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < kRows; ++r) {
        m_list->item(r, kKindColumn)->setText(LoadLangString(kKindTexts[static_cast<std::size_t>(r)]));
    }
    m_preserved->setText(LoadLangString(kStrPreserved));
    m_driveAssist->setText(LoadLangString(kStrDriveAssist));
}

bool CBtnListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* edit = qobject_cast<const QLineEdit*>(watched);
        m_fullAtKey = event->type() == QEvent::KeyPress && edit != nullptr &&
                      edit->text().size() >= edit->maxLength() && !edit->hasSelectedText();
    }
    return QWidget::eventFilter(watched, event);
}

void CBtnListCtrl::OnInputRejected() {
    // Without a key (a paste from the menu) the refused text was no level.
    UiMessageBox(LoadLangString(m_fullAtKey ? kStrTooLong : kStrInvalid), LoadLangString(kStrWarning), MB_OK, this);
}

void CBtnListCtrl::Load(const EventSettings& settings) {
    for (int r = 0; r < kRows; ++r) {
        const auto at = static_cast<std::size_t>(r);
        SetRowCheck(r, settings.on[at]);
        SetRowText(r, FormatThreshold(settings.threshold[at]));
    }
    m_preserved->setChecked(settings.ownThresholdsFirst);
    m_driveAssist->setChecked(settings.driveAssist);
    EnableRowEdits(!settings.ownThresholdsFirst);
}

bool CBtnListCtrl::Apply(EventSettings& out) {
    EventSettings next = out;
    for (int r = 0; r < kRows; ++r) {
        const auto at = static_cast<std::size_t>(r);
        next.on[at] = GetRowCheck(r);
        if (r == kUserLockRow) {
            next.threshold[at] = 0.0;
            continue;
        }
        const std::optional<double> level = ParseThreshold(GetRowText(r));
        if (!level) {
            SetRowText(r, FormatThreshold(out.threshold[at]));
            UiMessageBox(LoadLangString(kStrInvalid), LoadLangString(kStrWarning), MB_OK | MB_ICONERROR, this);
            return false;
        }
        next.threshold[at] = *level;
    }
    next.ownThresholdsFirst = m_preserved->isChecked();
    next.driveAssist = m_driveAssist->isChecked();
    out = next;
    return true;
}

void CBtnListCtrl::SetRowCheck(int row, bool on) {
    if (QCheckBox* check = RowCheck(row)) {
        check->setChecked(on);
    }
}

bool CBtnListCtrl::GetRowCheck(int row) const {
    const QCheckBox* check = RowCheck(row);
    return check != nullptr && check->isChecked();
}

void CBtnListCtrl::SetRowText(int row, const QString& text) {
    if (QLineEdit* edit = RowEdit(row)) {
        edit->setText(text);
    }
}

QString CBtnListCtrl::GetRowText(int row) const {
    const QLineEdit* edit = RowEdit(row);
    return edit != nullptr ? edit->text() : QString();
}

void CBtnListCtrl::EnableRowEdits(bool enable) {
    for (QLineEdit* edit : m_edits) {
        if (edit != nullptr) {
            edit->setEnabled(enable);
        }
    }
}

QLineEdit* CBtnListCtrl::RowEdit(int row) const {
    return row >= 0 && row < kRows ? m_edits[static_cast<std::size_t>(row)] : nullptr;
}

QCheckBox* CBtnListCtrl::RowCheck(int row) const {
    return row >= 0 && row < kRows ? m_checks[static_cast<std::size_t>(row)] : nullptr;
}

}  // namespace qlx::ui
