// The map window on a page that loads nothing: the values it pushes, the page's
// window.external calls and their range checks, docking and closing.

#include "MapTestSupport.h"
#include "UiTestSupport.h"

#include "dialogs/DialogSideWindowFactory.h"
#include "dialogs/GoogleMapDlg.h"
#include "dialogs/WebMapPage.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qlx::ui {
namespace {

using testing::FakeMapHost;
using testing::MakeTrack;

// Tests the window without a browser: RecordingMapPage keeps the scripts it is given, and the
// tests play the page's part by calling OnPageCall or the page's client directly. The window
// starts with a connector that reaches nothing, so a test that needs tracks calls ConnectCheck
// first.
class GoogleMapDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteMapSettings(QStringLiteral("http://127.0.0.1:9/maps/api/js?v=3"),
                                  QStringLiteral("http://127.0.0.1:9/"));
        // The three recordings have 300, 600 and 150 frames. The frame sums and range limits in
        // the tests below follow from these lengths.
        host.AddRecording(10, MakeTrack(10, 35.5, 139.4, 0.001, 0.001));
        host.AddRecording(20, MakeTrack(20, -33.9, 151.2, -0.001, 0.001));
        std::vector<_GpsValEntry> noFix = MakeTrack(5, 0, 0, 0, 0);
        for (_GpsValEntry& entry : noFix) {
            // The third track has its samples but no fix in them, which tells a count of records
            // from a count of usable points.
            entry.valid = 0;
        }
        host.AddRecording(5, noFix);
        host.SetCurrent(1);
        auto page = std::make_unique<RecordingMapPage>();
        // The pointer is taken before the page moves into the window. The window owns the page, so
        // the pointer is good only as long as that window lives.
        recording = page.get();
        dlg = std::make_unique<CGoogleMapDlg>(host, std::move(page), MakeOfflineConnector(), MapSettings{}, &main);
        dlg->SetRecordings({1, 3, 1});
    }

    // Enters through the same function as a call from the page's script, with the arguments as
    // JSON values.
    QJsonValue Call(const char* method, QJsonArray args = {}) {
        return dlg->OnPageCall(QString::fromLatin1(method), args);
    }
    QJsonObject LastPush() const {
        // Searches from the end, because each push adds a script and other scripts may follow it.
        for (auto it = recording->Scripts().crbegin(); it != recording->Scripts().crend(); ++it) {
            if (it->startsWith(QLatin1String("__host.apply("))) {
                // The prefix "__host.apply(" has 13 characters and the closing bracket is one
                // more, so cutting 14 from the length leaves the bare JSON object.
                const QString json = it->mid(13, it->size() - 14);
                return QJsonDocument::fromJson(json.toUtf8()).object();
            }
        }
        // Without a push the object is empty, and each value read from it is an empty text.
        return {};
    }
    // The map window takes values only once its page has loaded.
    void LoadPage() { recording->Client()->OnPageLoaded(true); }
    void ConnectCheck() {
        // A check that succeeds: CheckOnce sets the flag at once.
        dlg.reset();
        auto page = std::make_unique<RecordingMapPage>();
        recording = page.get();
        class Up : public InetConnector {
            // Reports success from inside Start, so the result is already known when CheckOnce
            // returns.
            void Start(std::function<void(bool)> done) override { done(true); }
            void Abort() override {}
        };
        dlg = std::make_unique<CGoogleMapDlg>(host, std::move(page), std::make_unique<Up>(), MapSettings{}, &main);
        dlg->SetRecordings({1, 3, 1});
        ASSERT_TRUE(dlg->CheckOnce());
    }

    // Declared before dlg and so destroyed after it: the window leaves its parent first, and the
    // parent does not delete it a second time.
    QWidget main;
    FakeMapHost host;
    RecordingMapPage* recording = nullptr;
    std::unique_ptr<CGoogleMapDlg> dlg;
};

TEST_F(GoogleMapDlgTest, LoadsTheBuiltInPageWithTheLibraryOfTheSettings) {
    EXPECT_EQ(recording->Loads(), 1);
    EXPECT_TRUE(IsMapPageUrl(recording->Url()));
    EXPECT_NE(recording->Client(), nullptr);
    EXPECT_TRUE(recording->LibraryUrl().toString().contains(QLatin1String("callback=loadLibs")));
    // Values wait until the page has loaded, since a script run earlier would find no __host to
    // take them.
    EXPECT_TRUE(recording->Scripts().isEmpty()) << "nothing is pushed before the page has loaded";
    LoadPage();
    EXPECT_EQ(LastPush().value(QLatin1String("map_status")).toString(), QStringLiteral("init"));
}

