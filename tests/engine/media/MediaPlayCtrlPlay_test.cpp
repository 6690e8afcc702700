// The media player playing a list: the tagged clips play as one, the pictures
// follow each other across the switches, each second of sound comes once and in
// order, and the main window hears of each switch in the designed order.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "MediaSamples.h"
#include "TaggedClip.h"
#include "TestOwner.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "formats/core/ImaAdpcm.h"
#include "platform/PresentTarget.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

// Reads the tag of every picture it is handed.
class TagTarget final : public PresentTarget {
public:
    PixelSize ClientSize() const override { return {test::kTagWidth, test::kTagHeight}; }
    PixelSize ScreenSize() const override { return {1920, 1080}; }
    void Present(const SurfaceView& picture, const PixelRect&) override {
        const std::span<const uint8_t> bits(picture.Bits(), picture.Extent());
        const auto tag = test::ReadTag(bits, picture.Width(), picture.Height(), picture.Pitch());
        {
            const std::lock_guard lock(m_lock);
            m_tags.push_back(tag);
        }
        m_shown.notify_all();
    }
    void Clear() override {}

    std::vector<std::optional<test::Tag>> Tags() const {
        const std::lock_guard lock(m_lock);
        return m_tags;
    }

    // Waits until the last two pictures are frames 1 and 0 of the clip: the
    // player stepped back to the clip's start.
    bool WaitForRest(int clip, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_lock);
        return m_shown.wait_for(lock, timeout, [&] {
            const size_t n = m_tags.size();
            const auto is = [&](size_t i, int frame) {
                return m_tags[i] && m_tags[i]->clip == clip && m_tags[i]->frame == frame;
            };
            return n >= 2 && is(n - 2, 1) && is(n - 1, 0);
        });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_shown;
    std::vector<std::optional<test::Tag>> m_tags;
};

TEST(MediaPlayCtrlPlay, ATaggedListPlaysAsOne) {
    fixtures::TempDir dir;
    const auto samples = test::SamplesOfVariant("tagged");
    ASSERT_EQ(samples.size(), 3u);
    test::CopySamples(dir, samples);
    TagTarget target;
    test::TestOwner owner(test::TestOwner::Options{true, &target});
    VirtualAudioBackend backend(SystemClock());
    MyAudio audio(backend);
    MediaPlayCtrl player(&owner, SystemClock(), &audio);

    ASSERT_EQ(player.LoadFileList(dir / "clips"), 3);
    ASSERT_EQ(player.PlayFile(0), 0);
    owner.Messages().Clear();
    ASSERT_EQ(player.Play(), 0);
    const auto end = owner.Messages().WaitFor(WM_KV_PLAY_END, 60000);
    ASSERT_TRUE(end) << "the list did not end";
    // The rest after the end shows the last clip's frames 0, 1 and 0 again. A
    // Stop while it runs would add its own rest, so the messages are taken once
    // its last picture is shown, and only then is the player stopped.
    ASSERT_TRUE(target.WaitForRest(2, std::chrono::seconds(30))) << "the player did not rest";
    const std::vector<WindowMessage> messages = owner.Messages().Messages();
    player.Stop();

    // The messages of each switch, in order and together.
    std::vector<size_t> switches;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].message == WM_KV_PLAY_NEXT) {
            switches.push_back(i);
        }
    }
    ASSERT_EQ(switches.size(), 2u);
    const std::vector<uint32_t> order = {WM_KV_GSENSOR_INFO, WM_KV_GSENSOR_INFO, WM_KV_GSENSOR_DATA, WM_KV_LENGTH,
                                         WM_KV_FILE_START,   WM_KV_POSITION,     WM_KV_PLAY_NEXT};
    for (size_t k = 0; k < switches.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_GE(switches[k], order.size() - 1);
        const size_t first = switches[k] + 1 - order.size();
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(messages[first + i].message, order[i]) << i;
        }
        EXPECT_EQ(PayloadOf<GSensorInfo>(messages[first])->byteSize, 0u) << "the closed file's data cleared";
        EXPECT_GT(PayloadOf<GSensorInfo>(messages[first + 1])->byteSize, 0u);
        EXPECT_EQ(messages[first + 3].lParam, 120);
        EXPECT_EQ(messages[first + 5].lParam, 0);
        EXPECT_EQ(messages[switches[k]].lParam, static_cast<intptr_t>(k + 1));
    }
    // After the end the player rests at frame 0: only the positions of its rest
    // steps (and the GPS records of the pictures shown there) follow, frame 0 last.
    size_t end_at = messages.size();
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].message == WM_KV_PLAY_END) end_at = i;
    }
    ASSERT_LT(end_at, messages.size());
    std::optional<intptr_t> restedAt;
    for (size_t i = end_at + 1; i < messages.size(); ++i) {
        const uint32_t id = messages[i].message;
        if (id == WM_KV_GPS_UPDATE || id == WM_KV_GPS_CLEAR) continue;
        EXPECT_EQ(id, WM_KV_POSITION) << "nothing but the rest positions after the end";
        EXPECT_TRUE(messages[i].lParam == 0 || messages[i].lParam == 1) << messages[i].lParam;
        restedAt = messages[i].lParam;
    }
    EXPECT_TRUE(!restedAt || *restedAt == 0) << "the player rests at frame 0";
    EXPECT_EQ(owner.Messages().CountOf(WM_KV_EVENT_MARK), 6u) << "two user records a clip";

    // The pictures: every tag read, in order over the three clips. After the end
    // the player may already rest on the last clip's first frame: the count ends
    // with the last frame.
    auto tags = target.Tags();
    const auto lastShown = std::find_if(tags.rbegin(), tags.rend(),
                                        [](const auto& tag) { return tag && tag->clip == 2 && tag->frame == 119; });
    tags.erase(lastShown.base(), tags.end());
    ASSERT_FALSE(tags.empty());
    int shown = 0;
    int last = -1;
    for (const auto& tag : tags) {
        ASSERT_TRUE(tag) << "a picture without its tag";
        const int number = tag->clip * 120 + tag->frame;
        EXPECT_GT(number, last) << "clip " << tag->clip << " frame " << tag->frame;
        last = number;
        ++shown;
    }
    EXPECT_EQ(last, 3 * 120 - 1) << "the last frame of the last clip";
    EXPECT_GT(shown, 3 * 120 * 3 / 4) << "most frames shown at normal speed";

    // The sound: each second once, in order.
    const auto device = backend.Device();
    ASSERT_TRUE(device);
    std::vector<int> levels;
    for (const auto& segment : device->Segments()) {
        std::vector<int16_t> pcm(segment.bytes.size() / 2);
        std::memcpy(pcm.data(), segment.bytes.data(), pcm.size() * 2);
        if (const auto level = test::LevelIndex(pcm)) {
            levels.push_back(*level);
        }
    }
    ASSERT_EQ(levels.size(), 12u);
    for (size_t s = 0; s < levels.size(); ++s) {
        EXPECT_EQ(levels[s], static_cast<int>(s % test::kTagLevels)) << s;
    }
}

}  // namespace
}  // namespace qlx
