// The watch on an open folder or file source: a removed path posts one
// WM_KV_CARD_REMOVED; a stopped watch and kept paths post nothing.

#include "app/window/SourceWatcher.h"

#include "platform/RecordingMessageTarget.h"
#include "platform/WindowMessages.h"

#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case here builds a temporary folder tree, starts a watch on a subfolder and a file, deletes
// something, and counts the messages that reach a recording target. Waiting and counting both pump
// the event loop, because the watcher's notice arrives while the test thread runs it. The table
// covers which path goes and whether the watch was stopped first. A separate test covers paths
// that never existed.
struct WatchCase {
    const char* name;
    const char* removed;  // relative to the folder; nullptr removes nothing
    bool stopFirst;
    bool posted;
};

class SourceWatcherTable : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SourceWatcherTable, PostsOnceWhenAWatchedPathGoes) {
    const WatchCase& c = GetParam();
    fixtures::TempDir root;
    fs::create_directories(root / "DCIM/100MEDIA");
    std::ofstream(root / "clip.MOV") << "x";
    auto target = std::make_shared<RecordingMessageTarget>();
    SourceWatcher watcher{WindowHandle(target)};
    // The empty string between the two real paths has to be passed over: it neither stops the
    // watch from starting nor counts as a removed path.
    watcher.Watch({QString::fromStdString((root / "DCIM/100MEDIA").string()), QString(),
                   QString::fromStdString((root / "clip.MOV").string())});
    ASSERT_TRUE(watcher.IsWatching());
    // Stop has to come before the removal, so that the deletion happens with no watch active and a
    // late message would show up in the count.
    if (c.stopFirst) watcher.Stop();
    if (c.removed != nullptr) fs::remove_all(root / c.removed);
    if (c.posted) {
        EXPECT_TRUE(testing::WaitUntil([&] { return target->CountOf(WM_KV_CARD_REMOVED) > 0; }, 10s));
    }
    // Past one poll, so that the poll's check has run as well.
    testing::Pump(std::chrono::milliseconds(SourceWatcher::kPollMs) + 300ms);
    EXPECT_EQ(target->CountOf(WM_KV_CARD_REMOVED), c.posted ? 1u : 0u);
    // A watch ends itself once it has posted, so only the "kept" case, with neither a post nor a
    // Stop, is still watching here.
    EXPECT_EQ(watcher.IsWatching(), !c.posted && !c.stopFirst);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceWatcherTable,
                         ::testing::Values(WatchCase{"folder", "DCIM/100MEDIA", false, true},
                                           WatchCase{"parent", "DCIM", false, true},
                                           WatchCase{"file", "clip.MOV", false, true},
                                           WatchCase{"kept", nullptr, false, false},
                                           WatchCase{"stopped", "DCIM", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SourceWatcher, PathsThatDoNotExistAreNotWatched) {
    auto target = std::make_shared<RecordingMessageTarget>();
    SourceWatcher watcher{WindowHandle(target)};
    // With one empty and one missing path nothing is left to watch, so the watch does not start.
    watcher.Watch({QString(), QStringLiteral("/nonexistent/qlx/folder")});
    EXPECT_FALSE(watcher.IsWatching());
}

}  // namespace
}  // namespace qlx::ui