// The mark at frame 60 has a fix and the one at frame 90 has none. The second changes the
// validity, the status and the info flag, while position and frame number stay at the last fix, so
// the marker does not jump.
TEST_F(GoogleMapDlgTest, MarkWithoutFixKeepsThePositionAndRuns) {
    LoadPage();
    _GpsValEntry fix;
    fix.index = 60;
    fix.valid = 1;
    fix.latitude = -0.7;
    fix.longitude = 12.25;
    fix.speed = 40.5;
    fix.heading = 181;
    dlg->SetMark(fix, true);
    _GpsValEntry none;
    // Valid is left at its default, which means no fix.
    none.index = 90;
    dlg->SetMark(none, false);
    const QJsonObject values = LastPush();
    EXPECT_EQ(values.value(QLatin1String("map_valid")).toString(), QStringLiteral("0"));
    EXPECT_EQ(values.value(QLatin1String("map_status")).toString(), QStringLiteral("running"));
    EXPECT_EQ(values.value(QLatin1String("map_y")).toString(), QStringLiteral("-0.7"));
    EXPECT_EQ(values.value(QLatin1String("map_x")).toString(), QStringLiteral("12.25"));
    EXPECT_EQ(values.value(QLatin1String("map_rel_jpg_num")).toString(), QStringLiteral("60"));
    EXPECT_EQ(values.value(QLatin1String("map_showInfo")).toString(), QStringLiteral("0"));
}

TEST_F(GoogleMapDlgTest, FrameNumbersCountTheEarlierRecordings) {
    LoadPage();
    _GpsValEntry fix;
    fix.valid = 1;
    fix.index = 45;
    dlg->SetMark(fix, false);
    EXPECT_EQ(LastPush().value(QLatin1String("map_jpg_num")).toString(), QStringLiteral("45")) << "the first file";
    // The entry stays the same and just the current recording changes. The page's overall frame
    // number adds the lengths of the recordings before it, 300 and 600.
    host.SetCurrent(3);
    dlg->SetMark(fix, false);
    EXPECT_EQ(LastPush().value(QLatin1String("map_jpg_num")).toString(), QStringLiteral("945")) << "300 + 600 + 45";
    EXPECT_EQ(LastPush().value(QLatin1String("m_recMidindx")).toString(), QStringLiteral("3"));
}

TEST_F(GoogleMapDlgTest, NumbersToThePageIgnoreTheLocaleAndDropNonFiniteValues) {
    LoadPage();
    _GpsValEntry fix;
    fix.valid = 1;
    // Fourteen significant digits, to show that nothing is rounded on the way to the page.
    fix.latitude = 35.123456789012;
    fix.longitude = std::numeric_limits<double>::quiet_NaN();
    fix.speed = std::numeric_limits<double>::infinity();
    dlg->SetMark(fix, false);
    QJsonObject values = LastPush();
    EXPECT_EQ(values.value(QLatin1String("map_y")).toString(), QStringLiteral("35.123456789012"));
    // NaN and infinity have no form in JSON, so the page gets an empty text instead of a number.
    EXPECT_EQ(values.value(QLatin1String("map_x")).toString(), QString());
    EXPECT_EQ(values.value(QLatin1String("map_speed")).toString(), QString());
    // Printed for the comma-locale run below (less the language, which follows the locale).
    values.remove(QLatin1String("m_language"));
    // The next test finds this line by its prefix and compares everything up to the line end.
    std::printf("PUSHED %s\n", QJsonDocument(values).toJson(QJsonDocument::Compact).constData());
}

