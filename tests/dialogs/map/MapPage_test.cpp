// The map page in a browser view with the stub map library on loopback: the page
// loads, draws the route split at the play position, follows playback into the
// next recording, seeks on a click on an event marker, ignores page calls out of
// range, stays put on navigation, and reloads after the connection came back.

#include "MapTestSupport.h"
#include "UiTestSupport.h"

#include "dialogs/DialogSideWindowFactory.h"
#include "dialogs/GoogleMapDlg.h"
#include "dialogs/TcpInetConnector.h"
#include "dialogs/WebMapPage.h"
#include "Xvfb.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeMapHost;
using testing::MakeTrack;

// With one sample a second and FakeMapHost's 30 frames a second, 60 points make a recording of
// 1800 frames, numbered 0 to 1799. The drawn route is cut at the play position and the cut point
// belongs to both lines, so the two expected counts add up to 61.
constexpr int kPoints = 60;

class MapPageTest : public ::testing::Test {
protected:
    // The order matters: the server must listen before the settings are written, since its port is
    // part of both addresses, and the settings must exist before the factory builds the window.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        testing::WriteMapSettings(server.ScriptUrl(), server.CheckUrl());
        // Recording 1 runs north-east from Tokyo's west, recording 2 south-west
        // across 0/0; both one minute at one sample a second.
        host.AddRecording(kPoints, MakeTrack(kPoints, 35.58, 139.40, 0.0002, 0.0003));
        host.AddRecording(kPoints, MakeTrack(kPoints, 0.003, 0.003, -0.0001, -0.0001));
        host.SetCurrent(1);
        // The hook stands in for the main window's redraw. The page's own start-up call reaches it
        // through RefreshMapTrack, so it reads dlg when it runs, not here, where dlg is still
        // null. The track is loaded before the route is drawn from it.
        host.onRefresh = [this](int, int) {
            dlg->LoadGpsTrack(host.CurrentFileNumber());
            dlg->DrawRoute(true, false);
        };
        auto factory = DialogSideWindowFactory::ForProgram();
        auto made = factory->MakeMapWindow(host, nullptr);
        // The link returned by the factory gives up ownership and dlg takes it over. The cast is
        // unchecked, so it holds only as long as this factory builds a CGoogleMapDlg.
        dlg.reset(static_cast<CGoogleMapDlg*>(made.release()));
        dlg->SetRecordings({1, 2, 1});
        // LoadGpsTrack refuses to load until a connection check has succeeded, so the check is
        // started before the page can ask for its route.
        dlg->CheckOnce();
        dlg->resize(640, 480);
        // DrawRoute sends nothing to the page while the map is off, so without this call no line
        // would appear.
        dlg->SetMapOn(true);
        dlg->SetShown(true);
        dlg->SetHideMap(false);
        dlg->UpdateMapWindow();
    }

    // The cast relies on the factory made by ForProgram giving the page a browser view. The
    // default factory's page has no view, and this helper would not work with it.
    QWebEnginePage* Page() const { return static_cast<QWebEngineView*>(dlg->Page().View())->page(); }

    // Runs one JavaScript expression in the page and brings its value back as JSON text. The
    // script lands behind a "return", so a statement such as an assignment has to be written as
    // "(statement, 0)".
    QJsonValue Eval(const QString& script) {
        // The optional tells an answer that has not arrived from one that arrived empty. The
        // callback runs from the event loop, which WaitUntil keeps going for up to ten seconds.
        std::optional<QVariant> result;
        Page()->runJavaScript(QStringLiteral("JSON.stringify((function(){return %1;})())").arg(script),
                              [&result](const QVariant& value) { result = value; });
        testing::WaitUntil([&] { return result.has_value(); }, 10s);
        if (!result) {
            // Undefined marks a script without an answer in time; a script that ran but returned
            // nothing gives null below.
            return QJsonValue::Undefined;
        }
        // QJsonDocument is built around an array or object at the top, so a bare value is wrapped
        // first: the text 3 becomes [3] and element 0 is read. An undefined result leaves the text
        // empty, which gives [] and so null.
        const QJsonDocument doc = QJsonDocument::fromJson(("[" + result->toString() + "]").toUtf8());
        return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
    }

    // Before the stub library has loaded, the script gives null and toObject turns that into an
    // empty object. Callers then read 0 or empty arrays, which lets them poll without a special
    // case.
    QJsonObject Stub() { return Eval(QStringLiteral("window.__stub ? __stub.state() : null")).toObject(); }

    // The point counts of the lines on the map (driven part first).
    std::vector<int> Lines() {
        std::vector<int> counts;
        for (const QJsonValue& line : Stub().value(QLatin1String("lines")).toArray()) {
            counts.push_back(line.toObject().value(QLatin1String("count")).toInt());
        }
        return counts;
    }

    // Drawing happens in the page at its own pace, so the counts are polled until they match as a
    // whole. A route caught halfway through a redraw just leads to another try.
    bool WaitForLines(const std::vector<int>& want) {
        return testing::WaitUntil([&] { return Lines() == want; }, 15s);
    }

    // PageReady turns true when the page reports its initialisation, which is later than the
    // document having loaded.
    bool WaitForReady() { return testing::WaitUntil([&] { return dlg->PageReady(); }, 20s); }

    // The position marker (the one without an event pin).
    std::optional<std::pair<double, double>> Marker() {
        for (const QJsonValue& value : Stub().value(QLatin1String("markers")).toArray()) {
            const QJsonObject marker = value.toObject();
            // Event pins carry an icon and the position marker does not, so the first marker
            // without one is the answer.
            if (!marker.value(QLatin1String("icon")).toBool()) {
                return std::make_pair(marker.value(QLatin1String("lat")).toDouble(),
                                      marker.value(QLatin1String("lng")).toDouble());
            }
        }
        return std::nullopt;
    }

    // Imitates playback reaching the given second, which must lie below kPoints. The track is
    // rebuilt from the same numbers as in SetUp. SetMark pushes the values and CreateMaker makes
    // the page use them at once instead of at its next timed pass. Second n gives lines of n + 1
    // and 60 - n points.
    void Play(int second) {
        _GpsValEntry entry = host.CurrentFileNumber() == 1 ? MakeTrack(kPoints, 35.58, 139.40, 0.0002, 0.0003)[second]
                                                           : MakeTrack(kPoints, 0.003, 0.003, -0.0001, -0.0001)[second];
        dlg->SetMark(entry, false);
        dlg->RunPageScript(QStringLiteral("CreateMaker(false)"));
    }

    // build/screens/<name>; under Xvfb (the xcb platform) "xvfb-<name>".
    void Screenshot(const char* name) {
        // Gives the browser time to paint the latest change before the widget is grabbed.
        testing::Pump(300ms);
        // The prefix keeps the run on the X server from overwriting the picture of the offscreen
        // run.
        const std::string file = (QGuiApplication::platformName() == QLatin1String("xcb") ? "xvfb-" : "") + std::string(name);
        dlg->grab().save(QString::fromStdString((testing::ScreensFolder() / file).string()));
    }

    // Members are destroyed in reverse order: the window goes first, then the host it refers to,
    // and the server last.
    testing::StubMapServer server;
    FakeMapHost host;
    std::unique_ptr<CGoogleMapDlg> dlg;
};

