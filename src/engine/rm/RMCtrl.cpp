/*
 * Holds together the playback side of the engine: two channels of queues and outputs, the settings
 * those outputs read, and the window that gets the engine's messages. Construction makes only the
 * settings and the clip worker; InitOutputs then fills the channels through the factories, and a
 * later change of window is passed on to outputs that exist. Setters store into atomics or under a
 * lock, and the getters read the same members from other threads. StopOutputs empties the queues
 * and keeps them, while ShutdownOutputs closes them and stops a job that was set.
 */
#include "engine/rm/RMCtrl.h"

#include <utility>

#include "engine/clip/SendCancel.h"
#include "engine/clip/SourceBoxCtx.h"
#include "engine/output/CAudioCtx.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/MyAudio.h"
#include "engine/player/CABuffer2.h"
#include "engine/player/CVBuffer2.h"
#include "engine/rm/BitmapTextPainter.h"
#include "platform/DebugLog.h"
#include "platform/LocalTime.h"

namespace qlx {

RMCtrl::OutputFactories RMCtrl::DefaultFactories() {
    OutputFactories factories;
    factories.videoQueue = [] { return std::make_unique<CVBuffer2>(); };
    factories.audioQueue = [] { return std::make_unique<CABuffer2>(); };
    factories.videoOutput = [](RMCtrl& owner, int channel) {
        // The renderer is read when the factory runs, not when the factories are put together, so
        // one set between construction and InitOutputs is the one used.
        return std::make_unique<CVideoCtx>(owner, channel, owner.GetCaptionRenderer());
    };
    factories.audioOutput = [](RMCtrl&, int) { return std::make_unique<CAudioCtx>(); };
    return factories;
}

RMCtrl::RMCtrl() : RMCtrl(DefaultFactories()) {}

RMCtrl::RMCtrl(OutputFactories factories)
    : m_factories(std::move(factories)), m_builtinPainter(std::make_shared<BitmapTextPainter>()) {
    DebugLog::Instance().Open();
    // Start values of the settings the outputs read: upright, full-screen
    // pictures filling the screen.
    m_settings.SetRotate180(false);
    m_settings.SetStretch(true);
    for (auto& flag : m_osdFlags) {
        flag = 1;
    }
    UpdateTimeZoneOffset();
    // Made after the other members have their start values, because the worker receives a
    // reference to this owner.
    m_clipWorker = std::make_unique<CSourceBoxCtx>(*this);
}

RMCtrl::~RMCtrl() {
    // The worker's thread posts through this owner: it goes first.
    m_clipWorker.reset();
    // The video outputs hold a reference to this owner and can reach its queues, so outputs go
    // before queues. Doing it in the destructor's body matters too: the settings and locks are
    // declared after the channels, and member destruction alone would end them while the outputs
    // still existed.
    for (Channel& channel : m_channels) {
        channel.videoOutput.reset();
        channel.audioOutput.reset();
        channel.videoQueue.reset();
        channel.audioQueue.reset();
    }
}

bool RMCtrl::InitOutputs() {
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (!MakeChannel(channel)) {
            return false;
        }
    }
    return true;
}

// Each part is made only when it is missing, so a repeated call leaves existing outputs and their
// queued data alone. The queues come first, so an output finds them from the moment it opens. An
// empty factory counts as a failed allocation, because calling an empty std::function would throw.
bool RMCtrl::MakeChannel(int index) {
    Channel& channel = m_channels[static_cast<size_t>(index)];
    if (!channel.videoQueue) {
        channel.videoQueue = m_factories.videoQueue ? m_factories.videoQueue() : nullptr;
        if (!channel.videoQueue) {
            return false;
        }
        channel.videoQueue->SetMaxCount(kOwnerVideoQueueLimit);
        if (!channel.videoQueue->Init(kVideoQueueBytes, kQueueChunkBytes, true)) {
            return false;
        }
    }
    if (!channel.audioQueue) {
        channel.audioQueue = m_factories.audioQueue ? m_factories.audioQueue() : nullptr;
        if (!channel.audioQueue || !channel.audioQueue->Init(kAudioQueueBytes, kQueueChunkBytes, true)) {
            return false;
        }
    }
    if (!channel.videoOutput) {
        channel.videoOutput = m_factories.videoOutput ? m_factories.videoOutput(*this, index) : nullptr;
        if (!channel.videoOutput) {
            return false;
        }
        // The window may still be null here, when no view has been set; SetVideoWindows opens the
        // display again once there is one.
        channel.videoOutput->OpenDisplay(channel.window);
    }
    if (!channel.audioOutput) {
        channel.audioOutput = m_factories.audioOutput ? m_factories.audioOutput(*this, index) : nullptr;
        if (!channel.audioOutput) {
            return false;
        }
        channel.audioOutput->OpenDevice();
    }
    return true;
}

