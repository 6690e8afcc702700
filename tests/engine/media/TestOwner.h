#pragma once
// An engine owner for the media player's tests: it records the player's posts
// in a RecordingMessageTarget, keeps the speed code and the flags the player
// sets, and, when asked, makes channel 0's queues (as the engine owner does) and
// a video output that presents into a given target.

#include <any>
#include <atomic>
#include <memory>

#include "engine/media/MediaPlayerOwner.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/VideoOutputOwner.h"
#include "engine/player/CABuffer2.h"
#include "engine/player/CVBuffer2.h"
#include "platform/RecordingMessageTarget.h"

namespace qlx::test {

class TestOwner final : public MediaPlayerOwner, public VideoOutputOwner {
public:
    struct Options {
        bool queues = false;
        PresentTarget* present = nullptr;  // a video output on it; none without
    };

    TestOwner() : TestOwner(Options{}) {}
    explicit TestOwner(const Options& options) {
        if (options.queues) {
            m_videoQueue = std::make_unique<CVBuffer2>();
            m_videoQueue->Init(kVideoQueueAreaBytes, 262144, false);
            m_audioQueue = std::make_unique<CABuffer2>();
            m_audioQueue->Init(kAudioQueueAreaBytes, 262144, false);
        }
        if (options.present != nullptr) {
            m_video = std::make_unique<CVideoCtx>(*this, 0);
            m_video->OpenDisplay(options.present);
        }
    }

    RecordingMessageTarget& Messages() { return m_messages; }

    // MediaPlayerOwner
    bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload) override {
        return m_messages.Post(
            WindowMessage{message, reinterpret_cast<uintptr_t>(this), lParam, std::move(payload)});
    }
    int32_t GetSpeedCode() const override { return m_speedCode; }
    void SetFrames25(bool frames25) override { m_frames25 = frames25; }
    bool IsAborted() const override { return m_aborted; }
    void ResumeOutputs() override {
        m_aborted = false;
        ++m_resumes;
    }
    void ResetSnapShotMessage() override { ++m_snapshotResets; }
    CVBuffer2* GetVideoQueue(int channel) override { return channel == 0 ? m_videoQueue.get() : nullptr; }
    CABuffer2* GetAudioQueue(int channel) override { return channel == 0 ? m_audioQueue.get() : nullptr; }
    CVideoCtx* GetVideoOutput(int channel) override { return channel == 0 ? m_video.get() : nullptr; }

    // VideoOutputOwner
    VideoOutputSettings VideoSettings() const override {
        VideoOutputSettings settings;
        settings.speedCode = m_speedCode;
        return settings;
    }
    bool IsOsdRequested(int) const override { return false; }
    void SetScalerOutputSize(PixelSize) override {}
    void SetSurfaceSize(PixelSize) override {}
    void DrawOsd(int, Surface&, const _frame_t&, int32_t, PixelSize, const AVFrame&) override {}

    std::atomic<int32_t> m_speedCode{1};
    std::atomic<bool> m_frames25{false};
    std::atomic<bool> m_aborted{false};
    std::atomic<int> m_resumes{0};
    std::atomic<int> m_snapshotResets{0};

private:
    RecordingMessageTarget m_messages;
    std::unique_ptr<CVBuffer2> m_videoQueue;
    std::unique_ptr<CABuffer2> m_audioQueue;
    std::unique_ptr<CVideoCtx> m_video;
};

}  // namespace qlx::test
