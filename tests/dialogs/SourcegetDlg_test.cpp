// The source chooser: its drive list, the three roads with their checks made
// before the old source closes, protected files restored in place, and the
// boxes scripted.

#include "dialogs/SourcegetDlg.h"
#include "app/controls/DialogFont.h"
#include "app/services/ControlId.h"
#include "app/services/ResourceIds.h"

#include "app/services/Settings.h"
#include "dialogs/MovieProtection.h"
#include "fixtures/TempDir.h"
#include "UiTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using testing::BoxRecorder;

// The known plain content of the test movies, which the restore test compares against. The header
// replaces the first 12 bytes, so the default stays at 600 in all.
std::string MovieBytes(std::size_t size = 600) {
    std::string bytes(size, 'm');
    bytes.replace(0, 12, std::string("\0\0\0\x18" "ftypqt  ", 12));
    return bytes;
}

void Touch(const fs::path& file, const std::string& bytes = MovieBytes()) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Gives the raw bytes for exact comparison; a file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SourceChooser : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before a dialog is built, so that settings come from a temporary folder and
        // not from the user's own.
        setenv(kSettingsDirVariable, settings.path().c_str(), 1);
        for (const char* name : {"card/DCIM/100MEDIA/A.MOV", "card/DCIM/100MEDIA/b.mov",
                                 "card/DCIM/100MEDIA/c.MOV.bak", "card/DCIM/100MEDIA/a/b/c/deep.MOV",
                                 "card/DCIM/101MEDIA/x.txt", "clips/one.MOV", "clips/sub/two.mov"}) {
            Touch(dir / name);
        }
        Touch(dir / "locked/DCIM/100MEDIA/P.MOV");
        KeyMaterial key;
        ASSERT_TRUE(key.Assign("abc"));
        ASSERT_EQ(ProtectFile(dir / "locked/DCIM/100MEDIA/P.MOV", {}, key.Bytes()), kProtectDone);
        // The protected bytes are kept as the reference: a refused source must leave the file like
        // this, and locking it again must bring it back to exactly this.
        locked = ReadAll(dir / "locked/DCIM/100MEDIA/P.MOV");
        // A colon-separated list. The middle entry does not exist and is expected to be dropped,
        // which leaves card and locked as the last two drives.
        const std::string drives = (dir / "card").string() + ":" + (dir / "missing").string() + ":" +
                                   (dir / "locked").string();
        setenv(kExtraDrivesVariable, drives.c_str(), 1);
    }
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // folders that are already gone.
    void TearDown() override {
        unsetenv(kExtraDrivesVariable);
        unsetenv(kSettingsDirVariable);
    }
    // The drive list's index of a test root.
    static int IndexOf(const CSourcegetDlg& dlg, const fs::path& root) {
        // The match is on the exact text. A root that is not listed gives -1, and passing that to
        // setCurrentIndex leaves no drive selected.
        return dlg.DriveList()->findText(QString::fromStdString(root.string()));
    }

    fixtures::TempDir dir;
    fixtures::TempDir settings;
    std::string locked;
    BoxRecorder boxes;
    // The dialog works on this object by reference, so the tests fill it before construction and
    // read the outcome from it after OnApply.
    SourceSelection selection;
    int closes = 0;
    // Counts how often the dialog asks for the old source to be closed: once for an accepted
    // choice, not at all for a refused or cancelled one.
    std::function<void()> closeSource = [this] { ++closes; };
};

