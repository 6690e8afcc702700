// Screenshots of the backup password prompt and the backup dialog on a
// 1024 x 768 screen under a private X server, in English and Japanese
// (build/screens/pwd-1024x768.png, backup-1024x768.png, pwd-ja-1024x768.png,
// backup-ja-1024x768.png). The child run shows the dialog, takes
// the screenshot and checks that every control lies inside the dialog and no
// two overlap.

#include "dialogs/BackUpDlg.h"
#include "dialogs/PwdDlg.h"

#include "app/controls/DialogFont.h"
#include "app/services/LangString.h"

#include "UiTestSupport.h"
#include "Xvfb.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using testing::Xvfb;

// Photographs two dialogs in two languages, each in a child process with its own X server. The
// parent test starts the server, passes display, output path and language through environment
// variables, and runs one of the DISABLED_ tests by name. The child installs fonts and language,
// fills the dialog, calls Shoot for the picture and then checks the layout. ShotHost supplies the
// backup dialog with fixed recordings, so the size line has a known sum.
constexpr int64_t kMarch4 = 1330837567;  // 2012-03-04 05:06:07 UTC

class ShotHost : public BackupHost {
public:
    ShotHost() {
        // Six recordings of 59 s, each starting a minute after the one before, with sizes 100 to
        // 105 MB. Only entry 2 carries a lock flag; it is also one of the rows ticked later.
        for (int i = 0; i < 6; ++i) {
            RecTableEntry e;
            e.StartTime = kMarch4 + 60 * i;
            e.EndTime = e.StartTime + 59;
            e.SizeMB = static_cast<uint16_t>(100 + i);
            e.LockFlags = i == 2 ? 0x02 : 0;
            entries.push_back(e);
        }
    }
    const std::vector<RecTableEntry>& RecordEntries() const override { return entries; }
    bool IsDeleteMode() const override { return false; }
    bool IsUnlockMode() const override { return false; }
    bool IsKmlMode() const override { return false; }
    int ListSelection() const override { return 0; }
    QString BackupFolder() const override { return QStringLiteral("/tmp/backup/"); }
    int Reselect() const override { return 0; }
    void SetReselect(int) override {}
    bool SaveSelectedClips(std::vector<JobEntry>, double) override { return true; }
    void ClearOperationModes() override {}
    std::vector<RecTableEntry> entries;
};

QString ShotPath(const char* name) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    // Falls back to the current directory if the variable is not set.
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("%1-1024x768.png").arg(QString::fromLatin1(name)));
}

TEST(RecordingDialogScreens, PasswordPromptAndBackupDialog) {
    if (!Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    const struct {
        const char* dialog;
        const char* shot;
        const char* language;
    } shots[] = {{"pwd", "pwd", "0"}, {"backup", "backup", "0"}, {"pwd", "pwd-ja", "1041"}, {"backup", "backup-ja", "1041"}};
    for (const auto& s : shots) {
        SCOPED_TRACE(s.shot);
        Xvfb server;
        ASSERT_TRUE(server.Start(QSize(1024, 768)));
        const QString path = ShotPath(s.shot);
        // A picture left by an earlier run would satisfy the exists check below even if the child
        // took none.
        QFile::remove(path);
        QStringList env{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display(), "QLX_SHOT_PATH=" + path,
                        QStringLiteral("QLX_SHOT_LANGUAGE=%1").arg(QString::fromLatin1(s.language))};
        if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
            env << QStringLiteral("LSAN_OPTIONS=suppressions=%1/tests/app/xcb-lsan.supp").arg(source);
        }
        // The DISABLED_ prefix keeps the child tests out of an ordinary run, where they would lack
        // the display and the output path. The filter uses the dialog's name, so "pwd" and
        // "pwd-ja" run the same child test and differ only in the environment.
        const auto child = testing::RunSelf(
            QStringLiteral("DISABLED_RecordingDialogChild.%1").arg(QString::fromLatin1(s.dialog)), env, 90000);
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

void SetShotLanguage() {
    const char* language = std::getenv("QLX_SHOT_LANGUAGE");
    // A missing or non-numeric value gives 0, the id the English shots use.
    SetUiLanguageId(static_cast<std::uint16_t>(language != nullptr ? std::atoi(language) : 0));
}

// The controls lie inside the dialog and do not overlap.
void ExpectTidy(const QWidget& dialog, const std::vector<const QWidget*>& controls) {
    // geometry() is relative to a widget's parent, so the comparison holds only for direct
    // children of the dialog. Each pair is tested once: five controls give ten pairs. Call it
    // after Shoot, when the dialog has its final layout.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QRect a = controls[i]->geometry();
        EXPECT_TRUE(dialog.rect().contains(a)) << i;
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(a.intersects(controls[j]->geometry())) << i << " and " << j;
        }
    }
}

// Captures the whole root window, not just the dialog, with ImageMagick's import, which inherits
// DISPLAY from this process. A failed ASSERT leaves only this function, so the caller still goes
// on to its layout checks.
void Shoot(QWidget& dialog) {
    dialog.move(100, 80);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Lets pending events and painting finish, as an exposed window need not be fully drawn yet.
    testing::Pump(600ms);
    const QString path = QString::fromLocal8Bit(std::getenv("QLX_SHOT_PATH"));
    QProcess import;
    import.start("import", {"-window", "root", path});
    ASSERT_TRUE(import.waitForFinished(20000));
    ASSERT_EQ(import.exitCode(), 0);
    // Loading the file proves that it is a readable image and not just present.
    EXPECT_FALSE(QImage(path).isNull());
}

TEST(DISABLED_RecordingDialogChild, pwd) {
    // Fonts and language come before the dialog, so that it is built and measured with them.
    InstallFontSubstitutions();
    SetShotLanguage();
    CPwdDlg dlg;
    dlg.NewField()->setText(QStringLiteral("abc12"));
    Shoot(dlg);
    ExpectTidy(dlg, {dlg.NewField(), dlg.ConfirmField(), dlg.YesButton(), dlg.NoPasswordButton(), dlg.CancelButton()});
    for (const QPushButton* b : {dlg.YesButton(), dlg.NoPasswordButton(), dlg.CancelButton()}) {
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
    }
}

TEST(DISABLED_RecordingDialogChild, backup) {
    InstallFontSubstitutions();
    SetShotLanguage();
    // Declared before the dialog that receives it, so it is destroyed after it.
    ShotHost host;
    CBackUpDlg dlg(host);
    ASSERT_TRUE(dlg.OnInitDialog());
    // Rows 0, 1, 2 and 4 hold 100 + 101 + 102 + 104 = 407 MB, the sum expected in the size label.
    // Skipping row 3 shows that ticked rows are added up one by one and not as a range.
    for (const int row : {0, 1, 2, 4}) dlg.List()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    Shoot(dlg);
    EXPECT_EQ(dlg.SizeLabel()->text(), "407  MB");
    ExpectTidy(dlg, {dlg.List(), dlg.SelectAllBox(), dlg.SizeLabel(), dlg.StartButton()});
    EXPECT_GE(dlg.List()->viewport()->width(), 250) << "both time columns show";
    // Room for the text and the button's frame.
    EXPECT_GE(dlg.StartButton()->width(),
              dlg.StartButton()->fontMetrics().horizontalAdvance(dlg.StartButton()->text()) + 12);
}

}  // namespace
}  // namespace qlx::ui
