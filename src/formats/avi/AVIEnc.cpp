/*
 * Writes video and audio chunks into an AVI file, starting a further RIFF segment whenever the
 * data of the current one passes a threshold. Opening lays down a provisional header; each frame
 * is then written by WriteChunk and entered by CountChunk, and closing writes the header again
 * with the final values. The write context exists only while a file is open, and its nextOffset is
 * the place of the next chunk, to which failed writes return. Index entries are collected in
 * memory for the first RIFF only. Flush writes them, or the sizes of the current segment, and has
 * to be called before Close, which does not call it.
 */
#include "formats/avi/AVIEnc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include "formats/avi/AviBytes.h"
#include "formats/avi/AviWriteContext.h"
#include "formats/core/CryptoI.h"
#include "formats/core/RecorderData.h"
#include "platform/DebugLog.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

constexpr uint32_t kMicrosPerSecond = 1'000'000;
constexpr uint16_t kImaBitsPerSample = 4;
constexpr uint32_t kImaBlockHead = 4;  // per channel

bool WritesPayload(int32_t codecId)
{
    return codecId == MEDIA_VIDEO_MJPEG || codecId == MEDIA_VIDEO_JPEG || codecId == MEDIA_VIDEO_H264;
}

uint32_t DefaultRandom()
{
    // Each thread gets its own device, created on first use, so threads do not share its state.
    static thread_local std::random_device device;
    return device();
}

}  // namespace

AVIEnc::AVIEnc(FileIOInstance& stream) : m_stream(stream), m_random(DefaultRandom) {}

AVIEnc::~AVIEnc()
{
    if (m_ctx) {
        Close();
    }
}

// An empty source brings the default back, so m_random can be called at any time.
void AVIEnc::SetRandomSource(RandomSource source) { m_random = source ? std::move(source) : DefaultRandom; }

// The threshold is compared after a video frame has been written, so a segment's data goes past it
// before the next one begins.
void AVIEnc::SetSegmentThreshold(uint64_t bytes) { m_segmentThreshold = bytes; }

bool AVIEnc::IsOpen() const { return m_ctx != nullptr; }

// Needs an open file, as the context is used unchecked. The count covers the segments added after
// the first RIFF.
bool AVIEnc::InFirstRiff() const { return m_ctx->segments == 0; }

// Returns 0 on success and 1 on failure. The untyped pointers must lead to an AviVideoCompression,
// a MediaWaveFormat and an AviEncodeParams, or be null. A file still open is closed first.
int AVIEnc::Open(const std::filesystem::path& path, uint32_t /*reserved*/, const MediaVideoFormat* video,
                 const void* videoCodec, uint32_t rate, const MediaAudioFormat* audio, const void* audioCodec,
                 const void* params)
{
    if (m_ctx) {
        Close();
    }
    const auto* block = static_cast<const AviEncodeParams*>(params);
    m_cipherType = block != nullptr ? block->cipherType : 0;
    m_password = block != nullptr ? block->password : std::string();
    m_hint = block != nullptr ? block->hint : std::u16string();
    if (OpenWrite(path, video, static_cast<const AviVideoCompression*>(videoCodec), rate, audio,
                  static_cast<const MediaWaveFormat*>(audioCodec)) != 0) {
        // OpenWrite can return from any step without tidying up, because the stream and the
        // context are dropped here.
        m_stream.Close();
        m_ctx.reset();
        return 1;
    }
    return 0;
}

