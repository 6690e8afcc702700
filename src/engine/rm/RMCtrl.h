#pragma once
// RMCtrl: the engine owner. The main window makes one (RMCreateCtrl) and keeps
// it until its window is destroyed. It owns the outputs of the two camera
// channels (video and audio queues, video and audio outputs), the clip worker
// and the card writer; it holds the window that receives the engine's messages
// and posts them there; it keeps the output settings that the outputs read on
// every frame; it draws the snapshot message and the speed text into each drawn
// frame and writes the snapshot JPEG files.
//
// Threads: the settings are written on the user-interface thread (or a wait
// dialog's worker) and read by the player's main thread once per frame, as
// single relaxed atomics. PostToOwner runs on every engine thread. DrawOsd runs
// on the drawing thread (the main thread, or the thread of a refresh) under the
// video output's critical section; the snapshot request and message state it
// shares with SnapShot sit under one lock of their own.
//
// Hand-offs: a message's payload travels with the message (the window's queue
// owns it and frees it when it is never delivered). The snapshot's JPEG buffer
// lives for the one call that writes it.

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clip/JobEntry.h"
#include "engine/clip/SourceCtxOwner.h"
#include "engine/media/MediaPlayerOwner.h"
#include "engine/output/VideoOutputOwner.h"
#include "engine/rm/TextPainter.h"
#include "formats/card/CardGpsLog.h"
#include "formats/card/DiskSystem.h"
#include "platform/PresentTarget.h"
#include "platform/WindowHandle.h"

struct AVFrame;

namespace qlx {

class CABuffer2;
class CAudioCtx;
class CSourceBoxCtx;
class MediaPlayCtrl;
class CVBuffer2;
class CVideoCtx;
class MyAudio;
class TextMaskRenderer;

inline constexpr int kChannelCount = 2;

// Play-state mirror values: what the flat interface's transport calls last did.
inline constexpr int32_t kMirrorNone = -1;
inline constexpr int32_t kMirrorStopped = 0;
inline constexpr int32_t kMirrorPlaying = 1;
inline constexpr int32_t kMirrorPaused = 2;

// The channel queues as the owner makes them.
inline constexpr uint32_t kVideoQueueBytes = 3145728;
inline constexpr uint32_t kAudioQueueBytes = 441000;
inline constexpr uint32_t kQueueChunkBytes = 262144;
inline constexpr int32_t kOwnerVideoQueueLimit = 3600;

// On-screen text.
inline constexpr int32_t kSpeedTextTenths = 168;          // 16.8 points
inline constexpr int32_t kMessageTenthsLarge = 280;       // pictures 1024 wide or more
inline constexpr int32_t kMessageTenthsSmall = 196;
inline constexpr int kMessageWideFrom = 1024;
inline constexpr int kMessageFrames = 60;                 // shown until the counter passes it
inline constexpr int kMessageTriggerCounter = 20;
inline constexpr int kSpeedTextFromRight = 60;
inline constexpr uint32_t kOsdGreen = 0x00FF00;           // 0x00RRGGBB (and COLORREF) green
inline constexpr int kOutlineOffset = 1;
inline constexpr std::u16string_view kSnapshotSavedText = u"file save ok";

class RMCtrl : public VideoOutputOwner, public MediaPlayerOwner, public SourceCtxOwner {
public:
    // How InitOutputs makes each channel's objects. A factory that gives null
    // stands for a failed allocation.
    struct OutputFactories {
        std::function<std::unique_ptr<CVBuffer2>()> videoQueue;
        std::function<std::unique_ptr<CABuffer2>()> audioQueue;
        std::function<std::unique_ptr<CVideoCtx>(RMCtrl& owner, int channel)> videoOutput;
        std::function<std::unique_ptr<CAudioCtx>(RMCtrl& owner, int channel)> audioOutput;
    };
    // The engine's own objects; the video outputs draw the caption with the
    // owner's caption renderer (SetCaptionRenderer).
    static OutputFactories DefaultFactories();

    RMCtrl();
    explicit RMCtrl(OutputFactories factories);
    ~RMCtrl() override;
    RMCtrl(const RMCtrl&) = delete;
    RMCtrl& operator=(const RMCtrl&) = delete;

    // Construction and outputs.
    // Makes what is missing of each channel's queues and outputs, channel 0
    // first; false at the first that cannot be made (what was made stays).
    bool InitOutputs();
    void SetVideoWindows(PresentTarget* channel0, PresentTarget* channel1);
    PresentTarget* GetVideoWindow(int channel) const;
    void SetNotifyWindow(WindowHandle window, uintptr_t user);
    uintptr_t GetUserValue() const;
    // The player's audio output, which the volume goes to (null: the process's one).
    void SetAudioOutput(MyAudio* audio);
    // The on-screen text's painter (null: the built-in bitmap font).
    void SetTextPainter(std::shared_ptr<TextPainter> painter);
    // The time caption's renderer for video outputs made after the call (null:
    // the built-in font).
    void SetCaptionRenderer(std::shared_ptr<const TextMaskRenderer> renderer);
    const TextMaskRenderer* GetCaptionRenderer() const;

