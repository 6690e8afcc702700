#pragma once
// What the clip worker's tests share: an engine owner that records the
// worker's and the player's messages, the terminal messages of a job, a copy
// of the sample card image open in the card file system with a media player
// over its clips, and comparisons of image ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/clip/SendCancel.h"
#include "engine/clip/SourceBoxCtx.h"
#include "engine/clip/SourceCtxOwner.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/media/MediaPlayerOwner.h"
#include "fixtures/Command.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/QDiskSystem.h"
#include "platform/RecordingMessageTarget.h"
#include "platform/WindowHandle.h"
#include "platform/WindowMessages.h"

namespace qlx::cliptest {

namespace fs = std::filesystem;

inline constexpr uint32_t kJobWaitMs = 60000;

class TestEngineOwner final : public SourceCtxOwner, public MediaPlayerOwner {
public:
    TestEngineOwner() : m_target(std::make_shared<RecordingMessageTarget>()), m_window(m_target) {}

    RecordingMessageTarget& Messages() { return *m_target; }
    uintptr_t Handle() const { return reinterpret_cast<uintptr_t>(this); }

    bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload = {}) override {
        return m_window.Post(message, Handle(), lParam, std::move(payload));
    }
    intptr_t SendToOwner(uint32_t message, intptr_t lParam, const std::shared_ptr<SendCancel>& cancel) override {
        return SendUnlessCancelled(m_window, WindowMessage{message, Handle(), lParam, {}}, cancel);
    }

    int32_t GetSpeedCode() const override { return 1; }
    void SetFrames25(bool) override {}
    bool IsAborted() const override { return false; }
    void ResumeOutputs() override {}
    void ResetSnapShotMessage() override {}
    CVBuffer2* GetVideoQueue(int) override { return nullptr; }
    CABuffer2* GetAudioQueue(int) override { return nullptr; }
    CVideoCtx* GetVideoOutput(int) override { return nullptr; }

private:
    std::shared_ptr<RecordingMessageTarget> m_target;
    WindowHandle m_window;
};

inline bool IsTerminal(uint32_t id) {
    return id == WM_KV_JOB_DONE || id == WM_KV_JOB_FAILED;
}

// Waits for the job's first terminal message, then for the thread to end, and
// gives every message in order.
inline std::vector<WindowMessage> WaitForJobEnd(TestEngineOwner& owner, CSourceBoxCtx& worker) {
    RecordingMessageTarget& target = owner.Messages();
    for (int waited = 0; waited < static_cast<int>(kJobWaitMs) / 10; ++waited) {
        const auto ids = target.Ids();
        if (std::any_of(ids.begin(), ids.end(), IsTerminal)) {
            break;
        }
        usleep(10000);
    }
    EXPECT_TRUE(worker.Stop(kJobWaitMs));
    return target.Messages();
}

inline size_t CountTerminal(const std::vector<WindowMessage>& messages) {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [](const WindowMessage& m) { return IsTerminal(m.message); }));
}

inline size_t CountOf(const std::vector<WindowMessage>& messages, uint32_t id) {
    return static_cast<size_t>(
        std::count_if(messages.begin(), messages.end(), [id](const WindowMessage& m) { return m.message == id; }));
}

inline const nlohmann::json* OurCard() {
    static const nlohmann::json card = [] {
        for (const auto& entry : fixtures::SamplesOfKind("card")) {
            if (entry.value("role", "") == "card" && entry.value("formatter", "") == "ours") {
                return entry;
            }
        }
        return nlohmann::json();
    }();
    return card.is_null() ? nullptr : &card;
}

// A sparse copy of a file.
inline bool CopySparse(const fs::path& from, const fs::path& to) {
    return fixtures::RunCommand({"cp", "--sparse=always", from.string(), to.string()}).ok();
}

