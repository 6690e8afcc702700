#pragma once
// The fixture of the player core's thread tests: a virtual clock, a library of
// scripted clips named "clip<k>" (clip id k) and a TestPlayer.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestPlayer.h"
#include "engine/player/PlayPacing.h"
#include "platform/VirtualClock.h"

namespace qlx::test {

inline constexpr int64_t kMs = 1'000'000;

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_player = std::make_unique<TestPlayer>(m_clock, m_library);
        ASSERT_TRUE(m_player->HasRings());
    }
    void TearDown() override {
        m_player.reset();
    }

    static std::string ClipPath(int k) { return "clip" + std::to_string(k); }

    // Adds clips 0..n-1 from one script (each with its own id) and hands the
    // player the list.
    void MakeList(int n, ClipScript script = {}) {
        std::vector<ListFileInfo> list;
        for (int k = 0; k < n; ++k) {
            script.clipId = k;
            m_library.Add(ClipPath(k), script);
            list.push_back(ListFileInfo{ClipPath(k), 0, 0});
        }
        ASSERT_EQ(m_player->SetFileList(list), 0);
    }
    void SetClip(int k, ClipScript script) {
        script.clipId = k;
        m_library.Add(ClipPath(k), script);
    }

    bool PlayToEnd(int ends = 1) {
        if (m_player->Play() != 0) {
            return false;
        }
        return m_player->WaitForEvent(PLAY_EVENT_END, ends);
    }

    // With the test thread paced: waits until every player thread sleeps.
    void WaitQuiet() {
        while (m_clock.RunningThreads() > 1) {
            std::this_thread::yield();
        }
    }

    static std::vector<PlayRecord> Videos(const std::vector<PlayRecord>& records) {
        std::vector<PlayRecord> videos;
        for (const PlayRecord& record : records) {
            if (record.kind == PlayRecord::Video) {
                videos.push_back(record);
            }
        }
        return videos;
    }
    static std::vector<PlayRecord> Audios(const std::vector<PlayRecord>& records) {
        std::vector<PlayRecord> audios;
        for (const PlayRecord& record : records) {
            if (record.kind == PlayRecord::Audio) {
                audios.push_back(record);
            }
        }
        return audios;
    }
    // The event codes in order, leaving out those not in keep (empty: all).
    static std::vector<int32_t> EventCodes(const std::vector<PlayRecord>& records, std::vector<int32_t> keep = {}) {
        std::vector<int32_t> codes;
        for (const PlayRecord& record : records) {
            if (record.kind == PlayRecord::Event &&
                (keep.empty() || std::find(keep.begin(), keep.end(), record.code) != keep.end())) {
                codes.push_back(record.code);
            }
        }
        return codes;
    }
    // The records from the first play start on (leaving out the open's).
    static std::vector<PlayRecord> FromPlayStart(const std::vector<PlayRecord>& records) {
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].kind == PlayRecord::Event && records[i].code == PLAY_EVENT_PLAY_START) {
                return {records.begin() + static_cast<std::ptrdiff_t>(i), records.end()};
            }
        }
        return {};
    }
    // The records between the play start and the end event (the paced play).
    static std::vector<PlayRecord> PlayedPart(const std::vector<PlayRecord>& records) {
        std::vector<PlayRecord> played = FromPlayStart(records);
        for (size_t i = 0; i < played.size(); ++i) {
            if (played[i].kind == PlayRecord::Event && played[i].code == PLAY_EVENT_END) {
                played.resize(i);
                break;
            }
        }
        return played;
    }

    // For a failing test: the records as lines.
    static std::string Describe(const std::vector<PlayRecord>& records) {
        std::string text;
        for (const PlayRecord& r : records) {
            text += r.kind == PlayRecord::Video          ? "V"
                    : r.kind == PlayRecord::Audio        ? "A"
                    : r.kind == PlayRecord::Ahead        ? "H"
                    : r.kind == PlayRecord::AheadDropped ? "D"
                                                         : "E";
            text += " t=" + std::to_string(r.clockNs / kMs) + " code=" + std::to_string(r.code) +
                    " value=" + std::to_string(r.value) + " frame=" + std::to_string(r.frame) +
                    " pts=" + std::to_string(r.ptsNs / kMs) + " list=" + std::to_string(r.listIndex) +
                    (r.silent ? " silent" : "") + "\n";
        }
        return text;
    }

    VirtualClock m_clock;
    ClipLibrary m_library;
    std::unique_ptr<TestPlayer> m_player;
};

}  // namespace qlx::test
