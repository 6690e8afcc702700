// The engine end to end, driven only through the flat interface as the main
// window drives it: sample folders load into the play list, play into memory
// present targets and the virtual sound device on a clock the test drives, and
// report by the engine's window messages.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/media/MediaSamples.h"
#include "engine/media/SideDataRecords.h"
#include "engine/media/TaggedClip.h"
#include "engine/output/MemoryPresentTarget.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/SpeedCodes.h"
#include "engine/rm/TagRecordingTarget.h"
#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/VirtualClock.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint32_t kWaitMs = 60000;
constexpr int kTagFps = 30;
constexpr int64_t kFramePeriodNs = 1'000'000'000 / kTagFps;
constexpr PixelSize kView{640, 480};
constexpr PixelSize kScreen{1920, 1080};

// The tags shown, consecutive repeats (a picture drawn again) counted once.
std::vector<test::Tag> DistinctTags(const std::vector<rmtest::TagRecordingTarget::Shown>& shows) {
    std::vector<test::Tag> tags;
    for (const auto& shown : shows) {
        if (!shown.tag) {
            continue;
        }
        if (tags.empty() || tags.back().clip != shown.tag->clip || tags.back().frame != shown.tag->frame) {
            tags.push_back(*shown.tag);
        }
    }
    return tags;
}

constexpr double kSamePicturePsnr = 40.0;
constexpr double kBlackLevel = 16.0;

// The mean of the colour bytes of a BGRA picture.
double PictureLevel(const Surface& picture) {
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width() * 4; ++x) {
            if (x % 4 != 3) {
                sum += row[x];
                ++count;
            }
        }
    }
    return count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count);
}

// PSNR of the colour bytes of a BGRA picture against packed BGRA bytes of the
// same size; 0 when the sizes differ.
double PsnrOfBgr(const Surface& picture, const std::vector<uint8_t>& expected) {
    const size_t rowBytes = static_cast<size_t>(picture.Width()) * 4;
    if (picture.IsEmpty() || expected.size() != rowBytes * static_cast<size_t>(picture.Height())) {
        return 0.0;
    }
    double squares = 0;
    size_t count = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.Row(y);
        const uint8_t* want = expected.data() + rowBytes * static_cast<size_t>(y);
        for (size_t x = 0; x < rowBytes; ++x) {
            if (x % 4 != 3) {
                const double d = static_cast<double>(row[x]) - want[x];
                squares += d * d;
                ++count;
            }
        }
    }
    if (squares == 0) {
        return 99.0;
    }
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
}

// The engine of the main window, on a virtual clock and the virtual sound
// device, showing channel 0 in a tag-reading target of the view's size.
class EngineRoad : public ::testing::Test {
protected:
    void SetUp() override {
        m_owner = RMCreateCtrl();
        ASSERT_NE(m_owner, nullptr);
        RMSetNotifyWindow(m_owner, WindowHandle(m_window), 0);
        RMSetVideoWindows(m_owner, &m_view0, &m_view1);
        m_player = RMCreatePlayer(m_owner, RMPlayerSetup{&m_clock, &m_audio});
        ASSERT_NE(m_player, nullptr);
        RMSetOsdFlags(m_player, 1, 1);
        RMSetRotate180(m_owner, false);
    }

    void TearDown() override {
        RMStop(m_player);
        RMCloseFile(m_player);
        RMDestroyPlayer(m_player);
        RMDestroyCtrl(m_owner);
    }

    // The tagged clips copied into a folder of their own, by clip index.
    std::vector<json> TaggedEntries() {
        std::vector<json> entries = test::SamplesOfVariant("tagged");
        std::sort(entries.begin(), entries.end(),
                  [](const json& a, const json& b) { return a["clip_index"] < b["clip_index"]; });
        return entries;
    }

    fs::path CopyTagged() {
        test::CopySamples(m_dir, TaggedEntries(), "tagged");
        return m_dir / "tagged";
    }

    // The decoded sound the virtual device was given, one second per entry: the
    // level index of each written second.
    std::vector<int> SoundLevels() {
        std::vector<int> levels;
        const std::shared_ptr<VirtualAudioDevice> device = m_backend.Device();
        if (!device) {
            return levels;
        }
        for (const auto& segment : device->Segments()) {
            std::vector<int16_t> samples(segment.bytes.size() / 2);
            std::memcpy(samples.data(), segment.bytes.data(), samples.size() * 2);
            const auto level = test::LevelIndex(samples);
            levels.push_back(level ? *level : -1);
        }
        return levels;
    }