TEST_F(MapPageTest, DrawsTheRouteSplitAtThePlayPositionAndFollowsPlayback) {
    ASSERT_TRUE(WaitForReady()) << "the page's library came up";
    EXPECT_EQ(Stub().value(QLatin1String("loads")).toInt(), 1);
    EXPECT_TRUE(Stub().value(QLatin1String("streetView")).toBool());
    // At the start the driven line holds point 0 alone, while the other line holds the whole
    // route.
    ASSERT_TRUE(WaitForLines({1, kPoints})) << "from the start: the first point driven";
    const auto start = Marker();
    ASSERT_TRUE(start.has_value());
    EXPECT_NEAR(start->first, 35.58, 1e-9) << "before the first point the marker sits on it";

    // Points 0 to 20 are driven, which is 21, and points 20 to 59 remain, which is 40. The marker
    // belongs at 35.584, 139.406.
    Play(20);
    ASSERT_TRUE(WaitForLines({21, kPoints - 20}));
    const auto marker = Marker();
    ASSERT_TRUE(marker.has_value());
    EXPECT_NEAR(marker->first, 35.58 + 20 * 0.0002, 1e-9);
    EXPECT_NEAR(marker->second, 139.40 + 20 * 0.0003, 1e-9);
    Screenshot("map-route-1280x1024.png");

    // Into the next recording: its own route, the marker on it.
    host.SetCurrent(2);
    host.RefreshMapTrack(1, 0);
    Play(45);
    ASSERT_TRUE(WaitForLines({46, kPoints - 45}));
    const auto next = Marker();
    ASSERT_TRUE(next.has_value());
    // 0.003 - 0.0045 is -0.0015, so the marker has crossed both the equator and the zero meridian
    // and both signs have flipped.
    EXPECT_NEAR(next->first, 0.003 - 45 * 0.0001, 1e-9) << "south-west across 0/0";
    EXPECT_NEAR(next->second, 0.003 - 45 * 0.0001, 1e-9);

    // Past the last point the marker stays on it.
    _GpsValEntry late;
    // The entry needs a fix, since a mark without one leaves the page's frame number as it was.
    // The last point lies at frame 59 * 30 = 1770, so frame 100000 is far past it.
    late.valid = 1;
    late.index = 100000;
    dlg->SetMark(late, false);
    dlg->RunPageScript(QStringLiteral("CreateMaker(false)"));
    // The whole route counts as driven and its last point alone forms the remaining line.
    EXPECT_TRUE(WaitForLines({kPoints, 1}));
}