// Runs the test above in two child processes, because a locale is taken up when a process starts,
// and compares the lines they print.
TEST_F(GoogleMapDlgTest, PushedValuesAreTheSameUnderACommaLocale) {
    if (std::system("locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'") != 0) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    const QString filter = QStringLiteral("GoogleMapDlgTest.NumbersToThePageIgnoreTheLocaleAndDropNonFiniteValues");
    const testing::ChildResult c = testing::RunSelf(filter, {QStringLiteral("LC_ALL=C.UTF-8")});
    const testing::ChildResult de = testing::RunSelf(filter, {QStringLiteral("LC_ALL=de_DE.UTF-8")});
    ASSERT_EQ(de.exitCode, 0) << de.output.toStdString();
    // Cuts out the text from the marker to the end of its line; without the marker the result is
    // empty.
    auto pushed = [](const QString& output) {
        const qsizetype at = output.indexOf(QLatin1String("PUSHED "));
        return at < 0 ? QString() : output.mid(at, output.indexOf(u'\n', at) - at);
    };
    // Two empty texts would compare as equal, so the German run must have printed something.
    EXPECT_FALSE(pushed(de.output).isEmpty());
    EXPECT_EQ(pushed(de.output).toStdString(), pushed(c.output).toStdString());
}

TEST_F(GoogleMapDlgTest, EntryPastTheEndGivesTheLastPositionUnderTheAskedFrame) {
    EXPECT_FALSE(dlg->GetGpsEntryAt(0).has_value()) << "no track";
    // Track loading depends on a successful check, and the window from SetUp cannot have one.
    ConnectCheck();
    ASSERT_TRUE(dlg->LoadGpsTrack(1));
    EXPECT_EQ(host.CurrentGps().latitude, 35.5) << "the first record becomes the current one";
    // Records lie at frames 0, 30, 60 and so on. Frame 31 is past the second, so the third one,
    // with index 2, answers.
    const std::optional<_GpsValEntry> inside = dlg->GetGpsEntryAt(31);
    ASSERT_TRUE(inside.has_value());
    EXPECT_DOUBLE_EQ(inside->latitude, 35.5 + 2 * 0.001) << "the first record at or after the frame";
    const std::optional<_GpsValEntry> past = dlg->GetGpsEntryAt(100000);
    ASSERT_TRUE(past.has_value());
    // The last of the ten records gives the position, but the entry carries the frame that was
    // asked for, so the caller's frame number is kept.
    EXPECT_EQ(past->index, 100000);
    EXPECT_DOUBLE_EQ(past->latitude, 35.5 + 9 * 0.001);
}

// The refusal comes before the host is asked, which the fetch count of 0 shows.
TEST_F(GoogleMapDlgTest, NoTrackLoadsWhileTheServerCannotBeReached) {
    EXPECT_FALSE(dlg->LoadGpsTrack(1));
    EXPECT_EQ(host.fetches, 0);
    EXPECT_FALSE(dlg->HasGpsData());
    // The recording number itself is valid, so the answer is a record count of 0 and not the empty
    // array given for a bad number.
    EXPECT_EQ(Call("JS2C_GetGridData", {QStringLiteral("1")}).toArray(), (QJsonArray{0}));
}

TEST_F(GoogleMapDlgTest, GridDataGivesTheFixesAndTheCount) {
    ConnectCheck();
    const QJsonArray first = Call("JS2C_GetGridData", {QStringLiteral("1")}).toArray();
    // Each fix adds latitude, longitude and frame, and the number of records closes the list: 10 *
    // 3 + 1 = 31. Element 5 is therefore the second record's frame.
    ASSERT_EQ(first.size(), 31);
    EXPECT_DOUBLE_EQ(first[0].toDouble(), 35.5);
    EXPECT_DOUBLE_EQ(first[1].toDouble(), 139.4);
    EXPECT_EQ(first[5].toInt(), 30);
    EXPECT_EQ(first[30].toInt(), 10);
    EXPECT_EQ(Call("JS2C_GetGridData", {3}).toArray(), (QJsonArray{5})) << "records without a fix: the count alone";
    // In turn: below the first number, above the last, text that is no number, a fraction, a
    // negative number, one too large for an int, and null. Each gives an empty array, which
    // differs from the lone count of a recording without fixes.
    for (const QJsonValue& bad : {QJsonValue(0), QJsonValue(4), QJsonValue(QStringLiteral("x")), QJsonValue(1.5),
                                  QJsonValue(-1), QJsonValue(1e12), QJsonValue()}) {
        EXPECT_EQ(Call("JS2C_GetGridData", {bad}).toArray(), QJsonArray()) << bad.toVariant().toString().toStdString();
    }
}

