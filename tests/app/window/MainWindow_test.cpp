/*
 * Drives the main window through start, control states, keys, sizing, settings and exit, over an
 * engine that logs its calls by name and a recorder that catches message boxes. The fixture points
 * the settings folder at a temporary one before a window exists. A window writes settings and
 * shuts the engine down when it is destroyed, so tests of the exit hold it in an inner block and
 * look at the file, the call log or the boxes afterwards. Screen size and locale belong to a whole
 * process, so those tests run this program again with a filter and environment variables, and
 * judge the child by its exit code and output.
 */
#include "app/window/KORVEXDlg.h"

#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/ProfileFile.h"
#include "app/services/ResourceIds.h"
#include "app/services/Settings.h"
#include "app/controls/VxSkinButton.h"
#include "platform/WindowMessages.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace qlx::ui {
namespace {

using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeEngine;

// A main window over a scripted engine, its settings in a folder of its own.
class MainWindowTest : public ::testing::Test {
protected:
    // The folder variable must be set before a test builds its window, or the window would read
    // and write settings elsewhere. The language id is process-wide, so one left by an earlier
    // test, such as 1041, is reset here.
    void SetUp() override {
        setenv(kSettingsDirVariable, dir.path().c_str(), 1);
        SetUiLanguageId(0);
    }
    void TearDown() override {
        // The window a test registers is a local of its body and is gone by now, so the pointer
        // must not stay behind for the next test.
        theApp.SetMainWindow(nullptr);
        unsetenv(kSettingsDirVariable);
    }
    std::filesystem::path Ini() const { return dir / kSettingsFileName; }
    // Opening the stream empties the file, so nothing from an earlier case survives, and binary
    // mode keeps the \r\n pairs as given. The temporary stream closes at the end of the statement,
    // so the text is on disk on return.
    void WriteIni(const std::string& text) { std::ofstream(Ini(), std::ios::binary) << text; }

