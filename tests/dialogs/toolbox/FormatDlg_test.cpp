// The tool box over a fake kernel and a fake host: the drive list and its size
// line, the pages, the card format's hand-over, the speed test behind a gated
// fake engine, closing, the language choice, the backup folder and raw drive
// sizes.

#include "dialogs/FormatDlg.h"

#include "app/controls/TextProgressCtrl.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "dialogs/RawDrive.h"

#include "ToolBoxTestKit.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/FakeKernel.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using cardtest::FakeKernel;
using cardtest::kGiB;
using fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeToolBoxHost;
using testing::WaitUntil;
using namespace std::chrono_literals;

// Drives the tool box dialog by calling its handlers directly and reading back its controls, the
// recorded message boxes and the fake host's log. The ToolBox fixture provides the drives, either
// sparse image files registered with the shared CardLocator or disks described to a fake kernel,
// and these must exist before the dialog is built. The host holds the start drive, the remembered
// drives, the event settings and the engine that runs the speed test on demand. Two plain tests at
// the end cover the folder choice, which writes to a private settings directory, and the raw drive
// sizes.
std::string Text(unsigned id) {
    return LoadLangString(id).toStdString();
}

// Restores the UI language a test changes.
class LanguageGuard {
public:
    // Saves the id when it is built, so it has to be declared before a test's first
    // SetUiLanguageId.
    LanguageGuard() : m_saved(UiLanguageId()) {}
    ~LanguageGuard() { SetUiLanguageId(m_saved); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;

private:
    uint16_t m_saved;
};

// Shared set-up for the dialog tests. The dialogs are locals of the test bodies, so they are gone
// before the host, the formatter and the recorders they use.
class ToolBox : public ::testing::Test {
protected:
    ~ToolBox() override {
        // The locator is a single instance that outlives the test, so an image left registered
        // would turn up in the drive list of the next one. A test may have removed an image itself
        // already, so a path can be removed twice.
        for (const fs::path& image : m_images) CardLocator::Instance().RemoveImage(image);
    }

    // Creates a sparse file, which has the full size without filling the disk, and registers it as
    // a drive. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    fs::path Image(const std::string& name, uint64_t bytes) {
        const fs::path image = m_dir / name;
        EXPECT_TRUE(cardtest::MakeSparse(image, bytes));
        CardLocator::Instance().AddImage(image);
        m_images.push_back(image);
        return image;
    }
    // A removable disk with one partition mounted on a real folder.
    fs::path MountedDisk(const std::string& disk, int major, int minor, const std::string& mountName,
                         uint64_t sectors = 31116288) {
        // The partition takes the minor number after the disk's: major 8 and minor 96 give disk
        // 8:96 and partition 8:97.
        const std::string dev = std::to_string(major) + ":" + std::to_string(minor);
        const std::string partDev = std::to_string(major) + ":" + std::to_string(minor + 1);
        // rfind with position 0 is a "starts with" test here.
        m_kernel.Disk(disk, "1", dev, sectors, disk.rfind("sd", 0) == 0 ? "0" : "SD", "Card Reader");
        // Names follow the kernel's habit: sdy gets sdy1, while mmcblk0 gets mmcblk0p1. The
        // partition is 2048 sectors shorter than the disk.
        m_kernel.Partition(disk, disk + (disk.rfind("mmcblk", 0) == 0 ? "p1" : "1"), 1, partDev, sectors - 2048);
        const fs::path folder = m_kernel.Folder("media/u/" + mountName);
        // Adds one line in the form of /proc/self/mountinfo. The first call for sdy at 8:96 gives
        // "40 25 8:97 / <folder> rw - vfat /dev/sdy1 rw". Lines are collected because the kernel
        // is handed the whole table on each call, so earlier mounts stay in it.
        m_mounts += "4" + std::to_string(m_mountCount++) + " 25 " + partDev + " / " + folder.string() +
                    " rw - vfat /dev/" + disk + "1 rw\n";
        m_kernel.Mounts(m_mounts);
        return folder;
    }
    static bool Shown(const CFormatDlg& dlg, int id) {
        const QWidget* control = dlg.Control(id);
        // isHidden() gives the control's own state. isVisible() would be false for every control
        // as long as the dialog itself is not shown, and the tab test never shows it.
        return control != nullptr && !control->isHidden();
    }

