#pragma once
// The dialog in which the user ticks the recordings of the open source that one
// of the main window's operations (save to the backup folder, delete, unlock,
// KML export) is to work on. Each run of consecutive ticked recordings becomes
// one job, named after the backup folder and its first recording's start, and
// the jobs go to the main window in one call. A dialog that ends without
// starting anything leaves no operation pending.

#include "app/controls/VxSkinDialog.h"
#include "app/services/ResourceIds.h"
#include "app/window/RecordTable.h"
#include "engine/clip/JobEntry.h"

#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qlx::ui {

class CKORVEXDlg;
class CColorHeaderCtrl;

inline constexpr int IDC_BACKUP_LIST = 1019;
inline constexpr int IDC_BACKUP_SELECT_ALL = 1020;
inline constexpr int IDC_BACKUP_SIZE = 1034;
inline constexpr int IDC_BACKUP_START = 1003;

// What the dialog reads from the main window and hands to it.
class BackupHost {
public:
    virtual ~BackupHost() = default;
    virtual const std::vector<RecTableEntry>& RecordEntries() const = 0;
    virtual bool IsDeleteMode() const = 0;
    virtual bool IsUnlockMode() const = 0;
    virtual bool IsKmlMode() const = 0;
    // The file list's selected row, -1 when none.
    virtual int ListSelection() const = 0;
    virtual QString BackupFolder() const = 0;
    virtual int Reselect() const = 0;
    virtual void SetReselect(int index) = 0;
    virtual bool SaveSelectedClips(std::vector<JobEntry> records, double totalSeconds) = 0;
    virtual void ClearOperationModes() = 0;
};

class CBackUpDlg : public CVxSkinDialog {
    Q_OBJECT

public:
    // The first of the host's flags that is set, in this order; none: save.
    enum class Mode { Save, Delete, Unlock, Kml };

    explicit CBackUpDlg(BackupHost& host, QWidget* parent = nullptr);
    ~CBackUpDlg() override;

    // The backup dialog of the main window, run modally.
    static void Run(CKORVEXDlg& window);

    // Texts, list and sizes; false when there is nothing to choose from (box
    // 303) and the dialog ends at once.
    bool OnInitDialog();
    // Runs OnInitDialog, then the dialog; the dialog's result.
    int DoModal();

    void FillVideoList();
    void OnItemchangedList();
    void OnSaveAll();
    void OnSaveFile();
    void OnClose();

    Mode CurrentMode() const { return m_mode; }
    bool Saved() const { return m_bSaved; }
    QTreeWidget* List() const { return m_listVideo; }
    QCheckBox* SelectAllBox() const { return m_selectAll; }
    QLabel* SizeLabel() const { return m_sizeLabel; }
    QPushButton* StartButton() const { return m_start; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The table index of the recording of a list row.
    int RowIndex(const QTreeWidgetItem* item) const;
    std::vector<int> TickedIndexes() const;
    bool ConfirmLockedDelete(const std::vector<int>& indexes);

    BackupHost& m_host;
    Mode m_mode = Mode::Save;
    QTreeWidget* m_listVideo = nullptr;
    CColorHeaderCtrl* m_header = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QPushButton* m_start = nullptr;
    std::vector<double> m_sizeMB;
    bool m_bSelectAll = false;
    bool m_bSaved = false;
};

}  // namespace qlx::ui