TEST_F(GoogleMapDlgTest, GridDataLeavesOutPointsThatAreNoPosition) {
    std::vector<_GpsValEntry> track = MakeTrack(4, 10, 10, 0.01, 0.01);
    // One bad value of each sort: a latitude that is not a number, and a longitude beyond 180
    // degrees.
    track[1].latitude = std::numeric_limits<double>::quiet_NaN();
    track[2].longitude = 400;
    // This becomes number 4, although the range given to SetRecordings ends at 3. The call below
    // accepts it, so the host's table decides which numbers exist.
    host.AddRecording(4, track);
    ConnectCheck();
    const QJsonArray data = Call("JS2C_GetGridData", {4}).toArray();
    // Two of four records remain, 2 * 3 + 1 = 7. They are the first at frame 0 and the last at
    // frame 90, while the closing count still covers all four.
    ASSERT_EQ(data.size(), 7);
    EXPECT_EQ(data[2].toInt(), 0);
    EXPECT_EQ(data[5].toInt(), 90);
    EXPECT_EQ(data[6].toInt(), 4);
}

TEST_F(GoogleMapDlgTest, RouteFromTheStartReadsMinusOne) {
    dlg->DrawRoute(true, false);
    EXPECT_TRUE(recording->Scripts().isEmpty()) << "no route while the map is off";
    dlg->SetMapOn(true);
    host.SetCurrent(2);
    dlg->DrawRoute(true, false);
    // The line object is created before the recording's points are put on it. The number in the
    // second script is the host's current recording.
    EXPECT_EQ(recording->Scripts(), (QStringList{QStringLiteral("Createline()"),
                                                 QStringLiteral("CreateGridLine(2, true, false)")}));
    // -1 stands for a play position before the first point, which the page asks for when a route
    // is drawn from the start.
    EXPECT_EQ(Call("JS2C_GetRelJpgNum").toString(), QStringLiteral("-1"));
    EXPECT_EQ(Call("JS2C_GetrecMidindx").toString(), QStringLiteral("2"));
}

TEST_F(GoogleMapDlgTest, EventClickSeeksOnlyInsideTheRecordings) {
    // The order is list row, recording, frame, valid flag, latitude, longitude, speed and heading.
    const QJsonArray good{0, 2, 150, 1, -33.8, 151.3, 20.0, 45.0};
    Call("JS2C_OnClickCrashPoint", good);
    ASSERT_EQ(host.gotos.size(), 1U);
    EXPECT_EQ(host.gotos[0].number, 2);
    EXPECT_EQ(host.gotos[0].frame, 150);
    EXPECT_EQ(host.marks, 1);
    // The click's own values become the host's current GPS entry, so the mark that is updated
    // afterwards shows the event's position.
    EXPECT_EQ(host.CurrentGps().index, 150);
    EXPECT_EQ(host.CurrentGps().valid, 1);
    EXPECT_DOUBLE_EQ(host.CurrentGps().latitude, -33.8);

    // The limits are tried from both sides: recordings 0 and 4 of three, frame 600 where 599 is
    // the last of the second recording, and negative frames and rows. Fractions, text, lists that
    // are too short and a number far beyond an int must fail as well, before anything is converted
    // to an index.
    const QJsonArray bad[] = {
        {0, 0, 150, 1, 0, 0, 0, 0},     {0, 4, 150, 1, 0, 0, 0, 0},   {0, 2, 600, 1, 0, 0, 0, 0},
        {0, 2, -1, 1, 0, 0, 0, 0},      {-1, 2, 150, 1, 0, 0, 0, 0},  {0, 2, 1.5, 1, 0, 0, 0, 0},
        {0, QStringLiteral("2;"), 1},   {0, 2},                        {},
        {0, 2, 1e300, 1, 0, 0, 0, 0},
    };
    for (const QJsonArray& args : bad) {
        Call("JS2C_OnClickCrashPoint", args);
    }
    EXPECT_EQ(host.gotos.size(), 1U) << "every out-of-range call is ignored";

    // Recording 1 and frame 0 are in range, so the call is taken, but 95 degrees lies beyond the
    // pole and the entry is marked as having no fix.
    Call("JS2C_OnClickCrashPoint", QJsonArray{0, 1, 0, 1, 95.0, 0.0, 0, 0});
    EXPECT_EQ(host.CurrentGps().valid, 0) << "a latitude past the pole is no fix";
}

