/*
 * Turns one transport command into a list of engine calls and the state that follows, without
 * calling the engine itself. ApplyTransport copies the given state into a result and passes it to
 * the function for the command, which edits r.state and appends to r.calls. The order of the calls
 * matters, since the volume goes to 0 before the calls that could click and comes back after them.
 * The functions at the end are pure index arithmetic and share no state with the transport.
 */
#include "app/window/Transport.h"

#include "app/window/ThumbnailGeometry.h"

#include <algorithm>

namespace qlx::ui {
namespace {

bool Plays(char kind) { return kind == 'F' || kind == 'L' || kind == 'C'; }

// Calls made with the sound muted, as the engine clicks otherwise.
void Muted(TransportResult& r, std::initializer_list<EngineCall> calls) {
    r.calls.push_back({EngineOp::SetVolume, 0});
    r.calls.insert(r.calls.end(), calls);
    r.calls.push_back({EngineOp::SetVolume, r.state.volume});
}

void PlayPause(TransportResult& r) {
    TransportState& s = r.state;
    if (!Plays(s.kind) || !s.open) return;
    if (s.playing) {
        Muted(r, {{EngineOp::Pause}});
        s.playing = false;
        s.paused = true;
    } else {
        Muted(r, {{EngineOp::RedrawVideo}, {EngineOp::Play}});
        s.playing = true;
        s.paused = false;
    }
    r.updateButton = true;
}

void Stop(TransportResult& r) {
    TransportState& s = r.state;
    // Clearing a repeated segment comes before the kind test, so it happens even for a kind that
    // ignores the rest of Stop.
    if (s.repeat) {
        s.repeat = false;
        r.calls.push_back({EngineOp::SetSegment, -1});
    }
    if (!Plays(s.kind)) return;
    // A running job takes the whole Stop: the speed, playing and paused values stay as they are,
    // and it takes a second Stop to reach them.
    if (s.jobBusy) {
        Muted(r, {{EngineOp::StopSourceBox}});
        s.jobBusy = false;
        return;
    }
    s.speed = kSpeedNormal;
    r.calls.push_back({EngineOp::SetSpeed, kSpeedNormal});
    if (!s.open) return;
    Muted(r, {{EngineOp::Stop}});
    s.playing = false;
    s.paused = true;
    r.updateButton = true;
}

void ChangeSpeed(TransportResult& r, int step) {
    TransportState& s = r.state;
    if (s.paused || !Plays(s.kind) || !s.open) return;
    // At either end the speed stays put but is still sent: Fast at 8 gives clamp(9, 0, 8) = 8 and
    // a SetSpeed call with 8.
    s.speed = std::clamp(s.speed + step, kSpeedMin, kSpeedMax);
    r.calls.push_back({EngineOp::SetSpeed, s.speed});
}

void SliderMoving(TransportResult& r, int32_t position) {
    TransportState& s = r.state;
    if (!Plays(s.kind)) return;
    // Only the first move of a drag records the pause state, which SliderMoved reads to decide
    // whether to play again. paused itself isn't changed here, so the button keeps its look during
    // the drag.
    if (!s.dragging) s.pausedBefore = s.paused;
    r.calls.push_back({EngineOp::SetVolume, 0});
    if (s.playing) {
        r.calls.push_back({EngineOp::Pause});
        s.playing = false;
    }
    if (s.open) r.calls.push_back({EngineOp::Seek, position});
    r.calls.push_back({EngineOp::SetVolume, s.volume});
    s.dragging = true;
}

void SliderMoved(TransportResult& r, int32_t position) {
    TransportState& s = r.state;
    if (!Plays(s.kind)) return;
    s.dragging = false;
    if (s.open) {
        r.calls.push_back({EngineOp::SetVolume, 0});
        r.calls.push_back({EngineOp::Seek, position});
        if (!s.pausedBefore) {
            r.calls.push_back({EngineOp::Play});
            s.playing = true;
            s.paused = false;
        }
        r.calls.push_back({EngineOp::SetVolume, s.volume});
    }
    r.updateButton = true;
}

}  // namespace

TransportResult ApplyTransport(const TransportState& state, TransportCommand command, int32_t position) {
    TransportResult r{state, {}, false};
    switch (command) {
    case TransportCommand::PlayPause: PlayPause(r); break;
    case TransportCommand::Stop: Stop(r); break;
    case TransportCommand::Fast: ChangeSpeed(r, 1); break;
    case TransportCommand::Slow: ChangeSpeed(r, -1); break;
    case TransportCommand::SliderMoving: SliderMoving(r, position); break;
    case TransportCommand::SliderMoved: SliderMoved(r, position); break;
    }
    return r;
}

PlayButtonLook PlayButtonFor(bool paused) {
    return paused ? PlayButtonLook{kPlayBitmap, kIdsPlay} : PlayButtonLook{kPauseBitmap, kIdsPause};
}

std::optional<int> WrapFileNumber(int number, int recordings) {
    if (recordings < 1 || number < 1) return std::nullopt;
    // Shifting to 0-based before the remainder keeps the last recording itself: of 5, number 5
    // gives 1 + 4 % 5 = 5 and number 6 gives 1 + 5 % 5 = 1.
    return 1 + (number - 1) % recordings;
}

std::optional<int> FullScreenFileNumber(int cell, int page, int viewWidth, int viewHeight, int recordings) {
    const std::optional<int> index = ThumbnailGeometry(viewWidth, viewHeight).IndexAt(cell, page, recordings);
    if (!index) return std::nullopt;
    return *index + 1;
}

bool IsValidFilePosition(int listRow, int number, int frame, int recordings, int lastFrame, int listRows) {
    return number >= 1 && number <= recordings && frame >= -1 && frame <= lastFrame && listRow >= 0 &&
           listRow < listRows;
}

int GridScrollFor(int index, int clientHeight, int scroll) {
    if (index <= 0) return 0;
    const int visible = std::max(0, (clientHeight - kGridHeaderHeight) / kGridRowHeight);
    const int d = index - visible;
    const int top = scroll / kGridRowHeight;
    // Within the first page: the top, when the grid is scrolled past it.
    if (d <= 0) return index < top ? 0 : scroll;
    // The row already lies in the page shown. With clientHeight 263, visible is (263 - 23) / 24 =
    // 10; index 12 at scroll 120 has d = 2 and top = 5, and 2 < 5 <= 12 keeps 120.
    if (d < top && top <= index) return scroll;
    return d * kGridRowHeight;
}

}  // namespace qlx::ui