    fixtures::TempDir m_dir;
    VirtualClock m_clock;
    VirtualAudioBackend m_backend{m_clock};
    MyAudio m_audio{m_backend};
    std::shared_ptr<RecordingMessageTarget> m_window = std::make_shared<RecordingMessageTarget>();
    rmtest::TagRecordingTarget m_view0{kView, kScreen, m_clock};
    MemoryPresentTarget m_view1{kView, kScreen};
    RMCtrl* m_owner = nullptr;
    MediaPlayCtrl* m_player = nullptr;
};

// Messages of the road as the main window sees them, without the per-frame
// ones (WM_KV_POSITION other than 0, WM_KV_GPS_UPDATE).
struct Step {
    uint32_t id;
    intptr_t lParam;
    friend bool operator==(const Step&, const Step&) = default;
};

std::vector<Step> RoadSteps(const std::vector<WindowMessage>& messages) {
    static const std::set<uint32_t> kSteps = {WM_KV_GSENSOR_INFO, WM_KV_GSENSOR_DATA, WM_KV_LENGTH,
                                              WM_KV_FILE_START,   WM_KV_PLAY_NEXT,    WM_KV_PLAY_END};
    std::vector<Step> steps;
    for (const WindowMessage& m : messages) {
        if (m.message == WM_KV_GSENSOR_INFO) {
            const GSensorInfo* info = PayloadOf<GSensorInfo>(m);
            steps.push_back({m.message, info != nullptr && info->byteSize != 0 ? 1 : 0});
        } else if (kSteps.contains(m.message) || (m.message == WM_KV_POSITION && m.lParam == 0)) {
            steps.push_back({m.message, m.message == WM_KV_GSENSOR_DATA ? 0 : m.lParam});
        }
    }
    return steps;
}

std::string StepText(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        text += std::to_string(step.id - WM_USER) + "(" + std::to_string(step.lParam) + ") ";
    }
    return text;
}

TEST_F(EngineRoad, FolderLoadsSortedAndPlaysThroughWithoutGaps) {
    const std::vector<json> entries = TaggedEntries();
    ASSERT_EQ(entries.size(), 3u);
    const fs::path folder = CopyTagged();

    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_AVI), 0);
    ASSERT_EQ(RMLoadFileListEx(m_player, {folder}), 3);
    // The list is in time order, whatever the names.
    std::vector<fs::path> paths;
    RMGetFilePathList(paths, m_player);
    ASSERT_EQ(paths.size(), 3u);
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i].filename(), fs::path(entries[i]["path"].get<std::string>()).filename());
    }
    int32_t index = -1;
    int count = 0;
    for (const RMFileInfo* info = RMGetFirstFileInfo(m_player, &index); info != nullptr;
         info = RMGetNextFileInfo(m_player, info), ++count) {
        EXPECT_EQ(info->header.frameCount, 120u);
        EXPECT_EQ(info->header.frameRate, kTagFps);
        EXPECT_EQ(info->header.startTime.second, count * 4);
        EXPECT_EQ(info->header.group, 0);
    }
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 3);

    RMSetSpeed(m_player, kNormalSpeedIndex);
    ASSERT_EQ(RMPlayFile(m_player, 0), 0);
    RMRedrawVideo();
    EXPECT_FALSE(RMPlay(m_player));
    RMSetVolume(m_owner, 10);
    ASSERT_TRUE(m_window->WaitFor(WM_KV_PLAY_END, kWaitMs));
    const std::vector<WindowMessage> messages = m_window->Messages();

    // The open, then each switch, then the end; each first frame drawn posts
    // its position 0 too.
    const std::vector<Step> open = {{WM_KV_GSENSOR_INFO, 1}, {WM_KV_GSENSOR_DATA, 0}, {WM_KV_LENGTH, 120},
                                    {WM_KV_FILE_START, 0}, {WM_KV_POSITION, 0}};
    std::vector<Step> expected = open;
    expected.push_back({WM_KV_POSITION, 0});
    for (intptr_t next = 1; next <= 2; ++next) {
        expected.push_back({WM_KV_GSENSOR_INFO, 0});
        expected.insert(expected.end(), open.begin(), open.end());
        expected.push_back({WM_KV_PLAY_NEXT, next});
        expected.push_back({WM_KV_POSITION, 0});
    }
    expected.push_back({WM_KV_PLAY_END, 0});
    // After the end the player rests at frame 0 (which posts only positions).
    std::vector<Step> steps = RoadSteps(messages);
    const auto end = std::find(steps.begin(), steps.end(), Step{WM_KV_PLAY_END, 0});
    ASSERT_NE(end, steps.end());
    for (auto after = end + 1; after != steps.end(); ++after) {
        EXPECT_EQ(after->id, WM_KV_POSITION);
    }
    steps.erase(end + 1, steps.end());
    EXPECT_EQ(steps, expected) << StepText(steps);
    for (const WindowMessage& m : messages) {
        EXPECT_EQ(m.wParam, m_owner->Handle());
    }

    // Every frame of every clip, in order, once; after the end the player may
    // already rest on the last clip's first frame, which does not count.
    auto shows = m_view0.Shows();
    const auto lastShown = std::find_if(shows.rbegin(), shows.rend(), [](const auto& shown) {
        return shown.tag && shown.tag->clip == 2 && shown.tag->frame == 119;
    });
    shows.erase(lastShown.base(), shows.end());
    const std::vector<test::Tag> tags = DistinctTags(shows);
    ASSERT_EQ(tags.size(), 360u);
    for (size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].clip, static_cast<int>(i / 120)) << i;
        EXPECT_EQ(tags[i].frame, static_cast<int>(i % 120)) << i;
    }
    // After the first frame the play drew (the open drew frame 0 before the
    // reader's start; the play shows its first frame at once and the next one
    // when the sound says), no picture waits longer than one frame period
    // beyond its own, at the switches neither.
    std::vector<int64_t> times;
    for (size_t i = 0; i < shows.size(); ++i) {
        if (shows[i].tag && (i == 0 || !shows[i - 1].tag || shows[i].tag->frame != shows[i - 1].tag->frame)) {
            times.push_back(shows[i].clockNs);
        }
    }
    ASSERT_EQ(times.size(), 360u);
    int64_t worst = 0;
    for (size_t i = 3; i < times.size(); ++i) {
        worst = std::max(worst, times[i] - times[i - 1]);
    }
    EXPECT_LE(worst, 2 * kFramePeriodNs);

    // Every second of sound, in order, once: the levels go on across the clips.
    const std::vector<int> levels = SoundLevels();
    ASSERT_EQ(levels.size(), 12u);
    for (size_t g = 0; g < levels.size(); ++g) {
        EXPECT_EQ(levels[g], static_cast<int>(g) % test::kTagLevels) << g;
    }
}

