/*
 * Opens an AVI file and gathers its headers, movie list positions and index into one context, from
 * which the getters answer. OpenRead checks the file head, hands an unknown one to OpenEnciphered,
 * then walks the chunks: ParseChunk stores what it recognises and calls ParseList for nested
 * lists, which calls it back one level deeper. Formats are derived after the walk, since they
 * combine several headers. The context doubles as the open flag; without it the getters return
 * zero, null or an empty span.
 */
#include "formats/avi/AVIDec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "formats/avi/AviBytes.h"
#include "formats/avi/AviContext.h"
#include "platform/DebugLog.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

// Lists nest a few levels in practice (RIFF > hdrl > strl); deeper is no AVI.
constexpr int kMaxListDepth = 8;
// A skipped chunk whose size minus one exceeds this ends the walk.
constexpr uint32_t kMaxSkippedChunk = 0x77FFFFFE;
// A larger legacy index is taken for a broken one.
constexpr uint64_t kMaxIndexBytes = 256u << 20;
constexpr uint32_t kFileHeadSize = 12;

}  // namespace

AVIDec::AVIDec(FileIOInstance& stream) : m_stream(stream) {}

AVIDec::~AVIDec()
{
    if (m_ctx) {
        Close();
    }
}

// Moves the stream's shared position and succeeds only if all count bytes arrive, so a short read
// at the end of the file is a failure.
bool AVIDec::ReadAt(int64_t offset, void* buffer, uint32_t count)
{
    if (offset < 0 || m_stream.Seek(offset, FILEIO_SEEK_SET) != offset) {
        return false;
    }
    return count == 0 || m_stream.Read(buffer, count) == count;
}

int AVIDec::Open(const std::filesystem::path& path, int parse)
{
    if (m_ctx) {
        Close();
    }
    if (OpenRead(path, parse) != 0) {
        // OpenRead creates the context before its first check, so a failed open must drop it or
        // IsOpen would report true.
        m_stream.Close();
        m_ctx.reset();
        return 1;
    }
    return 0;
}

int AVIDec::OpenRead(const std::filesystem::path& path, int parse)
{
    m_ctx = std::make_unique<AviContext>();
    const std::optional<std::u16string> path16 = PathToUtf16(path);
    if (!path16) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(EILSEQ));
        return -1;
    }
    // Cleared so that the message cannot show an error left by an earlier call; if the open sets
    // none, ENOENT is shown.
    errno = 0;
    m_ctx->openResult = m_stream.Open(*path16, u"rb");
    if (m_ctx->openResult == 0) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(errno != 0 ? errno : ENOENT));
        return -1;
    }
    AviContext& ctx = *m_ctx;
    ctx.fileLength = m_stream.Position(FILEIO_LENGTH);
    uint8_t head[kFileHeadSize];
    if (!ReadAt(0, head, sizeof head)) {
        return -1;
    }
    const uint32_t tag = AviLoadLe32(head);
    const uint32_t form = AviLoadLe32(head + 8);
    const bool plain = (tag == kAviRiff || tag == kAviQiff) && (form == kAviFormAvi || form == kAviFormAvix);
    if (!plain && OpenEnciphered(*path16, head) != 0) {
        return -1;
    }
    // Read again: an enciphered file now reads through its deciphered window.
    if (!ReadAt(0, head, sizeof head)) {
        return -1;
    }
    ctx.containerTag = AviLoadLe32(head);
    // Without parsing, only the stream, the file length and the tag are ready; no movie list,
    // index or format has been read.
    if (parse == 0) {
        return 0;
    }
    const int64_t riffSize = AviLoadLe32(head + 4);
    // The RIFF chunk at 0 normally ends this loop in one pass: with size 1000 it returns 1008. A
    // result below 1 stops the walk without failing the open; the checks below judge what was
    // gathered.
    for (int64_t offset = 0; offset < riffSize;) {
        const int64_t walked = ParseChunk(offset, 0);
        if (walked < 1) {
            break;
        }
        offset += walked;
    }
    if (ctx.mainHeader.totalFrames == 0 || ctx.index.empty()) {
        KV_TRACE("AVIDec::avi_open_read - totoal frame == %u index count %zu \n", ctx.mainHeader.totalFrames,
                 ctx.index.size());
    }
    if (ctx.movieLists.empty()) {
        KV_TRACE("AVIDec::avi_open_read - no movi chunk");
        return -1;
    }
    // Frame rates, seeks and the audio guess divide by these.
    const AviStreamHeader& video = ctx.videoHeader;
    // The quotient is a whole number: 30000 / 1001 passes as 29, while 1 / 2 gives 0 and is
    // refused.
    if (video.scale == 0 || video.rate == 0 || video.rate / video.scale == 0) {
        KV_TRACE("AVIDec::avi_open_read - video scale %u rate %u gives no frame rate \n", video.scale, video.rate);
        return -1;
    }
    ResetReading();
    TakeFormats();
    return 0;
}