void RMCtrl::SetVideoWindows(PresentTarget* channel0, PresentTarget* channel1) {
    const std::array<PresentTarget*, kChannelCount> windows = {channel0, channel1};
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel& channel = m_channels[i];
        // Compared before the new window is stored, so only a channel whose window differs is
        // reopened. After (a, b), a call with (a, c) touches channel 1 alone.
        const bool changed = channel.window != windows[i];
        channel.window = windows[i];
        // Outputs made before the views show in the new ones.
        if (changed && channel.videoOutput) {
            channel.videoOutput->OpenDisplay(channel.window);
        }
    }
}

PresentTarget* RMCtrl::GetVideoWindow(int channel) const {
    // The range is checked before the cast, since -1 as a size_t would index far outside the
    // array. The other channel getters follow the same pattern.
    return channel >= 0 && channel < kChannelCount ? m_channels[static_cast<size_t>(channel)].window : nullptr;
}

void RMCtrl::SetNotifyWindow(WindowHandle window, uintptr_t user) {
    const std::lock_guard lock(m_windowLock);
    m_notifyWindow = std::move(window);
    m_userValue = user;
}

uintptr_t RMCtrl::GetUserValue() const {
    const std::lock_guard lock(m_windowLock);
    return m_userValue;
}

void RMCtrl::SetAudioOutput(MyAudio* audio) {
    m_pAudio = audio;
}

void RMCtrl::SetTextPainter(std::shared_ptr<TextPainter> painter) {
    const std::lock_guard lock(m_osdLock);
    m_painter = std::move(painter);
}

void RMCtrl::SetCaptionRenderer(std::shared_ptr<const TextMaskRenderer> renderer) {
    m_captionRenderer = std::move(renderer);
    // The worker gets a bare pointer; the shared pointer kept here is what holds the renderer
    // alive.
    m_clipWorker->SetCaptionRenderer(m_captionRenderer.get());
}

const TextMaskRenderer* RMCtrl::GetCaptionRenderer() const {
    return m_captionRenderer.get();
}

// Takes no lock itself. The reference stays good only while SetTextPainter cannot replace the
// painter, which it does under m_osdLock.
TextPainter& RMCtrl::Painter() {
    return m_painter ? *m_painter : *m_builtinPainter;
}

// The owner's address as a number, so a message's wParam identifies an owner only while that owner
// exists.
uintptr_t RMCtrl::Handle() const noexcept {
    return reinterpret_cast<uintptr_t>(this);
}

bool RMCtrl::PostToOwner(uint32_t message, intptr_t lParam, std::any payload) {
    WindowHandle window;
    {
        const std::lock_guard lock(m_windowLock);
        // The handle is copied under the lock and used after it is released, so posting never
        // holds up SetNotifyWindow or GetUserValue.
        window = m_notifyWindow;
    }
    return window.Post(message, Handle(), lParam, std::move(payload));
}

intptr_t RMCtrl::SendToOwner(uint32_t message, intptr_t lParam, const std::shared_ptr<SendCancel>& cancel) {
    WindowHandle window;
    {
        const std::lock_guard lock(m_windowLock);
        // Sending waits for the handler, and a handler on another thread may call GetUserValue or
        // SetNotifyWindow. With m_windowLock still held, both sides would wait for each other, so
        // only the copy is made under it.
        window = m_notifyWindow;
    }
    return SendUnlessCancelled(window, WindowMessage{message, Handle(), lParam, {}}, cancel);
}

intptr_t RMCtrl::SendToOwner(uint32_t message, intptr_t lParam, std::any payload) {
    WindowHandle window;
    {
        const std::lock_guard lock(m_windowLock);
        window = m_notifyWindow;
    }
    return window.Send(message, Handle(), lParam, std::move(payload));
}

// Settings.

void RMCtrl::SetSpeedCode(int32_t code) {
    m_settings.SetSpeedCode(code);
}