    // The members outlive the windows built in test bodies. Closing a window still calls the
    // engine, may raise boxes and writes into the folder, so all three must be there until then.
    TempDir dir;
    BoxRecorder boxes;
    FakeEngine engine;
};

// Follows one window from start to destruction. Steps are collected by signal, engine calls by
// their place in the log.
TEST_F(MainWindowTest, InitialisationRunsItsStepsInOrder) {
    std::vector<int> steps;
    std::vector<std::string> callsAtStep28;
    {
        CKORVEXDlg dlg(engine);
        // Connected before OnInitDialog, since the first step is reported from inside it.
        QObject::connect(&dlg, &CKORVEXDlg::initStep, [&](int step) {
            steps.push_back(step);
            if (step == 27) {
                // Waiting when the queue is drained: the next-file message goes, the others are handled.
                dlg.Handle().Post(WM_KV_PLAY_NEXT, 0, 1);
                dlg.Handle().Post(WM_KV_POSITION, 0, 5);
                dlg.Handle().Post(WM_KV_LENGTH, 0, 9);
            }
        });
        // Also connected before the start, so messages handled while the start drains its queue
        // are seen too.
        std::vector<unsigned> handled;
        QObject::connect(&dlg, &CKORVEXDlg::windowMessageHandled, [&](unsigned id) { handled.push_back(id); });
        ASSERT_TRUE(dlg.OnInitDialog());
        // Three messages were posted at step 27 and two arrive, in the order of posting.
        // WM_KV_PLAY_NEXT was dropped during the drain.
        EXPECT_EQ(handled, (std::vector<unsigned>{WM_KV_POSITION, WM_KV_LENGTH}));
        dlg.Handle().Post(WM_KV_PLAY_NEXT, 0, 1);
        // A posted message waits in the queue until events are processed; without this call the
        // list would still end with WM_KV_LENGTH.
        QCoreApplication::processEvents();
        EXPECT_EQ(handled.back(), WM_KV_PLAY_NEXT) << "after the start, the message is delivered";

        EXPECT_EQ(dlg.SourceType(), 'C');
        EXPECT_EQ(dlg.ControlState(), 0);
        EXPECT_NE(dlg.Player(), nullptr);
        EXPECT_TRUE(dlg.IsKeepAspect());
        EXPECT_FALSE(dlg.IsPaused());
        for (int kind = 0; kind < 6; ++kind) {
            EXPECT_DOUBLE_EQ(dlg.Threshold(kind), 0.6);
            EXPECT_TRUE(dlg.ThresholdOn(kind));
        }
        EXPECT_EQ(dlg.StartFolder(), QDir::currentPath());
        EXPECT_EQ(dlg.windowTitle(), "QLXViewer");
        EXPECT_EQ(engine.channel1, dlg.View1()) << "the view is channel 1's present target";
    }
    // Compared after the window is gone, so a step skipped, repeated, out of order or reported
    // during destruction makes the lists differ.
    std::vector<int> expected;
    for (int i = 1; i <= 50; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(steps, expected);
    // The engine owner first, told where to report and draw; then the player.
    const int create = engine.IndexOf("RMCreateCtrl");
    const int notify = engine.IndexOf("RMSetNotifyWindow");
    const int windows = engine.IndexOf("RMSetVideoWindows");
    const int player = engine.IndexOf("RMCreatePlayer");
    const int osd = engine.IndexOf("RMSetOsdFlags(1,0)");
    const int rotate = engine.IndexOf("RMSetRotate180(0)");
    // Creation has to be the very first call, at index 0. IndexOf gives -1 for a call that is not
    // in the log, so the rising chain from 0 to the rotation also fails if one of these calls is
    // missing.
    EXPECT_EQ(create, 0);
    EXPECT_LT(create, notify);
    EXPECT_LT(notify, windows);
    EXPECT_LT(windows, player);
    EXPECT_LT(player, osd);
    EXPECT_LT(osd, rotate);
    // The window goes: the player first, then the clip worker, then the owner.
    const int destroyPlayer = engine.IndexOf("RMDestroyPlayer");
    EXPECT_LT(destroyPlayer, engine.IndexOf("RMStopSourceBox"));
    EXPECT_LT(engine.IndexOf("RMStopSourceBox"), engine.IndexOf("RMDestroyCtrl"));
    EXPECT_EQ(boxes.Count(), 0u);
}

// A failed engine creation does not end the start: OnInitDialog still returns true, but engine and
// player stay null and the controls stay in state 0.
TEST_F(MainWindowTest, WithoutAnEngineTheWindowStartsEmpty) {
    engine.failCreate = true;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Engine(), nullptr);
    EXPECT_EQ(dlg.Player(), nullptr);
    EXPECT_EQ(dlg.ControlState(), 0);
}

// One window is taken through states 0, 11, 12, 7 and 99 in turn. A state sets some controls and
// leaves the others as they were, so the expected values depend on this order.
TEST_F(MainWindowTest, ControlStateZeroLeavesOnlyOpenAmongTheTransport) {
    CKORVEXDlg dlg(engine);
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.Control(IDC_OPEN)->isEnabled());
    // With no source open there is nothing to play, save, step through or change, so these twelve
    // are off.
    for (const int id : {IDC_STOP, IDC_PLAY, IDC_SAVE, IDC_SNAPSHOT, IDC_BACK, IDC_NEXT, IDC_LAYOUT_DELETE,
                         IDC_LAYOUT_UNLOCK, IDC_LAYOUT_REPAIR, IDC_LAYOUT_KML, IDC_LAYOUT_ROTATE, IDC_LAYOUT_REPEAT}) {
        EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(dlg.Control(IDC_LAYOUT_MAP)->isEnabled());
    // State 11 (a job runs) and 12 (it ended).
    dlg.UpdateControlState(11);
    EXPECT_FALSE(dlg.Control(IDC_OPEN)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_TOOLBOX)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_LAYOUT_MAP)->isEnabled());
    dlg.UpdateControlState(12);
    // Open is off because state 11 switched it off and state 12 does not touch it; coming straight
    // from state 0 it would be on.
    EXPECT_FALSE(dlg.Control(IDC_OPEN)->isEnabled()) << "state 12 leaves Open";
    EXPECT_TRUE(dlg.Control(IDC_TOOLBOX)->isEnabled());
    EXPECT_TRUE(dlg.Control(IDC_PLAY)->isEnabled());
    dlg.UpdateControlState(7);
    EXPECT_FALSE(dlg.FileListWidget()->isEnabled());
    dlg.UpdateControlState(99);
    EXPECT_EQ(dlg.ControlState(), 99) << "other states change nothing but are kept";
    // Still off from state 7, which shows that the unknown state 99 did not reset the list.
    EXPECT_FALSE(dlg.FileListWidget()->isEnabled());
}