TEST_F(EngineRoad, SideDataOfTheRoadEqualsTheManifest) {
    const std::vector<json> entries = TaggedEntries();
    const fs::path folder = CopyTagged();
    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_AVI), 0);
    ASSERT_EQ(RMLoadFileListEx(m_player, {folder}), 3);

    // The GPS records of each file, and of all three at once.
    std::vector<_GpsValEntry> all;
    ASSERT_TRUE(RMGetGPSData(m_player, all, 0, 3));
    size_t at = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<_GpsValEntry> gps;
        ASSERT_TRUE(RMGetGPSData(m_player, gps, static_cast<int32_t>(i), 1));
        const json& expected = entries[i]["gps_entries"];
        ASSERT_EQ(gps.size(), expected.size());
        for (size_t k = 0; k < gps.size(); ++k, ++at) {
            EXPECT_EQ(gps[k].index, expected[k]["index"].get<int>());
            EXPECT_EQ(gps[k].valid, expected[k]["valid"].get<int>());
            if (gps[k].valid != 0) {
                EXPECT_NEAR(gps[k].latitude, expected[k]["latitude"].get<double>(), 1e-9);
                EXPECT_NEAR(gps[k].longitude, expected[k]["longitude"].get<double>(), 1e-9);
                EXPECT_NEAR(gps[k].speed, expected[k]["speed"].get<double>(), 1e-9);
                EXPECT_EQ(gps[k].heading, expected[k]["heading"].get<double>());
            }
            ASSERT_LT(at, all.size());
            EXPECT_EQ(all[at].index, gps[k].index);
        }
    }
    EXPECT_EQ(at, all.size());

    // The user records of each file.
    for (size_t i = 0; i < entries.size(); ++i) {
        std::unique_ptr<UserDataEntry[]> table;
        RMDataPtr payload;
        uint32_t tableBytes = 0;
        uint32_t payloadBytes = 0;
        ASSERT_EQ(RMGetUserDataTable(m_player, static_cast<int32_t>(i), table, tableBytes, payload, payloadBytes), 0);
        const json& records = entries[i]["user_records"];
        ASSERT_EQ(tableBytes, records.size() * sizeof(UserDataEntry));
        for (size_t k = 0; k < records.size(); ++k) {
            const UserDataEntry& entry = table[k];
            EXPECT_EQ(entry.audioChunk, records[k]["audio_chunk"].get<uint32_t>());
            EXPECT_EQ(entry.length, records[k]["length"].get<uint32_t>());
            ASSERT_LE(entry.offset + entry.length, payloadBytes);
            std::string hex;
            for (uint32_t b = 0; b < entry.length; ++b) {
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02x", payload[entry.offset + b]);
                hex += digits;
            }
            EXPECT_EQ(hex, records[k]["data"].get<std::string>());
        }
    }
    std::unique_ptr<UserDataEntry[]> table;
    RMDataPtr payload;
    uint32_t tableBytes = 0;
    uint32_t payloadBytes = 0;
    EXPECT_EQ(RMGetUserDataTable(m_player, 3, table, tableBytes, payload, payloadBytes), -1);

    // What the window is handed as a file becomes current: the G-sensor
    // information and table, and a GPS record per frame.
    ASSERT_EQ(RMPlayFile(m_player, 0), 0);
    EXPECT_FALSE(RMPlay(m_player));
    ASSERT_TRUE(m_window->WaitFor(WM_KV_PLAY_END, kWaitMs));
    size_t file = 0;
    int gsensorFile = -1;
    std::map<size_t, std::map<int, _GpsValEntry>> shownGps;
    for (const WindowMessage& m : m_window->Messages()) {
        if (m.message == WM_KV_GSENSOR_INFO) {
            const GSensorInfo* info = PayloadOf<GSensorInfo>(m);
            ASSERT_NE(info, nullptr);
            if (info->byteSize == 0) {
                continue;
            }
            ++gsensorFile;
            ASSERT_LT(gsensorFile, 3);
            const json& expected = entries[static_cast<size_t>(gsensorFile)]["gsensor_info"];
            EXPECT_EQ(info->byteSize, expected[0].get<uint32_t>());
            EXPECT_EQ(info->gainX, expected[1].get<int>());
            EXPECT_EQ(info->gainY, expected[2].get<int>());
            EXPECT_EQ(info->gainZ, expected[3].get<int>());
        } else if (m.message == WM_KV_GSENSOR_DATA) {
            const GSensorTablePtr* table = PayloadOf<GSensorTablePtr>(m);
            ASSERT_TRUE(table != nullptr && *table);
            const json& expected = entries[static_cast<size_t>(gsensorFile)]["gsensor_table"];
            ASSERT_EQ((*table)->size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k) {
                const GSensorTableEntry& e = (**table)[k];
                EXPECT_EQ(e.timeIndex, expected[k][0].get<int>());
                EXPECT_EQ(e.x, expected[k][1].get<int>());
                EXPECT_EQ(e.y, expected[k][2].get<int>());
                EXPECT_EQ(e.z, expected[k][3].get<int>());
            }
        } else if (m.message == WM_KV_PLAY_NEXT) {
            file = static_cast<size_t>(m.lParam);
        } else if (m.message == WM_KV_GPS_UPDATE) {
            const _GpsValEntry* entry = PayloadOf<_GpsValEntry>(m);
            ASSERT_NE(entry, nullptr);
            shownGps[file][entry->index] = *entry;
        }
    }
    // The first frame of each second shows that second's sample.
    for (size_t i = 0; i < entries.size(); ++i) {
        for (const json& expected : entries[i]["gps_entries"]) {
            const int frame = expected["index"].get<int>();
            ASSERT_TRUE(shownGps[i].contains(frame)) << i << " " << frame;
            const _GpsValEntry& shown = shownGps[i][frame];
            EXPECT_EQ(shown.valid, expected["valid"].get<int>());
            if (shown.valid != 0) {
                EXPECT_NEAR(shown.latitude, expected["latitude"].get<double>(), 1e-9);
                EXPECT_NEAR(shown.longitude, expected["longitude"].get<double>(), 1e-9);
            }
        }
    }
}

