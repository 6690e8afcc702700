#pragma once
// The main window's transport as a model: what Play/Pause, Stop, Fast, Slow
// and the position slider do for a state of the window, as the engine calls
// to make (in order) and the state that follows; plus the index arithmetic of
// list following (next-file wrap, full-screen cells, grid scrolling, jumps
// from the map). The window runs the calls through its engine link.

#include <cstdint>
#include <optional>
#include <vector>

namespace qlx::ui {

inline constexpr int kSpeedMin = 0;
inline constexpr int kSpeedNormal = 4;
inline constexpr int kSpeedMax = 8;
inline constexpr int kGridHeaderHeight = 23;
inline constexpr int kGridRowHeight = 24;
inline constexpr unsigned kPlayBitmap = 153;
inline constexpr unsigned kPauseBitmap = 152;
inline constexpr unsigned kIdsPlay = 108;
inline constexpr unsigned kIdsPause = 107;

enum class TransportCommand { PlayPause, Stop, Fast, Slow, SliderMoving, SliderMoved };

enum class EngineOp {
    SetVolume,     // arg: volume
    Pause,
    Play,
    Stop,
    Seek,          // arg: frame
    SetSpeed,      // arg: speed index
    StopSourceBox,
    SetSegment,    // arg: -1 clears the segment
    RedrawVideo,
};

struct EngineCall {
    EngineOp op;
    int32_t arg = 0;
    bool operator==(const EngineCall&) const = default;
};

struct TransportState {
    char kind = 0;          // 'F', 'L', 'C' play; anything else ignores the transport
    bool open = false;      // the engine has a file open
    bool playing = false;   // the engine plays
    bool paused = true;     // m_bPaused
    bool jobBusy = false;   // a clip job runs
    bool repeat = false;
    bool dragging = false;
    bool pausedBefore = false;
    int speed = kSpeedNormal;
    int volume = 10;        // the volume slider
};

struct TransportResult {
    TransportState state;
    std::vector<EngineCall> calls;
    bool updateButton = false;
};

// position: the slider's position for the slider commands.
TransportResult ApplyTransport(const TransportState& state, TransportCommand command, int32_t position = 0);

// The play button's bitmap and tooltip string for m_bPaused.
struct PlayButtonLook {
    unsigned bitmap;
    unsigned tooltip;
};
PlayButtonLook PlayButtonFor(bool paused);

// The recording number after number: 1 + (number - 1) mod recordings; none for
// an empty grid.
std::optional<int> WrapFileNumber(int number, int recordings);
// The recording under a full-screen cell, 1..recordings, or none.
std::optional<int> FullScreenFileNumber(int cell, int page, int viewWidth, int viewHeight, int recordings);
// Whether a jump of the map is inside the table: 1 <= number <= recordings,
// 0 <= frame <= lastFrame (frame -1: no seek), 0 <= listRow < listRows.
bool IsValidFilePosition(int listRow, int number, int frame, int recordings, int lastFrame, int listRows);
// The vertical scroll position in pixels that brings the 0-based recording
// index into view in a grid of clientHeight pixels now scrolled to scroll.
int GridScrollFor(int index, int clientHeight, int scroll);

}  // namespace qlx::ui