TEST_F(GoogleMapDlgTest, MarkNamesOfTheNineKinds) {
    const char* english[] = {"Abrupt steering", "Sudden acceleration", "Slam on the brake", "Sudden descent",
                             "Sudden rise", "User lock", "Drive assist abrupt steering",
                             "Drive assist sudden acceleration", "Drive assist slam on the brake"};
    // The kinds run from 0 to kMarkKinds - 1, so the table above needs a name for each new kind,
    // in the same order.
    for (int kind = 0; kind < CGoogleMapDlg::kMarkKinds; ++kind) {
        EXPECT_EQ(Call("JS2C_GetMarkName", {kind}).toString().toStdString(), english[kind]);
    }
    // One past either end gives an empty name and not a neighbour's.
    EXPECT_EQ(Call("JS2C_GetMarkName", {9}).toString(), QString());
    EXPECT_EQ(Call("JS2C_GetMarkName", {-1}).toString(), QString());
}

TEST_F(GoogleMapDlgTest, PageInitialisationRedrawsTheTrack) {
    EXPECT_FALSE(dlg->PageReady());
    // The page reports that its library is up. The window then counts as ready and asks the host
    // for a reload, which is how the first route gets drawn.
    Call("JS2C_OnInitHtml");
    EXPECT_TRUE(dlg->PageReady());
    ASSERT_EQ(host.refreshCalls.size(), 1U);
    EXPECT_EQ(host.refreshCalls[0], std::make_pair(1, 0));
    // The connector of SetUp reaches nothing, and the page can learn that through this call.
    EXPECT_EQ(Call("JS2C_ConnectTest").toBool(), false);
    dlg->SetShown(true);
    EXPECT_EQ(Call("JS2C_IsShow").toBool(), true);
}

// The name becomes part of a script, so it has to be a plain identifier. Extra code after the
// name, a digit in front and an empty name are dropped, and one script of four calls remains.
TEST_F(GoogleMapDlgTest, PageFunctionsAreCalledByNameOnly) {
    dlg->CallPageFunction(QStringLiteral("ClearCrashPos"));
    dlg->CallPageFunction(QStringLiteral("a();alert(1)"));
    dlg->CallPageFunction(QStringLiteral("9lives"));
    dlg->CallPageFunction(QString());
    ASSERT_EQ(recording->Scripts().size(), 1);
    EXPECT_TRUE(recording->Scripts()[0].contains(QLatin1String("window.ClearCrashPos('5+Math.sin(9)')")));
}

TEST_F(GoogleMapDlgTest, MarkOnAPageThatWentElsewhereBringsItBack) {
    LoadPage();
    // Clears the pushes made on loading, so the empty list below speaks for SetMark alone.
    recording->ClearScripts();
    recording->SetUrl(QUrl(QStringLiteral("http://127.0.0.1:9/elsewhere")));
    _GpsValEntry fix;
    fix.valid = 1;
    dlg->SetMark(fix, false);
    // SetMark looks at the page's address first. On a foreign page it loads the built-in one again
    // and drops the push, as the new page is not ready for values yet.
    EXPECT_EQ(recording->Loads(), 2);
    EXPECT_TRUE(recording->Scripts().isEmpty());
}

TEST_F(GoogleMapDlgTest, PlaceholderInTheMapArea) {
    dlg->SetMapOn(true);
    dlg->SetHideMap(false);
    dlg->UpdateMapWindow();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->Placeholder()->isVisible());

    // A child widget counts as visible only when its parent is shown, so the placeholder could not
    // be checked without this.
    main.show();
    // The page reports that it has no valid position. The map is hidden and the placeholder takes
    // its spot.
    Call("JS2C_OnInvalidPos", {false});
    EXPECT_TRUE(dlg->HideMap());
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_TRUE(dlg->Placeholder()->isVisible());
    // The area is 300 by 420, so this placeholder is 14 narrower and 35 shorter and keeps the top
    // left corner.
    EXPECT_EQ(dlg->Placeholder()->geometry(), QRect(host.mapRect.topLeft(), QSize(286, 385)));

    host.viewMode = 0;
    host.sideState = 2;
    dlg->UpdateMapWindow();
    EXPECT_EQ(dlg->Placeholder()->geometry(), host.mapRect) << "the full placeholder fills the area";
    // In view mode 0 the side state decides: 2 shows the placeholder over the full area, 1 shows
    // none.
    host.sideState = 1;
    dlg->UpdateMapWindow();
    EXPECT_FALSE(dlg->Placeholder()->isVisible());

    dlg->SetMapOn(false);
    // A valid position would normally bring the map back. With the map off the report changes
    // nothing, so HideMap keeps its value.
    Call("JS2C_OnInvalidPos", {true});
    EXPECT_TRUE(dlg->HideMap()) << "ignored while the map is off";
}

