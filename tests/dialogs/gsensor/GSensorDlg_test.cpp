// The G-sensor graph window against a fake main window and a fake map window.

#include "dialogs/GSensorDlg.h"

#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace qlx::ui {
namespace {

// Frames per second, handed to the window through the fake host's table entry. Second 0 is frames
// 0 to 29, and frame 30 opens second 1, which the event test counts on.
constexpr int kRate = 30;

// A map that is connected, shown and has its page ready, so nothing holds back the sending.
// Scripts are kept in the order they arrive, and the other actions do nothing.
class FakeMap : public MapWindowLink {
public:
    QStringList scripts;
    // Has to be in rising index order, because the lookup takes the first entry that is not before
    // the frame. Empty means there is no GPS data.
    std::vector<_GpsValEntry> track;
    QWidget* Widget() override { return nullptr; }
    void SetReady() override {}
    void SetPause() override {}
    void SetStop() override {}
    void SetMark(const _GpsValEntry&, bool) override {}
    bool LoadGpsTrack(int) override { return !track.empty(); }
    // Returns a copy of the first entry at or after the frame, with its index set to that frame.
    // With a single entry at 20, frame 10 gets that entry as index 10, and frame 30 gets nothing.
    std::optional<_GpsValEntry> GetGpsEntryAt(int frame) const override {
        for (const auto& e : track) {
            if (e.index >= frame) {
                _GpsValEntry copy = e;
                copy.index = frame;
                return copy;
            }
        }
        return std::nullopt;  // past the track: the sending stops
    }
    bool HasGpsData() const override { return !track.empty(); }
    void UpdateMapWindow() override {}
    void DrawRoute(bool, bool) override {}
    void RunPageScript(const QString& script) override { scripts << script; }
    void CallPageFunction(const QString&) override {}
    bool ConnectTest() const override { return true; }
    bool PageReady() const override { return true; }
    bool IsShown() const override { return true; }
    void SetShown(bool) override {}
    bool MapOn() const override { return true; }
    void SetMapOn(bool) override {}
    bool HideMap() const override { return false; }
    void SetHideMap(bool) override {}
    Range Recordings() const override { return {}; }
    void SetRecordings(const Range&) override {}
};

// Stands in for the main window: tests set its public fields to choose what the graph window sees,
// and read repeatOff and sent to learn what it did.
class FakeHost : public GSensorHost {
public:
    std::vector<RecTableEntry> table;
    EventSettings events;
    // User records by second of the recording. A second with no entry is reported as an empty
    // span.
    std::map<int, std::vector<uint8_t>> records;
    // Not owned. Null stands for no map window, and the test that sets it keeps the map alive.
    FakeMap* map = nullptr;
    int viewMode = 1;
    int position = 0;
    bool repeatOff = false;
    std::vector<uint32_t> sent;