int AVIEnc::OpenWrite(const std::filesystem::path& path, const MediaVideoFormat* video,
                      const AviVideoCompression* compression, uint32_t rate, const MediaAudioFormat* audio,
                      const MediaWaveFormat* wave)
{
    m_ctx.reset(new (std::nothrow) AviWriteContext);
    if (!m_ctx) {
        KV_TRACE("AVIEnc::avi_open_write - malloc memory failed \n");
        return -1;
    }
    const std::optional<std::u16string> path16 = PathToUtf16(path);
    if (path.empty() || !path16) {
        KV_TRACE("AVIEnc::avi_open_write - Filename is NULL \n");
        return -1;
    }
    AviWriteContext& ctx = *m_ctx;
    ctx.path = *path16;
    ctx.video = video != nullptr ? *video : MediaVideoFormat{};
    ctx.audio = audio != nullptr ? *audio : MediaAudioFormat{};
    ctx.hasVideo = ctx.video.codecId != MEDIA_VIDEO_NONE;
    ctx.hasAudio = ctx.audio.formatCode != MEDIA_AUDIO_NONE;
    // SetUpVideo divides by the rate, so 0 has to be turned away before it runs.
    if (ctx.hasVideo && rate == 0) {
        KV_TRACE("AVIEnc::avi_open_write - a frame rate of 0 has no frame duration \n");
        return -1;
    }
    // Cleared so that the message below does not report an error left by some earlier call.
    errno = 0;
    if (m_stream.Open(ctx.path, u"w+b") == 0) {
        KV_TRACE("AVIEnc::avi_open_write - Open %s failed: %s \n", path.c_str(), std::strerror(errno));
        return -1;
    }
    if (ctx.hasVideo) {
        AviVideoCompression codec;
        if (compression != nullptr) {
            codec = *compression;
        } else {
            const uint32_t code = ctx.video.codecId == MEDIA_VIDEO_H264 ? kAviHandlerH264 : kAviHandlerMjpg;
            codec = {code, code, 3};
        }
        SetUpVideo(codec, rate);
    }
    if (ctx.hasAudio) {
        SetUpAudio(wave);
    }
    // This sum has to match the bytes the header pass puts out, stream by stream, since the movie
    // list begins right behind them. The audio part depends on imaForm, so SetUpAudio must have
    // run.
    ctx.headerBytes = kAviListHeadSize + kAviListHeadSize + kAviChunkHeadSize + sizeof(AviMainHeader) +
                      (ctx.hasVideo ? kAviChunkHeadSize + kAviVideoStrlSize : 0) +
                      (ctx.hasAudio ? kAviChunkHeadSize + (ctx.imaForm ? kAviAudioStrlSizeIma : kAviAudioStrlSizePcm) : 0) +
                      (ctx.hasVideo ? kAviChunkHeadSize + kAviOdmlSize : 0);
    // The first chunk comes after the head of the movie list.
    ctx.nextOffset = uint64_t{ctx.headerBytes} + kAviListHeadSize;
    if (!WriteHeaderPass() || m_stream.Seek(static_cast<int64_t>(ctx.nextOffset), FILEIO_SEEK_SET) < 0) {
        KV_TRACE("AVIEnc::avi_open_write - Write %s failed: %s \n", path.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

void AVIEnc::SetUpVideo(const AviVideoCompression& compression, uint32_t rate)
{
    AviWriteContext& ctx = *m_ctx;
    ctx.compression = compression;
    ctx.framesPerSecond = rate;
    // The division drops the remainder: 30 frames a second give 33,333 microseconds. PadToSecond
    // gets the rate back by dividing 1,000,000 by that, which is 30 again in whole numbers.
    const uint32_t microsPerFrame = kMicrosPerSecond / rate;
    ctx.mainHeader.microSecPerFrame = microsPerFrame;
    ctx.mainHeader.width = static_cast<uint32_t>(ctx.video.width);
    ctx.mainHeader.height = static_cast<uint32_t>(ctx.video.height);
    ctx.mainHeader.maxBytesPerSec = AviClamp32(uint64_t{compression.bytesPerPixel} * rate / 1000);
    AviStreamHeader& header = ctx.videoHeader;
    header.type = kAviVids;
    header.handler = compression.handler;
    header.scale = microsPerFrame;
    header.rate = kMicrosPerSecond;
    const int32_t id = ctx.video.codecId;
    // The codec id is checked against the table's range before it is used as an index. An unknown
    // id, or an entry of 0, leads to 24 bits below.
    const int bits = id >= 0 && id < MEDIA_VIDEO_CODEC_COUNT ? kAviBitsPerPixel[id] : 0;
    AviBitmapHeader& bitmap = ctx.bitmap;
    bitmap.size = sizeof(AviBitmapHeader);
    bitmap.width = ctx.video.width;
    bitmap.height = ctx.video.height;
    bitmap.planes = 1;
    bitmap.bitCount = static_cast<uint16_t>(bits != 0 ? bits : 24);
    bitmap.compression = compression.compression;
    bitmap.sizeImage = AviClamp32(uint64_t{compression.bytesPerPixel} * static_cast<uint32_t>(ctx.video.height) *
                               static_cast<uint32_t>(ctx.video.width));
}

// The reader maps 4-bit IMA ADPCM and 8-bit PCM to the same audio code, so the
// source's wave format tells which of the two forms to write.
void AVIEnc::SetUpAudio(const MediaWaveFormat* wave)
{
    AviWriteContext& ctx = *m_ctx;
    const AviAudioLayout layout = AviAudioLayoutOf(ctx.audio.formatCode);
    const auto channels = static_cast<uint32_t>(layout.channels);
    const auto rate = static_cast<uint32_t>(std::max(ctx.audio.sampleRate, 0));
    AviImaWaveFormat& format = ctx.wave;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = rate;
    // The block must be larger than its heads; otherwise the subtraction below would wrap, and
    // without channels it would divide by zero. In either case the PCM form is written.
    ctx.imaForm = wave != nullptr && wave->formatTag == WAVE_FORMAT_IMA_ADPCM && channels > 0 &&
                  wave->blockAlign > kImaBlockHead * channels;
    if (ctx.imaForm) {
        const uint32_t blockAlign = wave->blockAlign;
        // The head of a block carries one sample per channel and each further byte two. A mono
        // block of 256 bytes gives 252 * 2 + 1 = 505 samples, and a stereo block of 512 bytes
        // gives 505 per channel.
        const uint32_t samplesPerBlock = (blockAlign - kImaBlockHead * channels) * 2 / channels + 1;
        format.formatTag = WAVE_FORMAT_IMA_ADPCM;
        format.blockAlign = static_cast<uint16_t>(blockAlign);
        format.bitsPerSample = kImaBitsPerSample;
        format.extraSize = sizeof format.samplesPerBlock;
        format.samplesPerBlock = static_cast<uint16_t>(samplesPerBlock);
        // For 256-byte blocks of 505 samples at 8000 samples a second this is 4055 bytes a second.
        format.avgBytesPerSec = AviClamp32(uint64_t{blockAlign} * rate / samplesPerBlock);
    } else {
        const auto bits = static_cast<uint32_t>(layout.bits);
        format.formatTag = WAVE_FORMAT_PCM;
        format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
        format.bitsPerSample = static_cast<uint16_t>(bits);
        format.avgBytesPerSec = AviClamp32(uint64_t{channels} * bits * rate / 8);
    }
    AviStreamHeader& header = ctx.audioHeader;
    header.type = kAviAuds;
    header.scale = format.blockAlign;
    header.rate = format.avgBytesPerSec;
    header.sampleSize = format.blockAlign;
    // Added to the video share, which SetUpVideo assigns outright. Video must therefore be set up
    // first, or the audio share is lost.
    ctx.mainHeader.maxBytesPerSec = AviClamp32(uint64_t{ctx.mainHeader.maxBytesPerSec} + format.avgBytesPerSec);
}

// Puts head, payload, padding and tail together in one buffer and writes them in one call. The
// size argument goes into the head as given and leaves out the tail, so a user record lies behind
// the chunk and not in it. nextOffset is not moved here; that is left to CountChunk once the write
// has succeeded.
bool AVIEnc::WriteChunk(uint32_t fourcc, uint32_t size, const uint8_t* data, uint32_t dataBytes, const uint8_t* tail,
                        uint32_t tailBytes, uint32_t padBytes)
{
    AviWriteContext& ctx = *m_ctx;
    const uint64_t total = uint64_t{kAviChunkHeadSize} + dataBytes + tailBytes + padBytes;
    // The stream reports written bytes as a signed 32-bit number, so a larger total could not be
    // compared with the result.
    bool written = total <= INT32_MAX;
    if (written) {
        try {
            ctx.scratch.resize(total);
        } catch (const std::bad_alloc&) {
            written = false;
        }
    }
    if (written) {
        uint8_t* out = ctx.scratch.data();
        const AviChunkHead head{fourcc, size};
        std::memcpy(out, &head, sizeof head);
        out += sizeof head;
        if (dataBytes > 0) {
            std::memcpy(out, data, dataBytes);
        }
        if (tailBytes > 0) {
            std::memcpy(out + dataBytes, tail, tailBytes);
        }
        // Rounded chunks are padded with zeros, never with bytes beyond the frame.
        std::memset(out + dataBytes + tailBytes, 0, padBytes);
        written = m_stream.Write(ctx.scratch.data(), static_cast<uint32_t>(total)) == static_cast<int32_t>(total);
    }
    if (!written) {
        std::fprintf(stderr, "write %s: %s\n", FourCCText(fourcc).c_str(), std::strerror(errno != 0 ? errno : EIO));
        // The next chunk then overwrites what part of this one reached the file.
        m_stream.Seek(static_cast<int64_t>(ctx.nextOffset), FILEIO_SEEK_SET);
    }
    return written;
}

// To be called only after a successful WriteChunk. Here size is what the chunk head says, while
// chunkBytes is the whole space used in the file, including the head and a user record. The
// callers have reserved the index entry beforehand, so adding it does not allocate.
void AVIEnc::CountChunk(uint32_t fourcc, uint32_t flags, uint32_t size, uint64_t chunkBytes)
{
    AviWriteContext& ctx = *m_ctx;
    if (InFirstRiff()) {
        // The offset is relative to the movie list's type code, the same base the reader uses when
        // it adds the offset to its list data.
        const AviIndexEntry entry{fourcc, flags, static_cast<uint32_t>(ctx.nextOffset - ctx.MovieTypeOffset()), size};
        ctx.index.push_back(entry);
        ctx.dataBytes += chunkBytes;
        if (fourcc == kAviVideoChunk) {
            ctx.lastVideo = entry;
        }
    } else {
        ctx.segmentData += chunkBytes;
    }
    ctx.nextOffset += chunkBytes;
}

int AVIEnc::WriteVideoFrame(const MediaVideoFrame* frame)
{
    if (!m_ctx || frame == nullptr) {
        return -1;
    }
    AviWriteContext& ctx = *m_ctx;
    const int32_t id = frame->format.codecId;
    // Formats this writer cannot carry go in as empty frames, keeping the count.
    const uint32_t payload = WritesPayload(id) ? frame->size : 0;
    if (payload > 0 && frame->data == nullptr) {
        return -1;
    }
    // Rounds up to a multiple of 4: 101 becomes 104, with 3 bytes of padding. Close to the 32-bit
    // limit the addition wraps to a small number, which the next test turns away.
    const uint32_t rounded = (payload + 3) & ~3u;
    if (rounded < payload) {
        return -1;
    }
    bool key = (frame->flags & MEDIA_FRAME_KEY) != 0;
    if (id == MEDIA_VIDEO_H264) {
        // For H.264 the caller's key flag is replaced by what the payload shows, and JPEG pictures
        // all count as key frames. The flag is taken over only for the other codecs.
        key = AviPayloadHasIdr(frame->data, payload);
    } else if (id == MEDIA_VIDEO_MJPEG || id == MEDIA_VIDEO_JPEG) {
        key = true;
    }
    try {
        // Room is made before anything is written. If memory ran out after the write, the file
        // would hold a chunk that the index does not know.
        ctx.index.reserve(ctx.index.size() + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!WriteChunk(kAviVideoChunk, rounded, frame->data, payload, nullptr, 0, rounded - payload)) {
        return -1;
    }
    CountChunk(kAviVideoChunk, key ? AVIIF_KEYFRAME | AVIIF_NOKEY : AVIIF_NOKEY, rounded,
               uint64_t{kAviChunkHeadSize} + rounded);
    ++ctx.framesAll;
    if (InFirstRiff()) {
        ++ctx.framesFirst;
    } else {
        ++ctx.segmentFrames;
    }
    // This is tested after video frames only, so an audio chunk never opens a segment. When the
    // new segment cannot be started, the frame itself has already been written and counted.
    const uint64_t segmentData = InFirstRiff() ? ctx.dataBytes : ctx.segmentData;
    if (segmentData > m_segmentThreshold && !StartSegment()) {
        return -1;
    }
    return 0;
}

int AVIEnc::WriteAudioFrame(const MediaAudioFrame* frame)
{
    if (!m_ctx || frame == nullptr || (frame->size > 0 && frame->data == nullptr)) {
        return -1;
    }
    AviWriteContext& ctx = *m_ctx;
    const uint8_t* record = nullptr;
    uint32_t recordBytes = 0;
    // This is the 6-byte head form that AVIDec::FillChunk delivers. AVIDec::ReadAudioUserRecord
    // puts a different head in front, so its record does not fit here unchanged.
    if (frame->userSize > 0 && frame->userData != nullptr) {
        // Anything but a whole record in its file form would break the chunk chain.
        record = frame->userData;
        recordBytes = frame->userSize;
        uint32_t code = 0;
        if (recordBytes >= kUserRecordHeadSize) {
            std::memcpy(&code, record, sizeof code);
        }
        const uint32_t length = recordBytes >= kUserRecordHeadSize ? uint32_t{record[4]} | record[5] << 8 : 0;
        // The stated length must account for every byte: a length of 20 needs a record of exactly
        // 26 bytes.
        if (code != kChunkUsr1 || length > kUserRecordMaxLength || recordBytes != kUserRecordHeadSize + length) {
            KV_TRACE("AVIEnc::WriteAudioFrame - user record of %u bytes is not a USR1 record \n", recordBytes);
            return -1;
        }
    }
    try {
        ctx.index.reserve(ctx.index.size() + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!WriteChunk(kAviAudioChunk, frame->size, frame->data, frame->size, record, recordBytes, 0)) {
        return -1;
    }
    CountChunk(kAviAudioChunk, 0, frame->size, uint64_t{kAviChunkHeadSize} + frame->size + recordBytes);
    if (InFirstRiff()) {
        ctx.audioBytes += frame->size;
    }
    return 0;
}

// Repeats the last picture without writing a byte: the new index entry points to the same chunk
// again. Later segments have no index, so there only the frame counts go up. It fails until a
// video frame has been written in the first RIFF.
int AVIEnc::WriteDummyVideo()
{
    if (!m_ctx || !m_ctx->lastVideo) {
        return -1;
    }
    AviWriteContext& ctx = *m_ctx;
    if (InFirstRiff()) {
        try {
            ctx.index.push_back(*ctx.lastVideo);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        ++ctx.framesFirst;
    } else {
        ++ctx.segmentFrames;
    }
    ++ctx.framesAll;
    return 0;
}

// Fills the current second with empty frames and closes it with an empty audio chunk, as the
// reader counts one audio chunk for each second. Returns how many frames were added, 0 when the
// count was already whole, or -1 on failure.
int AVIEnc::PadToSecond()
{
    if (!m_ctx || !m_ctx->hasVideo || m_ctx->videoHeader.scale == 0) {
        return -1;
    }
    AviWriteContext& ctx = *m_ctx;
    const uint32_t f = ctx.videoHeader.rate / ctx.videoHeader.scale;
    if (f == 0 || ctx.framesAll % f == 0) {
        return 0;
    }
    // With 30 frames a second and 70 written, 10 lie in the started second, so 20 are added.
    const int empty = static_cast<int>(f - ctx.framesAll % f);
    MediaVideoFrame frame;
    frame.format = ctx.video;
    for (int i = 0; i < empty; ++i) {
        if (WriteVideoFrame(&frame) != 0) {
            return -1;
        }
    }
    const MediaAudioFrame silence;
    return WriteAudioFrame(&silence) == 0 ? empty : -1;
}

// The context changes only after the new head is in the file, so a failed start leaves the
// counters of the current segment as they were, and the next video frame over the threshold tries
// again.
bool AVIEnc::StartSegment()
{
    AviWriteContext& ctx = *m_ctx;
    // The first RIFF is not completed by FinishSegment, which handles only the segments added
    // behind it.
    if (ctx.segments > 0 && !FinishSegment()) {
        return false;
    }
    AviByteWriter head;
    head.Code(kAviRiff);
    // This size and the one in the list head below are placeholders that FinishSegment fills in.
    head.U32(0);
    head.Code(kAviFormAvix);
    head.Code(kAviList);
    head.U32(0);
    head.Code(kAviListMovi);
    if (m_stream.Write(head.Data().data(), kAviAvixHeadSize) != static_cast<int32_t>(kAviAvixHeadSize)) {
        m_stream.Seek(static_cast<int64_t>(ctx.nextOffset), FILEIO_SEEK_SET);
        return false;
    }
    // Taken before nextOffset moves on, because FinishSegment finds both size fields from the
    // start of the segment.
    ctx.segmentStart = ctx.nextOffset;
    ctx.nextOffset += kAviAvixHeadSize;
    ctx.segmentData = 0;
    ctx.segmentFrames = 0;
    ++ctx.segments;
    return true;
}

bool AVIEnc::FinishSegment()
{
    AviWriteContext& ctx = *m_ctx;
    // The RIFF size covers the form type, the list head and the list type, 16 bytes, on top of the
    // data; the list size covers only its type, 4 bytes. For 1000 bytes of data they are 1016 and
    // 1004.
    const uint32_t riffSize = AviClamp32(ctx.segmentData + 16);
    const uint32_t listSize = AviClamp32(ctx.segmentData + 4);
    const auto start = static_cast<int64_t>(ctx.segmentStart);
    const bool done = m_stream.Seek(start + 4, FILEIO_SEEK_SET) == start + 4 &&
                      m_stream.Write(&riffSize, sizeof riffSize) == sizeof riffSize &&
                      m_stream.Seek(start + 16, FILEIO_SEEK_SET) == start + 16 &&
                      m_stream.Write(&listSize, sizeof listSize) == sizeof listSize;
    // Done whether or not the sizes were written, so further chunks go to the end. That lets Flush
    // run in the middle of a segment and again later with larger sizes.
    m_stream.Seek(static_cast<int64_t>(ctx.nextOffset), FILEIO_SEEK_SET);
    return done;
}

bool AVIEnc::WriteIndex()
{
    AviWriteContext& ctx = *m_ctx;
    const uint64_t bytes = uint64_t{sizeof(AviIndexEntry)} * ctx.index.size();
    // The limit leaves room for the chunk head, so the total still fits the signed result of the
    // write.
    if (bytes > INT32_MAX - kAviChunkHeadSize) {
        return false;
    }
    AviByteWriter out;
    out.Code(kAviIdx1);
    out.U32(static_cast<uint32_t>(bytes));
    out.Bytes(ctx.index.data(), bytes);
    const auto total = static_cast<uint32_t>(out.Data().size());
    if (m_stream.Write(out.Data().data(), total) != static_cast<int32_t>(total)) {
        m_stream.Seek(static_cast<int64_t>(ctx.nextOffset), FILEIO_SEEK_SET);
        return false;
    }
    ctx.nextOffset += total;
    ctx.indexBytes = total;
    ctx.indexWritten = true;
    // Set only once the index is in the file. The flag reaches the file when the header is written
    // again on closing.
    ctx.mainHeader.flags |= AVIF_HASINDEX;
    return true;
}

// A file without video gets no index, and that counts as success. A second call after the index
// has been written does nothing.
int AVIEnc::Flush()
{
    if (!m_ctx) {
        return -1;
    }
    if (!m_ctx->hasVideo || m_ctx->indexWritten) {
        return 0;
    }
    // Once a segment exists the file has no legacy index.
    const bool done = InFirstRiff() ? WriteIndex() : FinishSegment();
    return done ? 0 : -1;
}

int AVIEnc::Close()
{
    if (!m_ctx) {
        return 0;
    }
    // The header goes out while the stream is still open. Even when that fails, the stream is
    // closed and the context dropped, so a further Close returns 0.
    const bool done = WriteHeaderPass();
    m_stream.Close();
    m_ctx.reset();
    return done ? 0 : -1;
}

}  // namespace qlx