TEST_F(GoogleMapDlgTest, DoubleClickTogglesDockingAndCloseOnlyHides) {
    dlg->show();
    // The toggle is only requested by a message; docking is left to the main window.
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(1, 1));
    dlg->close();
    // The window turns the close down and sends a message instead, so it stays visible until its
    // host hides it.
    EXPECT_TRUE(dlg->isVisible()) << "the main window hides the map";
    const std::vector<FakeMapHost::Message> messages = host.Messages();
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0].message, WM_KV_DOCK_TOGGLE);
    EXPECT_EQ(messages[0].wParam, 165U);
    EXPECT_EQ(messages[1].message, WM_KV_MAP_CLOSED);
}

TEST_F(GoogleMapDlgTest, EscapeAsksTheMainWindowToHideTheMap) {
    main.show();
    dlg->show();
    dlg->activateWindow();
    dlg->setFocus();
    // Focus arrives through the event loop after activation, and the key press is meant for a
    // window that has it.
    ASSERT_TRUE(testing::WaitUntil([&] { return QApplication::focusWidget() != nullptr; }, std::chrono::seconds(2)));
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    ASSERT_EQ(host.showCalls.size(), 1U);
    // Mode 0 with show 0 asks the host to hide the map; the window does not hide itself.
    EXPECT_EQ(host.showCalls[0], std::make_pair(0, 0));
}

TEST_F(GoogleMapDlgTest, FloatingSizeIsFixedAndDockingPlacesFreely) {
    dlg->show();
    // The native window exists only after the first show, and its size limits are read from there.
    ASSERT_NE(dlg->windowHandle(), nullptr);
    EXPECT_EQ(dlg->windowHandle()->minimumSize(), dlg->size()) << "a floating map cannot be resized";
    EXPECT_EQ(dlg->windowHandle()->maximumSize(), dlg->size());
    // Becoming a child must lift the fixed size, or the geometry set next would be cut back to the
    // floating size.
    dlg->setParent(&main, Qt::Widget);
    dlg->setGeometry(10, 20, 700, 500);
    EXPECT_EQ(dlg->geometry(), QRect(10, 20, 700, 500));
    // setParent hides a widget, so it is shown again. The short pump lets late resize events
    // arrive, which must not bring the old size back.
    dlg->show();
    testing::Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(dlg->geometry(), QRect(10, 20, 700, 500));
}

TEST(DialogSideWindowFactory, DefaultMapWindowReachesNothing) {
    FakeMapHost host;
    QWidget main;
    DialogSideWindowFactory factory;
    // This factory is built directly and not through ForProgram, so the window comes without a
    // browser and with a connector that fails.
    std::unique_ptr<MapWindowLink> map = factory.MakeMapWindow(host, &main);
    ASSERT_NE(map, nullptr);
    // The link is an interface, so the concrete window is reached through its widget, with a cast
    // that gives null if the type is another one.
    auto* dlg = dynamic_cast<CGoogleMapDlg*>(map->Widget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Page().View(), nullptr) << "no browser";
    EXPECT_EQ(dlg->parentWidget(), &main);
    EXPECT_FALSE(map->CheckOnce()) << "the default connector reaches no server";
}