    // Posts to the notify window with this owner as wParam. Never blocks.
    bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload = {}) override;
    // Sends and waits for the handler's result (0 without a window).
    intptr_t SendToOwner(uint32_t message, intptr_t lParam, std::any payload = {});
    // As above, but gives up (0) once cancel is tripped.
    intptr_t SendToOwner(uint32_t message, intptr_t lParam, const std::shared_ptr<SendCancel>& cancel) override;
    // This owner as the wParam of its messages.
    uintptr_t Handle() const noexcept;

    // Settings.
    void SetSpeedCode(int32_t code);
    int32_t GetSpeedCode() const override;
    void SetVolume(int channel, int32_t volume);
    int32_t GetVolume(int channel) const;
    void SetDisplayMode(int32_t mode);
    void SetRotate180(bool on);
    void SetKeepAspect(bool keep);
    void SetColorAdjust(int32_t brightness, int32_t contrast, int32_t saturation);
    void SetVideoVisible(bool visible);
    void RedrawVideo();
    void SetOsdFlags(int32_t first, int32_t second);
    std::array<int32_t, 2> GetOsdFlags() const;
    void SetPlayStateMirror(int32_t mirror);
    int32_t GetPlayStateMirror() const;
    void SetSpareFlag(uint8_t value);
    // Aborts (flag set) or resumes the outputs' waits; the mirror follows.
    void SetPause(bool pause);
    // Stops feeding the outputs: mirror 0, the abort flag set, the queues emptied.
    void StopOutputs();
    void ClearQueues();
    // Closes the queues, releasing any producer that waits on them.
    void ShutdownOutputs();
    // The computer's offset of local time from UTC, kept in seconds; in minutes.
    int32_t UpdateTimeZoneOffset();
    int32_t GetTimeZoneOffsetSeconds() const;

    // Snapshot and on-screen text.
    // Takes a snapshot request for the next drawn frame of each channel: 1, or 0
    // when refused (no text, or a request of both channels still pending).
    int SnapShot(bool nameByTime, int32_t value, uint32_t colour, const std::filesystem::path& text);
    void CancelSnapShot();
    void DrawOsd(int channel, Surface& surface, const _frame_t& frame, int32_t speedCode, PixelSize outputSize,
                 const AVFrame& decoded) override;
    // Encodes the decoded picture and writes it under the snapshot name; 1 when
    // a file was written, else 0. outPath receives the name.
    int OnSnapShoting(int channel, const _frame_t& frame, std::filesystem::path& outPath, const AVFrame& decoded);
    void DrawOutlinedText(Surface& surface, int x, int y, std::u16string_view text, const TextFont& font,
                          uint32_t rgb, int offset, PixelSize picture);
    // The part of the surface the blit shows by the owner's margins.
    PixelRect GetSourceRect() const;
    void ResetSnapShotMessage() override;
    bool IsSnapShotMessageShown() const;
    bool IsSnapShotDone(int channel) const;

    // Source text.
    int32_t SetSourceUrl(std::u16string_view text);
    int32_t ParseSourceUrl();
    std::u16string GetSourceUrl() const;
    std::string GetSourceRemainder() const;
    int32_t GetSourceKind() const;

    // The clip worker. The player whose list its jobs select from (a running
    // job ends first).
    void SetClipPlayer(MediaPlayCtrl* player);
    // The card the sector jobs work on (the card locator's drive text).
    void SetCardPath(const std::filesystem::path& path);
    // Sets the job and starts the worker's thread: true when both happened.
    // Without entries, or when the first has no output name, false. A job that
    // runs already is left alone (false).
    bool BackupFATByGroup(std::span<const JobEntry> entries, int32_t count, int32_t code, int32_t option);
    bool BackupFATByTime(std::u16string_view text, const std::array<int32_t, 5>& values, int32_t code);
    // Starts the worker on the owner's own source (a "car2" source only).
    bool StartSourceBox();
    // Mirror 0, worker-running 0, and the worker's job stopped (waits up to
    // 10 s for its thread).
    void StopSourceBox();
    bool IsWorkerRunning() const;
    int32_t GetJobOption() const;
    CSourceBoxCtx& GetClipWorker() noexcept { return *m_clipWorker; }

    // The card writer.
    CDiskSystem& GetDiskSystem() noexcept { return m_diskSystem; }
    // The card's GPS log for the KML job of RMKMLByGpsLog.
    void SetGpsLogList(std::vector<GPSLOG_LIST> list);
    std::vector<GPSLOG_LIST> GetGpsLogList() const;