    FakeKernel m_kernel;
    TempDir m_dir;
    BoxRecorder m_boxes;
    FakeToolBoxHost m_host;
    std::vector<QString> m_handedOver;
    // Stands in for the card format: it notes the drive it was given and formats nothing.
    CFormatDlg::CardFormatter m_formatter = [this](QWidget*, const QString& drive) {
        m_handedOver.push_back(drive);
        return 0;  // the user cancelled the question
    };

private:
    std::vector<fs::path> m_images;
    std::string m_mounts;
    int m_mountCount = 0;
};

TEST_F(ToolBox, WithoutDrivesFormatAndSpeedTestDoNothing) {
    CFormatDlg dlg(m_host, m_formatter);
    EXPECT_EQ(dlg.DriveList()->count(), 0);
    EXPECT_EQ(dlg.SizeLine(), "");
    // With an empty list the format button does nothing at all, while the speed test below answers
    // with a warning.
    dlg.OnFormatCard();
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_TRUE(m_handedOver.empty());

    dlg.OnSpeedTest();
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, Text(304));
    // The mask keeps only the icon bits of the style, so the choice of buttons does not matter.
    EXPECT_EQ(m_boxes.Boxes()[0].style & 0xF0, MB_ICONWARNING);
    EXPECT_FALSE(dlg.IsTestRunning());
    EXPECT_TRUE(dlg.Tabs()->isEnabled());
    EXPECT_EQ(m_host.engine.speedTests, 0);
}

TEST_F(ToolBox, TheStartDriveIsSelectedByExactText) {
    // One path is the beginning of the other, so a match by prefix could select CARD2 when CARD is
    // asked for. Both are tried as the start drive, whatever their order in the list.
    const fs::path card2 = MountedDisk("sdy", 8, 96, "CARD2");
    const fs::path card = MountedDisk("sdz", 8, 112, "CARD");
    for (const fs::path& start : {card, card2}) {
        m_host.startDrive = QString::fromStdString(start.string());
        CFormatDlg dlg(m_host, m_formatter);
        ASSERT_EQ(dlg.DriveList()->count(), 2);
        EXPECT_EQ(dlg.DriveList()->currentText().toStdString(), start.string());
    }
    // Without a start drive the remembered one is chosen.
    m_host.startDrive.clear();
    // Read when the next dialog is built, so it has to be set before that.
    m_host.lastDrives = {QString::fromStdString(card.string())};
    CFormatDlg dlg(m_host, m_formatter);
    EXPECT_EQ(dlg.DriveList()->currentText().toStdString(), card.string());
}

TEST_F(ToolBox, SizeLineOfTheChosenDrive) {
    const fs::path image = Image("card.img", 15931539456ull);
    CFormatDlg dlg(m_host, m_formatter);
    ASSERT_EQ(dlg.DriveList()->count(), 1);
    // 15931539456 / 1048576 is 15193.5, so the megabytes are cut off and not rounded up.
    EXPECT_EQ(dlg.SizeLine(), "SD card size: 15931539456 bytes ( 15193 MB )");

    // A drive that is gone by the time its line is asked for shows none.
    fs::remove(image);
    // The entry is still in the list, but its size is read again on each call, and a failed read
    // clears the line instead of keeping the old text.
    dlg.ShowDriveSize(0);
    EXPECT_EQ(dlg.SizeLine(), "");
    dlg.ShowDriveSize(5);  // outside the list: unchanged
    EXPECT_EQ(dlg.SizeLine(), "");
}

TEST_F(ToolBox, EachTabShowsExactlyItsControls) {
    CFormatDlg dlg(m_host, m_formatter);
    // Goes back to page 0 at the end, to see that its controls return after having been hidden.
    for (int page : {0, 1, 0}) {
        dlg.Tabs()->setCurrentIndex(page);
        for (int id : CFormatDlg::kEventPageIds) {
            EXPECT_EQ(Shown(dlg, id), page == 0) << "page " << page << " id " << id;
        }
        for (int id : CFormatDlg::kOtherPageIds) {
            EXPECT_EQ(Shown(dlg, id), page == 1) << "page " << page << " id " << id;
        }
    }
    // Enter must not click a button of the page.
    for (QPushButton* button : dlg.findChildren<QPushButton*>()) EXPECT_FALSE(button->autoDefault());
    // The crash-level list keeps its place past the right edge, empty.
    const auto* crashLevel = qobject_cast<const QComboBox*>(dlg.Control(CFormatDlg::kIdCrashLevel));
    ASSERT_NE(crashLevel, nullptr);
    EXPECT_EQ(crashLevel->count(), 0);
    EXPECT_GE(crashLevel->x(), dlg.width());
}