TEST_F(EngineRoad, PauseSeekAndResume) {
    const fs::path folder = CopyTagged();
    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_AVI), 0);
    ASSERT_EQ(RMLoadFileListEx(m_player, {folder}), 3);
    ASSERT_EQ(RMPlayFile(m_player, 0), 0);
    EXPECT_FALSE(RMPlay(m_player));
    EXPECT_TRUE(RMIsPlaying(m_player));
    ASSERT_TRUE(m_window->WaitFor(WM_KV_POSITION, kWaitMs, 40));

    EXPECT_EQ(RMPause(m_player), 0);
    EXPECT_FALSE(RMIsPlaying(m_player));
    EXPECT_TRUE(RMIsOpen(m_player));
    EXPECT_EQ(m_owner->GetPlayStateMirror(), kMirrorPaused);
    const size_t shownAtPause = m_view0.Count();
    m_clock.Advance(2'000'000'000);
    EXPECT_EQ(m_view0.Count(), shownAtPause);

    // Paused, a seek shows the frame it lands on.
    const int landed = RMSeek(m_player, 90);
    EXPECT_EQ(landed, 90);
    auto tags = DistinctTags(m_view0.Shows());
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back().clip, 0);
    EXPECT_EQ(tags.back().frame, 90);
    EXPECT_FALSE(RMIsPlaying(m_player));
    bool posted = false;
    for (const WindowMessage& m : m_window->Messages()) {
        posted = posted || (m.message == WM_KV_POSITION && m.lParam == 90);
    }
    EXPECT_TRUE(posted);

    // Resumed, it goes on from there; a seek while playing jumps back.
    m_view0.Reset();
    EXPECT_FALSE(RMPlay(m_player));
    const size_t before = m_window->CountOf(WM_KV_POSITION);
    ASSERT_TRUE(m_window->WaitFor(WM_KV_POSITION, kWaitMs, before + 10));
    EXPECT_EQ(RMSeek(m_player, 30), 30);
    ASSERT_TRUE(m_window->WaitFor(WM_KV_PLAY_NEXT, kWaitMs));
    EXPECT_EQ(RMStop(m_player), 0);
    EXPECT_FALSE(RMIsPlaying(m_player));
    EXPECT_EQ(m_owner->GetPlayStateMirror(), kMirrorStopped);

    tags = DistinctTags(m_view0.Shows());
    ASSERT_GE(tags.size(), 20u);
    EXPECT_EQ(tags.front().clip, 0);
    EXPECT_GE(tags.front().frame, 90);
    EXPECT_LE(tags.front().frame, 91);
    // The frames after the resume run on, then start again at 30.
    size_t jump = 0;
    for (size_t i = 1; i < tags.size() && jump == 0; ++i) {
        if (tags[i].clip == 0 && tags[i].frame < tags[i - 1].frame) {
            jump = i;
        } else {
            EXPECT_EQ(tags[i].frame, tags[i - 1].frame + 1) << i;
        }
    }
    ASSERT_NE(jump, 0u);
    EXPECT_EQ(tags[jump].frame, 30);
    EXPECT_EQ(tags[jump + 1].frame, 31);
}