int32_t RMCtrl::GetSpeedCode() const {
    return m_settings.Load().speedCode;
}

// The value is kept per channel, but both channels feed one audio output, so the last call decides
// what it gets. After SetVolume(0, 80) and SetVolume(1, 20), GetVolume gives 80 and 20 while the
// output was last given 20. A channel out of range changes nothing.
void RMCtrl::SetVolume(int channel, int32_t volume) {
    if (channel < 0 || channel >= kChannelCount) {
        return;
    }
    m_volume[static_cast<size_t>(channel)] = volume;
    // Loaded once, so that the null test and the call use the same pointer even if SetAudioOutput
    // runs in between.
    MyAudio* audio = m_pAudio.load();
    (audio != nullptr ? *audio : MyAudio::Instance()).SetVolume(volume);
}

int32_t RMCtrl::GetVolume(int channel) const {
    return channel >= 0 && channel < kChannelCount ? m_volume[static_cast<size_t>(channel)].load() : 0;
}

void RMCtrl::SetDisplayMode(int32_t mode) {
    m_settings.SetDisplayMode(mode);
    // Refreshed at once, so the change shows even when no new frame is coming, as in a pause.
    // SetRotate180 and SetVideoVisible only store their value and leave it to a later draw.
    RedrawVideo();
}

void RMCtrl::SetRotate180(bool on) {
    m_settings.SetRotate180(on);
}

void RMCtrl::SetKeepAspect(bool keep) {
    m_settings.SetStretch(keep);
}

void RMCtrl::SetColorAdjust(int32_t brightness, int32_t contrast, int32_t saturation) {
    m_settings.SetColorAdjust(brightness, contrast, saturation);
    RedrawVideo();
}

void RMCtrl::SetVideoVisible(bool visible) {
    m_settings.SetVideoVisible(visible);
}

void RMCtrl::RedrawVideo() {
    for (Channel& channel : m_channels) {
        if (channel.videoOutput) {
            channel.videoOutput->Refresh();
        }
    }
}

void RMCtrl::SetOsdFlags(int32_t first, int32_t second) {
    m_osdFlags[0] = first;
    m_osdFlags[1] = second;
}

std::array<int32_t, 2> RMCtrl::GetOsdFlags() const {
    return {m_osdFlags[0].load(), m_osdFlags[1].load()};
}

void RMCtrl::SetPlayStateMirror(int32_t mirror) {
    m_playStateMirror = mirror;
}

int32_t RMCtrl::GetPlayStateMirror() const {
    return m_playStateMirror;
}

void RMCtrl::SetSpareFlag(uint8_t value) {
    m_spareFlag = value;
}

void RMCtrl::SetPause(bool pause) {
    m_abort = pause ? 1 : 0;
    m_playStateMirror = pause ? kMirrorPaused : kMirrorPlaying;
}

// The abort flag is raised before the queues are emptied, so code that finds its queue empty and
// asks IsAborted already sees the stop. Clearing m_workerRunning only changes the mark; the
// worker's thread is not stopped here.
void RMCtrl::StopOutputs() {
    m_playStateMirror = kMirrorStopped;
    m_abort = 1;
    m_workerRunning = 0;
    ClearQueues();
}

void RMCtrl::ClearQueues() {
    for (Channel& channel : m_channels) {
        if (channel.videoQueue) {
            channel.videoQueue->Flush();
        }
        if (channel.audioQueue) {
            channel.audioQueue->Flush();
        }
    }
}

void RMCtrl::ShutdownOutputs() {
    for (Channel& channel : m_channels) {
        if (channel.videoQueue) {
            channel.videoQueue->Close();
        }
        if (channel.audioQueue) {
            channel.audioQueue->Close();
        }
    }
    // The exchange reads and clears the mark in one step, so of two calls only the first stops the
    // worker. With no job set there is no wait at all.
    if (m_jobSet.exchange(false)) {
        m_clipWorker->Stop(kSourceBoxStopMs);
    }
}

int32_t RMCtrl::UpdateTimeZoneOffset() {
    // The local offset the C library knows for now, daylight saving included;
    // right across midnight, unlike a difference of the times of day.
    const std::optional<std::tm> local = LocalFields(WallClockNow().seconds);
    // When the local time cannot be had the offset is 0, which equals UTC. The stored value is the
    // offset at this call, so a later change to or from daylight saving needs another call.
    const int32_t seconds = local ? static_cast<int32_t>(local->tm_gmtoff) : 0;
    m_timeZoneOffsetSeconds = seconds;
    // Whole minutes, with the sign kept: five and a half hours east is 19800 seconds and gives
    // 330, three and a half hours west is -12600 and gives -210.
    return seconds / 60;
}