// Each case puts a single image in the list and presses format. Exactly 2 GiB is still refused, so
// the limit itself counts as too small, and only the 3 GiB card reaches the formatter.
TEST_F(ToolBox, FormatHandsOverOnlyAListedCardAbove2GiB) {
    struct Case {
        const char* name;
        uint64_t bytes;     // 0: an entry whose image is gone
        std::string box;    // expected box text, empty: none
        std::string caption;
        bool handedOver;
    };
    const Case cases[] = {
        {"gone.img", 0, Text(227), "ERRROR", false},
        {"small.img", 2 * kGiB, Text(332), "", false},
        {"card.img", 3 * kGiB, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = Image(c.name, c.bytes != 0 ? c.bytes : 3 * kGiB);
        CFormatDlg dlg(m_host, m_formatter);
        // Removed only after the dialog has listed it, so the entry stays selected while the file
        // behind it is missing.
        if (c.bytes == 0) fs::remove(image);
        // The recorder collects boxes over all cases, so each case compares with the count before
        // its own call.
        const std::size_t boxes = m_boxes.Count();
        m_handedOver.clear();
        dlg.OnFormatCard();
        EXPECT_EQ(dlg.DriveText().toStdString(), image.string());
        if (c.box.empty()) {
            EXPECT_EQ(m_boxes.Count(), boxes);
        } else {
            ASSERT_EQ(m_boxes.Count(), boxes + 1);
            const MessageBoxRequest box = m_boxes.Boxes().back();
            EXPECT_EQ(box.text, c.box);
            EXPECT_EQ(box.caption, c.caption);
            if (!c.caption.empty()) {
                EXPECT_EQ(box.style, MB_OK) << "a plain box without an icon";
            }
        }
        EXPECT_EQ(m_handedOver, c.handedOver ? std::vector<QString>{dlg.DriveText()} : std::vector<QString>{});
        // A cancelled question leaves the tool box open.
        EXPECT_EQ(dlg.result(), 0);
        // Takes the image out of the locator so that the next dialog lists only its own card,
        // which the DriveText check relies on.
        CardLocator::Instance().RemoveImage(image);
    }
}

// Holds the fake engine in the middle of a speed test to look at the locked dialog, then lets it
// go and checks the progress and the clean-up. The tabs and the drive list are disabled for that
// time, and only the progress bar is shown and enabled.
TEST_F(ToolBox, SpeedTestIsGatedAndClosingIsRefusedMeanwhile) {
    const fs::path image = Image("card.img", 3 * kGiB);
    CFormatDlg dlg(m_host, m_formatter);
    std::vector<int> steps;
    bool offThread = false;
    QObject::connect(&dlg, &CFormatDlg::progressShown, &dlg, [&](int percent) {
        steps.push_back(percent);
        offThread = offThread || QThread::currentThread() != qApp->thread();
    });
    dlg.show();
    // Has to come before the start, or the fake test could be over before the locked state is
    // looked at.
    m_host.engine.HoldSpeedTest();
    dlg.OnSpeedTest();
    // OnSpeedTest returns while the test is still running, so wait until the engine reports that
    // it has arrived at the gate.
    ASSERT_TRUE(WaitUntil([&] { return m_host.engine.speedTestWaiting.load(); }, 10s));
    EXPECT_TRUE(dlg.IsTestRunning());
    EXPECT_FALSE(dlg.Tabs()->isEnabled());
    EXPECT_FALSE(dlg.DriveList()->isEnabled());
    EXPECT_TRUE(dlg.Progress()->isEnabled());
    EXPECT_FALSE(dlg.Progress()->isHidden());

    // The close box, Esc and Enter are all refused while the test runs. The empty drive list in
    // the host shows that a refused close does not store the drive either.
    EXPECT_FALSE(dlg.close());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(m_host.lastDrives.isEmpty());

    m_host.engine.ReleaseSpeedTest();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.IsTestRunning(); }, 10s));
    // The bar has to show 1 to 100, each value once and in order. A skipped, repeated or late step
    // makes the vectors differ.
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(offThread) << "the bar moves on the UI thread";
    EXPECT_EQ(m_host.engine.speedTestDrive, image);
    EXPECT_TRUE(dlg.Progress()->isHidden());
    EXPECT_TRUE(dlg.Tabs()->isEnabled());
    EXPECT_EQ(m_boxes.Count(), 0u);

    // Now the close box ends it and leaves the drive as the only remembered one.
    m_host.lastDrives = {"/media/u/OLD", "/media/u/OLDER"};
    EXPECT_TRUE(dlg.close());
    // The two old entries are replaced, not moved down.
    EXPECT_EQ(m_host.lastDrives, QStringList{QString::fromStdString(image.string())});
}

