// The backup dialog on a scripted host: the rows of each mode, the size line,
// Select All, the jobs made of runs of ticked rows, the delete question and the
// ways the dialog ends. Times are UTC (TZ=UTC0).

#include "dialogs/BackUpDlg.h"

#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"

#include "UiTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using testing::BoxRecorder;

// A scripted host supplies seven recordings and the mode flags, and takes back whatever the dialog
// starts. The tests tick rows, press the start button or end the dialog, then look at the jobs
// received, the message boxes recorded and the mode flags left behind. Start times count up from
// this moment, which makes the row texts and output names predictable. Either an operation starts
// and its mode stays set, or the dialog ends and the modes are cleared once.
constexpr int64_t kMarch4 = 1330837567;  // 2012-03-04 05:06:07 UTC

class FakeBackupHost : public BackupHost {
public:
    const std::vector<RecTableEntry>& RecordEntries() const override { return entries; }
    bool IsDeleteMode() const override { return deleteMode; }
    bool IsUnlockMode() const override { return unlockMode; }
    bool IsKmlMode() const override { return kmlMode; }
    int ListSelection() const override { return listSel; }
    QString BackupFolder() const override { return folder; }
    int Reselect() const override { return reselect; }
    void SetReselect(int index) override { reselect = index; }
    // Accepts every request and keeps it for the test; there is no path here for a start that
    // fails.
    bool SaveSelectedClips(std::vector<JobEntry> records, double totalSeconds) override {
        saved = std::move(records);
        seconds = totalSeconds;
        return true;
    }
    // Counting the calls lets a test tell one clearing from two, which the flags alone cannot
    // show.
    void ClearOperationModes() override {
        deleteMode = unlockMode = kmlMode = false;
        ++cleared;
    }

    std::vector<RecTableEntry> entries;
    bool deleteMode = false;
    bool unlockMode = false;
    bool kmlMode = false;
    int listSel = 0;
    QString folder = QStringLiteral("/media/u/BACKUP/");
    int reselect = 0;
    // Empty until a save is requested, so "never started" differs from "started with no jobs".
    std::optional<std::vector<JobEntry>> saved;
    double seconds = 0;
    int cleared = 0;
};

// Seven recordings a minute apart, each 50 s of play; 1 and 3 locked.
std::vector<RecTableEntry> SevenRecordings() {
    std::vector<RecTableEntry> table;
    for (int i = 0; i < 7; ++i) {
        RecTableEntry e;
        e.StartTime = kMarch4 + 60 * i;
        e.EndTime = e.StartTime + 50;
        e.PlayStart = 100 * i;
        e.PlayEnd = 100 * i + 50;
        // A different byte for each recording, 0x10 to 0x16, shows which row a job took its group
        // from.
        e.HdrByte16 = static_cast<uint8_t>(0x10 + i);
        e.SizeMB = 120;
        table.push_back(e);
    }
    // The two locked recordings carry different bits, 0x02 and 0x08, so the tests cover each bit
    // as a lock by itself.
    table[1].LockFlags = 0x02;
    table[3].LockFlags = 0x08;
    return table;
}

void Tick(CBackUpDlg& dlg, std::initializer_list<int> rows, Qt::CheckState state = Qt::Checked) {
    // The numbers are list rows, not recording indexes; the two differ when the list shows only
    // locked recordings. Setting the state in code makes the list report a change just as a click
    // would.
    for (const int row : rows) dlg.List()->topLevelItem(row)->setCheckState(0, state);
}

class BackupDialog : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiLanguageId(0);
        host.entries = SevenRecordings();
    }
    FakeBackupHost host;
    BoxRecorder boxes;
};