int32_t RMCtrl::GetTimeZoneOffsetSeconds() const {
    return m_timeZoneOffsetSeconds;
}

void RMCtrl::SetGpsLogList(std::vector<GPSLOG_LIST> list) {
    const std::lock_guard lock(m_gpsLogLock);
    m_gpsLogList = std::move(list);
}

std::vector<GPSLOG_LIST> RMCtrl::GetGpsLogList() const {
    const std::lock_guard lock(m_gpsLogLock);
    // A copy made under the lock, so the caller can go through it while SetGpsLogList puts in
    // another list.
    return m_gpsLogList;
}

// What the outputs and the player share.

VideoOutputSettings RMCtrl::VideoSettings() const {
    return m_settings.Load();
}

// What it reads is the channel's snapshot request: true while that is not zero, and false for a
// channel out of range.
bool RMCtrl::IsOsdRequested(int channel) const {
    return channel >= 0 && channel < kChannelCount && m_snapshotRequest[static_cast<size_t>(channel)].load() != 0;
}

// Width goes into the upper 32 bits and height into the lower: 1920 x 1080 becomes
// 0x0000078000000438. The height passes through uint32_t first, because a negative int widened
// directly would fill the upper half with ones and wipe out the width.
uint64_t RMCtrl::PackSize(PixelSize size) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(size.width)) << 32 | static_cast<uint32_t>(size.height);
}

PixelSize RMCtrl::UnpackSize(uint64_t packed) noexcept {
    // The cast of the whole word to uint32_t drops the width and leaves the height. Negative
    // values come back as they went in.
    return {static_cast<int>(static_cast<uint32_t>(packed >> 32)), static_cast<int>(static_cast<uint32_t>(packed))};
}

void RMCtrl::SetScalerOutputSize(PixelSize size) {
    // Relaxed order is enough, since the size is complete in this one word and no other data is
    // announced by it.
    m_scalerOutputSize.store(PackSize(size), std::memory_order_relaxed);
}

void RMCtrl::SetSurfaceSize(PixelSize size) {
    m_surfaceSize.store(PackSize(size), std::memory_order_relaxed);
}

PixelSize RMCtrl::GetScalerOutputSize() const {
    return UnpackSize(m_scalerOutputSize.load(std::memory_order_relaxed));
}

PixelSize RMCtrl::GetSurfaceSize() const {
    return UnpackSize(m_surfaceSize.load(std::memory_order_relaxed));
}

void RMCtrl::SetFrames25(bool frames25) {
    m_frames25 = frames25 ? 1 : 0;
}

bool RMCtrl::GetFrames25() const {
    return m_frames25 != 0;
}

bool RMCtrl::IsAborted() const {
    return m_abort != 0;
}

// Clears the abort flag alone. Unlike SetPause(false) it leaves the play-state mirror as it was,
// so after StopOutputs the mirror still says stopped.
void RMCtrl::ResumeOutputs() {
    m_abort = 0;
}

// The pointer is borrowed: the channel keeps ownership until this owner is destroyed. It is null
// for a channel out of range and before the queue has been made, so callers have to test it.
CVBuffer2* RMCtrl::GetVideoQueue(int channel) {
    return channel >= 0 && channel < kChannelCount ? m_channels[static_cast<size_t>(channel)].videoQueue.get()
                                                   : nullptr;
}

CABuffer2* RMCtrl::GetAudioQueue(int channel) {
    return channel >= 0 && channel < kChannelCount ? m_channels[static_cast<size_t>(channel)].audioQueue.get()
                                                   : nullptr;
}

CVideoCtx* RMCtrl::GetVideoOutput(int channel) {
    return channel >= 0 && channel < kChannelCount ? m_channels[static_cast<size_t>(channel)].videoOutput.get()
                                                   : nullptr;
}

CAudioCtx* RMCtrl::GetAudioOutput(int channel) {
    return channel >= 0 && channel < kChannelCount ? m_channels[static_cast<size_t>(channel)].audioOutput.get()
                                                   : nullptr;
}

}  // namespace qlx