TEST_F(EngineRoad, NineSpeeds) {
    const std::vector<json> entries = TaggedEntries();
    const fs::path clip = CopyTagged() / fs::path(entries[0]["path"].get<std::string>()).filename();
    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_AVI), 0);
    // Presentation times are multiplied by the factor of the speed index.
    constexpr double kFactors[] = {5, 4, 3, 2, 1, 0.5, 0.33, 0.25, 0.2};
    for (int32_t speed = 0; speed < kSpeedIndexCount; ++speed) {
        SCOPED_TRACE(speed);
        m_view0.Reset();
        ASSERT_EQ(RMOpenFile(m_player, clip), 0);
        RMSetSpeed(m_player, speed);
        const size_t ends = m_window->CountOf(WM_KV_PLAY_END);
        EXPECT_FALSE(RMPlay(m_player));
        ASSERT_TRUE(m_window->WaitFor(WM_KV_PLAY_END, kWaitMs, ends));
        const auto shows = m_view0.Shows();
        // From the first frame drawn by the play to the last one.
        std::vector<std::pair<int, int64_t>> frames;
        for (const auto& shown : shows) {
            if (shown.tag && (frames.empty() || shown.tag->frame > frames.back().first)) {
                frames.emplace_back(shown.tag->frame, shown.clockNs);
            }
        }
        ASSERT_GE(frames.size(), 20u);
        // The frames the open showed come before the reader's start.
        const auto& [firstFrame, firstNs] = frames[2];
        const auto& [lastFrame, lastNs] = frames.back();
        const double seconds = static_cast<double>(lastNs - firstNs) / 1e9;
        const double framesPerSecond = (lastFrame - firstFrame) / seconds;
        EXPECT_NEAR(framesPerSecond / (kTagFps / kFactors[speed]), 1.0, 0.1);
        // Off normal speed the picture says how fast.
        const Surface last = m_view0.LastPicture();
        int green = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 540; x < 640; ++x) {
                green += last.PixelAt(x, y) == kOsdGreen ? 1 : 0;
            }
        }
        EXPECT_EQ(green > 0, speed != kNormalSpeedIndex);
    }
    RMSetSpeed(m_player, kNormalSpeedIndex);
}