// A copy of the sample card image, open in the process's card file system,
// with a media player whose loaded list holds the card's clips.
class CardSession {
public:
    CardSession() = default;
    ~CardSession() { Close(); }
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // Copies the card (and lets craft change the copy before it is opened).
    bool Open(const std::function<bool(const fs::path& image, const cardtest::CardGeometry& g)>& craft = {}) {
        const nlohmann::json* card = OurCard();
        if (card == nullptr) {
            return false;
        }
        m_image = m_dir / "card.img";
        if (!CopySparse(fixtures::SamplesDir() / card->at("path").get<std::string>(), m_image)) {
            return false;
        }
        const auto geometry = cardtest::ReadGeometry(m_image);
        if (!geometry) {
            return false;
        }
        m_geometry = *geometry;
        if (craft && !craft(m_image, m_geometry)) {
            return false;
        }
        if (QDiskSystem::Instance().Init(m_image.string(), CARD_INIT_OPEN) != 0) {
            return false;
        }
        m_player = std::make_unique<MediaPlayCtrl>(&m_owner);
        m_player->SetContainerType(CONTAINER_CARD);
        m_player->LoadFileList(fs::path());
        m_worker = std::make_unique<CSourceBoxCtx>(m_owner);
        m_worker->SetPlayer(m_player.get());
        m_worker->SetCardPath(m_image.string());
        return true;
    }

    void Close() {
        m_worker.reset();
        m_player.reset();
        QDiskSystem::Instance().Close();
    }

    // Runs one job to its end; the messages it posted.
    std::vector<WindowMessage> RunJob(ClipJob job) {
        m_owner.Messages().Clear();
        EXPECT_TRUE(m_worker->SetJob(std::move(job)));
        EXPECT_TRUE(m_worker->Start());
        return WaitForJobEnd(m_owner, *m_worker);
    }

    // The list index of the clip with this file name ("PICT0002.AVI"), or -1.
    int32_t IndexOf(const std::string& file) const {
        const auto& list = m_player->GetFileList();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].file.path == file) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

    const fs::path& Image() const { return m_image; }
    const fs::path& Dir() const { return m_dir.path(); }
    const cardtest::CardGeometry& Geometry() const { return m_geometry; }
    TestEngineOwner& Owner() { return m_owner; }
    MediaPlayCtrl& Player() { return *m_player; }
    CSourceBoxCtx& Worker() { return *m_worker; }

    // The clip's start on the card from its file name "PICTnnnn.AVI".
    uint64_t ClipStart(const std::string& file) const {
        return m_geometry.ClipStart(static_cast<uint32_t>(std::stoi(file.substr(4, 4))));
    }

private:
    fixtures::TempDir m_dir;
    fs::path m_image;
    cardtest::CardGeometry m_geometry;
    TestEngineOwner m_owner;
    std::unique_ptr<MediaPlayCtrl> m_player;
    std::unique_ptr<CSourceBoxCtx> m_worker;
};

inline JobEntry EntryOf(int32_t first, int32_t count, fs::path name = {}, std::string title = {}) {
    JobEntry entry;
    entry.first = first;
    entry.count = count;
    entry.outputName = std::move(name);
    entry.title = std::move(title);
    return entry;
}

inline ClipJob JobOf(int32_t code, std::vector<JobEntry> entries) {
    ClipJob job;
    job.code = code;
    job.entries = std::move(entries);
    return job;
}

// The data ranges (SEEK_DATA / SEEK_HOLE) of a sparse file.
inline std::vector<std::pair<uint64_t, uint64_t>> DataRanges(const fs::path& file) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ranges;
    }
    off_t at = 0;
    for (;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        ranges.emplace_back(static_cast<uint64_t>(data), static_cast<uint64_t>(hole));
        at = hole;
    }
    ::close(fd);
    return ranges;
}

using ByteRange = std::pair<uint64_t, uint64_t>;  // [first, second)

// True when the two images hold the same bytes everywhere outside the excluded
// ranges: every data range of either is compared with the other (holes read
// as zeros), the excluded bytes blanked in both.
inline bool SameOutside(const fs::path& a, const fs::path& b, const std::vector<ByteRange>& excluded) {
    auto ranges = DataRanges(a);
    const auto more = DataRanges(b);
    ranges.insert(ranges.end(), more.begin(), more.end());
    constexpr uint64_t kStep = 1 << 20;
    for (const auto& [begin, end] : ranges) {
        for (uint64_t at = begin; at < end; at += kStep) {
            const uint64_t to = std::min(end, at + kStep);
            std::vector<uint8_t> x = cardtest::ReadAt(a, at, to - at);
            std::vector<uint8_t> y = cardtest::ReadAt(b, at, to - at);
            if (x.size() != to - at || y.size() != to - at) {
                return false;
            }
            for (const auto& [lo, hi] : excluded) {
                for (uint64_t i = std::max(lo, at); i < std::min(hi, to); ++i) {
                    x[i - at] = 0;
                    y[i - at] = 0;
                }
            }
            if (x != y) {
                return false;
            }
        }
    }
    return true;
}