// Returns the bytes to step over, header included, or -1 to stop the caller's walk at this level.
// Records already stored stay in the context either way.
int64_t AVIDec::ParseChunk(int64_t offset, int depth)
{
    AviContext& ctx = *m_ctx;
    AviChunkHead head;
    if (depth > kMaxListDepth || !ReadAt(offset, &head, sizeof head)) {
        return -1;
    }
    const int64_t data = offset + kAviChunkHeadSize;
    // Zeroing first means a chunk shorter than its record leaves the missing tail at 0; bytes
    // beyond the record are not read.
    const auto readInto = [&](void* record, uint32_t recordSize) {
        std::memset(record, 0, recordSize);
        return ReadAt(data, record, std::min(head.size, recordSize));
    };
    switch (head.fourcc) {
    case kAviRiff:
    case kAviQiff:
    case kAviList: {
        uint32_t type = 0;
        if (head.size < sizeof type || !ReadAt(data, &type, sizeof type)) {
            return -1;
        }
        // Only the outer container sets the form type; the fmt and data cases test it to recognise
        // a WAVE file.
        if (head.fourcc != kAviList) {
            ctx.formType = type;
        }
        if (type == kAviListMovi) {
            // Movie data is noted, not walked. The list size counts the four-byte type, so 1004
            // gives 1000 bytes of data.
            ctx.movieLists.push_back({offset + kAviListHeadSize, int64_t{head.size} - 4});
        } else {
            // The result is ignored because the step past the list comes from its own size: a bad
            // child ends this list but not the walk of its siblings.
            ParseList(offset, head.size, depth);
        }
        break;
    }
    case kAviAvih:
        readInto(&ctx.mainHeader, sizeof ctx.mainHeader);
        break;
    case kAviStrh: {
        AviStreamHeader stream;
        if (readInto(&stream, sizeof stream)) {
            // A strf chunk does not name its stream type, so the type is remembered from the strh
            // before it. Other types are remembered too, which makes their strf be skipped.
            ctx.lastStreamType = stream.type;
            if (stream.type == kAviVids) {
                ctx.videoHeader = stream;
            } else if (stream.type == kAviAuds) {
                ctx.audioHeader = stream;
            }
        }
        break;
    }
    case kAviStrf:
        if (ctx.lastStreamType == kAviAuds) {
            readInto(&ctx.wave, sizeof ctx.wave);
        } else if (ctx.lastStreamType == kAviVids) {
            readInto(&ctx.bitmap, sizeof ctx.bitmap);
        }
        break;
    case kAviDmlh:
        readInto(&ctx.odmlFrames, sizeof ctx.odmlFrames);
        break;
    case kAviIdx1: {
        ctx.index.clear();
        const uint64_t entries = head.size / sizeof(AviIndexEntry);
        const uint64_t bytes = entries * sizeof(AviIndexEntry);
        if (int64_t{head.size} > ctx.fileLength - data || bytes > kMaxIndexBytes) {
            KV_TRACE("AVIDec::ParseChunk - idx1 of %u bytes at %lld overruns the file \n", head.size,
                     static_cast<long long>(offset));
            return -1;
        }
        ctx.index.resize(entries);
        if (!ReadAt(data, ctx.index.data(), static_cast<uint32_t>(bytes))) {
            ctx.index.clear();
            return -1;
        }
        ctx.indexOffset = data;
        break;
    }
    case kAviStrd:
        if (head.size == kAviStrdSize) {
            std::vector<uint8_t> strd(kAviStrdSize);
            if (ReadAt(data, strd.data(), kAviStrdSize)) {
                ctx.strd = std::move(strd);
            }
        }
        break;
    case kAviFmt:
        if (ctx.formType == kAviFormWave) {
            readInto(&ctx.wave, sizeof ctx.wave);
        }
        break;
    case kAviData:
        if (ctx.formType == kAviFormWave) {
            ctx.waveDataStart = data;
            ctx.waveDataSize = int64_t{head.size} - 4;
        }
        break;
    default:
        // A size of 0 wraps round and ends the walk too.
        if (head.size - 1u > kMaxSkippedChunk) {
            return -1;
        }
        break;
    }
    // Widened first, since a size near 4 GiB plus the header would wrap in 32 bits.
    return int64_t{head.size} + kAviChunkHeadSize;
}

