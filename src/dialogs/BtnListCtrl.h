#pragma once
// The G-sensor event levels of the tool box's "Marker Point" page: a list with
// one row per event kind (a tick in column 0 and, but for the user-lock row, a
// threshold edit in column 2), the switch "Preserved" (a recording's own
// thresholds come first; it disables the edits) and "Show Drive Assist Point".
// Load shows a copy of the main window's event settings; Apply checks every row
// and stores all of them or none.

#include "app/window/SideWindowHosts.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLineEdit;
class QTableWidget;

namespace qlx::ui {

class CBtnListCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = EventSettings::kCount;
    static constexpr int kUserLockRow = kRows - 1;

    explicit CBtnListCtrl(QWidget* parent = nullptr);

    void Load(const EventSettings& settings);
    // Every threshold in [0.01, 2.00], else box 189 (caption 147), the first
    // refused edit gets out's level back and out stays as it was.
    bool Apply(EventSettings& out);

    // The column titles, kind texts and switch labels in the UI language.
    void FillEventRows();

    void SetRowCheck(int row, bool on);
    bool GetRowCheck(int row) const;
    void SetRowText(int row, const QString& text);
    // Empty for the user-lock row, which has no edit.
    QString GetRowText(int row) const;
    void EnableRowEdits(bool enable);

    QTableWidget* List() const { return m_list; }
    // Null for the user-lock row.
    QLineEdit* RowEdit(int row) const;
    QCheckBox* RowCheck(int row) const;
    QCheckBox* PreservedSwitch() const { return m_preserved; }
    QCheckBox* DriveAssistSwitch() const { return m_driveAssist; }

protected:
    // Notes, as each key reaches a threshold edit, whether the edit was full
    // without a selection: a refused input tells no more once refused.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeRows();
    void OnInputRejected();

    QTableWidget* m_list = nullptr;
    std::array<QCheckBox*, kRows> m_checks{};
    std::array<QLineEdit*, kRows> m_edits{};
    QCheckBox* m_preserved = nullptr;
    QCheckBox* m_driveAssist = nullptr;
    bool m_fullAtKey = false;
};

}  // namespace qlx::ui