    // What the outputs and the player share with the owner.
    VideoOutputSettings VideoSettings() const override;
    bool IsOsdRequested(int channel) const override;
    void SetScalerOutputSize(PixelSize size) override;
    void SetSurfaceSize(PixelSize size) override;
    PixelSize GetScalerOutputSize() const;
    PixelSize GetSurfaceSize() const;
    void SetFrames25(bool frames25) override;
    bool GetFrames25() const;
    bool IsAborted() const override;
    void ResumeOutputs() override;
    CVBuffer2* GetVideoQueue(int channel) override;
    CABuffer2* GetAudioQueue(int channel) override;
    CVideoCtx* GetVideoOutput(int channel) override;
    CAudioCtx* GetAudioOutput(int channel);

private:
    struct Channel {
        std::unique_ptr<CVBuffer2> videoQueue;
        std::unique_ptr<CABuffer2> audioQueue;
        std::unique_ptr<CVideoCtx> videoOutput;
        std::unique_ptr<CAudioCtx> audioOutput;
        PresentTarget* window = nullptr;
    };

    // The snapshot request and the message it leaves (under m_osdLock).
    struct SnapshotState {
        bool nameByTime = false;
        int32_t value = 0;
        uint32_t colour = kOsdGreen;
        std::filesystem::path text;
        // The name of the last snapshot, which the message shows.
        std::filesystem::path shownPath;
        std::time_t previousTime = -1;
        int counter = 0;
        bool messageShown = false;
        int messageFrames = 0;
        int32_t messageTrigger = 0;
    };

    // Packs a size into one word, so that readers never see half of an update.
    static uint64_t PackSize(PixelSize size) noexcept;
    static PixelSize UnpackSize(uint64_t packed) noexcept;

    bool MakeChannel(int channel);
    void DrawSnapshotMessage(Surface& surface, PixelSize picture);
    void DrawSpeedText(Surface& surface, int32_t speedCode, PixelSize picture);
    // The snapshot's file name for a frame time (under m_osdLock).
    std::filesystem::path NextSnapshotPath(std::time_t frameTime);
    // OnSnapShoting's work (under m_osdLock).
    int WriteSnapshot(const _frame_t& frame, std::filesystem::path& outPath, const AVFrame& decoded);
    TextPainter& Painter();

    OutputFactories m_factories;
    std::array<Channel, kChannelCount> m_channels;
    CDiskSystem m_diskSystem;

    mutable std::mutex m_windowLock;
    WindowHandle m_notifyWindow;
    uintptr_t m_userValue = 0;

    std::atomic<MyAudio*> m_pAudio{nullptr};
    std::shared_ptr<TextPainter> m_painter;
    std::shared_ptr<TextPainter> m_builtinPainter;
    std::shared_ptr<const TextMaskRenderer> m_captionRenderer;

    AtomicVideoSettings m_settings;
    std::atomic<uint8_t> m_spareFlag{0};
    std::array<int32_t, 4> m_sourceRect{};      // left, top, right, bottom; all 0: none
    // Left and right margins of GetSourceRect: pictures at least 720 x 480,
    // 352 x 288 or 240, at least 720 x 240, all others.
    std::array<std::array<int16_t, 2>, 4> m_margins{};
    std::atomic<uint64_t> m_surfaceSize{0};
    std::atomic<uint64_t> m_scalerOutputSize{0};
    std::atomic<int32_t> m_workerRunning{0};
    std::atomic<int32_t> m_abort{0};
    std::atomic<int32_t> m_frames25{0};
    std::atomic<int32_t> m_playStateMirror{kMirrorNone};
    std::atomic<int32_t> m_timeZoneOffsetSeconds{0};

    mutable std::mutex m_sourceLock;
    int32_t m_sourceKind = 0;
    std::u16string m_sourceText;
    std::string m_sourceRemainder;

    std::array<std::atomic<int32_t>, kChannelCount> m_snapshotRequest{};
    std::array<std::atomic<int32_t>, kChannelCount> m_snapshotDone{};
    mutable std::mutex m_osdLock;
    SnapshotState m_snapshot;

    std::array<std::atomic<int32_t>, 2> m_osdFlags{};
    std::atomic<int32_t> m_jobOption{0};
    std::atomic<bool> m_jobSet{false};
    std::array<std::atomic<int32_t>, kChannelCount> m_volume{};

    mutable std::mutex m_gpsLogLock;
    std::vector<GPSLOG_LIST> m_gpsLogList;

    // Last: its thread posts through the members above until it ends.
    std::unique_ptr<CSourceBoxCtx> m_clipWorker;
};

}  // namespace qlx
