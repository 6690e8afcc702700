// The first picture of a list entry, as the thumbnail page asks for it: the
// road clips' flat colours at the centre, the list's own order, the bounds, and
// several entries decoded at once.

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MediaSamples.h"
#include "TestOwner.h"
#include "engine/media/FirstFrame.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;

// Copies sample clips into a temporary folder, loads them into the player as a list and asks for
// the first picture of an entry at a chosen size. Loading comes first because the index given to
// GetFirstFrame counts in the loaded list. The picture arrives in the caller's vector with four
// bytes per pixel, so the tests judge it by its length and, for clips of known colour, by its
// centre pixel.
constexpr int kWidth = 96;
constexpr int kHeight = 54;

struct Bgra {
    int b, g, r;
};

Bgra CentreOf(const std::vector<uint8_t>& bgra, int width, int height) {
    // Rows follow each other without padding. For 96 x 54 this is (27 * 96 + 48) * 4 = 10560; the
    // fourth byte of the pixel is not read.
    const size_t at = (static_cast<size_t>(height / 2) * static_cast<size_t>(width) + static_cast<size_t>(width / 2)) * 4;
    return {bgra[at], bgra[at + 1], bgra[at + 2]};
}

class FirstFrame : public testing::Test {
protected:
    FirstFrame() : m_backend(SystemClock()), m_audio(m_backend), m_player(&m_owner, SystemClock(), &m_audio) {}

    // The declaration order matters: the audio object is built on the backend, and the player on
    // the owner and the audio object. Destruction runs in reverse, so the player goes first and
    // the folder last.
    fixtures::TempDir m_dir;
    test::TestOwner m_owner;
    VirtualAudioBackend m_backend;
    MyAudio m_audio;
    MediaPlayCtrl m_player;
};

TEST_F(FirstFrame, EachRoadClipGivesItsColourAtTheCentre) {
    std::vector<nlohmann::json> road;
    for (const auto& entry : fixtures::SampleFiles()) {
        if (entry.contains("colour") && entry["path"].get<std::string>().find("DCIM") != std::string::npos) {
            road.push_back(entry);
        }
    }
    ASSERT_EQ(road.size(), 3u);
    test::CopySamples(m_dir, road);
    // The container type is set before the list is loaded; the AVI tests below leave it alone.
    ASSERT_EQ(m_player.SetContainerType(CONTAINER_QUICKTIME), 0);
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string name = m_player.GetFileList()[static_cast<size_t>(i)].file.path.filename().string();
        // The loaded list has its own order, so the expected colour is found by file name, not by
        // i.
        const auto& entry = *std::find_if(road.begin(), road.end(), [&](const nlohmann::json& e) {
            return fs::path(e["path"].get<std::string>()).filename() == name;
        });
        std::vector<uint8_t> bgra;
        ASSERT_EQ(m_player.GetFirstFrame(i, kWidth, kHeight, bgra), 0) << name;
        ASSERT_EQ(bgra.size(), static_cast<size_t>(kWidth * kHeight * 4));
        const Bgra centre = CentreOf(bgra, kWidth, kHeight);
        // The sample's colour is stored red first, the pixel blue first. A tolerance of 12 accepts
        // 188 to 212 for an expected 200, since lossy video does not keep exact values.
        EXPECT_NEAR(centre.r, entry["colour"][0].get<int>(), 12) << name;
        EXPECT_NEAR(centre.g, entry["colour"][1].get<int>(), 12) << name;
        EXPECT_NEAR(centre.b, entry["colour"][2].get<int>(), 12) << name;
    }
}

TEST_F(FirstFrame, BoundsAndOtherKinds) {
    test::CopySamples(m_dir, test::SamplesOfVariant("road"));
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    // Starts non-empty, so that a refused call can be seen to clear it.
    std::vector<uint8_t> bgra(7, 1);
    // The AVI road clips (H.264 byte stream) decode too, also on threads at once.
    std::vector<std::vector<uint8_t>> pictures(3);
    std::vector<int> results(3, -1);
    {
        // The jthreads join when this scope ends, so the results are complete before they are
        // read. Each thread writes only its own slots and captures i by value, so no lock is
        // needed here.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&, i] { results[i] = m_player.GetFirstFrame(i, 64, 48, pictures[i]); });
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(pictures[i].size(), 64u * 48u * 4u) << i;
    }
    // Three entries are loaded, so -1 and 3 lie just outside the valid indices 0 to 2.
    const struct {
        int index, width, height;
    } refused[] = {{-1, 64, 48}, {3, 64, 48}, {0, 0, 48}, {0, 64, 0}, {0, kFirstFrameMaxSide + 1, 48}};
    for (const auto& c : refused) {
        EXPECT_EQ(m_player.GetFirstFrame(c.index, c.width, c.height, bgra), -1) << c.index << " " << c.width;
        EXPECT_TRUE(bgra.empty());
        bgra.assign(7, 1);
    }
}

TEST_F(FirstFrame, AFileThatNoLongerReadsGivesNothing) {
    test::CopySamples(m_dir, test::SamplesOfVariant("road"));
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    // Cut short after loading, so the entry is still listed and the failure comes from reading the
    // file.
    fs::resize_file(m_player.GetFileList()[1].file.path, 4096);
    std::vector<uint8_t> bgra;
    EXPECT_EQ(m_player.GetFirstFrame(1, 64, 48, bgra), -1);
    EXPECT_TRUE(bgra.empty());
    // One unreadable entry must not spoil the others, even with the same output vector.
    EXPECT_EQ(m_player.GetFirstFrame(0, 64, 48, bgra), 0);
}

}  // namespace
}  // namespace qlx
