#pragma once
// A scripted MediaDecoderInstance: each "file" is a ClipScript looked up by its
// path in a ClipLibrary. Frames carry a byte pattern of their clip and number,
// so a test can tell a frame whose data was overwritten in a ring. Seeks land as
// the AVI reader's do (H.264 on the key frame at or before the target) and keep
// video and audio on the same second.

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "formats/core/MediaDecoderInstance.h"
#include "platform/ClockSource.h"

namespace qlx::test {

inline constexpr uint32_t kAudioRecordBytes = 4096;  // one second of IMA ADPCM at 8080 Hz

struct ClipScript {
    int32_t clipId = 0;
    int32_t frames = 90;
    int32_t fps = 30;
    int32_t codec = MEDIA_VIDEO_H264;
    int32_t keyEvery = 30;          // H.264 key frames; every motion JPEG frame is a key frame
    int32_t audioRecords = -1;      // -1: one per started second of video
    bool openFails = false;
    int32_t reportedFrames = -1;    // the header's frame count (-1: frames)
    int32_t failFromFrame = -1;     // from this frame on every read fails (the file is gone)
    uint32_t frameBytes = 1000;
    std::map<int32_t, uint32_t> frameSizes;  // frame -> payload size
    int64_t readDelayMs = 0;        // clock time each video read takes
    std::map<int32_t, int64_t> readDelays;  // frame -> clock time its read takes (a stall)
    int32_t width = 640;
    int32_t height = 480;

    int32_t AudioRecords() const { return audioRecords >= 0 ? audioRecords : (frames + fps - 1) / fps; }
    int32_t ReportedFrames() const { return reportedFrames >= 0 ? reportedFrames : frames; }
    uint32_t FrameSize(int32_t frame) const {
        const auto it = frameSizes.find(frame);
        return it != frameSizes.end() ? it->second : frameBytes + static_cast<uint32_t>(frame % 97);
    }
    bool IsKey(int32_t frame) const { return codec != MEDIA_VIDEO_H264 || frame % keyEvery == 0; }
};

inline uint8_t PatternByte(int32_t clipId, int32_t frame, size_t i) {
    return static_cast<uint8_t>(clipId * 31 + frame * 7 + static_cast<int32_t>(i));
}

// Whether data holds the pattern of that frame.
inline bool HasPattern(const uint8_t* data, size_t size, int32_t clipId, int32_t frame) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != PatternByte(clipId, frame, i)) {
            return false;
        }
    }
    return true;
}

// The files the decoders can open, and a log of every open.
class ClipLibrary {
public:
    void Add(const std::string& path, ClipScript script) {
        const std::lock_guard lock(m_lock);
        m_clips[path] = std::move(script);
    }
    // Opens of path after the first count fail (the file went away).
    void FailOpensAfter(const std::string& path, int count) {
        const std::lock_guard lock(m_lock);
        m_opensLeft[path] = count;
    }
    bool Find(const std::string& path, ClipScript& script) {
        const std::lock_guard lock(m_lock);
        m_opens.push_back(path);
        const auto it = m_clips.find(path);
        if (it == m_clips.end()) {
            return false;
        }
        if (const auto left = m_opensLeft.find(path); left != m_opensLeft.end() && left->second-- <= 0) {
            return false;
        }
        script = it->second;
        return true;
    }
    std::vector<std::string> Opens() {
        const std::lock_guard lock(m_lock);
        return m_opens;
    }

private:
    std::mutex m_lock;
    std::map<std::string, ClipScript> m_clips;
    std::map<std::string, int> m_opensLeft;
    std::vector<std::string> m_opens;
};

class ScriptedDecoder final : public MediaDecoderInstance {
public:
    ScriptedDecoder(ClipLibrary& library, ClockSource& clock) : m_library(library), m_clock(clock) {}