// Return and Enter must not close the window as a default button would. Escape first leaves full
// screen, and ends the window when there is no full screen to leave.
TEST_F(MainWindowTest, EscAndEnter) {
    struct Case {
        bool fullScreen;
        Qt::Key key;
        bool ends;
        bool fullScreenAfter;
    };
    const Case cases[] = {{false, Qt::Key_Return, false, false},
                          {false, Qt::Key_Enter, false, false},
                          {true, Qt::Key_Return, false, true},
                          {true, Qt::Key_Escape, false, false},
                          {false, Qt::Key_Escape, true, false}};
    // A new window per case, as a key may end the window or change its view.
    for (const Case& c : cases) {
        CKORVEXDlg dlg(engine);
        dlg.OnInitDialog();
        dlg.show();
        if (c.fullScreen) {
            // The double click turns the view into a top-level window, which is what isWindow
            // tells here and after the key.
            dlg.View1()->OnLButtonDblClk();
            ASSERT_TRUE(dlg.View1()->isWindow());
        }
        // In full screen the view is a window of its own and gets the keys itself. Otherwise the
        // key goes to the file list, a child that has to let the window see it.
        QWidget* target = c.fullScreen ? static_cast<QWidget*>(dlg.View1()) : dlg.FileListWidget();
        QTest::keyClick(target, c.key);
        EXPECT_EQ(!dlg.isVisible() || dlg.IsInitialised(), true);
        EXPECT_EQ(dlg.View1()->isWindow(), c.fullScreenAfter) << c.key;
        // A window that ends does so with Cancel, as the close box does.
        QCoreApplication::processEvents();
        if (c.ends) {
            // The end has already happened, so DoModal has to hand back its result. The other
            // cases skip this, since nothing in the test would close a window that is still
            // running.
            EXPECT_EQ(dlg.DoModal(), CKORVEXDlg::IDCANCEL);
        }
    }
}

// Calls the static calculation alone, so no window or engine takes part.
TEST_F(MainWindowTest, VideoAreaCoversTheSecondViewWhenNarrow) {
    struct Case {
        int w;
        int h;
        QRect area;
    };
    // QRect takes inclusive corners, so a width is right - left + 1. For 853 x 480 the area is 853
    // wide and 482 high, the height plus 2, as 3 x 853 = 2559 exceeds 5 x 482 = 2410. For 640 x
    // 381, 1920 exceeds 5 x 383 = 1915 and the width stays 640. At 640 x 382 it becomes 2 x 640 +
    // 4 = 1284. The 5 x 1 case is an equality too, 15 = 15, and gives 2 x 5 + 4 = 14.
    const Case cases[] = {
        {853, 480, QRect(QPoint(12, 38), QPoint(864, 519))},
        // 3 x 640 = 5 x (382 + 2): equality widens the area to the second view and the gap.
        {640, 382, QRect(QPoint(12, 38), QPoint(1295, 421))},
        {640, 381, QRect(QPoint(12, 38), QPoint(651, 420))},
        {5, 1, QRect(QPoint(12, 38), QPoint(25, 40))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CKORVEXDlg::VideoAreaFor(c.w, c.h), c.area) << c.w << "x" << c.h;
    }
}

// A saved state with the Enable texts it must leave in the file. In saved, 2 stands for the map
// and 1 for the G-sensor, so 3 is both; -1 gives both off although its bits are all set.
struct ExitCase {
    int saved;
    int select;
    const char* mapEnable;
    const char* gsensorEnable;
    bool selectWritten;
};