    // Every event is on at 0.6 G, and the table has one recording, which matches the file number 1
    // and the list row 0 reported below.
    FakeHost() {
        events.threshold.fill(0.6);
        events.on.fill(true);
        RecTableEntry entry;
        entry.FrameRate = kRate;
        table.push_back(entry);
    }
    int CurrentFileNumber() const override { return 1; }
    const std::vector<RecTableEntry>& RecordTable() const override { return table; }
    EventSettings Events() const override { return events; }
    // The span points into the stored vector, so a record must not be replaced or resized while
    // the window may still be reading it.
    std::span<const uint8_t> UserRecordOfSecond(int second) const override {
        const auto it = records.find(second);
        return it == records.end() ? std::span<const uint8_t>() : std::span<const uint8_t>(it->second);
    }
    int ViewMode() const override { return viewMode; }
    int SideWindowState() const override { return 0; }
    MapWindowLink* MapWindow() override { return map; }
    int PlayPosition() const override { return position; }
    int SelectedListRow() const override { return 0; }
    void SetRepeatOff() override { repeatOff = true; }
    // Keeps the message number and drops both parameters, so tests can check which messages were
    // sent and in what order.
    intptr_t SendToMainWindow(uint32_t message, uintptr_t, intptr_t) override {
        sent.push_back(message);
        return 0;
    }
};

// A user record with the tags at their places (48 bytes: room for every flag).
std::vector<uint8_t> UserRecord(std::initializer_list<std::pair<std::size_t, std::string>> tags,
                                std::size_t size = 48) {
    // Filled with spaces, so a record holds no tag but those the test puts in.
    std::vector<uint8_t> record(size, ' ');
    // A record cut short keeps only the bytes of its tags that fit.
    for (const auto& [at, tag] : tags) {
        for (std::size_t i = 0; i < tag.size() && at + i < record.size(); ++i) record[at + i] = static_cast<uint8_t>(tag[i]);
    }
    return record;
}

// Calls make with 0 to count - 1 in order, so the index can serve as the frame number of the
// sample.
GSensorTablePtr Table(int count, const std::function<GSensorTableEntry(int)>& make) {
    auto table = std::make_shared<GSensorTable>();
    for (int i = 0; i < count; ++i) {
        table->push_back(make(i));
    }
    return table;
}

// A sine on each axis, one sample a frame.
GSensorTablePtr Wave(int count) {
    return Table(count, [](int i) {
        // One full sine takes about 63 samples. Raw values are in 1/512 G, so the peak of 300 is
        // about 0.59 G, just under the 0.6 G level of the fake host.
        const double t = i / 10.0;
        return GSensorTableEntry{static_cast<uint16_t>(i), static_cast<int16_t>(300 * std::sin(t)),
                                 static_cast<int16_t>(250 * std::cos(t)), static_cast<int16_t>(200 * std::sin(t / 2))};
    });
}

// Gives the window a table the way the tests need it: first the information, then the samples,
// then the graph built from them. The size is 8 bytes a sample, a 16-bit time and three 16-bit
// axes.
void Load(CGSensor& window, const GSensorTablePtr& table) {
    window.ResetSampleInfo(GSensorInfo{static_cast<uint32_t>(table->size() * 8), 1, 1, 1});
    window.SetSamples(table);
    window.PrepareGraph();
}

// Gives a path in the screens folder, which is created if need be, under the binary folder or else
// the current one.
std::string ScreenPath(const char* name) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(name)).toStdString();
}

TEST(GSensorReadout, SignMagnitudeAndTheSpikeFilter) {
    struct Case {
        double value;
        double last;
        const char* sign;
        const char* magnitude;
        double lastAfter;
    };
    // The last magnitude is replaced by the new one even when a spike is held back. From 0.4, a
    // value of 2.0 still shows 0.400G but leaves 2.0 behind, so the next 2.0 shows as 2.000G. The
    // sign is that of the new value, and what is kept has none: -3.5 leaves 3.5.
    const Case cases[] = {
        {512 / 512.0, 0, "+", "1.000G", 1.0},
        {-256 / 512.0, 0, "-", "0.500G", 0.5},
        {0.0, 0.3, "  ", "0.000G", 0.0},
        {2.0, 0.4, "+", "0.400G", 2.0},   // a spike shows the last magnitude
        {2.0, 2.0, "+", "2.000G", 2.0},   // a second one right after shows itself
        {-3.5, 0.25, "-", "0.250G", 3.5},
    };
    for (const Case& c : cases) {
        // FormatReadout reads and updates this, so every case works on a copy of its own.
        double last = c.last;
        const ReadoutText text = FormatReadout(c.value, last);
        EXPECT_EQ(text.sign.toStdString(), c.sign) << c.value;
        EXPECT_EQ(text.magnitude.toStdString(), c.magnitude) << c.value;
        EXPECT_DOUBLE_EQ(last, c.lastAfter) << c.value;
    }
}