TEST_F(BackupDialog, RunsOfTickedRowsBecomeOneJobEach) {
    // Recordings 0 and 1 of the ticked ones lie at or before index 1, so the expected result is 1
    // - 2 = -1.
    host.reselect = 1;
    {
        CBackUpDlg dlg(host);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.windowTitle(), "BackUp");
        EXPECT_EQ(dlg.StartButton()->text(), "SaveFile");
        ASSERT_EQ(dlg.List()->topLevelItemCount(), 7);
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "05:06:07");
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(1), "05:06:57");
        // Rows 3 and 4 stay unticked, which splits the selection into the runs 0 to 2 and 5 to 6.
        Tick(dlg, {0, 1, 2, 5, 6});
        dlg.OnSaveFile();
        EXPECT_TRUE(dlg.Saved());
    }
    ASSERT_TRUE(host.saved.has_value());
    const std::vector<JobEntry>& jobs = *host.saved;
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].first, 0);
    EXPECT_EQ(jobs[0].count, 3);
    EXPECT_EQ(jobs[0].group, 0x12u) << "the header byte of the last row added";
    EXPECT_EQ(jobs[0].outputName, fs::path("/media/u/BACKUP/20120304_050607"));
    EXPECT_EQ(jobs[1].first, 5);
    EXPECT_EQ(jobs[1].count, 2);
    EXPECT_EQ(jobs[1].group, 0x16u);
    // The name comes from the first recording of the run: recording 5 starts five minutes after
    // 05:06:07.
    EXPECT_EQ(jobs[1].outputName, fs::path("/media/u/BACKUP/20120304_051107"));
    EXPECT_DOUBLE_EQ(host.seconds, 5 * 50.0);
    EXPECT_EQ(host.reselect, -1) << "two chosen recordings at or before it";
    EXPECT_EQ(host.cleared, 0) << "a started operation keeps its mode";
}

TEST_F(BackupDialog, TwoRunsStartingInOneSecondGetApartNames) {
    // With equal start times both runs would get the same output name, and the second job would
    // write to the path of the first.
    host.entries[5].StartTime = host.entries[0].StartTime;
    CBackUpDlg dlg(host);
    ASSERT_TRUE(dlg.OnInitDialog());
    Tick(dlg, {0, 5});
    dlg.OnSaveFile();
    ASSERT_TRUE(host.saved.has_value());
    ASSERT_EQ(host.saved->size(), 2u);
    EXPECT_EQ((*host.saved)[1].outputName, fs::path("/media/u/BACKUP/20120304_050607_2"));
}

TEST_F(BackupDialog, SizeLineOfTheTickedRows) {
    host.entries[2].SizeMB = 3;
    host.entries[4].SizeMB = 0;
    host.entries[6].SizeMB = 0;
    // The first sum is 120 + 120 + 3 = 243. Ticked rows that add up to 0 show 1, and no ticked row
    // shows a question mark. The differing numbers of spaces are part of the expected text.
    const struct {
        std::initializer_list<int> rows;
        const char* text;
    } cases[] = {
        {{0, 1, 2}, "243  MB"},
        {{4, 6}, "1  MB"},
        {{}, "?   MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CBackUpDlg dlg(host);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.SizeLabel()->text(), "0   MB");
        // Ticking and unticking a row forces an update of the label, so the case without rows
        // tests the text after a change and not the initial "0   MB".
        Tick(dlg, {0});
        Tick(dlg, {0}, Qt::Unchecked);
        Tick(dlg, c.rows);
        EXPECT_EQ(dlg.SizeLabel()->text(), c.text);
    }
}

TEST_F(BackupDialog, UnlockListsOnlyLockedRowsAndTakesTheirIndexes) {
    host.unlockMode = true;
    // Recording 4 now has both lock bits, so the list holds recordings 1, 3 and 4 as rows 0, 1 and
    // 2.
    host.entries[4].LockFlags = 0x0A;
    {
        CBackUpDlg dlg(host);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.windowTitle(), "UnLock");
        ASSERT_EQ(dlg.List()->topLevelItemCount(), 3);
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "05:07:07");
        EXPECT_EQ(dlg.List()->topLevelItem(2)->text(0), "05:10:07");
        Tick(dlg, {0, 1, 2});
        dlg.OnSaveFile();
    }
    ASSERT_TRUE(host.saved.has_value());
    const std::vector<JobEntry>& jobs = *host.saved;
    // Rows side by side whose recordings are not: each its own job, so no
    // recording between them is touched.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].first, 1);
    EXPECT_EQ(jobs[0].count, 1);
    // Recordings 3 and 4 are neighbours in the table as well as in the list, so they share a job,
    // and its group is 0x10 + 4 = 0x14.
    EXPECT_EQ(jobs[1].first, 3);
    EXPECT_EQ(jobs[1].count, 2);
    EXPECT_EQ(jobs[1].group, 0x14u);
}