// The comma-locale test runs this test in a child process and searches its output, so the test's
// name and the POINTS line have to stay in step with that one.
TEST_F(MapPageTest, PageReceivesTheTrackPoints) {
    ASSERT_TRUE(WaitForReady());
    ASSERT_TRUE(WaitForLines({1, kPoints}));
    // Reads the coordinates from the page's own route array, which shows what arrived after the
    // trip through JSON and not what was sent.
    const QJsonArray points = Eval(QStringLiteral("route.map(function(p){return [p.lat(), p.lng()];})")).toArray();
    ASSERT_EQ(points.size(), kPoints);
    EXPECT_DOUBLE_EQ(points[7].toArray()[0].toDouble(), 35.58 + 7 * 0.0002);
    EXPECT_DOUBLE_EQ(points[7].toArray()[1].toDouble(), 139.40 + 7 * 0.0003);
    Play(7);
    ASSERT_TRUE(WaitForLines({8, kPoints - 7}));
    const QJsonObject values = Eval(QStringLiteral(
        "{x: Val('map_x'), y: Val('map_y'), lat: Val('start_lat'), rel: Val('map_rel_jpg_num'), draw: Val('flag_draw')}"))
                                   .toObject();
    // The page holds latitude as y and longitude as x, both as text with a decimal point. Sample 7
    // gives 35.58 + 0.0014 and 139.40 + 0.0021, and its frame number is 7 * 30 = 210.
    EXPECT_EQ(values.value(QLatin1String("y")).toString(), QStringLiteral("35.5814"));
    EXPECT_EQ(values.value(QLatin1String("x")).toString(), QStringLiteral("139.4021"));
    EXPECT_EQ(values.value(QLatin1String("lat")).toString(), QStringLiteral("35.58"));
    EXPECT_EQ(values.value(QLatin1String("rel")).toString(), QStringLiteral("210"));
    EXPECT_EQ(values.value(QLatin1String("draw")).toString(), QStringLiteral("1"));
    std::printf("POINTS %s\n", QJsonDocument(points).toJson(QJsonDocument::Compact).constData());
}

TEST_F(MapPageTest, PointsAreTheSameUnderACommaLocale) {
    // grep's exit status decides: without the German locale the child would fall back to another
    // one and prove nothing.
    if (std::system("locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'") != 0) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    const QString filter = QStringLiteral("MapPageTest.PageReceivesTheTrackPoints");
    const testing::ChildResult de = testing::RunSelf(filter, {QStringLiteral("LC_ALL=de_DE.UTF-8")}, 90000);
    // The exit code covers the child's own checks of the pushed texts; the search below adds the
    // points. A decimal comma would turn the pair 35.58,139.4 into four numbers.
    ASSERT_EQ(de.exitCode, 0) << de.output.toStdString();
    ASSERT_TRUE(de.output.contains(QLatin1String("POINTS [[35.58,139.4],")));
}

