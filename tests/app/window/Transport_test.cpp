// The transport model: engine calls and the following state for each kind,
// play state, job and command; list-following arithmetic.

#include "app/window/Transport.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx::ui {
namespace {

using Op = EngineOp;
using Calls = std::vector<EngineCall>;

// The transport logic is tested as pure functions: a state and a command go in, and a list of
// engine calls and the following state come out, so no engine is needed. A table runs single
// commands from prepared states, and a further test chains results to follow a slider drag over
// several moves. The rest checks the arithmetic for choosing a file, a full-screen cell, a map
// position and a grid scroll offset. The prepared state is an open file, either playing or paused,
// at volume 7, which tells the restoring volume call apart from the muting one.
TransportState Loaded(char kind, bool playing) {
    TransportState s;
    s.kind = kind;
    s.open = true;
    s.playing = playing;
    s.paused = !playing;
    s.volume = 7;
    return s;
}

// The position matters to the slider commands and is 0 for the others. Paused and playing are
// separate expectations because during a drag of a playing file both are false.
struct TransportCase {
    const char* name;
    TransportState state;
    TransportCommand command;
    int32_t position;
    Calls calls;
    bool paused;
    bool playing;
    int speed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

// The state is taken by value, so fn edits a copy and each case gets its own variation.
TransportState With(TransportState s, auto fn) {
    fn(s);
    return s;
}

// The call lists are exact, order included. Play, Pause, Stop, Seek and the job stop are wrapped
// in volume 0 and the old volume, while speed and segment calls stand outside that pair. A full
// stop first clears the repeat segment with -1, then sets speed 4, then stops. Speed is held
// within 0 to 8, and at either end the call is still sent with the unchanged value.
const TransportCase kCases[] = {
    {"play a paused file", Loaded('L', false), TransportCommand::PlayPause, 0,
     {{Op::SetVolume, 0}, {Op::RedrawVideo}, {Op::Play}, {Op::SetVolume, 7}}, false, true, 4},
    {"pause a playing file", Loaded('C', true), TransportCommand::PlayPause, 0,
     {{Op::SetVolume, 0}, {Op::Pause}, {Op::SetVolume, 7}}, true, false, 4},
    {"play without a file", With(Loaded('L', false), [](auto& s) { s.open = false; }), TransportCommand::PlayPause,
     0, {}, true, false, 4},
    {"play a photo source", Loaded('P', false), TransportCommand::PlayPause, 0, {}, true, false, 4},
    {"stop a playing file", With(Loaded('F', true), [](auto& s) { s.speed = 7; }), TransportCommand::Stop, 0,
     {{Op::SetSpeed, 4}, {Op::SetVolume, 0}, {Op::Stop}, {Op::SetVolume, 7}}, true, false, 4},
    {"stop during a job cancels only the job", With(Loaded('L', true), [](auto& s) { s.jobBusy = true; }),
     TransportCommand::Stop, 0, {{Op::SetVolume, 0}, {Op::StopSourceBox}, {Op::SetVolume, 7}}, false, true, 4},
    {"stop with repeat clears the segment", With(Loaded('L', false), [](auto& s) { s.repeat = true; }),
     TransportCommand::Stop, 0, {{Op::SetSegment, -1}, {Op::SetSpeed, 4}, {Op::SetVolume, 0}, {Op::Stop},
     {Op::SetVolume, 7}}, true, false, 4},
    {"stop a photo source only ends repeat", With(Loaded('P', false), [](auto& s) { s.repeat = true; }),
     TransportCommand::Stop, 0, {{Op::SetSegment, -1}}, true, false, 4},
    {"fast while playing", Loaded('L', true), TransportCommand::Fast, 0, {{Op::SetSpeed, 5}}, false, true, 5},
    {"fast at 8 stays", With(Loaded('L', true), [](auto& s) { s.speed = 8; }), TransportCommand::Fast, 0,
     {{Op::SetSpeed, 8}}, false, true, 8},
    {"slow at 0 stays", With(Loaded('L', true), [](auto& s) { s.speed = 0; }), TransportCommand::Slow, 0,
     {{Op::SetSpeed, 0}}, false, true, 0},
    {"fast while paused does nothing", Loaded('L', false), TransportCommand::Fast, 0, {}, true, false, 4},
    {"drag a playing file pauses it", Loaded('L', true), TransportCommand::SliderMoving, 30,
     {{Op::SetVolume, 0}, {Op::Pause}, {Op::Seek, 30}, {Op::SetVolume, 7}}, false, false, 4},
    {"release after playing resumes",
     With(Loaded('L', false), [](auto& s) { s.dragging = true; s.pausedBefore = false; s.paused = false; }),
     TransportCommand::SliderMoved, 40, {{Op::SetVolume, 0}, {Op::Seek, 40}, {Op::Play}, {Op::SetVolume, 7}}, false,
     true, 4},
    {"release of a paused file stays paused",
     With(Loaded('L', false), [](auto& s) { s.dragging = true; s.pausedBefore = true; }),
     TransportCommand::SliderMoved, 40, {{Op::SetVolume, 0}, {Op::Seek, 40}, {Op::SetVolume, 7}}, true, false, 4},
};

class TransportTable : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportTable, CallsAndState) {
    const TransportCase& c = GetParam();
    const TransportResult r = ApplyTransport(c.state, c.command, c.position);
    // Vector comparison checks the number of calls, their order and their arguments together.
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(r.state.paused, c.paused);
    EXPECT_EQ(r.state.playing, c.playing);
    EXPECT_EQ(r.state.speed, c.speed);
    // The button follows the paused flag alone, so in the middle of a drag of a playing file, with
    // playing already false, it still shows pause.
    const PlayButtonLook look = PlayButtonFor(r.state.paused);
    EXPECT_EQ(look.bitmap, c.paused ? kPlayBitmap : kPauseBitmap);
    EXPECT_EQ(look.tooltip, c.paused ? kIdsPlay : kIdsPause);
}

INSTANTIATE_TEST_SUITE_P(Commands, TransportTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in parameter names, so "fast at 8
    // stays" becomes "fast_at_8_stays". Names must stay distinct after this replacement.
    std::string name = info.param.name;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

TEST(Transport, DragRemembersThePlayStateOfItsFirstMove) {
    TransportResult r = ApplyTransport(Loaded('L', true), TransportCommand::SliderMoving, 1);
    // After the first move playing is already false. Taking the play state again here would record
    // a paused file, and the release would not resume it.
    r = ApplyTransport(r.state, TransportCommand::SliderMoving, 2);
    EXPECT_FALSE(r.state.pausedBefore);
    r = ApplyTransport(r.state, TransportCommand::SliderMoved, 3);
    EXPECT_TRUE(r.state.playing);
    EXPECT_FALSE(r.state.dragging);
}

TEST(Transport, NextFileWraps) {
    // File numbers start at 1. One past the end wraps to 1, as 11 of 10 does, but 0 is rejected
    // instead of wrapped, and an empty list has no next file.
    const struct {
        int number, recordings;
        std::optional<int> next;
    } cases[] = {
        {1, 1, 1}, {2, 1, 1}, {2, 2, 2}, {3, 2, 1}, {10, 10, 10}, {11, 10, 1}, {5, 10, 5}, {1, 0, std::nullopt},
        {0, 3, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WrapFileNumber(c.number, c.recordings), c.next) << c.number << "/" << c.recordings;
}

TEST(Transport, FullScreenCellsStayInsideTheTable) {
    // 800 x 600: cells of 200, 3 rows of 4 per page.
    EXPECT_EQ(FullScreenFileNumber(0, 0, 800, 600, 20), 1);
    // Page 1 starts after 12 files, so cell 3 is file 12 + 3 + 1 = 16 and cell 7 is file 20. Cell
    // 8 would be 21, past the 20 recordings, and page 2 would start at 25.
    EXPECT_EQ(FullScreenFileNumber(3, 1, 800, 600, 20), 16);
    EXPECT_EQ(FullScreenFileNumber(7, 1, 800, 600, 20), 20);
    EXPECT_EQ(FullScreenFileNumber(8, 1, 800, 600, 20), std::nullopt);
    EXPECT_EQ(FullScreenFileNumber(0, 2, 800, 600, 20), std::nullopt);
    // A width of 3 gives a cell size of 0, which has to be caught before anything is divided by
    // it.
    EXPECT_EQ(FullScreenFileNumber(0, 0, 3, 600, 20), std::nullopt);
    EXPECT_EQ(FullScreenFileNumber(0, 0, 800, 600, 0), std::nullopt);
}

TEST(Transport, MapJumpsAreBounded) {
    // The limits passed below are 3 files, last frame 99 and 2 rows. The file number runs from 1
    // to 3 and the frame from -1 to 99, both ends included, while row 2 is already outside.
    const struct {
        int row, number, frame;
        bool valid;
    } cases[] = {
        {0, 1, 0, true}, {0, 3, 99, true}, {0, 3, -1, true}, {0, 0, 0, false}, {0, 4, 0, false},
        {0, 1, 100, false}, {0, 1, -2, false}, {-1, 1, 0, false}, {2, 1, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidFilePosition(c.row, c.number, c.frame, 3, 99, 2), c.valid)
            << c.row << " " << c.number << " " << c.frame;
    }
}

TEST(Transport, GridScrollPixels) {
    // 263 pixels: (263 - 23) / 24 = 10 rows in view.
    const struct {
        // Rows are 24 pixels high. A row below the view scrolls by (index - rows in view) * 24, so
        // row 30 gives (30 - 10) * 24 = 480 and row 11 gives 24. If the row is already visible at
        // the current offset, that offset is kept. With no row in view the formula still holds: 3
        // * 24 = 72.
        int index, height, scroll, expected;
    } cases[] = {
        {0, 263, 480, 0},    // the first recording scrolls to the top
        {5, 263, 0, 0},      // in view
        {10, 263, 0, 0},     // d = 0: stays
        {11, 263, 0, 24},    // one past the page
        {30, 263, 0, 480},
        {30, 263, 600, 600}, // top row 25 lies in (20, 30]: in view
        {30, 263, 720, 720}, // the row is the top row
        {5, 263, 480, 0},    // scrolled past a first-page row
        {3, 10, 0, 72},      // no row in view
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GridScrollFor(c.index, c.height, c.scroll), c.expected) << c.index << " " << c.scroll;
    }
}

}  // namespace
}  // namespace qlx::ui