inline bool SameOutside(const fs::path& a, const fs::path& b, uint64_t from, uint64_t to) {
    return SameOutside(a, b, std::vector<ByteRange>{{from, to}});
}

}  // namespace qlx::cliptest

#include "fixtures/ImaWavStream.h"
#include "fixtures/MjpegStream.h"

namespace qlx::cliptest {

// A card-form clip of MJPEG pictures: frames at fps in the layout (fps video
// chunks, then one second of IMA ADPCM sound), seconds of sound, GPS and
// G-sensor records.
inline std::optional<cardtest::CardClipSpec> MjpegClipSpec(int frames, int fps, int seconds,
                                                            cardtest::Stamp start = {24, 3, 1, 8, 0, 0}) {
    fixtures::MjpegOptions options;
    options.frames = frames;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    if (!pictures) {
        return std::nullopt;
    }
    cardtest::CardClipSpec spec;
    spec.video = *pictures;
    spec.fps = fps;
    spec.start = start;
    const std::vector<uint8_t> second = fixtures::EncodeImaAdpcm(fixtures::SineSamples(8080));
    spec.audio.assign(static_cast<size_t>(seconds), second);
    for (int i = 0; i < seconds * 2; ++i) {
        const auto r = cardtest::GpsRecord(static_cast<uint16_t>(i * fps / 2), 'A', start,
                                           static_cast<uint16_t>(3500 + i), static_cast<uint16_t>(13900 + i));
        spec.gps.insert(spec.gps.end(), r.begin(), r.end());
    }
    for (int i = 0; i < frames; ++i) {
        const uint8_t record[8] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 1, 0, 2, 0, 3};
        spec.gsensor.insert(spec.gsensor.end(), record, record + 8);
    }
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> record(24, static_cast<uint8_t>(i));
        record[0] = static_cast<uint8_t>(i >> 8);
        record[1] = static_cast<uint8_t>(i);
        spec.iq.insert(spec.iq.end(), record.begin(), record.end());
    }
    return spec;
}

// The clip as a power loss leaves it: no index, the counts at 48, 140 and 408
// zero (the movie list's size as the recorder keeps it).
inline bool WritePowerCutClip(const fs::path& image, uint64_t start, cardtest::CardClipSpec spec,
                              int headerRate = 0) {
    spec.write_index = false;
    if (!cardtest::WriteCardClip(image, start, spec)) {
        return false;
    }
    const uint8_t zero[4] = {0, 0, 0, 0};
    uint8_t rate[4];
    StoreLe32(rate, static_cast<uint32_t>(headerRate));
    return cardtest::WriteAt(image, start + 48, zero) && cardtest::WriteAt(image, start + 140, zero) &&
           cardtest::WriteAt(image, start + 408, zero) &&
           (headerRate == 0 || cardtest::WriteAt(image, start + 132, rate));
}

inline std::optional<std::string> FfprobeValue(const fs::path& file, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file.string());
    const auto result = fixtures::RunCommand(argv);
    if (!result.ok()) {
        return std::nullopt;
    }
    std::string text = result.text();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Decoded video frames of the first video stream (ffprobe -count_frames).
inline std::optional<int> CountVideoFrames(const fs::path& file) {
    // (nb_read_frames: the pictures ffmpeg decoded)
    const auto value = FfprobeValue(file, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                           "stream=nb_read_frames", "-of", "default=nw=1:nk=1"});
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return std::atoi(value->c_str());
}

// A card clip copied out of the image's video partition with mtools.
inline bool McopyClip(const fs::path& image, const std::string& file, const fs::path& out) {
    return fixtures::RunCommand({"mcopy", "-n", "-i", image.string() + "@@" + std::to_string(VBR_START_ADDR),
                                 "::" + file, out.string()})
        .ok();
}

}  // namespace qlx::cliptest