// OnInitDialog is not called here: the setters give the state and the destructor writes it.
TEST_F(MainWindowTest, TheSettingsWrittenAtExit) {
    const ExitCase cases[] = {{-1, 0, "0", "0", true}, {1, 1, "0", "1", true}, {2, 5, "1", "0", false},
                              {3, 0, "1", "1", true}};
    for (const ExitCase& c : cases) {
        // Starting without a file makes HasKey tell what this exit wrote, not what an earlier case
        // left behind.
        std::filesystem::remove(Ini());
        SetUiLanguageId(1041);
        {
            CKORVEXDlg dlg(engine);
            dlg.SetSavedSideWindows(c.saved);
            dlg.SetMapSelect(c.select);
        }
        // Read after the inner block, because the keys are written as the window goes.
        const ProfileFile ini(Ini());
        EXPECT_EQ(ini.GetString("GoogleMap", "Enable"), c.mapEnable) << c.saved;
        EXPECT_EQ(ini.GetString("GSensor", "Enable"), c.gsensorEnable) << c.saved;
        // A selection other than 0 or 1, here 5, is not stored at all, so the key stays absent.
        EXPECT_EQ(ini.HasKey("GoogleMap", "Select"), c.selectWritten) << c.select;
        if (c.selectWritten) {
            EXPECT_EQ(ini.GetString("GoogleMap", "Select"), c.select == 1 ? "1" : "0");
        }
        EXPECT_EQ(ini.GetString("System", "LanguageID"), "1041");
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// The text of a settings file, the flags the window must take from it, and the Enable values the
// file must hold afterwards.
struct SettingsCase {
    const char* ini;
    bool mapEnabled;
    int mapSelect;
    bool gsensorEnabled;
    bool showInfo;
    const char* writtenMap;     // [GoogleMap] Enable after the start
    const char* writtenGSensor; // [GSensor] Enable after the start
};

TEST_F(MainWindowTest, SettingsReadAtStart) {
    const SettingsCase cases[] = {
        // Missing keys take the skin's defaults (map off, G-sensor on) and are written.
        {"", false, 0, true, false, "0", "1"},
        {"[GoogleMap]\r\nEnable=1\r\nSelect=1\r\nShowInfo=1\r\n[GSensor]\r\nEnable=0\r\n", true, 1, false, true, "1", "0"},
        // Another text is off and is rewritten as "0"; Select "2" keeps the choice.
        {"[GoogleMap]\r\nEnable=2\r\nSelect=2\r\n[GSensor]\r\nEnable=yes\r\n", false, 0, false, false, "0", "0"},
    };
    // The window of one case writes its settings when the round ends, and WriteIni replaces the
    // whole file before the next window is built.
    for (const SettingsCase& c : cases) {
        WriteIni(c.ini);
        CKORVEXDlg dlg(engine);
        dlg.LoadSettings();
        SCOPED_TRACE(c.ini);
        EXPECT_EQ(dlg.IsMapEnabled(), c.mapEnabled);
        EXPECT_EQ(dlg.MapSelect(), c.mapSelect);
        EXPECT_EQ(dlg.IsGSensorEnabled(), c.gsensorEnabled);
        EXPECT_EQ(dlg.ShowGpsInfoFlag(), c.showInfo);
        // Read while the window is still alive, so these values come from LoadSettings and not
        // from the exit.
        const ProfileFile ini(Ini());
        EXPECT_EQ(ini.GetString("GoogleMap", "Enable"), c.writtenMap);
        EXPECT_EQ(ini.GetString("GSensor", "Enable"), c.writtenGSensor);
    }
}

// The stored path is kept if something exists there, even a plain file. A path that is gone is
// cleared both in the window and in the settings.
TEST_F(MainWindowTest, BackupFolderAtStart) {
    const std::filesystem::path folder = dir / "backup";
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = dir / "a-file";
    std::ofstream(file) << "x";
    struct Case {
        std::string path;
        std::string kept;
    };
    const Case cases[] = {{folder.string(), folder.string()}, {(dir / "gone").string(), ""}, {file.string(), file.string()}};
    for (const Case& c : cases) {
        // Both Enable keys are given, so the start does not have to fill in defaults for them.
        WriteIni("[FolderPath]\r\nPath=" + c.path + "\r\n[GoogleMap]\r\nEnable=0\r\n[GSensor]\r\nEnable=0\r\n");
        CKORVEXDlg dlg(engine);
        dlg.LoadSettings();
        EXPECT_EQ(dlg.BackupFolder().toStdString(), c.kept) << c.path;
        EXPECT_EQ(ProfileFile(Ini()).GetString("FolderPath", "Path"), c.kept);
    }
}

// A failed write during the start shows a warning and makes OnInitDialog return false.
TEST_F(MainWindowTest, AnUnwritableSettingsFileEndsTheStart) {
    // A folder where the file should be: no write can succeed, even as root.
    std::filesystem::create_directory(Ini());
    {
        CKORVEXDlg dlg(engine);
        EXPECT_FALSE(dlg.OnInitDialog());
        ASSERT_GE(boxes.Count(), 1u);
        const MessageBoxRequest first = boxes.Boxes().front();
        EXPECT_EQ(first.text, "Setting failed. Please make sure your SD Card is UNLocked !!");
        EXPECT_EQ(first.caption, "Warning");
        EXPECT_EQ(dlg.DoModal(), CKORVEXDlg::IDOK) << "the program ends as with OK";
    }
    // And each key written at exit warns once more: Enable, Select, Enable, LanguageID.
    EXPECT_EQ(boxes.Count(), 1u + 4u);
}

TEST_F(MainWindowTest, RelabelAfterALanguageChange) {
    CKORVEXDlg dlg(engine);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.FileListWidget()->headerItem()->text(0), "Folder Name");
    // 0x0411 is 1041, the id that the exit test finds in the file as decimal text.
    SetUiLanguageId(0x0411);
    dlg.RefreshLanguageTexts();
    EXPECT_EQ(dlg.FileListWidget()->headerItem()->text(0), QString::fromUtf8("フォルダ名"));
    EXPECT_EQ(dlg.FileListWidget()->headerItem()->text(2), QString::fromUtf8("長さ"));
    EXPECT_EQ(dlg.FileListWidget()->topLevelItemCount(), 0) << "with no file open the list stays";
    // -1 means the call was not logged: relabelling with no file open must not stop the player.
    EXPECT_EQ(engine.IndexOf("RMStop"), -1);
}

// Two double clicks go from mode 1 to 0 and back. This needs the large screen, which the asserts
// check first.
TEST_F(MainWindowTest, DoubleClickOnTheBackgroundChangesTheViewSize) {
    CKORVEXDlg dlg(engine);
    dlg.OnInitDialog();
    theApp.SetMainWindow(&dlg);
    dlg.show();
    ASSERT_EQ(dlg.ViewSizeMode(), 1) << "1280 x 1024: medium at start";
    ASSERT_TRUE(dlg.IsLargeScreen());
    // The point at y 10 lies above the video area, which begins at y 38, so the click reaches the
    // window and not a view.
    QTest::mouseDClick(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(500, 10));
    EXPECT_EQ(dlg.ViewSizeMode(), 0);
    QTest::mouseDClick(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(500, 10));
    EXPECT_EQ(dlg.ViewSizeMode(), 1);
}

// The start on screens of three sizes, each in a child run with its own screen.
TEST(MainWindowScreens, SizeButtonsByScreen) {
    struct Case {
        const char* screen;
        const char* filter;
    };
    const Case cases[] = {{"1024x768", "DISABLED_MainWindowScreenChild.Small"},
                          {"1280x800", "DISABLED_MainWindowScreenChild.Medium"},
                          {"1280x1024", "DISABLED_MainWindowScreenChild.Large"}};
    for (const Case& c : cases) {
        // The child is this same test program, limited to one test and given its screen by the
        // environment.
        const auto result = testing::RunSelf(QString::fromLatin1(c.filter),
                                             {QStringLiteral("QLX_TEST_SCREEN=") + QString::fromLatin1(c.screen)});
        EXPECT_EQ(result.exitCode, 0) << c.screen << "\n" << result.output.toStdString();
        // The exit code alone is not enough: a filter that matches no test also ends with 0, so
        // the output must report one test passed.
        EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
    }
}

// Disabled in the suite: the child runs above run them.
class DISABLED_MainWindowScreenChild : public MainWindowTest {
protected:
    // The size mode, the two screen flags and the size buttons expected after the start on one
    // screen.
    struct Expect {
        int mode;
        bool small;
        bool large;
        bool largeShown;
        bool mediumShown;
        bool smallShown;
    };
    // The screen comes from the process, so Check is given the expected result and no size.
    void Check(const Expect& e) {
        CKORVEXDlg dlg(engine);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.ViewSizeMode(), e.mode);
        EXPECT_EQ(dlg.IsSmallScreen(), e.small);
        EXPECT_EQ(dlg.IsLargeScreen(), e.large);
        // The window is not shown here, so isVisible would be false for its children. isVisibleTo
        // tells whether the button would appear once the window does.
        EXPECT_EQ(dlg.Control(IDC_LAYOUT_LARGE)->isVisibleTo(&dlg), e.largeShown);
        EXPECT_EQ(dlg.Control(IDC_LAYOUT_MEDIUM)->isVisibleTo(&dlg), e.mediumShown);
        EXPECT_EQ(dlg.Control(IDC_LAYOUT_SMALL)->isVisibleTo(&dlg), e.smallShown);
        EXPECT_EQ(dlg.Control(IDC_LAYOUT_MEDIUM)->isEnabled(), e.mediumShown);
    }
};