TEST(GSensorThresholds, Classification) {

    // ownThresholdsFirst is not set here. The case with a file level of 0.8 relies on it being on
    // by default, and ownLast turns it off for the opposite result.
    EventSettings events;
    events.threshold.fill(0.6);
    events.on.fill(true);
    // A level of -1 means that the file brings none, so the levels of the settings apply. The
    // fourth value is the polarity of the z axis.
    const FileThresholds none{-1.0, -1.0, -1.0, 0};
    struct Case {
        GSensorPoint point;
        EventSettings events;
        FileThresholds file;
        int kind;
    };
    EventSettings offY = events;
    offY.on[1] = false;
    EventSettings negative = events;
    negative.threshold[0] = -1.0;
    EventSettings ownLast = events;
    ownLast.ownThresholdsFirst = false;
    // The order is x, y, z. A value equal to the level counts, so 0.6 is an event and 0.59 is not.
    // On y and z the sign picks the kind: y -0.7 gives 1 and y 0.7 gives 2. With a file level of
    // 0.8, x 0.7 is no event, but it is kind 0 once the settings' 0.6 goes first.
    const Case cases[] = {
        {{0, -0.7, 0}, events, none, 1},                   // sudden acceleration
        {{0, 0.7, 0}, events, none, 2},                    // slam on the brake
        {{0, 0, 0.7}, events, none, 3},                    // descent, polarity 0
        {{0, 0, -0.7}, events, none, 4},                   // rise, polarity 0
        {{0, 0, 0.7}, events, {-1, -1, -1, 1}, 4},         // polarity 1 turns it round
        {{0.6, 0, 0}, events, none, 0},                    // at the threshold
        {{0.59, 0.59, -0.59}, events, none, kNoEvent},
        {{0, -0.7, 0}, offY, none, kNoEvent},              // switched off
        {{0.9, 0, 0}, negative, none, kNoEvent},           // a negative level is off
        {{0.7, 0, 0}, events, {0.8, 0.8, 0.8, 0}, kNoEvent},  // the file's own level first
        {{0.7, 0, 0}, ownLast, {0.8, 0.8, 0.8, 0}, 0},        // unless precedence is off
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifySample(c.point, c.events, c.file), c.kind)
            << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST(GSensorRecords, FlagsNeedTheirBytes) {
    EXPECT_TRUE(HasUserLock(UserRecord({{29, "ML1"}})));
    // The tag takes bytes 29 to 31, so a record needs 32 bytes to hold it and 31 lose its last
    // character.
    EXPECT_FALSE(HasUserLock(UserRecord({{29, "ML1"}}, 31)));  // cut inside the tag
    // With two tags in one record the DH1 kind is reported and DA1 is passed over.
    EXPECT_EQ(DriveAssistKind(UserRecord({{37, "DH1"}, {41, "DA1"}})), 6);
    EXPECT_EQ(DriveAssistKind(UserRecord({{41, "DA1"}})), 7);
    EXPECT_EQ(DriveAssistKind(UserRecord({{45, "DB1"}})), 8);
    // This tag ends at byte 47, the last of a full 48-byte record, so one byte less already means
    // no event.
    EXPECT_EQ(DriveAssistKind(UserRecord({{45, "DB1"}}, 47)), kNoEvent);
    EXPECT_EQ(DriveAssistKind(UserRecord({}, 20)), kNoEvent);
}

TEST(GSensorArithmetic, MulDivRoundsHalfAwayFromZero) {
    EXPECT_EQ(MulDiv(199, 1, 2), 100);
    // -99.5 goes to -100, away from zero, as 99.5 goes to 100 above.
    EXPECT_EQ(MulDiv(-199, 1, 2), -100);
    EXPECT_EQ(MulDiv(10, 1, 3), 3);
    // The product is 2 to the 60th and the result 2 to the 40th, so both the multiplication and
    // the return value need 64 bits.
    EXPECT_EQ(MulDiv(1 << 30, 1 << 30, 1 << 20), int64_t{1} << 40);
    // A zero divisor gives an empty result, which callers have to check for.
    EXPECT_FALSE(MulDiv(5, 5, 0).has_value());
}

TEST(GSensorScript, CrashPosIsLocaleFree) {
    // The NaN on the z axis has to come out as null, because the text is run as a script. The 42
    // is the sample's index and appears after the two numbers 3 and 4.
    const GSensorPoint point{0.5, -0.75, std::nan(""), 42};
    _GpsValEntry gps{};
    gps.valid = 1;
    gps.latitude = 35.6895;
    gps.longitude = -139.6917;
    gps.speed = 30;
    gps.heading = 90;
    EXPECT_EQ(CrashPosScript(2, point, 3, 4, gps),
              "AddCrashPos(2,0.500000,-0.750000,null,3,4,42,35.689500,-139.691700,1,30.000000,90.000000)");
}

TEST(GSensorWindow, SamplesPositionsAndTheCursor) {
    FakeHost host;
    CGSensor window(host, nullptr);
    EXPECT_FALSE(window.GetSampleAt(0, 10).has_value());  // no samples
    // The 16-bit time index wraps; the window unwraps it.
    Load(window, Table(4, [](int i) {
             const uint16_t t[] = {65534, 65535, 0, 1};
             return GSensorTableEntry{t[i], static_cast<int16_t>(i * 128), 0, 0};
         }));
    // The samples are read by position below, so a wrong count has to end the test here.
    ASSERT_EQ(window.DrawnCount(), 4);
    EXPECT_FALSE(window.GetSampleAt(5, 0).has_value());  // range 0
    ASSERT_TRUE(window.GetSampleAt(10, 10).has_value());
    // The position is scaled to the samples drawn: MulDiv(3, 10, 10) = 3, the last one, whose raw
    // 384 is 384 / 512 = 0.75 G.
    EXPECT_DOUBLE_EQ(window.GetSampleAt(10, 10)->x, 0.75);
    EXPECT_DOUBLE_EQ(window.GetSampleAt(5, 10)->x, 0.5);  // MulDiv(3, 5, 10) = 2 (1.5 rounds up)
    // The cursor moves on to the first sample at or after the frame: the third,
    // after the wrap.
    window.SetPosition(30, 65536);
    // Unwrapped, the four times are 65534, 65535, 65536 and 65537, so frame 65536 is found at
    // index 2.
    EXPECT_EQ(window.CursorIndex(), 2);
    window.SetPosition(30, 0);  // before the first: back to the start
    // The start of the cursor is index 1, not 0.
    EXPECT_EQ(window.CursorIndex(), 1);
}

TEST(GSensorWindow, LabelClicksToggleAxesAndOtherClicksGoToEvents) {
    FakeHost host;
    FakeMap map;
    CGSensor window(host, nullptr);
    // The clicks below are at fixed points, so the width must be fixed too.
    window.resize(640, 200);
    // A click at the top on a label switches its axis off, and a second one brings it back. x 60
    // belongs to axis 0 and x 300 to axis 2.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_FALSE(window.AxisShown(0));
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_TRUE(window.AxisShown(0));
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_FALSE(window.AxisShown(2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(300, 100));  // no map: nothing
    // Without a map the click below the labels must not even turn the repeat off.
    EXPECT_FALSE(host.repeatOff);
    host.map = &map;
    host.position = 77;
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(300, 100));
    EXPECT_TRUE(host.repeatOff);
    // The scripts carry the play position, then 0 for the left button and 1 for the right.
    EXPECT_EQ(map.scripts, (QStringList{"GetCrashPos(77, 0)", "GetCrashPos(77, 1)"}));
}

TEST(GSensorWindow, CloseOnlyTellsTheMainWindow) {
    FakeHost host;
    CGSensor window(host, nullptr);
    window.show();
    window.close();
    // The window does not hide itself on close. It sends one message and leaves the rest to the
    // main window.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(host.sent, std::vector<uint32_t>{WM_KV_GSENSOR_CLOSED});
}

TEST(GSensorWindow, EventPointsGoToTheMapOncePerChangeAndSecond) {
    FakeHost host;
    FakeMap map;
    host.map = &map;
    // Frames 0-59 (two seconds): y -0.7 G over frames 10-12, x 0.8 G at 40.
    CGSensor window(host, nullptr);
    Load(window, Table(60, [](int i) {
             // The time equals the frame number. In 1/512 G, -358 is about -0.7 G and 410 about
             // 0.8 G, both beyond the fake host's 0.6.
             GSensorTableEntry e{static_cast<uint16_t>(i), 0, 0, 0};
             if (i >= 10 && i <= 12) {
                 e.y = -358;
             }
             if (i == 40) {
                 e.x = 410;
             }
             return e;
         }));
    host.records[0] = UserRecord({{29, "ML1"}});
    host.records[1] = UserRecord({{37, "DH1"}});
    window.SendCrashPoints(1, false);
    // Four events in order of time: the lock in second 0, the brake axis at frame 10, the assist
    // in second 1 (frame 30) and x at frame 40. Frames 10 to 12 have the same kind, so they make
    // one call and not three.
    ASSERT_EQ(map.scripts.size(), 4);
    EXPECT_TRUE(map.scripts[0].startsWith("AddCrashPos(5,")) << map.scripts[0].toStdString();  // lock, second 0
    EXPECT_TRUE(map.scripts[1].startsWith("AddCrashPos(1,")) << map.scripts[1].toStdString();  // frames 10-12
    EXPECT_TRUE(map.scripts[2].startsWith("AddCrashPos(6,")) << map.scripts[2].toStdString();  // assist, second 1
    EXPECT_TRUE(map.scripts[3].startsWith("AddCrashPos(0,")) << map.scripts[3].toStdString();
    EXPECT_TRUE(map.scripts[0].endsWith(",-1.000000,-1.000000,0,-1.000000,-1.000000)"));  // no track: no fix

    // With a track that ends at frame 20, later points find no record: the sending stops.
    map.scripts.clear();
    // The fake map finds this entry for frames up to 20. The lookup at frame 30 fails, and the x
    // event at frame 40 is not sent either.
    _GpsValEntry fix{};
    fix.index = 20;
    fix.valid = 1;
    map.track = {fix};
    window.SendCrashPoints(1, true);
    EXPECT_EQ(map.scripts.size(), 2);  // the lock and frames 10-12; the assist at frame 30 finds none
}

// The number of columns right of the left edge that hold a graph colour.
int GraphColumns(const QImage& image, int height) {
    int columns = 0;
    for (int x = CGSensor::kLeft + 1; x < image.width(); ++x) {
        // Starts 40 pixels below the readout, so coloured text up there is not taken for a curve.
        for (int y = CGSensor::kReadoutHeight + 40; y < height; ++y) {
            // Drops the alpha byte, which would otherwise make every comparison fail. The cursor's
            // yellow is among the colours, so its column can count too, which is far too little to
            // matter for the limits used below.
            const QRgb c = image.pixel(x, y) & 0xFFFFFF;
            if (c == 0xFF0000 || c == 0x00FF00 || c == 0x8080FF || c == 0xFFFF00 || c == 0xFF8080 || c == 0x80FF80) {
                ++columns;
                // One hit is enough, so a column with several curves counts once.
                break;
            }
        }
    }
    return columns;
}

TEST(GSensorWindow, AShortFileFitsAndALongOneScrollsUnderTheCursor) {
    FakeHost host;
    CGSensor window(host, nullptr);
    window.resize(640, 200);
    Load(window, Wave(200));
    // A short file is stretched to the width: 200 samples at 3 pixels or more each take about 600
    // of the 640.
    EXPECT_GE(window.XScale(), 3.0);
    window.SetPosition(320, 100);
    QImage fit = window.grab().toImage();
    EXPECT_GT(GraphColumns(fit, 200), 560);  // 200 points span the width
    fit.save(QString::fromStdString(ScreenPath("gsensor-fit-640x200.png")));

    Load(window, Wave(2000));
    // At 3 pixels a sample, 2000 samples would need 6000 pixels, so the scale falls below that and
    // the graph scrolls.
    EXPECT_LT(window.XScale(), 3.0);
    window.SetPosition(320, 500);
    const QImage first = window.grab().toImage();
    // Same x, 30 frames later: whatever differs between the two pictures comes from the frame.
    window.SetPosition(320, 530);
    const QImage later = window.grab().toImage();
    // The cursor stays at x 320; the curve under it moves.
    EXPECT_EQ(first.pixel(320, 20) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(later.pixel(320, 20) & 0xFFFFFF, 0xFFFF00u);
    // The compared area starts at x 330, to the right of the cursor, so it is the curve that has
    // to differ.
    EXPECT_NE(first.copy(330, 20, 300, 160), later.copy(330, 20, 300, 160));
    later.save(QString::fromStdString(ScreenPath("gsensor-scroll-640x200.png")));
}

TEST(GSensorWindow, ScreenAt1280) {
    FakeHost host;
    CGSensor window(host, nullptr);
    window.resize(1280, 240);
    // Black is none of the colours GraphColumns looks for, so the background cannot add to the
    // count.
    window.SetBackColor(QColor(0, 0, 0));
    Load(window, Table(400, [](int i) {
             const double t = i / 15.0;
             // At 400 / 512 the x axis peaks near 0.78 G and y near 0.74 G, so both cross the 0.6
             // G level and the picture includes events.
             GSensorTableEntry e{static_cast<uint16_t>(i), static_cast<int16_t>(400 * std::sin(t)),
                                 static_cast<int16_t>(380 * std::cos(t * 0.7)), static_cast<int16_t>(150 * std::sin(t * 1.3))};
             return e;
         }));
    // Second 5 is frames 150 to 179, inside the 400 samples and before the cursor at 200.
    host.records[5] = UserRecord({{29, "ML1"}});
    window.grab();  // the first paint clears the readout
    window.SetPosition(600, 200);
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString(ScreenPath("gsensor-1280x1024.png"))));
    EXPECT_GT(GraphColumns(image, 240), 1000);
}

}  // namespace
}  // namespace qlx::ui