TEST_F(BackupDialog, UntickingOneRowClearsSelectAll) {
    CBackUpDlg dlg(host);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.SelectAllBox()->click();
    for (int row = 0; row < 7; ++row) EXPECT_EQ(dlg.List()->topLevelItem(row)->checkState(0), Qt::Checked);
    EXPECT_EQ(dlg.SizeLabel()->text(), "840  MB");
    // Clearing the Select All box from here must not run its own handler on all rows, or the other
    // six ticks would go too. The size falls from 7 * 120 = 840 to 720.
    Tick(dlg, {3}, Qt::Unchecked);
    EXPECT_FALSE(dlg.SelectAllBox()->isChecked());
    EXPECT_EQ(dlg.List()->topLevelItem(2)->checkState(0), Qt::Checked) << "the other rows keep their ticks";
    EXPECT_EQ(dlg.SizeLabel()->text(), "720  MB");
}

TEST_F(BackupDialog, DeleteAsksForALockedRowAndCancelKeepsTheDialog) {
    host.deleteMode = true;
    CBackUpDlg dlg(host);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle(), "Delete");
    EXPECT_EQ(dlg.SelectAllBox()->text(), "Select all");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Row 1 is locked, and one locked row in the selection is enough to bring up the question.
    Tick(dlg, {0, 1});
    boxes.SetAnswer(IDCANCEL);
    QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, LoadLangString(354).toStdString());
    // The low four bits of a message box style hold the button set; the higher bits carry the icon
    // and other flags.
    EXPECT_EQ(boxes.Boxes()[0].style & 0xF, static_cast<unsigned>(MB_OKCANCEL));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(host.saved.has_value());
    // The same dialog is used again with its ticks unchanged, which shows that Cancel left it
    // ready for another try.
    boxes.SetAnswer(IDOK);
    QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(host.saved.has_value());
    EXPECT_EQ(host.saved->size(), 1u);
    // Unlocked rows only: no question.
    host.saved.reset();
    // The saved jobs were reset just above, so a value at the end can only come from this dialog.
    // The box count has to stay at 2.
    CBackUpDlg second(host);
    ASSERT_TRUE(second.OnInitDialog());
    Tick(second, {4});
    second.OnSaveFile();
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_TRUE(host.saved.has_value());
}

TEST_F(BackupDialog, NoSelectedFileShowsTheWarningAndEnds) {
    host.listSel = -1;
    host.kmlMode = true;
    {
        CBackUpDlg dlg(host);
        // DoModal returns without any input here: the missing selection brings up the warning and
        // ends the dialog before a row is added.
        EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
        EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please select the file!!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Warning");
    EXPECT_EQ(host.cleared, 1);
    EXPECT_FALSE(host.kmlMode);
}

TEST_F(BackupDialog, EndingWithoutAStartClearsTheModes) {
    const struct {
        const char* name;
        // Enter ends the dialog without starting anything, even though it has a start button, and
        // pressing that button with no row ticked does the same.
        std::function<void(CBackUpDlg&)> end;
    } cases[] = {
        {"close box", [](CBackUpDlg& d) { d.close(); }},
        {"Enter", [](CBackUpDlg& d) { QTest::keyClick(d.List(), Qt::Key_Return); }},
        {"Esc", [](CBackUpDlg& d) { QTest::keyClick(d.List(), Qt::Key_Escape); }},
        {"nothing ticked", [](CBackUpDlg& d) { d.StartButton()->click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by all cases and the previous one cleared its mode, so the flag and
        // the counter are set again for each.
        host.kmlMode = true;
        host.cleared = 0;
        {
            CBackUpDlg dlg(host);
            ASSERT_TRUE(dlg.OnInitDialog());
            EXPECT_EQ(dlg.windowTitle(), "Output KML");
            EXPECT_FALSE(dlg.SizeLabel()->isVisibleTo(&dlg)) << "no size in KML mode";
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            c.end(dlg);
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_FALSE(dlg.Saved());
        }
        EXPECT_FALSE(host.saved.has_value()) << "nothing started";
        // Checked after the dialog is destroyed, so a second clearing from the close or the
        // destructor would be counted too.
        EXPECT_EQ(host.cleared, 1);
        EXPECT_FALSE(host.kmlMode);
    }
}

}  // namespace
}  // namespace qlx::ui