// Either key closes the dialog, but unlike the close box it does not remember the drive. The empty
// recorders show that Enter has not set off a format or a speed test on its way.
TEST_F(ToolBox, EscAndEnterEndWithoutTheDriveAndClickNothing) {
    Image("card.img", 3 * kGiB);
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        CFormatDlg dlg(m_host, m_formatter);
        dlg.Tabs()->setCurrentIndex(1);
        dlg.show();
        QTest::keyClick(&dlg, key);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(m_host.lastDrives.isEmpty());
        EXPECT_TRUE(m_handedOver.empty());
        EXPECT_EQ(m_host.engine.speedTests, 0);
        EXPECT_EQ(m_boxes.Count(), 0u);
    }
}

// A result of 0 ends silently, and anything else shown here brings up box 314 with the drive's
// path filled in. The third case leaves the engine's own result at 0, so its box can only come
// from the missing owner.
TEST_F(ToolBox, SpeedTestResults) {
    struct Case {
        int result;
        bool withOwner;
        bool box314;
    };
    // Without an owner the engine gives -99.
    const Case cases[] = {{0, true, false}, {-1, true, true}, {0, false, true}};
    const fs::path image = Image("card.img", 3 * kGiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + (c.withOwner ? "" : " without an owner"));
        m_host.engine.speedTestResult = c.result;
        m_host.owner = c.withOwner ? m_host.engine.RMCreateCtrl() : nullptr;
        CFormatDlg dlg(m_host, m_formatter);
        const std::size_t boxes = m_boxes.Count();
        dlg.OnSpeedTest();
        ASSERT_TRUE(WaitUntil([&] { return !dlg.IsTestRunning(); }, 10s));
        EXPECT_TRUE(dlg.Progress()->isHidden());
        EXPECT_TRUE(dlg.Tabs()->isEnabled());
        // An ASSERT, since back() below must not be called on an empty list.
        ASSERT_EQ(m_boxes.Count(), boxes + (c.box314 ? 1 : 0));
        if (c.box314) {
            EXPECT_EQ(m_boxes.Boxes().back().text,
                      FillLangString(LoadLangString(314), {QString::fromStdString(image.string())}).toStdString());
        }
    }
}

// Uses the same limit and the same text as the format: exactly 2 GiB is too small. The refusal
// comes before the engine is called.
TEST_F(ToolBox, SpeedTestRefusesSmallCards) {
    Image("small.img", 2 * kGiB);
    CFormatDlg dlg(m_host, m_formatter);
    dlg.OnSpeedTest();
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, Text(332));
    EXPECT_FALSE(dlg.IsTestRunning());
    EXPECT_EQ(m_host.engine.speedTests, 0);
}