TEST_F(MapPageTest, ClickOnAnEventMarkerSeeksAndOutOfRangeCallsAreIgnored) {
    ASSERT_TRUE(WaitForReady());
    ASSERT_TRUE(WaitForLines({1, kPoints}));
    // The arguments include the event kind 1, three G values, recording 1, frame 450 and the
    // position. The second event lies at frame 900, so the two can be told apart by the frame they
    // seek to.
    dlg->RunPageScript(QStringLiteral("AddCrashPos(1, 0.5, -0.25, 1, 0, 1, 450, 35.583, 139.4045, 1, 30, 90)"));
    dlg->RunPageScript(QStringLiteral("AddCrashPos(8, 0.1, 0.1, 0.1, 0, 1, 900, 35.5812, 139.4018, 1, 30, 90)"));
    ASSERT_TRUE(testing::WaitUntil([&] { return Stub().value(QLatin1String("markers")).toArray().size() == 3; }, 10s));
    // Entry 0 is the position marker, so the first event pin is entry 1.
    const QJsonObject pin = Stub().value(QLatin1String("markers")).toArray()[1].toObject();
    EXPECT_TRUE(pin.value(QLatin1String("title")).toString().startsWith(QLatin1String("Sudden acceleration(0.5,-0.25,1)G")));
    Screenshot("map-events-1280x1024.png");

    // clickMarker counts the event pins alone, so 0 means the pin of frame 450 although it is
    // entry 1 of the markers.
    EXPECT_EQ(Eval(QStringLiteral("__stub.clickMarker(0)")).toBool(), true);
    ASSERT_TRUE(testing::WaitUntil([&] { return !host.gotos.empty(); }, 5s));
    EXPECT_EQ(host.gotos[0].number, 1);
    EXPECT_EQ(host.gotos[0].frame, 450);
    EXPECT_EQ(host.marks, 1);

    // An event in the south-west moves the marker as well.
    dlg->RunPageScript(QStringLiteral("AddCrashPos(2, 0.1, 0.1, 0.1, 0, 1, 300, -12.5, -40.25, 1, 30, 90)"));
    ASSERT_TRUE(testing::WaitUntil([&] { return Stub().value(QLatin1String("markers")).toArray().size() == 4; }, 10s));
    // The count is taken before the click, so the later comparison sees just the panning which
    // that click caused.
    const int pans = Stub().value(QLatin1String("pans")).toInt();
    EXPECT_EQ(Eval(QStringLiteral("__stub.clickMarker(2)")).toBool(), true);
    // Calls from the page return their answers, so the seek has already been recorded when Eval
    // comes back.
    ASSERT_EQ(host.gotos.size(), 2U);
    EXPECT_EQ(host.gotos[1].frame, 300);
    EXPECT_GT(Stub().value(QLatin1String("pans")).toInt(), pans);
    // Takes the third event off the page's list and the map, and its seek off the record, so the
    // checks below again work with the events at frames 450 and 900.
    Eval(QStringLiteral("(MarkerList.pop().marker.setMap(null), 0)"));
    host.gotos.pop_back();

    // Past the last event point, the next one wraps to the first.
    Eval(QStringLiteral("GetCrashPos(5000, 1)"));
    ASSERT_EQ(host.gotos.size(), 2U);
    EXPECT_EQ(host.gotos[1].frame, 450);
    Eval(QStringLiteral("GetCrashPos(600, 0)"));
    ASSERT_EQ(host.gotos.size(), 3U);
    EXPECT_EQ(host.gotos[2].frame, 450);

    // In turn: recording 3 of two, frame 1800 where 1799 is the last, text in place of a frame,
    // and a negative list row.
    for (const char* call : {"window.external.JS2C_OnClickCrashPoint(0, 3, 10, 1, 0, 0, 0, 0)",
                             "window.external.JS2C_OnClickCrashPoint(0, 1, 1800, 1, 0, 0, 0, 0)",
                             "window.external.JS2C_OnClickCrashPoint(0, 1, 'x', 1, 0, 0, 0, 0)",
                             "window.external.JS2C_OnClickCrashPoint(-5, 1, 10, 1, 0, 0, 0, 0)"}) {
        Eval(QString::fromLatin1(call));
    }
    EXPECT_EQ(host.gotos.size(), 3U) << "page calls out of range are ignored";
    // A recording number that does not exist gives an empty array, and a mark kind beyond the nine
    // known ones an empty name.
    EXPECT_EQ(Eval(QStringLiteral("window.external.JS2C_GetGridData('7')")).toArray(), QJsonArray());
    EXPECT_EQ(Eval(QStringLiteral("window.external.JS2C_GetMarkName(12)")).toString(), QString());
}

TEST_F(MapPageTest, PauseAndStopFreezeTheMarker) {
    ASSERT_TRUE(WaitForReady());
    ASSERT_TRUE(WaitForLines({1, kPoints}));
    // The page's own two-second loop stops (its pending run ends it); the test
    // runs its passes itself.
    Eval(QStringLiteral("(window.__show = show, show = function () {}, 0)"));
    // The wait outlasts the two-second interval, so the pending pass has run into the empty
    // function before playback is imitated.
    testing::Pump(2200ms);
    Play(10);
    ASSERT_TRUE(WaitForLines({11, kPoints - 10}));
    dlg->SetPause();
    _GpsValEntry entry = MakeTrack(kPoints, 35.58, 139.40, 0.0002, 0.0003)[30];
    dlg->SetMark(entry, false);  // the values move, the paused page does not
    // SetMark sets the page's status back to running, so the pause has to be set again before the
    // page's pass is run by hand.
    dlg->SetPause();
    Eval(QStringLiteral("__show()"));
    EXPECT_EQ(Lines(), (std::vector<int>{11, kPoints - 10}));
    dlg->SetStop();
    Eval(QStringLiteral("__show()"));
    EXPECT_EQ(Lines(), (std::vector<int>{11, kPoints - 10}));
    dlg->SetReady();
    const int pans = Stub().value(QLatin1String("pans")).toInt();
    Eval(QStringLiteral("__show()"));
    // The values of sample 30 were pushed during the pause and stayed in the page, so the first
    // pass after it draws 31 driven points.
    EXPECT_EQ(Lines(), (std::vector<int>{31, kPoints - 30})) << "ready redraws";
    EXPECT_EQ(Stub().value(QLatin1String("pans")).toInt(), pans) << "without panning";
}