TEST_F(SourceChooser, DriveListEndsWithTheExtraDrivesAndSelectsTheRemembered) {
    // Set before the dialog is built, because the remembered drive is selected during
    // construction.
    selection.lastDrive = {QString::fromStdString((dir / "locked").string())};
    CSourcegetDlg dlg(selection, closeSource);
    const int count = dlg.DriveList()->count();
    // The machine's own drives may come first in the list, so positions are counted from its end.
    ASSERT_GE(count, 2);
    EXPECT_EQ(dlg.DriveList()->itemText(count - 2).toStdString(), (dir / "card").string());
    EXPECT_EQ(dlg.DriveList()->itemText(count - 1).toStdString(), (dir / "locked").string());
    EXPECT_EQ(dlg.DriveList()->currentIndex(), count - 1);
    EXPECT_TRUE(dlg.DiskButton()->isChecked());
    EXPECT_EQ(dlg.SourceType(), 'C');
    // Disabled although the selected drive holds a protected file: it is OnSelchangeDrive that
    // opens the field, and it has not run yet.
    EXPECT_FALSE(dlg.PasswordField()->isEnabled());
    // Twelve characters are cut to the first eight, the same limit as in the backup password
    // prompt.
    dlg.PasswordField()->setText("123456789012");
    EXPECT_EQ(dlg.PasswordField()->text(), "12345678");
}

// Template 210 at 96 dots per inch: the dialog and its controls in the
// template's dialog units, every control in the 12-pixel control font.
TEST_F(SourceChooser, TakesTheFontAndGeometryOfItsTemplate) {
    CSourcegetDlg dlg(selection, closeSource);
    const DialogTemplate* tmpl = FindDialogTemplate(IDD_SOURCEGET);
    ASSERT_NE(tmpl, nullptr);
    // The fixed resolution keeps the expected 12 pixels independent of the screen the test runs
    // on.
    const DialogFonts fonts = TemplateFonts(*tmpl, kReferenceDpi);
    EXPECT_EQ(fonts.controlPixels, 12);
    // Units are measured from the dialog's font, not from the control font, so the two must not be
    // swapped when sizes are worked out.
    const DialogUnits units = MeasureDialogUnits(fonts.dialog);
    EXPECT_EQ(dlg.size(), QSize(units.ToPixelsX(251), units.ToPixelsY(114)));
    for (const DialogItemTemplate& item : tmpl->items) {
        const QWidget* control = FindControl(&dlg, item.id);
        ASSERT_NE(control, nullptr) << item.id;
        EXPECT_EQ(control->geometry(), QRect(units.ToPixelsX(item.x), units.ToPixelsY(item.y),
                                             units.ToPixelsX(item.cx), units.ToPixelsY(item.cy)))
            << item.id;
        EXPECT_EQ(control->font().pixelSize(), 12) << item.id;
        // A control that reached past the dialog's edge would be cut off, even with the right
        // geometry.
        EXPECT_TRUE(dlg.rect().contains(control->geometry())) << item.id;
    }
    // Controls carry their number as object name, so both ways of looking one up must lead to the
    // same widget.
    EXPECT_EQ(FindControl(&dlg, IDC_SOURCE_APPLY), dlg.findChild<QWidget*>(QString::number(IDC_SOURCE_APPLY)));
}

TEST_F(SourceChooser, DriveRoadTakesTheMovieFoldersUnderDcim) {
    CSourcegetDlg dlg(selection, closeSource);
    dlg.DriveList()->setCurrentIndex(IndexOf(dlg, dir / "card"));
    dlg.OnApply();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(closes, 1);
    // The drive road starts as 'C' but ends as a folder source, so whoever reads the selection
    // afterwards sees 'L'.
    EXPECT_EQ(selection.sourceType, 'L');
    // 101MEDIA is left out for want of a movie. In the file list below, c.MOV.bak has the wrong
    // extension and a/b/c/deep.MOV lies three folders down, one too many.
    EXPECT_EQ(selection.sourcePaths, QStringList{QString::fromStdString((dir / "card/DCIM/100MEDIA").string())});
    EXPECT_EQ(selection.filePaths, (std::vector<fs::path>{dir / "card/DCIM/100MEDIA/A.MOV",
                                                          dir / "card/DCIM/100MEDIA/b.mov"}));
    EXPECT_EQ(selection.startDrive.toStdString(), (dir / "card").string());
    EXPECT_EQ(selection.folderPath.toStdString(), (dir / "card/DCIM").string());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SourceChooser, SelectingADriveWithProtectedFilesOpensThePasswordField) {
    CSourcegetDlg dlg(selection, closeSource);
    const struct {
        const char* root;
        bool needed;
    } cases[] = {{"locked", true}, {"card", false}};
    // The order matters: locked opens the field, and card, chosen next in the same dialog, has to
    // close it again.
    for (const auto& c : cases) {
        dlg.DriveList()->setCurrentIndex(IndexOf(dlg, dir / c.root));
        // Called directly, since setCurrentIndex from code does not emit the combo box's activated
        // signal.
        dlg.OnSelchangeDrive();
        EXPECT_EQ(selection.passwordNeeded, c.needed) << c.root;
        EXPECT_EQ(dlg.PasswordField()->isEnabled(), c.needed) << c.root;
    }
}

