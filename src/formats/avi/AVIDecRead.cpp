// AVIDec: locating chunks, and the frame and chunk reads.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "formats/avi/AVIDec.h"
#include "formats/avi/AviBytes.h"
#include "formats/avi/AviContext.h"
#include "formats/core/RecorderData.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

// FindMovieChunk: the matching index entry lies outside the first movie list.
constexpr int64_t kChunkOutsideList = -2;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

bool IsVideoChunk(uint32_t fourcc) { return fourcc == kAviVideoChunk || fourcc == kAviVideoChunkCompressed; }
bool IsMediaChunk(uint32_t fourcc) { return IsVideoChunk(fourcc) || fourcc == kAviAudioChunk; }

// Frames of any other codec still pass through ReadVideo: the chunk is found, counted and
// time-stamped, but the frame comes back with size 0.
bool ReadsPayload(int32_t codecId)
{
    return codecId == MEDIA_VIDEO_MJPEG || codecId == MEDIA_VIDEO_JPEG || codecId == MEDIA_VIDEO_H264;
}

// Grows a chunk record's buffer; false when memory is short.
bool ReserveChunk(AviChunkData& chunk, size_t room)
{
    if (chunk.buffer.size() >= room) {
        return true;
    }
    try {
        chunk.buffer.resize(room);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// A record is made with room for a whole picture, so that it can be reused for
// the frames that follow; no room beyond what the file holds, though, whatever
// picture size its header claims.
uint32_t AVIDec::RecordRoom(uint32_t payload) const
{
    // The smaller of picture size and file length is taken first, then the payload is held against
    // it. With a picture of 1,000,000 bytes, a file of 10,000 and a payload of 500, the room is
    // 10,000 bytes.
    const uint64_t picture = std::min<uint64_t>(MediaPictureBytes(m_ctx->videoFormat),
                                                static_cast<uint64_t>(std::max<int64_t>(m_ctx->fileLength, 0)));
    return static_cast<uint32_t>(std::max<uint64_t>(payload, picture));
}

bool AVIDec::EntryInFirstList(const AviIndexEntry& entry) const
{
    // Index offsets count from 4 bytes before dataStart, and a chunk head takes 8 bytes, hence the
    // 4 added here. An entry with offset 4 and size 100 ends at 108: head plus payload. The sum is
    // formed in 64 bits, so that large values cannot wrap round and pass the test.
    const uint64_t end = uint64_t{entry.offset} + 4 + entry.size;
    return end <= static_cast<uint64_t>(m_ctx->FirstList().size);
}

// Returns the payload size and leaves the stream at the payload, which ReadVideo then reads
// without another seek. With a usable index, the cursor keeps the place and position is left
// untouched; otherwise position keeps it and the cursor is left untouched. A negative result means
// no chunk to read, and kChunkOutsideList is one of those, so a plain test for below 0 covers
// both.
int64_t AVIDec::FindMovieChunk(uint32_t first, uint32_t second, int64_t& position, uint32_t* cursor,
                               const AviIndexEntry** used)
{
    AviContext& ctx = *m_ctx;
    if (ctx.movieLists.empty()) {
        return -1;
    }
    // A header that claims 0 frames turns the index off even when one was loaded.
    if (!ctx.HasIndex() || cursor == nullptr || ctx.mainHeader.totalFrames == 0) {
        return FindSequentialChunk(first, second, position);
    }
    const auto count = static_cast<uint32_t>(ctx.index.size());
    for (uint32_t i = *cursor; i < count; ++i) {
        const AviIndexEntry& entry = ctx.index[i];
        if (entry.fourcc != first && (second == 0 || entry.fourcc != second)) {
            continue;
        }
        if (used != nullptr) {
            *used = &entry;
        }
        if (!EntryInFirstList(entry)) {
            *cursor = i;
            // The cursor stays on this entry instead of stepping over it. ReadVideo compares it
            // with heldVideoEntry to tell the first meeting from a repeat.
            return kChunkOutsideList;
        }
        *cursor = i + 1;
        // The entry with offset 4 has its head at dataStart and its payload at dataStart + 8. The
        // cursor has already moved on, so after a failed seek the next call tries the entry that
        // follows.
        const int64_t data = ctx.FirstList().dataStart + entry.offset + 4;
        return m_stream.Seek(data, FILEIO_SEEK_SET) == data ? int64_t{entry.size} : -1;
    }
    *cursor = count;
    return -1;
}

// The chunk walk through the movie lists, without index. A "USR1" record behind
// an audio payload is not a chunk (its head is 6 bytes) and is stepped over.
int64_t AVIDec::FindSequentialChunk(uint32_t first, uint32_t second, int64_t& position)
{
    const AviContext& ctx = *m_ctx;
    int64_t pos = position;
    for (const AviMovieList& list : ctx.movieLists) {
        const int64_t end = list.dataStart + list.size;
        if (pos >= end) {
            continue;
        }
        // A position in the gap before this list moves up to its first chunk; one already inside
        // the list stays where it is.
        pos = std::max(pos, list.dataStart);
        while (pos + kAviChunkHeadSize <= end) {
            uint8_t head[kAviChunkHeadSize];
            if (!ReadAt(pos, head, sizeof head)) {
                return -1;
            }
            const uint32_t fourcc = AviLoadLe32(head);
            if (fourcc == kChunkUsr1) {
                // The record's length is a 16-bit little-endian number behind the four code bytes.
                // A length of 20 therefore moves the walk on by 26 bytes.
                pos += kUserRecordHeadSize + (head[4] | head[5] << 8);
                continue;
            }
            const uint32_t size = AviLoadLe32(head + 4);
            // Chunks follow each other without a pad byte, so an odd size is not rounded up here.
            const int64_t next = pos + kAviChunkHeadSize + size;
            const bool wanted = first == 0 ? IsMediaChunk(fourcc) : fourcc == first || (second != 0 && fourcc == second);
            if (wanted) {
                position = next;
                return size;
            }
            pos = next;
        }
        // A chunk that claims to run beyond its list does not carry the walk with it: the next
        // list is judged from this list's end.
        pos = end;
    }
    position = pos;
    return -1;
}

// Exactly one of the two targets is given. With into, the caller's record is filled and never
// replaced; with slot, the record is created on the first call, reused afterwards and exchanged
// when it is too small. On success frameCounter goes up by one, and the frame carries the number
// from before that step.
MediaVideoFrame* AVIDec::ReadVideo(MediaVideoFrame* into, MediaVideoFrame** slot, int32_t skip)
{
    if (!m_ctx) {
        return nullptr;
    }
    AviContext& ctx = *m_ctx;
    // Without a frame count in the header only one frame is handed out: the first read raises
    // frameCounter to 1, and from then on this test ends the reading.
    if (ctx.mainHeader.totalFrames == 0 && ctx.frameCounter > 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < skip; ++i) {
        // An entry outside the first list stops the skipping as well. The frames passed until then
        // stay counted.
        if (FindMovieChunk(kAviVideoChunk, kAviVideoChunkCompressed, ctx.videoPos, &ctx.videoCursor, nullptr) < 0) {
            return nullptr;
        }
        ++ctx.frameCounter;
    }
    const AviIndexEntry* used = nullptr;
    int64_t found = FindMovieChunk(kAviVideoChunk, kAviVideoChunkCompressed, ctx.videoPos, &ctx.videoCursor, &used);
    if (found == kChunkOutsideList) {
        // Given once as an empty frame; the cursor stays, so the next read ends.
        if (ctx.heldVideoEntry == ctx.videoCursor) {
            return nullptr;
        }
        ctx.heldVideoEntry = ctx.videoCursor;
        found = 0;
    }
    if (found < 0) {
        return nullptr;
    }
    auto payload = static_cast<uint32_t>(found);
    bool fits = payload <= kMediaMaxChunkBytes;
    MediaVideoFrame* frame = into;
    if (frame == nullptr) {
        frame = *slot;
        // The old record is released here, so a caller should go by the slot and not by a pointer
        // returned from an earlier call. A payload above the size limit does not cause an
        // exchange, since it won't be read.
        if (frame != nullptr && fits && frame->capacity < payload) {
            ReleaseVideoFrame(frame);
            frame = *slot = nullptr;
        }
        if (frame == nullptr) {
            frame = *slot = MediaVideoFrameAlloc(nullptr, RecordRoom(fits ? payload : 0));
            if (frame == nullptr) {
                return nullptr;
            }
        }
    }
    // A payload that is too large gives an empty frame instead of an error. The frame is still
    // counted, which keeps the numbers and time stamps of the following frames in step with the
    // file.
    if (!fits || payload > frame->capacity) {
        KV_TRACE("AVIDec::ReadVideoFrame - frame %d of %u bytes does not fit %u \n", ctx.frameCounter, payload,
                 frame->capacity);
        payload = 0;
    }
    frame->format = ctx.videoFormat;
    // The size is set to 0 before the read and to the payload size only after it, so a short read
    // leaves no stale length in a reused record.
    frame->size = 0;
    if (payload > 0 && ReadsPayload(ctx.videoFormat.codecId)) {
        if (m_stream.Read(frame->data, payload) != payload) {
            return nullptr;
        }
        frame->size = payload;
    }
    frame->frameIndex = ctx.frameCounter;
    // For H.264 the index flags are not consulted; the key flag comes from the payload itself. An
    // empty frame has no IDR picture to find, and the other flag bits of the record are kept.
    if (ctx.videoFormat.codecId == MEDIA_VIDEO_H264) {
        const bool key = AviPayloadHasIdr(frame->data, frame->size);
        frame->flags = key ? (frame->flags | MEDIA_FRAME_KEY) : (frame->flags & ~MEDIA_FRAME_KEY);
    } else if (ctx.HasIndex() && used != nullptr) {
        frame->flags = used->flags;
    } else {
        // No index to copy from: a reused record must not keep another frame's
        // flag, and every JPEG picture stands alone.
        const bool jpeg = ctx.videoFormat.codecId == MEDIA_VIDEO_MJPEG || ctx.videoFormat.codecId == MEDIA_VIDEO_JPEG;
        frame->flags = jpeg ? (frame->flags | MEDIA_FRAME_KEY) : (frame->flags & ~MEDIA_FRAME_KEY);
    }
    // frameBase is the shift that SeekVideo works out. At 25 frames a second, a seek landing on
    // frame 30 sets it to 20, so this frame is stamped as number 50: 2 seconds at 40,000
    // microseconds a frame.
    frame->ptsNs = AviFrameTimeNs(int64_t{ctx.frameBase} + ctx.frameCounter, ctx.mainHeader.microSecPerFrame);
    ++ctx.frameCounter;
    return frame;
}

MediaVideoFrame* AVIDec::ReadVideoFrameInto(MediaVideoFrame* frame, int32_t skip)
{
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    return ReadVideo(frame, nullptr, skip);
}

// The slot may hold null on the first call. The record left in it belongs to the caller, who hands
// it back through ReleaseVideoFrame.
MediaVideoFrame* AVIDec::ReadVideoFrame(MediaVideoFrame** frame, int32_t skip)
{
    return frame == nullptr ? nullptr : ReadVideo(nullptr, frame, skip);
}

MediaVideoFrame* AVIDec::ReadNextVideoFrame(MediaVideoFrame** frame) { return ReadVideoFrame(frame, 0); }

// The result is null on every path, so it does not tell a completed skip from the end of the file.
MediaVideoFrame* AVIDec::SkipVideoFrames(int32_t n)
{
    if (!m_ctx) {
        return nullptr;
    }
    AviContext& ctx = *m_ctx;
    for (int32_t i = 0; i < n; ++i) {
        if (FindMovieChunk(kAviVideoChunk, kAviVideoChunkCompressed, ctx.videoPos, &ctx.videoCursor, nullptr) < 0) {
            return nullptr;
        }
        ++ctx.frameCounter;
    }
    FindMovieChunk(kAviVideoChunk, kAviVideoChunkCompressed, ctx.videoPos, &ctx.videoCursor, nullptr);
    return nullptr;
}

// Works on audioCursor alone, apart from the video cursor, and leaves the stream at the payload.
// ReadAudio takes that position from Tell.
int64_t AVIDec::FindIndexedAudio()
{
    AviContext& ctx = *m_ctx;
    const auto count = static_cast<uint32_t>(ctx.index.size());
    // One second of video frames ahead of the cursor is where the next audio
    // chunk of the recorder's layout lies.
    const uint64_t guess = uint64_t{static_cast<uint32_t>(FramesPerSecond())} + ctx.audioCursor;
    const AviIndexEntry* entry = nullptr;
    if (guess < count && ctx.index[guess].fourcc == kAviAudioChunk) {
        entry = &ctx.index[guess];
        ctx.audioCursor = static_cast<uint32_t>(guess) + 1;
    } else {
        for (uint32_t i = ctx.audioCursor; i < count; ++i) {
            if (ctx.index[i].fourcc == kAviAudioChunk) {
                entry = &ctx.index[i];
                ctx.audioCursor = i + 1;
                break;
            }
        }
    }
    if (entry == nullptr) {
        // With the cursor at the end, both the guess and the search fail at once on later calls.
        ctx.audioCursor = count;
        return -1;
    }
    const int64_t data = ctx.FirstList().dataStart + entry->offset + 4;
    return m_stream.Seek(data, FILEIO_SEEK_SET) == data ? int64_t{entry->size} : -1;
}

MediaAudioFrame* AVIDec::ReadAudio(MediaAudioFrame* into, MediaAudioFrame** slot)
{
    if (!m_ctx || m_ctx->movieLists.empty()) {
        return nullptr;
    }
    AviContext& ctx = *m_ctx;
    if (ctx.mainHeader.totalFrames == 0) {
        return nullptr;
    }
    const int64_t found =
        ctx.HasIndex() ? FindIndexedAudio() : FindSequentialChunk(kAviAudioChunk, 0, ctx.audioPos);
    if (found < 0) {
        return nullptr;
    }
    // The position has to be taken now, because the head read further down moves the stream.
    const int64_t dataAt = m_stream.Tell();
    const auto stored = static_cast<uint32_t>(found);
    const bool small = stored <= kMediaMaxChunkBytes;
    // The extra room lets ReadAudioUserRecord put a user record behind the sound in the same
    // buffer.
    const uint32_t room = (small ? stored : 0) + kMediaAudioUserRoom;
    MediaAudioFrame* frame = into;
    if (frame == nullptr) {
        frame = *slot;
        if (frame == nullptr) {
            frame = *slot = MediaAudioFrameAlloc(&ctx.audioFormat, 0, room);
            if (frame == nullptr) {
                return nullptr;
            }
        } else {
            MediaAudioFrameReserve(frame, room);
        }
    }
    uint32_t payload = stored;
    // This also catches a reserve that did not give the record enough room, as capacity is looked
    // at again here.
    if (!small || payload > frame->capacity) {
        KV_TRACE("AVIDec::ReadAudioFrame - audio chunk %d of %u bytes does not fit %u \n", ctx.audioChunkCounter,
                 stored, frame->capacity);
        payload = 0;
    }
    frame->format = ctx.audioFormat;
    frame->size = payload;
    frame->userData = nullptr;
    frame->userSize = 0;
    // A header that disagrees with the index gives silence of the indexed length.
    AviChunkHead head;
    // Besides fetching the size, reading the head brings the stream back to the payload, where the
    // next read goes on.
    if (!ReadAt(dataAt - kAviChunkHeadSize, &head, sizeof head)) {
        return nullptr;
    }
    if (head.size == stored) {
        if (payload > 0 && m_stream.Read(frame->data, payload) != payload) {
            return nullptr;
        }
    } else {
        std::memset(frame->data, 0, payload);
    }
    // One audio chunk stands for one second, whatever its size: chunk 3 is stamped 3,000,000,000
    // ns.
    frame->ptsNs = int64_t{ctx.audioChunkCounter} * kNanosPerSecond;
    ctx.audioBytes += payload;
    if (payload == stored) {
        // The record takes the current audioChunkCounter as its number, so this call has to come
        // before the increment.
        ReadAudioUserRecord(*frame, dataAt + stored);
    }
    ++ctx.audioChunkCounter;
    return frame;
}

// The record is optional: on any failure userData stays null and the audio frame remains valid
// without it.
void AVIDec::ReadAudioUserRecord(MediaAudioFrame& frame, int64_t recordAt)
{
    uint8_t head[kUserRecordHeadSize];
    if (!ReadAt(recordAt, head, sizeof head) || AviLoadLe32(head) != kChunkUsr1) {
        return;
    }
    const uint32_t length = head[4] | head[5] << 8;
    const uint64_t needed = uint64_t{frame.size} + sizeof(AudioUserRecordHead) + length;
    if (length < kUserRecordMinLength || length > kUserRecordMaxLength || needed > frame.capacity) {
        return;
    }
    uint8_t* record = frame.data + frame.size;
    // The body goes in first, behind the space kept for its head. The 6-byte head from the file is
    // not kept; an AudioUserRecordHead with the chunk number, its own size and the body length
    // takes its place.
    if (m_stream.Read(record + sizeof(AudioUserRecordHead), length) != length) {
        return;
    }
    const AudioUserRecordHead recordHead{static_cast<uint32_t>(m_ctx->audioChunkCounter),
                                         sizeof(AudioUserRecordHead), length};
    std::memcpy(record, &recordHead, sizeof recordHead);
    // This points into the frame's own buffer, so it must not be freed separately and does not
    // outlive that buffer.
    frame.userData = record;
    frame.userSize = length + sizeof(AudioUserRecordHead);
}

MediaAudioFrame* AVIDec::ReadAudioFrameInto(MediaAudioFrame* frame)
{
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    return ReadAudio(frame, nullptr);
}

MediaAudioFrame* AVIDec::ReadAudioFrame(MediaAudioFrame** frame)
{
    return frame == nullptr ? nullptr : ReadAudio(nullptr, frame);
}

MediaAudioFrame* AVIDec::SkipAudioFrame()
{
    if (m_ctx && !m_ctx->movieLists.empty()) {
        if (m_ctx->HasIndex()) {
            FindIndexedAudio();
        } else {
            FindSequentialChunk(kAviAudioChunk, 0, m_ctx->audioPos);
        }
    }
    return nullptr;
}

void AVIDec::ReleaseVideoFrame(MediaVideoFrame* frame) { MediaVideoFrameRelease(frame); }

void AVIDec::ReleaseAudioFrame(MediaAudioFrame* frame) { MediaAudioFrameFree(frame); }

// With indexed set, a head that is not video or audio is refused, since the index then led to
// something else. The record's buffer grows but never shrinks, so it can serve many calls. After a
// null result the fourcc and size may already be those of the failed chunk.
AviChunkData* AVIDec::FillChunk(AviChunkPtr& chunk, int64_t headerAt, bool indexed, bool withUserRecord)
{
    AviChunkHead head;
    if (!ReadAt(headerAt, &head, sizeof head) || (indexed && !IsMediaChunk(head.fourcc))) {
        return nullptr;
    }
    if (head.size > kMediaMaxChunkBytes) {
        KV_TRACE("AVIDec::ReadChunkData - chunk %s of %u bytes is too large \n", FourCCText(head.fourcc).c_str(),
                 head.size);
        return nullptr;
    }
    if (!chunk) {
        chunk.reset(new (std::nothrow) AviChunkData);
        if (!chunk) {
            return nullptr;
        }
    }
    const size_t tail = withUserRecord ? kUserRecordHeadSize + kUserRecordMaxLength : 0;
    if (!ReserveChunk(*chunk, RecordRoom(head.size) + tail)) {
        return nullptr;
    }
    chunk->fourcc = head.fourcc;
    chunk->size = head.size;
    if (head.size > 0 && m_stream.Read(chunk->data(), head.size) != head.size) {
        return nullptr;
    }
    if (withUserRecord && head.fourcc == kAviAudioChunk) {
        // The record in its file form right behind the payload, as the writer takes it.
        uint8_t* record = chunk->data() + head.size;
        if (m_stream.Read(record, kUserRecordHeadSize) != kUserRecordHeadSize) {
            // Clearing the head keeps leftover bytes of an earlier chunk from passing for a
            // record. If six bytes were read but carry another code, they stay as they are, so
            // whoever uses them has to check for kChunkUsr1.
            std::memset(record, 0, kUserRecordHeadSize);
        } else if (AviLoadLe32(record) == kChunkUsr1) {
            const uint32_t length = record[4] | record[5] << 8;
            if (length > 0 && length <= kUserRecordMaxLength &&
                m_stream.Read(record + kUserRecordHeadSize, length) != length) {
                std::memset(record, 0, kUserRecordHeadSize);
            }
        }
    }
    return chunk.get();
}

// Gives video and audio chunks in file order, with a cursor and position of its own. The frame and
// audio counters, however, are shared with ReadVideo and ReadAudio, so mixing the two ways of
// reading changes the numbers and times those give.
AviChunkData* AVIDec::ReadNextChunkData(AviChunkPtr& chunk)
{
    if (!m_ctx || m_ctx->movieLists.empty()) {
        return nullptr;
    }
    AviContext& ctx = *m_ctx;
    int64_t headerAt = -1;
    if (ctx.HasIndex() && ctx.mainHeader.totalFrames > 0) {
        const auto count = static_cast<uint32_t>(ctx.index.size());
        uint32_t i = ctx.anyCursor;
        while (i < count && !IsMediaChunk(ctx.index[i].fourcc)) {
            ++i;
        }
        ctx.anyCursor = i;
        if (i == count) {
            return nullptr;
        }
        const AviIndexEntry& entry = ctx.index[i];
        if (!EntryInFirstList(entry)) {
            // An empty record once; the cursor stays, so the next read ends.
            if (ctx.heldAnyEntry == i) {
                return nullptr;
            }
            ctx.heldAnyEntry = i;
            if (!chunk) {
                chunk.reset(new (std::nothrow) AviChunkData);
                if (!chunk) {
                    return nullptr;
                }
            }
            chunk->fourcc = entry.fourcc;
            chunk->size = 0;
            return chunk.get();
        }
        ctx.anyCursor = i + 1;
        // This is the head, 8 bytes before the payload: an entry with offset 4 starts right at
        // dataStart.
        headerAt = ctx.FirstList().dataStart + entry.offset - 4;
    } else {
        const int64_t size = FindSequentialChunk(0, 0, ctx.anyPos);
        if (size < 0) {
            return nullptr;
        }
        // The walk has left anyPos behind the chunk. For a position of 1108 and a size of 100, the
        // head is at 1000.
        headerAt = ctx.anyPos - size - kAviChunkHeadSize;
    }
    AviChunkData* read = FillChunk(chunk, headerAt, false, false);
    if (read != nullptr) {
        if (IsVideoChunk(read->fourcc)) {
            ++ctx.frameCounter;
        } else if (read->fourcc == kAviAudioChunk) {
            ++ctx.audioChunkCounter;
        }
    }
    return read;
}

// Here n counts all index entries, of whatever kind. No cursor or counter changes, so this can be
// called between sequential reads, though it does move the stream.
AviChunkData* AVIDec::ReadChunkDataByIndex(AviChunkPtr& chunk, uint32_t n)
{
    if (!m_ctx || m_ctx->movieLists.empty() || n >= m_ctx->index.size()) {
        return nullptr;
    }
    const AviIndexEntry& entry = m_ctx->index[n];
    if (!EntryInFirstList(entry)) {
        return nullptr;
    }
    return FillChunk(chunk, m_ctx->FirstList().dataStart + entry.offset - 4, true, true);
}

void AVIDec::FreeChunkData(AviChunkPtr chunk) { chunk.reset(); }

}  // namespace qlx