TEST_F(MapPageTest, NavigationAwayIsRefusedAndTheLibraryLoadsAgainAfterALoss) {
    ASSERT_TRUE(WaitForReady());
    Eval(QStringLiteral("(location.href = 'http://127.0.0.1:%1/elsewhere', 0)").arg(server.Port()));
    // A refused navigation leaves nothing to wait for, so the test allows a fixed time in which a
    // wrong one would have shown.
    testing::Pump(500ms);
    EXPECT_TRUE(IsMapPageUrl(Page()->url()));
    EXPECT_EQ(Stub().value(QLatin1String("loads")).toInt(), 1) << "the page is still there";
    const int requests = server.Requests();

    server.Stop();
    // The window repeats its connection check by itself; both waits give it time to notice the
    // change.
    ASSERT_TRUE(testing::WaitUntil([&] { return !dlg->ConnectTest(); }, 8s));
    // The port has to be the same one, because the settings and the library's address were fixed
    // in SetUp.
    ASSERT_TRUE(server.Start(server.Port()));
    ASSERT_TRUE(testing::WaitUntil([&] { return dlg->ConnectTest(); }, 8s));
    ASSERT_TRUE(WaitForReady()) << "the page was loaded anew";
    EXPECT_EQ(Stub().value(QLatin1String("loads")).toInt(), 1) << "one library per page";
    // Exactly one more script request: the library was fetched once after the loss, and the
    // repeated connection checks do not count as requests.
    EXPECT_EQ(server.Requests(), requests + 1);
}

// The route test again in a child on a private X server.
TEST(MapPageXvfb, DrawsTheRouteOnAnXServer) {
    if (!testing::Xvfb::Available()) {
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    }
    testing::Xvfb server;
    ASSERT_TRUE(server.Start(QSize(1280, 1024)));
    const std::filesystem::path runtime = std::filesystem::path(QDir::homePath().toStdString()) / "xvfb-runtime";
    std::filesystem::create_directories(runtime);
    // The runtime directory is expected to be open to its owner alone, which the default
    // permissions of a new folder do not ensure.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    QStringList env = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + server.Display(),
                       QStringLiteral("XDG_RUNTIME_DIR=") + QString::fromStdString(runtime.string()),
                       // The software GL's code generator registers its unwind tables while
                       // it allocates, so the sanitizer's slow unwinder would wait on that
                       // lock; and what the generated code keeps has no module to suppress by.
                       // The offscreen runs check the leaks.
                       QStringLiteral("ASAN_OPTIONS=fast_unwind_on_malloc=1:detect_leaks=0:new_delete_type_mismatch=0")};
    // The X and D-Bus client libraries keep buffers until exit: one suppression file.
    if (const char* source = std::getenv("QLX_SOURCE_DIR")) {
        const std::filesystem::path supp = runtime / "lsan.supp";
        // LeakSanitizer takes one suppression file, so both lists are joined. The newline between
        // them keeps the last rule of one from running into the first of the other, and the stream
        // closes at the end of this block, before the child reads the file.
        std::ofstream out(supp);
        for (const char* part : {"/tests/lsan.supp", "/tests/app/xcb-lsan.supp"}) {
            out << std::ifstream(std::string(source) + part).rdbuf() << '\n';
        }
        env.append(QStringLiteral("LSAN_OPTIONS=suppressions=") + QString::fromStdString(supp.string()));
    }
    const testing::ChildResult result =
        testing::RunSelf(QStringLiteral("MapPageTest.DrawsTheRouteSplitAtThePlayPositionAndFollowsPlayback"), env, 120000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    // A filter that matches no test can also end with exit code 0, so the summary line proves that
    // the test ran and was not skipped.
    EXPECT_TRUE(result.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << result.output.toStdString();
}

}  // namespace
}  // namespace qlx::ui
