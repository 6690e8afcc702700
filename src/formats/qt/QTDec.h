#pragma once
// The QuickTime/MP4 reader: libquicktime reads the movie through the reader's
// byte stream (QTFileAccess.h); video frames come out as the stored samples
// ("avc1" H.264 with 4-byte NAL lengths and the track's "avcC" as the codec
// configuration, or "jpeg" pictures), audio as one second of native 16-bit
// samples per frame, interleaved.
//
// One lock per movie orders every library call, so audio may be read on one
// thread while another reads or repositions the video.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/core/FileIOInstance.h"
#include "formats/core/MediaDecoderInstance.h"
#include "formats/core/PaxMutex.h"
#include "formats/qt/Lqt.h"

namespace qlx {

// Audio format codes the reader gives; both mean native 16-bit samples (the codes
// are labelled "16bit (BE)" in the format table, which the player treats alike).
inline constexpr int32_t kQtAudioMono = MEDIA_AUDIO_S16BE_MONO;
inline constexpr int32_t kQtAudioStereo = MEDIA_AUDIO_S16BE_STEREO;
// Bytes of a frame that SeekVideo reads to tell a key frame.
inline constexpr uint32_t kQtKeyProbeBytes = 512;
// NAL unit types FindVclNalType reports.
inline constexpr int kNalTypeSlice = 1;
inline constexpr int kNalTypeIdr = 5;

// The first slice of a frame stored with 4-byte NAL lengths: 5 for an IDR slice
// (nal_ref_idc not 0), 1 for a non-IDR slice, 0 when there is none.
int FindVclNalType(std::span<const uint8_t> frame);

class QTDec : public MediaDecoderInstance {
public:
    // The stream must outlive the reader; the reader opens and closes it.
    explicit QTDec(FileIOInstance& stream);
    ~QTDec() override;
    QTDec(const QTDec&) = delete;
    QTDec& operator=(const QTDec&) = delete;

    // parse is the probe flag of quicktime_open (the player passes 1).
    int Open(const std::filesystem::path& path, int parse) override;
    bool IsOpen() const override;
    int Close() override;
    const MediaVideoFormat* GetVideoFormat() const override;
    const MediaAudioFormat* GetAudioFormat() const override;
    const MediaWaveFormat* GetExtraInfo() const override;

    // No chunk access: null.
    AviChunkData* ReadNextChunkData(AviChunkPtr& chunk) override;
    AviChunkData* ReadChunkDataByIndex(AviChunkPtr& chunk, uint32_t n) override;
    void FreeChunkData(AviChunkPtr chunk) override;

    MediaVideoFrame* ReadVideoFrameInto(MediaVideoFrame* frame, int32_t skip) override;
    MediaVideoFrame* ReadVideoFrame(MediaVideoFrame** frame, int32_t skip) override;
    // Does nothing: null.
    MediaVideoFrame* SkipVideoFrames(int32_t n) override;
    MediaVideoFrame* ReadNextVideoFrame(MediaVideoFrame** frame) override;
    MediaAudioFrame* ReadAudioFrameInto(MediaAudioFrame* frame) override;
    MediaAudioFrame* ReadAudioFrame(MediaAudioFrame** frame) override;
    // Does nothing: null.
    MediaAudioFrame* SkipAudioFrame() override;
    void ReleaseVideoFrame(MediaVideoFrame* frame) override;
    void ReleaseAudioFrame(MediaAudioFrame* frame) override;

    int64_t GetFrameDuration() const override;
    int32_t GetFrameRate() const override;
    int32_t GetFrameCount() const override;
    // Not H.264: the frame stepped down to a multiple of the frame rate. H.264: the
    // last key frame at or before frame (0 without one). The audio goes to the
    // time of the frame reached, which is returned.
    int32_t SeekVideo(int32_t frame) override;
    int32_t Rewind(int32_t frame) override;
    int64_t GetPositionNs() const override;
    int32_t GetCurrentFrameIndex() const override;

protected:
    FileIOInstance& ReaderStream() { return m_stream; }
    // Held around every use of the movie or of the reader's stream.
    PaxMutex& MovieLock() const { return m_lock; }

private:
    struct Context;
    class Lock;

    void Describe(const std::filesystem::path& path) const;
    // Both read the movie's boxes through the view.
    void ReadAudioTrackFormat(FileIOInstance& view);
    void ReadVideoTrackFormat(FileIOInstance& view);
    MediaVideoFrame* ReadFrameLocked(MediaVideoFrame* into, MediaVideoFrame** slot, int32_t skip);
    MediaVideoFrame* ReadOneFrame(MediaVideoFrame* into, MediaVideoFrame** slot);
    bool SkipToKeyFrame(int32_t current, int32_t skip) const;
    void MarkKeyFrame(MediaVideoFrame& frame);
    MediaAudioFrame* ReadAudioLocked(MediaAudioFrame* into, MediaAudioFrame** slot);
    bool DecodeAudio(MediaAudioFrame& frame, int64_t samples);
    bool IsKeyFrameAt(int32_t index);
    int32_t SeekH264(int32_t frame);

    std::unique_ptr<Context> m_context;  // null while closed
    FileIOInstance& m_stream;
    MediaWaveFormat m_audioInfo;
    mutable PaxMutex m_lock;
    std::vector<uint8_t> m_codecConfig;  // "avcC" payload of the video track
    int32_t m_keyDistance = 0;           // learnt key-frame distance, 0 until known
    int32_t m_lastKeyFrame = -1;
    int32_t m_framesSinceKey = 0;
    std::vector<std::vector<int16_t>> m_channelBuffers;
};

}  // namespace qlx
