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

// True when the two images hold the same bytes everywhere outside [from, to):
// every data range of either is compared with the other (holes read as zeros).
inline bool SameOutside(const fs::path& a, const fs::path& b, uint64_t from, uint64_t to) {
    auto ranges = DataRanges(a);
    const auto more = DataRanges(b);
    ranges.insert(ranges.end(), more.begin(), more.end());
    constexpr uint64_t kStep = 1 << 20;
    for (const auto& [begin, end] : ranges) {
        for (uint64_t at = begin; at < end; at += kStep) {
            uint64_t lo = at;
            uint64_t hi = std::min(end, at + kStep);
            if (hi <= from || lo >= to) {
                // whole piece outside
            } else if (lo < from) {
                hi = from;
            } else if (hi > to) {
                lo = to;
            } else {
                continue;
            }
            if (hi > lo && cardtest::ReadAt(a, lo, hi - lo) != cardtest::ReadAt(b, lo, hi - lo)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace qlx::cliptest