    int Open(const std::filesystem::path& path, int /*parse*/) override {
        Close();
        ClipScript script;
        if (!m_library.Find(path.string(), script) || script.openFails) {
            return 1;
        }
        m_script = script;
        m_open = true;
        m_video = MediaVideoFormat{script.codec, script.width, script.height, 0};
        m_audio = MediaAudioFormat{MEDIA_AUDIO_S16LE_MONO, 8080};
        m_wave = MediaWaveFormat{WAVE_FORMAT_IMA_ADPCM, 1, 8080, 4096, 256, 4};
        Rewind(0);
        return 0;
    }
    bool IsOpen() const override { return m_open; }
    int Close() override {
        m_open = false;
        return 0;
    }
    const MediaVideoFormat* GetVideoFormat() const override { return m_open ? &m_video : nullptr; }
    const MediaAudioFormat* GetAudioFormat() const override { return m_open ? &m_audio : nullptr; }
    const MediaWaveFormat* GetExtraInfo() const override { return m_open ? &m_wave : nullptr; }

    // Chunks in file order: each second's video frames, then its audio record.
    AviChunkData* ReadNextChunkData(AviChunkPtr& chunk) override {
        if (!m_open) {
            return nullptr;
        }
        if (!chunk) {
            chunk = std::make_unique<AviChunkData>();
        }
        const bool audioDue = m_audioNext < m_script.AudioRecords() &&
                              (m_frame >= m_script.frames || m_frame >= (m_audioNext + 1) * m_script.fps);
        if (audioDue) {
            chunk->fourcc = kAudioFourcc;
            chunk->size = kAudioRecordBytes;
            chunk->buffer.assign(kAudioRecordBytes, static_cast<uint8_t>(m_audioNext));
            ++m_audioNext;
            return chunk.get();
        }
        if (m_frame >= m_script.frames) {
            return nullptr;
        }
        const uint32_t size = m_script.FrameSize(m_frame);
        chunk->fourcc = kVideoFourcc;
        chunk->size = size;
        chunk->buffer.resize(size);
        FillPattern(chunk->buffer.data(), size, m_frame);
        ++m_frame;
        return chunk.get();
    }
    AviChunkData* ReadChunkDataByIndex(AviChunkPtr& /*chunk*/, uint32_t /*n*/) override { return nullptr; }
    void FreeChunkData(AviChunkPtr /*chunk*/) override {}

    MediaVideoFrame* ReadVideoFrameInto(MediaVideoFrame* frame, int32_t skip) override {
        if (frame == nullptr || frame->data == nullptr || !m_open) {
            return nullptr;
        }
        if (skip > 0) {
            m_frame += skip;
        }
        int64_t delay = m_script.readDelayMs;
        if (const auto it = m_script.readDelays.find(m_frame); it != m_script.readDelays.end()) {
            delay += it->second;
        }
        if (delay > 0) {
            m_clock.SleepMs(delay);
        }
        if (m_frame >= m_script.frames || Gone(m_frame)) {
            return nullptr;
        }
        uint32_t size = m_script.FrameSize(m_frame);
        if (size > frame->capacity) {
            size = 0;  // as the AVI reader: a frame that does not fit comes without data
        }
        FillPattern(frame->data, size, m_frame);
        Stamp(*frame, size);
        return frame;
    }
    MediaVideoFrame* ReadVideoFrame(MediaVideoFrame** frame, int32_t skip) override {
        if (frame == nullptr || !m_open) {
            return nullptr;
        }
        if (skip > 0) {
            m_frame += skip;
        }
        if (m_frame >= m_script.frames || Gone(m_frame)) {
            return nullptr;
        }
        const uint32_t size = m_script.FrameSize(m_frame);
        if (*frame == nullptr) {
            *frame = MediaVideoFrameAlloc(&m_video, size);
        }
        if (*frame == nullptr) {
            return nullptr;
        }
        FillPattern((*frame)->data, size, m_frame);
        Stamp(**frame, size);
        return *frame;
    }
    MediaVideoFrame* SkipVideoFrames(int32_t n) override {
        m_frame += n + 1;
        return nullptr;
    }
    MediaVideoFrame* ReadNextVideoFrame(MediaVideoFrame** frame) override { return ReadVideoFrame(frame, 0); }