// Building the dialog settles the language. 1041 is offered and gets selected, 1031 is shown as
// English although the id stays as it was, and 0 is replaced by 1033.
TEST_F(ToolBox, LanguageChoiceOnOpening) {
    const LanguageGuard guard;
    struct Case {
        uint16_t language;
        const char* shown;
        uint16_t after;
        uint16_t captionLanguage;
    };
    const Case cases[] = {
        {1041, "日本語", 1041, 1041},
        {1031, "English", 1031, 1031},  // kept until Apply
        {0, "English", 1033, 1033},     // the user's default (C locale: English)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SetUiLanguageId(c.language);
        CFormatDlg dlg(m_host, m_formatter);
        EXPECT_EQ(dlg.LanguageList()->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(UiLanguageId(), c.after);
        // LoadLangStringIn names the language to read from, so the title is compared with that
        // language's text whatever the current id is.
        EXPECT_EQ(dlg.windowTitle(), LoadLangStringIn(431, c.captionLanguage));
    }
}

TEST_F(ToolBox, ApplyLanguageRelabelsAtOnceAndWritesNothing) {
    const LanguageGuard guard;
    const TempDir settings;
    // Points the settings at an empty directory, so that any file written by the language change
    // would be found there at the end.
    qputenv(kSettingsDirVariable, QByteArray::fromStdString(settings.path().string()));
    SetUiLanguageId(1033);
    CFormatDlg dlg(m_host, m_formatter);
    // Selecting the entry is only the first half; the language changes when OnSetLanguage is
    // called.
    dlg.LanguageList()->setCurrentIndex(dlg.LanguageList()->findText(QString::fromUtf8("日本語")));
    dlg.OnSetLanguage();
    EXPECT_EQ(UiLanguageId(), 1041);
    EXPECT_EQ(dlg.windowTitle(), LoadLangStringIn(431, 1041));
    EXPECT_EQ(dlg.Tabs()->tabText(1), LoadLangStringIn(204, 1041));
    // The log is compared as a whole, so an extra host call or a different order fails too.
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"RefreshLanguageTexts", "UpdateToolTips", "SetGridDate"}));
    EXPECT_TRUE(fs::is_empty(settings.path()));
    qunsetenv(kSettingsDirVariable);
}

TEST_F(ToolBox, ApplyEventsStoresAndRedraws) {
    // The host's settings are the opposite of what the test ticks later, and they have to be in
    // place before the dialog is built, because it fills its controls from them.
    m_host.events.ownThresholdsFirst = false;
    m_host.events.driveAssist = true;
    // Levels the list accepts (0.01 to 2.00).
    m_host.events.threshold.fill(0.6);
    CFormatDlg dlg(m_host, m_formatter);
    qobject_cast<QAbstractButton*>(dlg.Control(CFormatDlg::kIdPreserved))->setChecked(true);
    qobject_cast<QAbstractButton*>(dlg.Control(CFormatDlg::kIdDriveAssist))->setChecked(false);
    dlg.OnApplyEvents();
    // The settings are stored before the two redraws, so that the map and the graph are drawn with
    // the new values.
    EXPECT_EQ(m_host.log,
              (std::vector<std::string>{"SetEventSettings", "RefreshMapTrack(0,1)", "RepaintGSensorGraph"}));
    EXPECT_TRUE(m_host.events.ownThresholdsFirst);
    EXPECT_FALSE(m_host.events.driveAssist);
    // The level was not touched in the dialog and has to come back unchanged from its trip through
    // the list.
    EXPECT_DOUBLE_EQ(m_host.events.threshold[0], 0.6);

    // Cleared so that the next comparison sees only what OnAbout sends.
    m_host.log.clear();
    dlg.OnAbout();
    EXPECT_EQ(m_host.log, std::vector<std::string>{"PostSysCommand(16)"});
}

// Calls the folder choice with a lambda in place of the folder picker and reads the settings file
// after each step. The steps build on each other: the cancelled choice expects the folder stored
// by the last case, and the failing write comes last because it destroys the file.
TEST(ToolBoxFolder, BackupFolderChoice) {
    const TempDir settings;
    qputenv(kSettingsDirVariable, QByteArray::fromStdString(settings.path().string()));
    const fs::path ini = GetSettingsFilePath();
    // Opens the file anew on each call, so it sees what has just been written; a missing file
    // gives an empty string.
    auto stored = [&] {
        std::ifstream in(ini);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        QString picked;
        QString folder;
        bool chosen;
    };
    // A slash is added at the end when there is none, so "/media/u/B" becomes "/media/u/B/", while
    // "/" stays a single slash.
    const Case cases[] = {{"/media/u/B", "/media/u/B/", true}, {"/", "/", true}};
    for (const Case& c : cases) {
        const BoxRecorder boxes;
        const auto choice =
            CFormatDlg::OnSelectFolder(nullptr, [&](QWidget*, const QString&, const QString&) { return c.picked; });
        EXPECT_EQ(choice.chosen, c.chosen);
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_TRUE(choice.stored);
        EXPECT_NE(stored().find("Path=" + c.folder.toStdString()), std::string::npos) << stored();
        EXPECT_EQ(boxes.Count(), 0u);
    }
    // Cancelled: nothing changes.
    const std::string before = stored();
    QString start;
    const auto cancelled = CFormatDlg::OnSelectFolder(nullptr, [&](QWidget*, const QString&, const QString& from) {
        start = from;
        return QString();
    });
    EXPECT_FALSE(cancelled.chosen);
    // The picker is offered the folder stored last, here the "/" of the second case.
    EXPECT_EQ(start, "/");
    EXPECT_EQ(stored(), before);

    // A write that fails warns with 310 and still gives the folder for this run.
    fs::remove(ini);
    // A directory in the file's place makes the write fail, and this works whatever rights the
    // user running the test has.
    fs::create_directory(ini);
    const BoxRecorder boxes;
    const auto failed =
        CFormatDlg::OnSelectFolder(nullptr, [](QWidget*, const QString&, const QString&) { return "/media/u/C"; });
    EXPECT_TRUE(failed.chosen);
    EXPECT_FALSE(failed.stored);
    EXPECT_EQ(failed.folder, "/media/u/C/");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, Text(310));
    EXPECT_EQ(boxes.Boxes()[0].style & 0xF0, MB_ICONWARNING);
    qunsetenv(kSettingsDirVariable);
}