TEST(MapSettings, LibraryAddressAndCheckTarget) {
    MapSettings settings;
    settings.scriptUrl = QStringLiteral("http://127.0.0.1:8080/maps/api/js?v=3");
    // The address already has a query, so the callback is added with & and not with a second
    // question mark.
    EXPECT_EQ(LibraryUrl(settings).toString(), QStringLiteral("http://127.0.0.1:8080/maps/api/js?v=3&callback=loadLibs"));
    settings.apiKey = QStringLiteral("k&y=1");
    // The & and = inside the key are percent-encoded; left as they are, they would start a
    // parameter of their own.
    EXPECT_EQ(LibraryUrl(settings).toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8080/maps/api/js?v=3&callback=loadLibs&key=k%26y%3D1"));
    // If the built-in settings hold no key, their script address must not carry one either.
    EXPECT_FALSE(MapSettings{}.apiKey.isEmpty() && MapSettings{}.scriptUrl.contains(QLatin1String("key=")));

    struct Case {
        const char* url;
        const char* host;
        int port;
    };
    // Without a port the scheme decides, 443 for https and 80 for http. A port in the address wins
    // and the path is dropped. Text without a host gives no target.
    const Case cases[] = {{"https://maps.example.test/", "maps.example.test", 443},
                          {"http://127.0.0.1/", "127.0.0.1", 80},
                          {"http://127.0.0.1:5123/x", "127.0.0.1", 5123},
                          {"nothing", nullptr, 0},
                          {"", nullptr, 0}};
    for (const Case& c : cases) {
        const std::optional<CheckTarget> target = CheckTargetOf(QString::fromLatin1(c.url));
        // Stops the test here on a mismatch, so a wrong case does not go on to compare a target's
        // fields.
        ASSERT_EQ(target.has_value(), c.host != nullptr) << c.url;
        if (target) {
            EXPECT_EQ(target->host.toStdString(), c.host);
            EXPECT_EQ(target->port, c.port);
        }
    }
}

TEST(MapSettings, ReadFromTheSettingsFile) {
    testing::WriteMapSettings(QStringLiteral("http://127.0.0.1:1/js"), QStringLiteral("http://127.0.0.1:2/"),
                              QStringLiteral("abc"));
    const MapSettings settings = ReadMapSettings();
    EXPECT_EQ(settings.scriptUrl, QStringLiteral("http://127.0.0.1:1/js"));
    EXPECT_EQ(settings.checkUrl, QStringLiteral("http://127.0.0.1:2/"));
    EXPECT_EQ(settings.apiKey, QStringLiteral("abc"));
}

// Records which methods reach it and returns the first argument, or true without one, so the
// bridge's answers can be foreseen.
class AnsweringClient : public MapPageClient {
public:
    void OnPageLoaded(bool) override {}
    QJsonValue OnPageCall(const QString& method, const QJsonArray& args) override {
        calls.append(method);
        return args.isEmpty() ? QJsonValue(true) : args.at(0);
    }
    QStringList calls;
};

TEST(MapBridge, AnswersOnlyTheBuiltInPage) {
    AnsweringClient client;
    const QUrl page(QString::fromLatin1(kMapPageUrl));
    const QUrl qrc(QStringLiteral("qrc:"));
    // An answer needs the right origin, the built-in page's address and a message with the "qlx:"
    // prefix. The result travels as an array of one element, so the 3 that was passed in comes
    // back as [3].
    EXPECT_EQ(WebMapPage::Answer(&client, qrc, page, QStringLiteral("qlx:JS2C_GetMarkName"), QStringLiteral("[3]")),
              std::optional<QString>(QStringLiteral("[3]")));
    EXPECT_EQ(WebMapPage::Answer(&client, qrc, page, QStringLiteral("qlx:JS2C_IsShow"), QStringLiteral("[]")),
              std::optional<QString>(QStringLiteral("[true]")));
    struct Case {
        QUrl origin;
        QUrl pageUrl;
        const char* message;
    };
    // Each case breaks one condition: a foreign origin, another page under the same scheme, a web
    // address, a missing prefix, a name that is no page method, and an empty name.
    const Case refused[] = {
        {QUrl(QStringLiteral("http://127.0.0.1:1")), page, "qlx:JS2C_IsShow"},
        {qrc, QUrl(QStringLiteral("qrc:/map/other.html")), "qlx:JS2C_IsShow"},
        {qrc, QUrl(QStringLiteral("http://127.0.0.1/map/map.html")), "qlx:JS2C_IsShow"},
        {qrc, page, "JS2C_IsShow"},
        {qrc, page, "qlx:constructor"},
        {qrc, page, "qlx:"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(WebMapPage::Answer(&client, c.origin, c.pageUrl, QString::fromLatin1(c.message), QStringLiteral("[]")))
            << c.message << " " << c.origin.toString().toStdString();
    }
    // Without a client there is no answer, even when everything else fits.
    EXPECT_FALSE(WebMapPage::Answer(nullptr, qrc, page, QStringLiteral("qlx:JS2C_IsShow"), QStringLiteral("[]")));
    // The two good calls alone got through, so a refused message is stopped before it reaches the
    // client.
    EXPECT_EQ(client.calls.size(), 2);
}

}  // namespace
}  // namespace qlx::ui