    MediaAudioFrame* ReadAudioFrameInto(MediaAudioFrame* frame) override {
        if (frame == nullptr || frame->data == nullptr || !m_open || m_audioNext >= m_script.AudioRecords() ||
            Gone(m_audioNext * m_script.fps)) {
            return nullptr;
        }
        frame->format = m_audio;
        frame->size = kAudioRecordBytes <= frame->capacity ? kAudioRecordBytes : 0;
        std::memset(frame->data, m_audioNext & 0xFF, frame->size);
        frame->userData = nullptr;
        frame->userSize = 0;
        frame->ptsNs = int64_t{m_audioNext} * 1'000'000'000;
        ++m_audioNext;
        return frame;
    }
    MediaAudioFrame* ReadAudioFrame(MediaAudioFrame** /*frame*/) override { return nullptr; }
    MediaAudioFrame* SkipAudioFrame() override { return nullptr; }
    void ReleaseVideoFrame(MediaVideoFrame* frame) override { MediaVideoFrameRelease(frame); }
    void ReleaseAudioFrame(MediaAudioFrame* frame) override { MediaAudioFrameFree(frame); }

    int64_t GetFrameDuration() const override { return m_open ? 1'000'000'000 / m_script.fps : 0; }
    int32_t GetFrameRate() const override { return m_open ? m_script.fps : 0; }
    int32_t GetFrameCount() const override { return m_open ? m_script.ReportedFrames() : 0; }
    int32_t SeekVideo(int32_t frame) override {
        if (!m_open || frame < 0 || frame >= m_script.frames) {
            return -1;
        }
        int32_t landing = frame;
        if (m_script.codec == MEDIA_VIDEO_H264) {
            landing -= frame % m_script.keyEvery;
        }
        return Rewind(landing);
    }
    // Puts the reading at frame (no key-frame search), with the audio on the
    // second at which the next video stamp falls.
    int32_t Rewind(int32_t frame) override {
        const int32_t fps = m_script.fps;
        const int32_t second = (frame + fps - 1) / fps;
        m_frame = frame;
        m_frameBase = second * fps - frame;
        m_audioNext = second;
        return frame;
    }
    int64_t GetPositionNs() const override { return int64_t{m_frame} * GetFrameDuration(); }
    int32_t GetCurrentFrameIndex() const override { return m_open ? m_frame : 0; }

    static constexpr uint32_t kVideoFourcc = 0x63643030;  // "00dc"
    static constexpr uint32_t kAudioFourcc = 0x62773130;  // "01wb"

private:
    bool Gone(int32_t frame) const { return m_script.failFromFrame >= 0 && frame >= m_script.failFromFrame; }
    void FillPattern(uint8_t* data, uint32_t size, int32_t frame) const {
        for (uint32_t i = 0; i < size; ++i) {
            data[i] = PatternByte(m_script.clipId, frame, i);
        }
    }
    void Stamp(MediaVideoFrame& frame, uint32_t size) {
        frame.format = m_video;
        frame.size = size;
        frame.frameIndex = m_frame;
        frame.ptsNs = int64_t{m_frameBase + m_frame} * GetFrameDuration();
        frame.flags = m_script.IsKey(m_frame) ? MEDIA_FRAME_KEY : 0;
        ++m_frame;
    }

    ClipLibrary& m_library;
    ClockSource& m_clock;
    ClipScript m_script;
    bool m_open = false;
    MediaVideoFormat m_video;
    MediaAudioFormat m_audio;
    MediaWaveFormat m_wave;
    int32_t m_frame = 0;
    int32_t m_frameBase = 0;
    int32_t m_audioNext = 0;
};

}  // namespace qlx::test