TEST_F(EngineRoad, SnapshotsOfTheShownPicture) {
    const fs::path folder = CopyTagged();
    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_AVI), 0);
    ASSERT_EQ(RMLoadFileListEx(m_player, {folder}), 3);
    ASSERT_EQ(RMPlayFile(m_player, 0), 0);
    EXPECT_FALSE(RMPlay(m_player));
    ASSERT_TRUE(m_window->WaitFor(WM_KV_POSITION, kWaitMs, 15));
    ASSERT_EQ(RMPause(m_player), 0);
    // Only the frame a GPS sample belongs to carries its position: frame 0.
    ASSERT_EQ(RMSeek(m_player, 0), 0);

    // By name, as the main window saves: the paused picture is written now.
    const fs::path named = m_dir / "shot";
    EXPECT_EQ(RMSnapShot(m_player, false, 0, 255, named), 1);
    const fs::path file = m_dir / "shot.jpg";
    ASSERT_TRUE(fs::exists(file));
    const auto probe = fixtures::RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", file.string()});
    EXPECT_EQ(probe.text(), "mjpeg,640,480\n");
    // Second 0 of the road has a fix: the file carries its position.
    if (fixtures::HaveProgram("exiftool")) {
        const auto exif = fixtures::RunCommand({"exiftool", "-n", "-s3", "-GPSLatitudeRef", "-GPSLatitude",
                                                "-GPSLongitude", file.string()});
        const std::string text = exif.text();
        EXPECT_EQ(text.substr(0, 2), "N\n");
        const double latitude = std::stod(text.substr(2));
        EXPECT_NEAR(latitude, 35 + 41.1 / 60, 1e-5);
    }

    // By time, into a folder: the name is the frame's local time, and the
    // picture says where it went.
    const fs::path shots = m_dir / "shots";
    fs::create_directories(shots);
    EXPECT_EQ(RMSnapShot(m_player, true, 0, 255, shots), 1);
    EXPECT_TRUE(fs::exists(shots / "20240517-12-00-00.jpg"));
    EXPECT_TRUE(m_owner->IsSnapShotMessageShown());
    RMStop(m_player);
}

TEST_F(EngineRoad, QuickTimeFolderPlays) {
    std::vector<json> entries;
    for (const json& entry : fixtures::SamplesOfKind("mov")) {
        if (entry["path"].get<std::string>().starts_with("card/DCIM/100MEDIA/")) {
            entries.push_back(entry);
        }
    }
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<fs::path> copies = test::CopySamples(m_dir, entries, "movies");
    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_QUICKTIME), 0);
    ASSERT_EQ(RMLoadFileListEx(m_player, copies), 3);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<_GpsValEntry> gps;
        RMGetGPSData(m_player, gps, static_cast<int32_t>(i), 1);
        EXPECT_EQ(gps.size(), entries[i]["gps_samples"].get<size_t>());
    }
    ASSERT_EQ(RMPlayFile(m_player, 0), 0);
    EXPECT_FALSE(RMPlay(m_player));
    ASSERT_TRUE(m_window->WaitFor(WM_KV_PLAY_END, kWaitMs));
    std::vector<intptr_t> lengths;
    for (const WindowMessage& m : m_window->Messages()) {
        if (m.message == WM_KV_LENGTH) {
            lengths.push_back(m.lParam);
        }
    }
    ASSERT_EQ(lengths.size(), 3u);
    size_t frames = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(lengths[i], entries[i]["frames"].get<intptr_t>());
        frames += entries[i]["frames"].get<size_t>();
    }
    EXPECT_EQ(m_window->CountOf(WM_KV_PLAY_NEXT), 2u);
    EXPECT_GE(m_view0.Count(), frames);
    EXPECT_TRUE(m_owner->GetFrames25());
    // The picture shown last is the last frame of the last movie as ffmpeg
    // decodes it (the decoder was opened from the track's "avcC"), or, once the
    // player rests after the end, that movie's first frame (its rest steps pass
    // the second frame on the way).
    const Surface last = m_view0.LastPicture();
    const auto decode = [&](int frame) {
        return fixtures::RunCommand({"ffmpeg", "-v", "error", "-i", copies.back().string(), "-vf",
                                     "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1", "-pix_fmt",
                                     "bgra", "-f", "rawvideo", "-"})
            .out;
    };
    const int lastFrame = entries.back()["frames"].get<int>() - 1;
    EXPECT_GT(PictureLevel(last), kBlackLevel);
    EXPECT_GT(std::max({PsnrOfBgr(last, decode(lastFrame)), PsnrOfBgr(last, decode(0)), PsnrOfBgr(last, decode(1))}),
              kSamePicturePsnr);
}