// Each road with what the user typed: whether the dialog ends, whether the old
// source was closed and which box came.
TEST_F(SourceChooser, ChecksComeBeforeTheOldSourceCloses) {
    // The protected movie serves two purposes here: it is the target of the wrong file password,
    // and its bytes are checked after each row.
    const std::string pFile = (dir / "locked/DCIM/100MEDIA/P.MOV").string();
    // An empty field ends the attempt silently, while a missing source and a wrong password give
    // the same box, so the user is not told which it was. A folder without protected files takes
    // any password.
    const struct {
        const char* name;
        char kind;
        std::string path;
        const char* password;
        bool accepted;
        const char* box;  // start of the box text, or none
    } cases[] = {
        {"empty file field", 'F', "", "", false, nullptr},
        {"empty folder field", 'L', "", "", false, nullptr},
        {"missing file", 'F', (dir / "nothing.MOV").string(), "", false, "File not found."},
        {"wrong file password", 'F', pFile, "abd", false, "File not found."},
        {"wrong folder password", 'L', (dir / "locked").string(), "xyz", false, "File not found."},
        {"wrong drive password", 'C', (dir / "locked").string(), "", false, "File not found."},
        {"missing folder", 'L', (dir / "gone").string(), "", false, "File not found."},
        {"plain folder, any password", 'L', (dir / "clips").string() + "/", "any", true, nullptr},
    };
    for (const auto& c : cases) {
        SourceSelection sel;
        int closed = 0;
        CSourcegetDlg dlg(sel, [&] { ++closed; });
        // The recorder is shared by all rows, so each one is judged by how many boxes it adds.
        const std::size_t before = boxes.Count();
        if (c.kind == 'F') {
            dlg.FileField()->setText(QString::fromStdString(c.path));
            dlg.OnFile();
        } else if (c.kind == 'L') {
            dlg.FolderField()->setText(QString::fromStdString(c.path));
            dlg.OnPath();
        } else {
            dlg.DriveList()->setCurrentIndex(IndexOf(dlg, c.path));
        }
        dlg.PasswordField()->setText(c.password);
        dlg.OnApply();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.name;
        EXPECT_EQ(closed, c.accepted ? 1 : 0) << c.name;
        const auto all = boxes.Boxes();
        if (c.box == nullptr) {
            EXPECT_EQ(all.size(), before) << c.name;
        } else {
            ASSERT_EQ(all.size(), before + 1) << c.name;
            // Finding the text at position 0 makes this a prefix test; whatever follows the first
            // sentence is left open.
            EXPECT_EQ(all.back().text.rfind(c.box, 0), 0u) << c.name << ": " << all.back().text;
            // The style also carries other bits, so only the icon part is compared.
            EXPECT_EQ(all.back().style & MB_ICONMASK, MB_ICONINFORMATION) << c.name;
        }
        // Checked for accepted and refused rows alike: none of them may change a byte of the
        // protected file.
        EXPECT_EQ(ReadAll(pFile), locked) << c.name;
    }
}