int64_t AVIDec::ParseList(int64_t offset, uint32_t size, int depth)
{
    // This lies 8 bytes before the list's real end, as size leaves out the list's own chunk
    // header. A child starting here or later would have room for a header at most.
    const int64_t end = offset + size;
    int64_t child = offset + kAviListHeadSize;
    while (child < end) {
        const int64_t walked = ParseChunk(child, depth + 1);
        if (walked < 1) {
            break;
        }
        child += walked;
    }
    return child - offset;
}

void AVIDec::TakeFormats()
{
    AviContext& ctx = *m_ctx;
    if (ctx.audioHeader.type == kAviAuds || ctx.formType == kAviFormWave) {
        int32_t code = MEDIA_AUDIO_NONE;
        const uint16_t tag = ctx.wave.formatTag;
        const uint16_t bits = ctx.wave.bitsPerSample;
        if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_ADPCM) {
            code = bits == 8 ? MEDIA_AUDIO_U8_MONO : bits == 16 ? MEDIA_AUDIO_S16LE_MONO : MEDIA_AUDIO_NONE;
        } else if (tag == WAVE_FORMAT_IMA_ADPCM) {
            code = bits == 4 ? MEDIA_AUDIO_U8_MONO : bits == 8 ? MEDIA_AUDIO_S16LE_MONO : MEDIA_AUDIO_NONE;
        }
        if (code != MEDIA_AUDIO_NONE && ctx.wave.channels > 1) {
            // Relies on each stereo code following its mono code; more than two channels count as
            // stereo too.
            ++code;
        }
        ctx.audioFormat.formatCode = code;
        ctx.audioFormat.sampleRate = static_cast<int32_t>(std::min<uint32_t>(ctx.wave.samplesPerSec, INT32_MAX));
    }
    if (ctx.videoHeader.type != kAviVids) {
        return;
    }
    int32_t id = MEDIA_VIDEO_NONE;
    const uint32_t handler = ctx.videoHeader.handler;
    if (handler == 0) {
        id = ctx.bitmap.bitCount == 15 ? MEDIA_VIDEO_RGB15_LE : ctx.bitmap.bitCount == 24 ? MEDIA_VIDEO_BGR24 : id;
    } else if (handler == kAviHandlerH264) {
        id = MEDIA_VIDEO_H264;
    } else if (handler == kAviHandlerMjpg) {
        id = MEDIA_VIDEO_MJPEG;
    }
    ctx.videoFormat.codecId = id;
    if (id != MEDIA_VIDEO_NONE) {
        ctx.videoFormat.width = ctx.bitmap.width;
        ctx.videoFormat.height = ctx.bitmap.height;
        ctx.videoFormat.bytesPerLine =
            static_cast<int32_t>(int64_t{kAviBitsPerPixel[id]} * ctx.bitmap.width / 8);
    }
}