TEST_F(EngineRoad, CardClipsPlayAndARemovedCardIsReported) {
    json card;
    for (const json& entry : fixtures::SamplesOfKind("card")) {
        if (entry.value("role", "") == "card" && entry.value("formatter", "") == "ours") {
            card = entry;
        }
    }
    ASSERT_FALSE(card.is_null());
    // A private copy: the test takes it away.
    const fs::path image = m_dir / "card.img";
    ASSERT_TRUE(fixtures::RunCommand({"cp", "--sparse=always",
                                      (fixtures::SamplesDir() / card["path"].get<std::string>()).string(),
                                      image.string()})
                    .ok());
    const std::string password = card["password"].get<std::string>();
    ASSERT_EQ(RMOpenCard(image, std::u16string(password.begin(), password.end())), 0);
    ASSERT_TRUE(RMIsCardOpen());
    ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_CARD), 0);
    const json& clips = card["clips"];
    ASSERT_EQ(RMLoadFileList(m_player, image), static_cast<int32_t>(clips.size()));
    for (size_t i = 0; i < clips.size(); ++i) {
        std::vector<_GpsValEntry> gps;
        RMGetGPSData(m_player, gps, static_cast<int32_t>(i), 1);
        EXPECT_EQ(gps.size(), clips[i]["gps_samples"].get<size_t>()) << i;
    }
    ASSERT_EQ(RMPlayFile(m_player, 0), 0);
    EXPECT_FALSE(RMPlay(m_player));
    ASSERT_TRUE(m_window->WaitFor(WM_KV_PLAY_END, kWaitMs));
    EXPECT_EQ(m_window->CountOf(WM_KV_LENGTH), clips.size());
    EXPECT_EQ(m_window->CountOf(WM_KV_PLAY_NEXT), clips.size() - 1);
    EXPECT_GE(m_view1.PresentCount() + m_view0.Count(), 60u);
    EXPECT_EQ(m_window->CountOf(WM_KV_CARD_REMOVED), 0u);

    fs::rename(image, m_dir / "gone.img");
    const auto removed = m_window->WaitFor(WM_KV_CARD_REMOVED, 10000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->wParam, m_owner->Handle());
    RMCloseCard();
    EXPECT_FALSE(RMIsCardOpen());
}

// Seeks in movies of the ffmpeg CLI, with key frames far apart and in the
// recorder's one-second layout: a seek lands on the last key frame (as ffprobe
// lists them) at or before its target, paused and playing; the position, the
// picture and the sound follow the frame reached.
class EngineSeek : public EngineRoad {
protected:
    static constexpr int kFps = 30;
    static constexpr int kSampleRate = 16000;
    // The sound is a ramp: a sample's level tells its time.
    static constexpr double kRampPerSecond = 0.04;

    fs::path MakeMovie(int gop) {
        std::ostringstream name;
        name << "g" << gop << ".mov";
        std::ostringstream ramp;
        ramp << "aevalsrc=" << kRampPerSecond << "*t:s=" << kSampleRate;
        const fs::path path = m_dir / name.str();
        const auto made = fixtures::RunCommand(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30", "-f", "lavfi", "-i",
             ramp.str(), "-t", "12",
             "-c:v", "libx264", "-bf", "0", "-pix_fmt", "yuv420p", "-threads", "1", "-g", std::to_string(gop),
             "-x264-params", "scenecut=0", "-c:a", "pcm_s16le", path.string()});
        return made.ok() ? path : fs::path{};
    }

    static std::vector<int> KeyFrames(const fs::path& movie) {
        std::vector<int> keys;
        const auto packets = fixtures::FfprobePackets(movie, {"flags"}, {"-select_streams", "v"});
        for (size_t i = 0; packets && i < packets->size(); ++i) {
            if ((*packets)[i].at("flags").find('K') != std::string::npos) {
                keys.push_back(static_cast<int>(i));
            }
        }
        return keys;
    }

    static int LastKeyAtOrBefore(const std::vector<int>& keys, int frame) {
        const auto after = std::upper_bound(keys.begin(), keys.end(), frame);
        return after == keys.begin() ? 0 : *std::prev(after);
    }

    std::vector<uint8_t> Decode(const fs::path& movie, int frame) {
        return fixtures::RunCommand({"ffmpeg", "-v", "error", "-i", movie.string(), "-vf",
                                     "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1",
                                     "-pix_fmt", "bgra", "-f", "rawvideo", "-"})
            .out;
    }

    // The times (by the ramp) at which the sound written from segment first on
    // begins.
    std::vector<double> SoundStarts(size_t first) {
        std::vector<double> starts;
        const std::shared_ptr<VirtualAudioDevice> device = m_backend.Device();
        const auto segments = device ? device->Segments() : std::vector<VirtualAudioDevice::Segment>{};
        for (size_t i = first; i < segments.size(); ++i) {
            if (segments[i].bytes.size() >= 2) {
                int16_t sample = 0;
                std::memcpy(&sample, segments[i].bytes.data(), 2);
                starts.push_back(sample / 32767.0 / kRampPerSecond);
            }
        }
        return starts;
    }

    size_t SegmentCount() {
        const std::shared_ptr<VirtualAudioDevice> device = m_backend.Device();
        return device ? device->Segments().size() : 0;
    }

    // The positions posted from message index first on.
    std::vector<intptr_t> PositionsFrom(size_t first) {
        std::vector<intptr_t> positions;
        const std::vector<WindowMessage> messages = m_window->Messages();
        for (size_t i = first; i < messages.size(); ++i) {
            if (messages[i].message == WM_KV_POSITION) {
                positions.push_back(messages[i].lParam);
            }
        }
        return positions;
    }
};

