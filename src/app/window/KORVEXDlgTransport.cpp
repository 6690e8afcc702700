// The main window's transport: Play/Pause, Stop and the speed steps run the
// engine calls the transport model gives for the window's state.

#include "app/window/KORVEXDlg.h"

#include <optional>

#include "app/controls/BitmapSlider.h"
#include "app/window/KORVEXDlgUI.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/window/Transport.h"

namespace qlx::ui {
namespace {

// Runs the calls; the frame the last seek reached, when one ran.
std::optional<int> RunCalls(EngineLink& engine, PlayerHandle player, EngineHandle owner,
                            const std::vector<EngineCall>& calls) {
    std::optional<int> reached;
    for (const EngineCall& call : calls) {
        switch (call.op) {
        case EngineOp::SetVolume: engine.RMSetVolume(call.arg); break;
        case EngineOp::Pause: engine.RMPause(player); break;
        case EngineOp::Play: engine.RMPlay(player); break;
        case EngineOp::Stop: engine.RMStop(player); break;
        case EngineOp::Seek: reached = engine.RMSeek(player, call.arg); break;
        case EngineOp::SetSpeed: engine.RMSetSpeed(player, call.arg); break;
        case EngineOp::StopSourceBox: engine.RMStopSourceBox(owner); break;
        case EngineOp::SetSegment: engine.RMSetSegment(player, call.arg, call.arg); break;
        case EngineOp::RedrawVideo: engine.RMRedrawVideo(); break;
        }
    }
    return reached;
}

constexpr int kFullVolume = 10;  // the volume slider's top

TransportCommand CommandFor(int which) { return static_cast<TransportCommand>(which); }

}  // namespace

void CKORVEXDlg::OnPause() {
    // Play in full screen starts the recording under the selected thumbnail.
    if (m_bFullScreen && m_bThumbnail && m_engine.RMIsOpen(m_hPlayer) && !m_engine.RMIsPlaying(m_hPlayer)) {
        const QSize view = m_view1 != nullptr ? m_view1->size() : QSize();
        if (const auto number =
                FullScreenFileNumber(m_nThumbCell, m_nThumbPage, view.width(), view.height(), m_nLastRecord + 1)) {
            m_bThumbnail = false;
            m_FileIndx_Cur = *number;
            m_engine.RMPlayFile(m_hPlayer, m_FileIndx_Cur - 1);
        }
    }
    if (!m_engine.RMIsPlaying(m_hPlayer)) m_bThumbnail = false;
    RunTransport(static_cast<int>(TransportCommand::PlayPause));
}

void CKORVEXDlg::OnMenuPause() {
    if (m_bThumbnail) OpenThumbnail(m_nThumbCell, 1);
    OnPause();
}
// Stop switches repeat off; then the slider goes back to the saved position and,
// unless Stop cancelled a clip job, the speed is normal and Snapshot enabled.
void CKORVEXDlg::OnStop() {
    const bool repeat = m_bRepeat;
    const bool jobBusy = m_bJobBusy;
    RunTransport(static_cast<int>(TransportCommand::Stop));
    if (repeat) ShowRepeatState();
    if (m_cSourceType != 'F' && m_cSourceType != 'L' && m_cSourceType != 'C') return;
    SetPlayPosition(m_nSavedSliderPos);
    if (jobBusy) {
        update();
    } else if (QWidget* snapshot = Control(IDC_SNAPSHOT)) {
        snapshot->setEnabled(true);
    }
}
void CKORVEXDlg::OnFastPlay() { RunTransport(static_cast<int>(TransportCommand::Fast)); }
void CKORVEXDlg::OnSlowPlay() { RunTransport(static_cast<int>(TransportCommand::Slow)); }

void CKORVEXDlg::OnRepeat() { ToggleRepeat(); }

// The two pauses stop playback around the change and restore the former state.
void CKORVEXDlg::ToggleRepeat() {
    m_bRepeat = !m_bRepeat;
    ShowRepeatState();
    OnPause();
    const int segment = m_bRepeat ? m_FileIndx_Cur - 1 : -1;
    m_engine.RMSetSegment(m_hPlayer, segment, segment);
    OnPause();
}

// The repeat button's picture and tooltip follow m_bRepeat.
void CKORVEXDlg::ShowRepeatState() {
    m_layout.Buttons().SetRepeatState(m_bRepeat ? 1 : 0);
    SetToolTip(IDC_LAYOUT_REPEAT, LoadLangString(m_bRepeat ? IDS_REPEAT_OFF : IDS_REPEAT_ON));
}

bool CKORVEXDlg::PositionSliderLive(uintptr_t id) const {
    return id == static_cast<uintptr_t>(IDC_POSITION_SLIDER) &&
           (!m_recordTable.entries.empty() || m_cSourceType == 'F');
}

// A drag pauses playback and seeks as the thumb moves; the release seeks to
// the final position and resumes when the drag began while playing.
intptr_t CKORVEXDlg::OnSliderMoving(uintptr_t id, intptr_t position) {
    if (!PositionSliderLive(id)) return 0;
    RunTransport(static_cast<int>(TransportCommand::SliderMoving), static_cast<int32_t>(position));
    SyncCursorToFrame(static_cast<int>(position));
    return 0;
}

intptr_t CKORVEXDlg::OnSliderMoved(uintptr_t id, intptr_t position) {
    if (id == static_cast<uintptr_t>(IDC_VOLUME_SLIDER)) {
        if (m_volumeSlider != nullptr) m_engine.RMSetVolume(m_volumeSlider->GetPos());
        return 0;
    }
    if (!PositionSliderLive(id)) return 0;
    RunTransport(static_cast<int>(TransportCommand::SliderMoved), static_cast<int32_t>(position));
    // Paused, the cursors follow the frame the seek reached, where the slider now rests.
    if (m_bPausedBefore && m_bPaused) {
        SyncCursorToFrame(m_positionSlider != nullptr ? m_positionSlider->GetPos() : static_cast<int>(position));
    }
    return 0;
}

void CKORVEXDlg::RunTransport(int command, int32_t position) {
    TransportState state;
    state.kind = m_cSourceType;
    state.open = m_engine.RMIsOpen(m_hPlayer);
    state.playing = state.open && m_engine.RMIsPlaying(m_hPlayer);
    state.paused = m_bPaused;
    state.jobBusy = m_bJobBusy;
    state.repeat = m_bRepeat;
    state.dragging = m_bSliderDragging;
    state.pausedBefore = m_bPausedBefore;
    state.speed = m_nSpeedIndex;
    state.volume = m_volumeSlider != nullptr ? m_volumeSlider->GetPos() : kFullVolume;
    const TransportResult result = ApplyTransport(state, CommandFor(command), position);
    const std::optional<int> reached = RunCalls(m_engine, m_hPlayer, m_hEngine[0], result.calls);
    m_bPaused = result.state.paused;
    m_bJobBusy = result.state.jobBusy;
    m_bRepeat = result.state.repeat;
    m_bSliderDragging = result.state.dragging;
    m_bPausedBefore = result.state.pausedBefore;
    m_nSpeedIndex = result.state.speed;
    // A seek that rests paused lands where the reader could (a key frame at or
    // before the target): the slider and the readout show that frame. Playing,
    // the positions the engine posts do.
    if (reached && !m_engine.RMIsPlaying(m_hPlayer)) SetPlayPosition(*reached);
    if (result.updateButton && !m_bSliderDragging) UpdatePlayButton();
}

}  // namespace qlx::ui
