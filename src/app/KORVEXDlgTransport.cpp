// The main window's transport: Play/Pause, Stop and the speed steps run the
// engine calls the transport model gives for the window's state.

#include "app/KORVEXDlg.h"

#include "app/BitmapSlider.h"
#include "app/Transport.h"

namespace qlx::ui {
namespace {

// Runs the list strictly front to back. The volume and redraw calls take no handle, StopSourceBox
// takes the owner and the others the player; an op without a case here does nothing.
void RunCalls(EngineLink& engine, PlayerHandle player, EngineHandle owner, const std::vector<EngineCall>& calls) {
    for (const EngineCall& call : calls) {
        switch (call.op) {
        case EngineOp::SetVolume: engine.RMSetVolume(call.arg); break;
        case EngineOp::Pause: engine.RMPause(player); break;
        case EngineOp::Play: engine.RMPlay(player); break;
        case EngineOp::Stop: engine.RMStop(player); break;
        case EngineOp::Seek: engine.RMSeek(player, call.arg); break;
        case EngineOp::SetSpeed: engine.RMSetSpeed(player, call.arg); break;
        case EngineOp::StopSourceBox: engine.RMStopSourceBox(owner); break;
        // Both segment arguments get the one value that the call carries.
        case EngineOp::SetSegment: engine.RMSetSegment(player, call.arg, call.arg); break;
        case EngineOp::RedrawVideo: engine.RMRedrawVideo(); break;
        }
    }
}

constexpr int kFullVolume = 10;  // the volume slider's top

TransportCommand CommandFor(int which) { return static_cast<TransportCommand>(which); }

}  // namespace

void CKORVEXDlg::OnPause() { RunTransport(static_cast<int>(TransportCommand::PlayPause)); }
void CKORVEXDlg::OnStop() { RunTransport(static_cast<int>(TransportCommand::Stop)); }
void CKORVEXDlg::OnFastPlay() { RunTransport(static_cast<int>(TransportCommand::Fast)); }
void CKORVEXDlg::OnSlowPlay() { RunTransport(static_cast<int>(TransportCommand::Slow)); }

// Takes a snapshot of the window, lets ApplyTransport work out the calls and the next state, runs
// the calls, then stores the new flags. Source kind, open, playing and volume are read afresh for
// each command and not written back.
void CKORVEXDlg::RunTransport(int command) {
    TransportState state;
    state.kind = m_cSourceType;
    state.open = m_engine.RMIsOpen(m_hPlayer);
    // The engine is asked about playing only when the player is open; a closed one counts as not
    // playing.
    state.playing = state.open && m_engine.RMIsPlaying(m_hPlayer);
    state.paused = m_bPaused;
    state.jobBusy = m_bJobBusy;
    state.repeat = m_bRepeat;
    state.dragging = m_bSliderDragging;
    state.pausedBefore = m_bPausedBefore;
    state.speed = m_nSpeedIndex;
    state.volume = m_volumeSlider != nullptr ? m_volumeSlider->GetPos() : kFullVolume;
    const TransportResult result = ApplyTransport(state, CommandFor(command));
    RunCalls(m_engine, m_hPlayer, m_hEngine[0], result.calls);
    m_bPaused = result.state.paused;
    m_bJobBusy = result.state.jobBusy;
    m_bRepeat = result.state.repeat;
    m_bSliderDragging = result.state.dragging;
    m_bPausedBefore = result.state.pausedBefore;
    m_nSpeedIndex = result.state.speed;
    // The members are stored by now, so the drag flag tested here is the result's: while a drag
    // goes on, the button stays as it is.
    if (result.updateButton && !m_bSliderDragging) UpdatePlayButton();
}

}  // namespace qlx::ui