// A small screen starts in mode 2 and offers no size buttons.
TEST_F(DISABLED_MainWindowScreenChild, Small) {
    Check({2, true, false, false, false, false});
}

// This screen counts as neither small nor large: mode 1, with the medium and small buttons but not
// the large one.
TEST_F(DISABLED_MainWindowScreenChild, Medium) {
    Check({1, false, false, false, true, true});
}

TEST_F(DISABLED_MainWindowScreenChild, Large) {
    Check({1, false, true, true, true, true});
}

}  // namespace
}  // namespace qlx::ui

namespace qlx::ui {
namespace {

// The language the window starts in, by the user's locale and the setting.
TEST(MainWindowLanguage, ByLocaleAndSetting) {
    struct Case {
        const char* locale;
        const char* setting;  // [System] LanguageID, or null for none
        const char* heading;  // the file list's "Length" column
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", nullptr, "長さ"},   {"ja_JP.UTF-8", "NULL", "長さ"}, {"ja_JP.UTF-8", "1033", "Length"},
        {"de_AT.UTF-8", nullptr, "Länge"},  {"it_IT.UTF-8", nullptr, "Length"},
        {"C.UTF-8", "1041", "長さ"},        {"C.UTF-8", "abc", "Length"},
    };
    for (const Case& c : cases) {
        // LC_ALL overrides the other locale variables, so the result does not depend on the
        // machine's own settings.
        QStringList env{QStringLiteral("LC_ALL=") + QString::fromLatin1(c.locale),
                        QStringLiteral("QLX_EXPECT_HEADING=") + QString::fromUtf8(c.heading)};
        // Left out for a null setting, and the child then writes no settings file.
        if (c.setting != nullptr) {
            env << QStringLiteral("QLX_LANGUAGE_SETTING=") + QString::fromLatin1(c.setting);
        }
        const auto result = testing::RunSelf("DISABLED_MainWindowLanguageChild.*", env);
        EXPECT_EQ(result.exitCode, 0) << c.locale << " " << (c.setting ? c.setting : "-") << "\n"
                                      << result.output.toStdString();
    }
}

// Runs in the child with the locale already in force. It has no fixture, so it sets up folder,
// boxes and engine itself, in the same order.
TEST(DISABLED_MainWindowLanguageChild, Start) {
    TempDir dir;
    setenv(kSettingsDirVariable, dir.path().c_str(), 1);
    // The file must be there before the window reads its settings in OnInitDialog.
    if (const char* setting = std::getenv("QLX_LANGUAGE_SETTING")) {
        std::ofstream(dir / kSettingsFileName) << "[System]\r\nLanguageID=" << setting << "\r\n";
    }
    BoxRecorder boxes;
    FakeEngine engine;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.FileListWidget()->headerItem()->text(2), QString::fromUtf8(std::getenv("QLX_EXPECT_HEADING")));
}

// The value is in the key store while the window lives, and the window takes it out again when it
// is destroyed.
TEST(MainWindowKeyStore, TheScriptLimitLivesAsLongAsTheWindow) {
    TempDir dir;
    setenv(kSettingsDirVariable, dir.path().c_str(), 1);
    // Any old store is removed first, so the value found below was written by this window.
    std::filesystem::remove(KeyStorePath());
    BoxRecorder boxes;
    FakeEngine engine;
    {
        CKORVEXDlg dlg(engine);
        dlg.OnInitDialog();
        const ProfileFile store(KeyStorePath());
        EXPECT_EQ(store.GetString(kScriptLimitKey, kScriptLimitValue), "dword:ffffffff");
    }
    EXPECT_FALSE(std::filesystem::exists(KeyStorePath())) << "the key goes with its last value";
    unsetenv(kSettingsDirVariable);
}

}  // namespace
}  // namespace qlx::ui

namespace qlx::ui {
namespace {

// In full screen the view is a top-level window, and destroying the main window must still delete
// it.
TEST(MainWindowFullScreen, AWindowClosedInFullScreenTakesItsViewAlong) {
    TempDir dir;
    setenv(kSettingsDirVariable, dir.path().c_str(), 1);
    BoxRecorder boxes;
    FakeEngine engine;
    // QPointer becomes null when its object is deleted, so it can be asked after the window is
    // gone, where a plain pointer would dangle.
    QPointer<QWidget> view;
    {
        CKORVEXDlg dlg(engine);
        dlg.OnInitDialog();
        dlg.show();
        dlg.View1()->OnLButtonDblClk();
        ASSERT_TRUE(dlg.View1()->isWindow());
        EXPECT_TRUE(dlg.FullScreenView()->isWindow()) << "the full-screen surface lies under it";
        view = dlg.View1();
    }
    EXPECT_TRUE(view.isNull());
    unsetenv(kSettingsDirVariable);
}

}  // namespace
}  // namespace qlx::ui