TEST_F(EngineSeek, LandsOnTheLastKeyFrameAtOrBeforeTheTarget) {
    struct Case {
        int gop;
        int pausedTarget;
        int playingTarget;
    };
    const Case cases[] = {{250, 300, 200}, {30, 95, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE("key frames every " + std::to_string(c.gop));
        const fs::path movie = MakeMovie(c.gop);
        ASSERT_FALSE(movie.empty());
        const std::vector<int> keys = KeyFrames(movie);
        ASSERT_GE(keys.size(), 2u);
        ASSERT_EQ(RMSetContainerType(m_player, RM_KIND_QUICKTIME), 0);
        ASSERT_EQ(RMLoadFileListEx(m_player, {movie}), 1);
        ASSERT_EQ(RMPlayFile(m_player, 0), 0);

        // Paused: the frame reached is returned, posted and shown at once.
        const int pausedLanding = LastKeyAtOrBefore(keys, c.pausedTarget);
        size_t messages = m_window->Count();
        EXPECT_EQ(RMSeek(m_player, c.pausedTarget), pausedLanding);
        EXPECT_FALSE(RMIsPlaying(m_player));
        const std::vector<intptr_t> paused = PositionsFrom(messages);
        ASSERT_FALSE(paused.empty());
        EXPECT_EQ(paused.back(), pausedLanding);
        EXPECT_GT(PsnrOfBgr(m_view0.LastPicture(), Decode(movie, pausedLanding)), kSamePicturePsnr);

        // Play goes on from there, the sound from the frame's time.
        size_t segments = SegmentCount();
        messages = m_window->Count();
        EXPECT_FALSE(RMPlay(m_player));
        ASSERT_TRUE(m_window->WaitFor(WM_KV_POSITION, kWaitMs, m_window->CountOf(WM_KV_POSITION) + 20));
        std::vector<intptr_t> played = PositionsFrom(messages);
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front(), pausedLanding + 1);
        std::vector<double> sound = SoundStarts(segments);
        ASSERT_FALSE(sound.empty());
        EXPECT_NEAR(sound.front(), static_cast<double>(pausedLanding) / kFps, 1.0 / kFps);

        // Playing: the pictures go on from the frame reached, and so does the sound.
        const int playingLanding = LastKeyAtOrBefore(keys, c.playingTarget);
        segments = SegmentCount();
        messages = m_window->Count();
        EXPECT_EQ(RMSeek(m_player, c.playingTarget), c.playingTarget);
        ASSERT_TRUE(m_window->WaitFor(WM_KV_POSITION, kWaitMs, m_window->CountOf(WM_KV_POSITION) + 40));
        EXPECT_EQ(RMPause(m_player), 0);
        played = PositionsFrom(messages);
        const auto landed = std::find(played.begin(), played.end(), playingLanding);
        ASSERT_NE(landed, played.end());
        const auto next = std::find_if(landed, played.end(), [&](intptr_t p) { return p != playingLanding; });
        ASSERT_NE(next, played.end());
        EXPECT_EQ(*next, playingLanding + 1);
        sound = SoundStarts(segments);
        EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [&](double t) {
            return std::abs(t - static_cast<double>(playingLanding) / kFps) <= 1.0 / kFps;
        }));
        RMStop(m_player);
        RMCloseFile(m_player);
    }
}

}  // namespace
}  // namespace qlx