TEST_F(SourceChooser, FolderTypedWithASlashIsSearchedWithout) {
    CSourcegetDlg dlg(selection, closeSource);
    dlg.FolderField()->setText(QString::fromStdString((dir / "clips").string() + "/"));
    dlg.OnPath();
    dlg.OnApply();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The folder path stays as typed, slash included, while the source path loses it.
    EXPECT_EQ(selection.folderPath.toStdString(), (dir / "clips").string() + "/");
    EXPECT_EQ(selection.sourcePaths, QStringList{QString::fromStdString((dir / "clips").string())});
    EXPECT_EQ(selection.filePaths, (std::vector<fs::path>{dir / "clips/one.MOV", dir / "clips/sub/two.mov"}));
}

TEST_F(SourceChooser, RightPasswordRestoresInPlaceAndCloseLocksAgain) {
    const fs::path file = dir / "locked/DCIM/100MEDIA/P.MOV";
    // All three roads must lead to the same file from different starting points: the file itself,
    // its DCIM folder, and the drive root.
    const struct {
        const char* name;
        char kind;
    } roads[] = {{"file", 'F'}, {"folder", 'L'}, {"drive", 'C'}};
    for (const auto& road : roads) {
        SourceSelection sel;
        // Stands in for closing the old source. At this point the file is still locked, and
        // relocking a folder with nothing to lock must succeed too.
        CSourcegetDlg dlg(sel, [&] { EXPECT_TRUE(RelockFolder(dir / "locked")); });
        if (road.kind == 'F') {
            dlg.FileField()->setText(QString::fromStdString(file.string()));
            dlg.OnFile();
        } else if (road.kind == 'L') {
            dlg.FolderField()->setText(QString::fromStdString((dir / "locked/DCIM").string()));
            dlg.OnPath();
        } else {
            dlg.DriveList()->setCurrentIndex(IndexOf(dlg, dir / "locked"));
        }
        dlg.PasswordField()->setText("abc");
        dlg.OnApply();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << road.name;
        // The password must not stay in the field after it has been used.
        EXPECT_TRUE(dlg.PasswordField()->text().isEmpty()) << road.name;
        const std::string restored = ReadAll(file);
        // Only the first 600 bytes are compared, the movie's original length, so anything the
        // restored file carries behind them does not matter here.
        EXPECT_EQ(restored.substr(0, 600), MovieBytes()) << road.name;
        EXPECT_EQ(sel.filePaths, std::vector<fs::path>{file}) << road.name;
        // What the window's close does with the source.
        ASSERT_TRUE(ClearHeaderIfProtected(file));
        // Locking again needs no password and gives back the very same bytes. It also resets the
        // file, so the next road starts from a protected one.
        EXPECT_EQ(ReadAll(file), locked) << road.name;
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SourceChooser, NoDriveSelectedAsksForOne) {
    unsetenv(kExtraDrivesVariable);
    CSourcegetDlg dlg(selection, closeSource);
    // No selection at all, whatever drives the machine itself has.
    dlg.DriveList()->setCurrentIndex(-1);
    dlg.OnApply();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The missing drive is noticed before anything is closed, so the source that was open stays in
    // use.
    EXPECT_EQ(closes, 0);
    const auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().text, "Please select the disk.");
}

TEST_F(SourceChooser, CloseBoxRemembersTheDrive) {
    CSourcegetDlg dlg(selection, closeSource);
    dlg.DriveList()->setCurrentIndex(IndexOf(dlg, dir / "card"));
    // A QDialog turns a close into a rejection only while it is visible, so it has to be shown
    // first.
    dlg.show();
    dlg.close();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The drive is remembered even though the dialog was rejected, and the old source stays open.
    EXPECT_EQ(selection.lastDrive, QStringList{QString::fromStdString((dir / "card").string())});
    EXPECT_EQ(closes, 0);
}

}  // namespace
}  // namespace qlx::ui
