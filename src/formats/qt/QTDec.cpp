/*
 * Reads a movie through libquicktime: stored video frames are handed out as they are, sound is
 * decoded to interleaved 16-bit samples. Open builds a Context with the movie and its formats, and
 * the other calls work on it under m_lock. Reading goes on from the library's own position in the
 * first video and the first audio track, which the seeks move. H.264 key frames are recognised
 * from the bytes of the samples, and the distance seen between two of them decides whether a later
 * skip is worth a jump.
 */
#include "formats/qt/QTDec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "formats/core/ReadAheadFileIO.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QTCodecModules.h"
#include "formats/qt/QTFileAccess.h"
#include "formats/qt/QTLog.h"
#include "formats/qt/QTMovieCheck.h"
#include "platform/DebugLog.h"
#include "platform/PathConv.h"

namespace qlx {

namespace {

// Frames and sound come from the first track of each kind; only Describe looks at the others.
constexpr int kTrack = 0;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// Each NAL unit in a sample is taken to follow a 32-bit big-endian length.
constexpr size_t kNalLengthSize = 4;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalRefIdcMask = 0x60;
// An "avcC" is a few dozen bytes; this only bounds what a broken file can claim.
constexpr int64_t kMaxCodecConfigBytes = 1 << 20;
constexpr int kSampleBytes = 2;  // the library decodes to native 16-bit samples

bool SameCode(const char* code, std::string_view fourcc) {
    // Compares exactly four bytes, so the code needs no terminator and may contain zeros.
    return code != nullptr && std::memcmp(code, fourcc.data(), 4) == 0;
}

int32_t VideoCodecId(const char* compressor) {
    if (SameCode(compressor, "avc1")) {
        return MEDIA_VIDEO_H264;
    }
    return SameCode(compressor, "jpeg") ? MEDIA_VIDEO_MJPEG : MEDIA_VIDEO_NONE;
}

// The wave format tag an audio compressor corresponds to (0 when none).
uint16_t WaveFormatTag(const char* compressor) {
    // Spelled as arrays because the code contains a zero byte, which would end a string. The last
    // two bytes are the wave format tag, big-endian.
    static constexpr char kMsIma[4] = {'m', 's', 0x00, 0x11};
    static constexpr char kMsAdpcm[4] = {'m', 's', 0x00, 0x02};
    if (compressor == nullptr) {
        return 0;
    }
    if (std::memcmp(compressor, kMsIma, 4) == 0 || SameCode(compressor, "ima4")) {
        return WAVE_FORMAT_IMA_ADPCM;
    }
    if (std::memcmp(compressor, kMsAdpcm, 4) == 0) {
        return WAVE_FORMAT_ADPCM;
    }
    return SameCode(compressor, "sowt") || SameCode(compressor, "twos") ? WAVE_FORMAT_PCM : 0;
}

void PrintText(const char* label, const char* text) {
    if (text != nullptr && *text != '\0') {
        DebugPrint("  %s: %s\n", label, text);
    }
}

}  // namespace

// Steps over the length-prefixed NAL units until it meets a slice, and returns its type or 0 when
// there is none. The bytes may be just the start of a sample, as IsKeyFrameAt passes them.
int FindVclNalType(std::span<const uint8_t> frame) {
    size_t at = 0;
    // More than four bytes must be left, so that the byte behind the length can be read. The
    // subtraction cannot wrap, since a step never goes past the end of the frame.
    while (frame.size() - at > kNalLengthSize) {
        const uint32_t length = LoadBE32(frame.data() + at);
        const uint8_t head = frame[at + kNalLengthSize];
        const int type = head & kNalTypeMask;
        // A head of 0x65 has type 5 and reference bits 0x60, and counts as a key frame. With the
        // reference bits at 0 the walk goes on.
        if (type == kNalTypeIdr && (head & kNalRefIdcMask) != 0) {
            return kNalTypeIdr;
        }
        if (type == kNalTypeSlice) {
            return kNalTypeSlice;
        }
        // Tested after the type on purpose: a slice cut off by the end of a probe still tells its
        // type, while a cut unit of another type leaves nothing to step to.
        if (length > frame.size() - at - kNalLengthSize) {
            break;
        }
        // A first unit of 10 bytes moves the walk from 0 to 14, and the next type is read at 18.
        at += kNalLengthSize + length;
    }
    return 0;
}

struct QTDec::Context {
    // Owns the movie, so destroying the Context closes it.
    QuicktimePtr movie;
    MediaVideoFormat video;
    MediaAudioFormat audio;
    // For 29.97 frames a second this is 30 while exactRate keeps 29.97. Time stamps use the
    // rounded rate, and the sound is scaled by the ratio of the two.
    int32_t frameRate = 0;  // rounded to the nearest integer
    int32_t channels = 0;
    double exactRate = 0.0;
    int64_t fileLength = 0;  // no stored frame is longer
};

// PaxMutex has no lock guard of its own.
class QTDec::Lock {
public:
    explicit Lock(PaxMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~Lock() { m_mutex.Unlock(); }
    // A copy would unlock the mutex a second time.
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    PaxMutex& m_mutex;
};

// The stream is held by reference and has to outlive the reader. The library's log is routed
// before this reader opens a movie.
QTDec::QTDec(FileIOInstance& stream) : m_stream(stream) { RouteQuicktimeLog(); }

QTDec::~QTDec() { Close(); }

int QTDec::Open(const std::filesystem::path& path, int parse) {
    // Close takes m_lock itself, so it runs before the block below. It also means that a failed
    // open leaves the reader closed, not on the previous movie.
    Close();
    const std::optional<std::u16string> widePath = PathToUtf16(path);
    auto context = std::make_unique<Context>();
    {
        const Lock lock(m_lock);
        // A path that has no UTF-16 form leaves the movie null and ends in the same error as a
        // failed open.
        if (widePath) {
            context->movie.reset(quicktime_open(*widePath, 1, 0, &m_stream, parse));
        }
        if (!context->movie) {
            std::fprintf(stderr, "ERROR: can't open file: %s\n", path.c_str());
            return 1;
        }
        // Has to come while the movie is open, because only a module that is already loaded can be
        // kept.
        KeepCodecModules(context->movie.get());
        context->fileLength = m_stream.Position(FILEIO_LENGTH);
        // Describe and both format readers work on m_context, so it is set before they are called.
        m_context = std::move(context);
        m_audioInfo = MediaWaveFormat{};
        Describe(path);
        ReadAheadFileIO view(m_stream, m_context->fileLength);
        // Video goes first: the audio format is computed from the frame rates it stores.
        ReadVideoTrackFormat(view);
        ReadAudioTrackFormat(view);
    }
    // 0 stands for a distance not yet measured and -1 for no key frame seen; values of the
    // previous movie would mislead SkipToKeyFrame.
    m_keyDistance = 0;
    m_lastKeyFrame = -1;
    m_framesSinceKey = 0;
    return 0;
}

void QTDec::Describe(const std::filesystem::path& path) const {
    quicktime_t* movie = m_context->movie.get();
    // A description for the debug log, not an error.
    DebugPrint("quicktime movie %s:\n", path.c_str());
    PrintText("name", quicktime_get_name(movie));
    PrintText("info", quicktime_get_info(movie));
    PrintText("comment", lqt_get_comment(movie));
    const int videoTracks = quicktime_video_tracks(movie);
    const int audioTracks = quicktime_audio_tracks(movie);
    DebugPrint("  video: %d track(s)\n", videoTracks);
    for (int track = 0; track < videoTracks; ++track) {
        // The precision in %.4s stops the print after four characters, whether or not the code is
        // terminated.
        KV_TRACE("QTDec::Open - video track %d: %.4s %dx%d %.3f fps %ld frames\n", track,
                 quicktime_video_compressor(movie, track), quicktime_video_width(movie, track),
                 quicktime_video_height(movie, track), quicktime_frame_rate(movie, track),
                 quicktime_video_length(movie, track));
    }
    DebugPrint("  audio: %d track(s)\n", audioTracks);
    for (int track = 0; track < audioTracks; ++track) {
        KV_TRACE("QTDec::Open - audio track %d: %.4s %d channel(s) %ld Hz %d bits\n", track,
                 quicktime_audio_compressor(movie, track), quicktime_track_channels(movie, track),
                 quicktime_sample_rate(movie, track), quicktime_audio_bits(movie, track));
    }
}

void QTDec::ReadVideoTrackFormat(FileIOInstance& view) {
    Context& context = *m_context;
    quicktime_t* movie = context.movie.get();
    // Cleared before the early returns, so a movie without H.264 video hands out no configuration.
    m_codecConfig.clear();
    if (quicktime_video_tracks(movie) <= 0) {
        return;
    }
    context.video.codecId = VideoCodecId(quicktime_video_compressor(movie, kTrack));
    context.video.width = quicktime_video_width(movie, kTrack);
    context.video.height = quicktime_video_height(movie, kTrack);
    context.video.bytesPerLine = 0;
    context.exactRate = quicktime_frame_rate(movie, kTrack);
    // 29.97 + 0.5 is cut to 30. The comparisons also turn NaN, negative and too large rates into
    // 0, which the other methods treat as unknown.
    context.frameRate = context.exactRate > 0 && context.exactRate < INT32_MAX
                            ? static_cast<int32_t>(context.exactRate + 0.5)
                            : 0;
    if (context.video.codecId != MEDIA_VIDEO_H264) {
        return;
    }
    // The library does not hand out "avcC"; the stream is read directly.
    const int64_t length = view.Position(FILEIO_LENGTH);
    const auto avc1 = FindQtSampleEntry(view, length, QtBoxType("avc1"));
    const auto avcC = avc1 ? FindQtVisualEntryChild(view, QtBoxType("avcC"), avc1->Entry()) : std::nullopt;
    if (avcC) {
        // A missing, oversized or unreadable "avcC" does not fail the open; the frames then carry
        // a null config.
        m_codecConfig = ReadQtPayload(view, *avcC, kMaxCodecConfigBytes).value_or(std::vector<uint8_t>{});
    }
}

void QTDec::ReadAudioTrackFormat(FileIOInstance& view) {
    Context& context = *m_context;
    quicktime_t* movie = context.movie.get();
    if (quicktime_audio_tracks(movie) <= 0) {
        return;
    }
    // Set before the checks, so GetExtraInfo names the stored format even when the sound cannot be
    // decoded.
    m_audioInfo.formatTag = WaveFormatTag(quicktime_audio_compressor(movie, kTrack));
    const int channels = quicktime_track_channels(movie, kTrack);
    const long rate = quicktime_sample_rate(movie, kTrack);
    // A track the library cannot decode (such as "ms\0\x11"), or not safely,
    // counts as no audio.
    if (quicktime_supported_audio(movie, kTrack) == 0 || channels <= 0 || rate <= 0) {
        return;
    }
    if (!CheckQtSoundChunks(view, view.Position(FILEIO_LENGTH))) {
        return;
    }
    // One audio frame holds the sound of one second of frames at the rounded rate.
    double samples = static_cast<double>(rate);
    // 48000 Hz at 29.97 frames a second gives 48000 * 30 / 29.97, rounded to 48048 samples for 30
    // frames.
    if (context.frameRate > 0 && context.exactRate > 0) {
        samples = std::round(samples * context.frameRate / context.exactRate);
    }
    // The upper limit keeps the byte count of one audio frame within kMediaMaxChunkBytes, which
    // ReadAudioLocked relies on when it narrows that count to 32 bits.
    if (samples < 1 || samples > static_cast<double>(kMediaMaxChunkBytes) / (kSampleBytes * channels)) {
        return;
    }
    context.channels = channels;
    // More than two channels also get the stereo code; the real count is in context.channels.
    context.audio.formatCode = channels == 1 ? kQtAudioMono : kQtAudioStereo;
    // This is the scaled count, 48048 in the example above, and not the rate stored in the track.
    // It serves as the size of an audio frame and as the base of its time stamps.
    context.audio.sampleRate = static_cast<int32_t>(samples);
    m_audioInfo.channels = static_cast<uint16_t>(channels);
    m_audioInfo.samplesPerSec = static_cast<uint32_t>(context.audio.sampleRate);
    m_audioInfo.bitsPerSample = 8 * kSampleBytes;
}

bool QTDec::IsOpen() const { return m_context != nullptr; }

int QTDec::Close() {
    const Lock lock(m_lock);
    // A null m_context is what marks the reader as closed, so a second call has nothing left to
    // release.
    m_context.reset();
    m_codecConfig.clear();
    m_channelBuffers.clear();
    return 0;
}

const MediaVideoFormat* QTDec::GetVideoFormat() const { return m_context ? &m_context->video : nullptr; }

const MediaAudioFormat* QTDec::GetAudioFormat() const {
    return m_context && m_context->audio.formatCode > 0 ? &m_context->audio : nullptr;
}

const MediaWaveFormat* QTDec::GetExtraInfo() const { return m_context ? &m_audioInfo : nullptr; }

// The chunk calls yield nothing here; video and sound are read through the frame calls.
AviChunkData* QTDec::ReadNextChunkData(AviChunkPtr&) { return nullptr; }

AviChunkData* QTDec::ReadChunkDataByIndex(AviChunkPtr&, uint32_t) { return nullptr; }

void QTDec::FreeChunkData(AviChunkPtr) {}

MediaVideoFrame* QTDec::ReadVideoFrameInto(MediaVideoFrame* frame, int32_t skip) {
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    const Lock lock(m_lock);
    return ReadFrameLocked(frame, nullptr, skip);
}

MediaVideoFrame* QTDec::ReadVideoFrame(MediaVideoFrame** frame, int32_t skip) {
    if (frame == nullptr) {
        return nullptr;
    }
    const Lock lock(m_lock);
    return ReadFrameLocked(nullptr, frame, skip);
}

MediaVideoFrame* QTDec::ReadNextVideoFrame(MediaVideoFrame** frame) { return ReadVideoFrame(frame, 0); }

MediaVideoFrame* QTDec::SkipVideoFrames(int32_t) { return nullptr; }

// The caller holds m_lock and passes either into, a frame of its own, or slot, where a frame is
// reused or allocated. The result is null at the end of the track and on failure.
MediaVideoFrame* QTDec::ReadFrameLocked(MediaVideoFrame* into, MediaVideoFrame** slot, int32_t skip) {
    if (!m_context || quicktime_video_tracks(m_context->movie.get()) <= 0) {
        return nullptr;
    }
    quicktime_t* movie = m_context->movie.get();
    const auto count = static_cast<int32_t>(quicktime_video_length(movie, kTrack));
    const auto current = static_cast<int32_t>(quicktime_video_position(movie, kTrack));
    if (current >= count) {
        return nullptr;
    }
    if (skip > 0 && m_context->video.codecId != MEDIA_VIDEO_H264) {
        // Frames of other codecs do not depend on each other, so any can be the target. The last
        // one is the limit: from 95 a skip of 10 in 100 frames lands on 99.
        const int64_t target = std::min<int64_t>(static_cast<int64_t>(current) + skip, count - 1);
        quicktime_set_video_position(movie, target, kTrack);
        return ReadOneFrame(into, slot);
    }
    // When a jump would not reach the next expected key frame, the skip is dropped and the next
    // H.264 frame is read, since the decoder needs every frame in between.
    if (skip <= 0 || !SkipToKeyFrame(current, skip)) {
        return ReadOneFrame(into, slot);
    }
    quicktime_set_video_position(movie, current + skip, kTrack);
    // The frames after the jump lack the ones they refer to, so they are read and overwritten
    // until a key frame comes. The loop relies on the library advancing its position with each
    // read, and ends with null at the end of the track.
    for (;;) {
        MediaVideoFrame* frame = ReadOneFrame(into, slot);
        if (frame == nullptr || (frame->flags & MEDIA_FRAME_KEY) != 0) {
            return frame;
        }
    }
}

// Skipping pays for H.264 only when it jumps over the next key frame expected.
bool QTDec::SkipToKeyFrame(int32_t current, int32_t skip) const {
    // With the last key frame at 100, a distance of 30 and the position at 110, a skip of 20
    // reaches 130 and pays, a skip of 15 does not. The sum is 64-bit so that a large skip cannot
    // overflow.
    const int64_t target = static_cast<int64_t>(current) + skip;
    return m_keyDistance >= 2 && m_lastKeyFrame >= 0 && current - m_lastKeyFrame <= m_keyDistance &&
           target < quicktime_video_length(m_context->movie.get(), kTrack) &&
           target >= static_cast<int64_t>(m_lastKeyFrame) + m_keyDistance;
}

MediaVideoFrame* QTDec::ReadOneFrame(MediaVideoFrame* into, MediaVideoFrame** slot) {
    Context& context = *m_context;
    quicktime_t* movie = context.movie.get();
    const auto index = static_cast<int32_t>(quicktime_video_position(movie, kTrack));
    const long size = quicktime_frame_size(movie, index, kTrack);
    // The size comes from the movie's tables, so it is held against the chunk limit and the file
    // length before memory is allocated for it.
    if (size <= 0 || static_cast<unsigned long>(size) > kMediaMaxChunkBytes || size > context.fileLength) {
        return nullptr;
    }
    const auto bytes = static_cast<uint32_t>(size);
    MediaVideoFrame* frame = into;
    if (frame == nullptr) {
        // A frame that is too small is replaced. The slot is nulled first, so a failed allocation
        // leaves no pointer to the released frame with the caller.
        if (*slot != nullptr && (*slot)->capacity < bytes) {
            MediaVideoFrameRelease(*slot);
            *slot = nullptr;
        }
        if (*slot == nullptr) {
            *slot = MediaVideoFrameAlloc(&context.video, bytes);
        }
        frame = *slot;
    }
    // Covers both a failed allocation and a caller's frame without enough room.
    if (frame == nullptr || frame->data == nullptr || frame->capacity < bytes) {
        return nullptr;
    }
    // A short read counts as a failure; no partial frame is handed out.
    if (quicktime_read_frame(movie, frame->data, kTrack) != size) {
        return nullptr;
    }
    frame->format = context.video;
    frame->size = bytes;
    frame->frameIndex = index;
    // Frame 45 at 30 frames a second gets 45 * 1000000000 / 30 = 1500000000 ns. kNsPerSecond makes
    // the product 64-bit.
    frame->ptsNs = context.frameRate > 0 ? index * kNsPerSecond / context.frameRate : 0;
    frame->configSize = static_cast<uint32_t>(m_codecConfig.size());
    // Points into the reader's own vector: it is not the frame's to free, and the next Open or
    // Close ends its validity.
    frame->config = m_codecConfig.empty() ? nullptr : m_codecConfig.data();
    frame->dropMark = 0;
    // Comes last because it reads the size and index set above.
    MarkKeyFrame(*frame);
    return frame;
}

void QTDec::MarkKeyFrame(MediaVideoFrame& frame) {
    if (m_context->video.codecId != MEDIA_VIDEO_H264) {
        frame.flags |= MEDIA_FRAME_KEY;
        return;
    }
    if (FindVclNalType(std::span(frame.data, frame.size)) != kNalTypeIdr) {
        // Cleared explicitly, since a reused frame may still carry the flag of its previous
        // content.
        frame.flags &= ~MEDIA_FRAME_KEY;
        ++m_framesSinceKey;
        return;
    }
    frame.flags |= MEDIA_FRAME_KEY;
    // Measured once per movie, from two key frames read in sequence: until then no H.264 skip
    // jumps, and a seek resets the start. The index test excludes the key frame a seek landed on,
    // which is read with m_lastKeyFrame already set to it.
    if (m_keyDistance == 0 && m_lastKeyFrame >= 0 && frame.frameIndex > m_lastKeyFrame) {
        m_keyDistance = frame.frameIndex - m_lastKeyFrame;
    }
    m_lastKeyFrame = frame.frameIndex;
    m_framesSinceKey = 0;
}

MediaAudioFrame* QTDec::ReadAudioFrameInto(MediaAudioFrame* frame) {
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    const Lock lock(m_lock);
    return ReadAudioLocked(frame, nullptr);
}

MediaAudioFrame* QTDec::ReadAudioFrame(MediaAudioFrame** frame) {
    if (frame == nullptr) {
        return nullptr;
    }
    const Lock lock(m_lock);
    return ReadAudioLocked(nullptr, frame);
}

MediaAudioFrame* QTDec::SkipAudioFrame() { return nullptr; }

// Decodes up to one second of sound at the library's position. The caller holds m_lock and passes
// either into or slot, as for video.
MediaAudioFrame* QTDec::ReadAudioLocked(MediaAudioFrame* into, MediaAudioFrame** slot) {
    if (!m_context || m_context->audio.formatCode <= 0) {
        return nullptr;
    }
    Context& context = *m_context;
    quicktime_t* movie = context.movie.get();
    const int64_t position = quicktime_audio_position(movie, kTrack);
    if (position >= quicktime_audio_length(movie, kTrack)) {
        return nullptr;
    }
    // Sized for the 16-bit samples the library gives, whatever the stored width.
    const int64_t samples = context.audio.sampleRate;
    const auto bytes = static_cast<uint32_t>(kSampleBytes * context.channels * samples);
    MediaAudioFrame* frame = into;
    if (frame == nullptr) {
        if (*slot == nullptr) {
            *slot = MediaAudioFrameAlloc(&context.audio, bytes, bytes + kMediaAudioUserRoom);
        } else if (!MediaAudioFrameReserve(*slot, bytes)) {
            return nullptr;
        }
        frame = *slot;
    }
    // The whole second must fit even near the end of the track, because the decoder is asked for
    // the full count.
    if (frame == nullptr || frame->capacity < bytes) {
        return nullptr;
    }
    if (!DecodeAudio(*frame, samples)) {
        return nullptr;
    }
    // The advance of the position tells how much was really decoded; the last frame of a track is
    // usually shorter than asked for.
    const int64_t decoded = quicktime_audio_position(movie, kTrack) - position;
    if (decoded <= 0) {
        return nullptr;
    }
    frame->format = context.audio;
    // With 20000 stereo samples left the size is 2 * 2 * 20000 = 80000 bytes, though the buffer is
    // filled for the whole second.
    frame->size = static_cast<uint32_t>(kSampleBytes * context.channels * std::min(decoded, samples));
    // Divided by the scaled rate, so sound and picture share one clock: sample 96096 at 48048 is 2
    // s, as is frame 60 at 30.
    frame->ptsNs = position * kNsPerSecond / samples;
    frame->userData = nullptr;
    frame->userSize = 0;
    return frame;
}

bool QTDec::DecodeAudio(MediaAudioFrame& frame, int64_t samples) {
    Context& context = *m_context;
    auto* out = reinterpret_cast<int16_t*>(frame.data);
    // The library writes one array per channel, so mono can go straight into the frame while more
    // channels need buffers and interleaving.
    if (context.channels == 1) {
        int16_t* channels[1] = {out};
        return lqt_decode_audio_track(context.movie.get(), channels, nullptr, static_cast<long>(samples), kTrack) == 0;
    }
    m_channelBuffers.resize(static_cast<size_t>(context.channels));
    std::vector<int16_t*> channels;
    for (auto& buffer : m_channelBuffers) {
        // Zeroed on each call, so that the part behind a short decode is silence and not sound of
        // the previous call.
        buffer.assign(static_cast<size_t>(samples), 0);
        channels.push_back(buffer.data());
    }
    if (lqt_decode_audio_track(context.movie.get(), channels.data(), nullptr, static_cast<long>(samples), kTrack) !=
        0) {
        return false;
    }
    for (int64_t i = 0; i < samples; ++i) {
        for (int c = 0; c < context.channels; ++c) {
            // For stereo, sample 3 of channel 1 goes to 3 * 2 + 1 = 7.
            out[i * context.channels + c] = m_channelBuffers[static_cast<size_t>(c)][static_cast<size_t>(i)];
        }
    }
    return true;
}

void QTDec::ReleaseVideoFrame(MediaVideoFrame* frame) { MediaVideoFrameRelease(frame); }

void QTDec::ReleaseAudioFrame(MediaAudioFrame* frame) { MediaAudioFrameFree(frame); }

int64_t QTDec::GetFrameDuration() const {
    // Rounded down to whole nanoseconds: 30 frames a second give 33333333. An unknown rate gives 0
    // instead of a division by zero.
    return m_context && m_context->frameRate > 0 ? kNsPerSecond / m_context->frameRate : 0;
}

int32_t QTDec::GetFrameRate() const { return m_context ? m_context->frameRate : 0; }

int32_t QTDec::GetFrameCount() const {
    if (!m_context) {
        return 0;
    }
    // The library's state is read under the lock because another thread may be reading frames or
    // seeking.
    const Lock lock(m_lock);
    return quicktime_video_tracks(m_context->movie.get()) > 0
               ? static_cast<int32_t>(quicktime_video_length(m_context->movie.get(), kTrack))
               : 0;
}

int32_t QTDec::SeekVideo(int32_t frame) {
    if (!m_context) {
        return -1;
    }
    const Lock lock(m_lock);
    Context& context = *m_context;
    quicktime_t* movie = context.movie.get();
    // Forgotten because the frames read next need not follow it. m_keyDistance stays, so skips can
    // jump again as soon as a key frame is known.
    m_lastKeyFrame = -1;
    m_framesSinceKey = 0;
    int32_t target = std::max(frame, 0);
    if (quicktime_video_tracks(movie) > 0) {
        if (context.video.codecId == MEDIA_VIDEO_H264) {
            target = SeekH264(target);
        } else {
            // Moves back towards the start of the second: at 30 frames a second, 100 becomes 90.
            if (context.frameRate > 0) {
                while (target > 1 && target % context.frameRate != 0) {
                    --target;
                }
            }
            quicktime_set_video_position(movie, target, kTrack);
        }
    }
    // At 30 frames a second and a scaled rate of 48048, frame 90 leads to sample 90 * 48048 / 30 =
    // 144144. An unknown frame rate leaves the sound where it is.
    if (context.audio.formatCode > 0 && context.frameRate > 0) {
        // The sound from the time of the frame reached (not of its whole second);
        // a landing inside the first second keeps the sound's start.
        const int64_t sample =
            target < context.frameRate ? 0 : int64_t{target} * context.audio.sampleRate / context.frameRate;
        quicktime_set_audio_position(movie, sample, kTrack);
    }
    // The frame reached may lie before the one asked for, so callers have to go by this value.
    return target;
}

int32_t QTDec::Rewind(int32_t frame) { return SeekVideo(frame); }

// Downwards from frame: the last key frame at or before it; frame 0 when there
// is none.
int32_t QTDec::SeekH264(int32_t frame) {
    quicktime_t* movie = m_context->movie.get();
    const auto count = static_cast<int32_t>(quicktime_video_length(movie, kTrack));
    int32_t landing = 0;
    // An empty track starts the loop at -1, so nothing is probed and the landing stays 0. Each
    // step costs a read from the file, and the walk is as long as the distance to the key frame.
    for (int32_t candidate = std::min(frame, count - 1); candidate >= 0; --candidate) {
        if (IsKeyFrameAt(candidate)) {
            landing = candidate;
            // Lets SkipToKeyFrame work straight after the seek.
            m_lastKeyFrame = candidate;
            break;
        }
    }
    // Needed even when the last candidate was the key frame, because IsKeyFrameAt moves the
    // library's position.
    quicktime_set_video_position(movie, landing, kTrack);
    return landing;
}

// Reads the head of the stored sample through the reader's stream.
bool QTDec::IsKeyFrameAt(int32_t index) {
    quicktime_t* movie = m_context->movie.get();
    const long size = quicktime_frame_size(movie, index, kTrack);
    if (size <= 0) {
        return false;
    }
    quicktime_set_video_position(movie, index, kTrack);
    // The begin and end calls make the library go to the sample without reading it; its byte
    // position is that of the sample only in between.
    quicktime_read_frame_init(movie, kTrack);
    const int64_t offset = quicktime_byte_position(movie);
    quicktime_read_frame_end(movie, kTrack);
    std::array<uint8_t, kQtKeyProbeBytes> head{};
    // A short probe is enough because FindVclNalType needs just the head of a slice. The slice has
    // to begin within kQtKeyProbeBytes to be seen.
    const auto bytes = std::span(head).first(std::min<size_t>(static_cast<size_t>(size), kQtKeyProbeBytes));
    return ReadAt(m_stream, offset, bytes) && FindVclNalType(bytes) == kNalTypeIdr;
}

// The lock is taken inside GetCurrentFrameIndex only; a closed reader gives 0 from both factors.
int64_t QTDec::GetPositionNs() const { return GetCurrentFrameIndex() * GetFrameDuration(); }

int32_t QTDec::GetCurrentFrameIndex() const {
    if (!m_context) {
        return 0;
    }
    const Lock lock(m_lock);
    return quicktime_video_tracks(m_context->movie.get()) > 0
               ? static_cast<int32_t>(quicktime_video_position(m_context->movie.get(), kTrack))
               : 0;
}

}  // namespace qlx