// The three positions are separate but start together at the first movie list. Counters, cursors
// and held entries go back with them, so that none refers to an earlier place.
void AVIDec::ResetReading()
{
    AviContext& ctx = *m_ctx;
    const int64_t start = ctx.movieLists.empty() ? 0 : ctx.FirstList().dataStart;
    ctx.audioPos = ctx.videoPos = ctx.anyPos = start;
    ctx.frameBase = 0;
    ctx.frameCounter = 0;
    ctx.audioChunkCounter = 0;
    ctx.audioBytes = 0;
    ctx.audioCursor = ctx.videoCursor = ctx.anyCursor = 0;
    ctx.heldVideoEntry.reset();
    ctx.heldAnyEntry.reset();
}

bool AVIDec::IsOpen() const { return m_ctx != nullptr; }

int AVIDec::Close()
{
    m_stream.Close();
    m_ctx.reset();
    return 0;
}

// The pointer is valid until Close or the next Open. It is non-null even when the codec is
// MEDIA_VIDEO_NONE, so callers must check the codec id.
const MediaVideoFormat* AVIDec::GetVideoFormat() const { return m_ctx ? &m_ctx->videoFormat : nullptr; }

const MediaAudioFormat* AVIDec::GetAudioFormat() const
{
    return m_ctx && m_ctx->audioFormat.formatCode > 0 ? &m_ctx->audioFormat : nullptr;
}

const MediaWaveFormat* AVIDec::GetExtraInfo() const { return m_ctx ? &m_ctx->wave : nullptr; }

int64_t AVIDec::GetFrameDuration() const
{
    return m_ctx ? int64_t{m_ctx->mainHeader.microSecPerFrame} * 1000 : 0;
}

// Needs an open file, which GetFrameRate tests first. An open without parsing skips the zero check
// on the scale in OpenRead, so it is repeated here.
int32_t AVIDec::FramesPerSecond() const
{
    const AviStreamHeader& video = m_ctx->videoHeader;
    return video.scale == 0 ? 0 : static_cast<int32_t>(std::min<uint32_t>(video.rate / video.scale, INT32_MAX));
}

int32_t AVIDec::GetFrameRate() const { return m_ctx ? FramesPerSecond() : 0; }

int32_t AVIDec::GetFrameCount() const
{
    return m_ctx ? static_cast<int32_t>(std::min<uint32_t>(m_ctx->mainHeader.totalFrames, INT32_MAX)) : 0;
}

int64_t AVIDec::GetPositionNs() const
{
    return m_ctx ? AviFrameTimeNs(m_ctx->frameCounter, m_ctx->mainHeader.microSecPerFrame) : 0;
}

int32_t AVIDec::GetCurrentFrameIndex() const { return m_ctx ? m_ctx->frameCounter : 0; }

uint32_t AVIDec::GetContainerTag() const { return m_ctx ? m_ctx->containerTag : 0; }

std::span<const AviIndexEntry> AVIDec::GetIndex() const
{
    // A view of the context's own vector, invalid once the file is closed or another is opened.
    return m_ctx ? std::span<const AviIndexEntry>(m_ctx->index) : std::span<const AviIndexEntry>();
}

int64_t AVIDec::GetMovieDataStart() const
{
    return m_ctx && !m_ctx->movieLists.empty() ? m_ctx->FirstList().dataStart : 0;
}

int32_t AVIDec::GetFrameBase() const { return m_ctx ? m_ctx->frameBase : 0; }

int32_t AVIDec::GetAudioChunkCount() const { return m_ctx ? m_ctx->audioChunkCounter : 0; }

}  // namespace qlx