// Checks how a mounted folder or an image path is traced back to a drive and its size. The mount
// table gives the device number, that leads to the partition, and the partition to its disk: 8:241
// is sdz1, which belongs to sdz.
TEST(RawDrive, DrivesAndSizes) {
    FakeKernel kernel;
    kernel.Disk("sdz", "1", "8:240", 31116288, "0", "Card Reader");
    kernel.Partition("sdz", "sdz1", 1, "8:241", 31114240);
    kernel.Disk("mmcblk0", "0", "179:0", 15523840, "SD");
    kernel.Partition("mmcblk0", "mmcblk0p1", 1, "179:1", 15521792);
    // The optical drive is marked "1" like sdz and is refused all the same, while mmcblk0 is
    // marked "0" and accepted. That mark alone does not decide.
    kernel.Disk("sr0", "1", "11:0", 2097152, "5");
    kernel.Disk("loop0", "0", "7:0", 2048);
    const fs::path usb = kernel.Folder("media/USB");
    const fs::path sd = kernel.Folder("media/SD");
    const fs::path cd = kernel.Folder("media/CD");
    const fs::path loop = kernel.Folder("media/LOOP");
    kernel.Mounts("40 25 8:241 / " + usb.string() + " rw - vfat /dev/sdz1 rw\n" +
                  "41 25 179:1 / " + sd.string() + " rw - vfat /dev/mmcblk0p1 rw\n" +
                  "42 25 11:0 / " + cd.string() + " ro - iso9660 /dev/sr0 ro\n" +
                  "43 25 7:0 / " + loop.string() + " rw - ext4 /dev/loop0 rw\n");
    struct Case {
        fs::path text;
        const char* disk;  // null: refused
        uint64_t size;
    };
    const Case cases[] = {
        {usb, "sdz", 31116288ull * 512},
        {sd, "mmcblk0", 15523840ull * 512},
        {cd, nullptr, 0},
        {loop, nullptr, 0},
        {kernel.Folder("media/missing") / "gone", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.string());
        CRawDrive drive;
        EXPECT_EQ(drive.Open(QString::fromStdString(c.text.string())), c.disk != nullptr);
        // Drive() is looked at only after a successful Open. The size is read in either case and
        // has to be 0 after a refusal.
        if (c.disk != nullptr) {
            EXPECT_EQ(drive.Drive()->disk_name, c.disk);
        }
        EXPECT_EQ(drive.GetDiskSize(), c.size);
    }
    // An image gives its file size; the volume's total comes from the file system.
    const TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(cardtest::MakeSparse(image, 3 * kGiB));
    CRawDrive drive;
    // The image is opened by its path alone, without being registered with the CardLocator first.
    ASSERT_TRUE(drive.Open(QString::fromStdString(image.string())));
    EXPECT_EQ(drive.GetDiskSize(), 3 * kGiB);
    // The total depends on the machine running the test, so it only has to be above zero. A
    // missing path and an empty one give 0.
    EXPECT_GT(CRawDrive::GetVolumeTotalBytes(QString::fromStdString(dir.path().string())), 0u);
    EXPECT_EQ(CRawDrive::GetVolumeTotalBytes(QString::fromStdString((dir / "missing").string())), 0u);
    EXPECT_EQ(CRawDrive::GetVolumeTotalBytes(QString()), 0u);
}

}  // namespace
}  // namespace qlx::ui
