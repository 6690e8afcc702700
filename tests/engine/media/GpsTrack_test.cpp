// The GPS state and values of each video frame, and the cursor after a seek.

#include <vector>

#include <gtest/gtest.h>

#include "engine/media/GpsTrack.h"

namespace qlx {
namespace {

// Gives a track samples at chosen frame indices and reads back what Apply and Replace write into a
// frame. Apply follows playback and moves the cursor only forward; Replace places it anew for any
// frame, also backwards. The same frame object is passed again and again, so values left by an
// earlier call stay visible. The four values are distinct multiples of one number, so a mixed-up
// field shows.
_GpsValEntry Fix(int32_t index, double value) {
    return _GpsValEntry{index, 1, value, -value, value * 2, value * 3};
}

_GpsValEntry NoFix(int32_t index) {
    return _GpsValEntry{index, 0, 0, 0, 0, 0};
}

// The states of frames 0 .. count - 1 in order.
std::vector<int32_t> States(GpsTrack& track, int32_t count, _frame_t& frame) {
    std::vector<int32_t> states;
    for (int32_t i = 0; i < count; ++i) {
        track.Apply(i, frame);
        states.push_back(frame.gpsState);
    }
    return states;
}

TEST(GpsTrack, NoListGivesNoFix) {
    GpsTrack track;
    _frame_t frame;
    // Without samples the state is "no fix", unlike the frames before a first sample, which get
    // FRAME_GPS_NONE.
    for (const int32_t state : States(track, 5, frame)) {
        EXPECT_EQ(state, FRAME_GPS_NO_FIX);
    }
}

TEST(GpsTrack, FramesBeforeTheFirstSampleHaveNoValueYet) {
    GpsTrack track;
    track.Assign({Fix(30, 1.5)});
    _frame_t frame;
    const std::vector<int32_t> states = States(track, 31, frame);
    for (int32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(states[static_cast<size_t>(i)], FRAME_GPS_NONE) << "frame " << i;
    }
    EXPECT_EQ(states[30], FRAME_GPS_FIX);
    EXPECT_DOUBLE_EQ(frame.latitude, 1.5);
    EXPECT_DOUBLE_EQ(frame.heading, 4.5);
}

TEST(GpsTrack, TheLastSampleHoldsForSixtyFrames) {
    GpsTrack track;
    track.Assign({Fix(0, 1.0), Fix(100, 2.0)});
    _frame_t frame;
    // 162 frames end at frame 161, one past the limit: 160 - 100 = 60 still holds, 61 does not.
    // Losing the fix changes the state but leaves the latitude in the frame.
    const std::vector<int32_t> states = States(track, 162, frame);
    EXPECT_EQ(states[100], FRAME_GPS_FIX);
    EXPECT_EQ(states[160], FRAME_GPS_FIX);
    EXPECT_DOUBLE_EQ(frame.latitude, 2.0) << "values kept";
    EXPECT_EQ(states[161], FRAME_GPS_NO_FIX);
}

TEST(GpsTrack, EachFrameTakesTheLastSampleNotAboveIt) {
    GpsTrack track;
    track.Assign({Fix(0, 1.0), NoFix(10), Fix(20, 3.0)});
    _frame_t frame;
    track.Apply(0, frame);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_FIX);
    EXPECT_DOUBLE_EQ(frame.latitude, 1.0);
    track.Apply(5, frame);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_NONE) << "between samples nothing changes";
    EXPECT_DOUBLE_EQ(frame.latitude, 1.0);
    track.Apply(10, frame);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_NO_FIX);
    // A jump forward passes over the samples between.
    track.Apply(25, frame);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_FIX);
    EXPECT_DOUBLE_EQ(frame.latitude, 3.0);
    EXPECT_EQ(track.Cursor(), 2u);
    // The cursor never moves back by itself.
    track.Apply(1, frame);
    // Frame 1 lies before the current sample at index 20, yet the cursor stays; going back takes
    // Replace.
    EXPECT_EQ(track.Cursor(), 2u);
}

TEST(GpsTrack, ReplaceAfterASeekSetsAllValues) {
    GpsTrack track;
    track.Assign({Fix(0, 1.0), Fix(30, 2.0), NoFix(60), Fix(90, 4.0)});
    _frame_t frame;
    track.Apply(95, frame);
    ASSERT_EQ(track.Cursor(), 3u);

    track.Replace(30, frame);
    EXPECT_EQ(track.Cursor(), 1u);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_FIX);
    EXPECT_DOUBLE_EQ(frame.latitude, 2.0);
    EXPECT_DOUBLE_EQ(frame.speedKmh, 4.0);
    EXPECT_DOUBLE_EQ(frame.heading, 6.0) << "the heading moves with the position";

    // Between samples Replace picks the next one, not the one before: frame 45 lies between 30 and
    // 60, so the cursor goes to the sample at 60, which has no fix.
    track.Replace(45, frame);
    EXPECT_EQ(track.Cursor(), 2u);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_NO_FIX);

    // No sample lies at or after frame 200, so the cursor stays on the last one, at 90. The
    // sixty-frame limit then decides: 200 - 90 = 110 is too far, while 150 - 90 = 60 below just
    // holds.
    track.Replace(200, frame);
    EXPECT_EQ(track.Cursor(), 3u);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_NO_FIX) << "more than 60 frames past the last sample";
    track.Replace(150, frame);
    EXPECT_EQ(frame.gpsState, FRAME_GPS_FIX);
}

}  // namespace
}  // namespace qlx
