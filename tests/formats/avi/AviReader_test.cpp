// The AVI reader on files built byte by byte: open outcomes of damaged headers,
// codec ids by handler, the NAL scan, chunk reads, frames that do not fit, and
// the seek landings of the recorder's layout.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AviBuilder.h"
#include "AviTestSupport.h"
#include "formats/avi/AVIDec.h"
#include "formats/avi/RMAVICodec.h"

namespace qlx {
namespace {

using test::AviBuild;
using test::AviChunkSpec;
using test::Code;
using Payloads = std::vector<std::vector<uint8_t>>;

// Fake H.264 access units: start code, NAL header, a few bytes of slice.
std::vector<uint8_t> Nal(std::initializer_list<uint8_t> bytes, size_t tail = 20)
{
    // Each filler byte has its top bit set (0x80, 0x81 and so on), so the tail cannot form a start
    // code by chance. With the default tail a five-byte head gives a unit of 25 bytes.
    std::vector<uint8_t> unit(bytes);
    for (size_t i = 0; i < tail; ++i) {
        unit.push_back(static_cast<uint8_t>(0x80 | i));
    }
    return unit;
}
// The low five bits of the header byte are the NAL type: 0x65 gives 5, an IDR slice, and 0x41
// gives 1, an ordinary slice. Both units are 25 bytes long, so size alone does not tell them
// apart.
const std::vector<uint8_t> kIdr4 = Nal({0, 0, 0, 1, 0x65});
const std::vector<uint8_t> kSlice4 = Nal({0, 0, 0, 1, 0x41});

// fps video frames (key where keys says) and one 4096-byte audio chunk per second.
AviBuild RecorderFile(size_t frames, const std::vector<bool>& keys, uint32_t handler = Code("H264"), size_t fps = 30)
{
    Payloads video;
    for (size_t i = 0; i < frames; ++i) {
        // Frames beyond the end of the key list count as ordinary slices.
        video.push_back(i < keys.size() && keys[i] ? kIdr4 : kSlice4);
    }
    // Only full seconds get audio: 90 frames at 30 per second give three chunks, and a remainder
    // gives none.
    Payloads audio(frames / fps, std::vector<uint8_t>(4096, 0x11));
    AviBuild build;
    build.handler = build.compression = handler;
    build.rate = static_cast<uint32_t>(fps);
    // The division drops the fraction: 30 frames per second give 33333 microseconds. The expected
    // timestamps further down are multiples of this value, not of an exact thirtieth of a second.
    build.microSecPerFrame = static_cast<uint32_t>(1'000'000 / fps);
    build.chunks = test::RecorderLayout(video, keys, audio, fps);
    return build;
}

// The positions are not checked, so each must be below the number of frames.
std::vector<bool> KeysAt(size_t frames, std::initializer_list<size_t> at)
{
    std::vector<bool> keys(frames, false);
    for (size_t i : at) {
        keys[i] = true;
    }
    return keys;
}

// Each test has its own reader and folder. Within a test the built files share one name, so a
// later OpenBytes replaces the earlier file and opens the reader again.
class AviReaderTest : public ::testing::Test {
protected:
    // Opens the bytes through a file stream; the result of Open.
    int OpenBytes(const std::vector<uint8_t>& bytes)
    {
        // The second argument 1 asks for the headers to be parsed; ParseOffReadsOnlyTheTag passes
        // 0.
        return m_codec.AVIDec::Open(test::WriteTemp(m_dir, "built.avi", bytes), 1);
    }
    int OpenBuilt(const AviBuild& build) { return OpenBytes(build.Build()); }

    fixtures::TempDir m_dir;
    RMAVICodec m_codec;
};

TEST(AviNalScan, FindsAnIdrSliceBehindEitherStartCode)
{
    // The first slice decides: an ordinary slice ahead of an IDR gives false, while parameter sets
    // (0x67, 0x68) are passed over. An IDR counts only with a reference value above 0 and a clear
    // top bit: 0x25 has reference 1, 0x05 has 0, and 0xE5 has the top bit set. A start code needs
    // a header byte behind it.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool key;
    } const cases[] = {
        {"idr behind 4-byte code", kIdr4, true},
        {"idr behind 3-byte code", Nal({0, 0, 1, 0x65}), true},
        {"parameter sets then 3-byte idr",
         {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e, 0, 0, 0, 1, 0x68, 0xce, 0x38, 0x80, 0, 0, 1, 0x65, 0x88, 0x84}, true},
        {"slice behind 4-byte code", kSlice4, false},
        {"slice behind 3-byte code", Nal({0, 0, 1, 0x41}), false},
        {"slice first, idr later", {0, 0, 0, 1, 0x41, 0x9a, 0x10, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x00}, false},
        {"idr with reference 0 passed over", Nal({0, 0, 0, 1, 0x05}), false},
        {"idr with reference 0, then a real one", {0, 0, 0, 1, 0x05, 0x11, 0, 0, 1, 0x25, 0x88, 0x84, 0x21}, true},
        {"forbidden bit passed over", {0, 0, 1, 0xE5, 0x01, 0, 0, 1, 0x65, 0x88, 0x84, 0x21}, true},
        {"no start code", {0x65, 0x88, 0x84, 0x21, 0x00, 0x01}, false},
        {"start code at the very end", {0x11, 0x22, 0, 0, 1}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AviPayloadHasIdr(c.payload.data(), c.payload.size()), c.key) << c.name;
    }
}

TEST_F(AviReaderTest, OpenOutcomesOfDamagedFiles)
{
    // The file is a function, so each one is built only when its case runs.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> file;
        bool opens;
        int frames;  // video frames then readable, -1: not checked
    };
    // Two seconds of video with two audio chunks; the expected 60 is this frame count.
    const auto base = [] { return RecorderFile(60, KeysAt(60, {0, 20, 40})); };
    // Changes the description before the file is written, so the damage is what a writer with
    // these values would have produced.
    const auto built = [base](const std::function<void(AviBuild&)>& change) {
        AviBuild build = base();
        change(build);
        return build.Build();
    };
    // Changes the finished bytes instead. Sizes and offsets elsewhere keep their old values and no
    // longer fit the damage.
    const auto patched = [base](const std::function<void(std::vector<uint8_t>&)>& change) {
        std::vector<uint8_t> bytes = base().Build();
        change(bytes);
        return bytes;
    };
    // A case opens when the headers can be read, even if the movie list or the index makes false
    // claims about its size. Damage in front of the stream headers, or a rate below one frame per
    // second (rate 1, scale 2), makes the open fail.
    const Case cases[] = {
        {"recorder form", [&] { return base().Build(); }, true, 60},
        {"video scale 0", [&] { return built([](AviBuild& b) { b.scale = 0; }); }, false, -1},
        {"video rate 0", [&] { return built([](AviBuild& b) { b.rate = 0; }); }, false, -1},
        {"rate below one frame per second", [&] { return built([](AviBuild& b) { b.scale = 2; b.rate = 1; }); }, false, -1},
        {"no movie list", [&] { return patched([](auto& f) { f[test::FindCode(f, "movi")] = 'n'; }); }, false, -1},
        {"cut inside the headers", [&] { return patched([](auto& f) { f.resize(200); }); }, false, -1},
        {"cut inside the first head", [&] { return patched([](auto& f) { f.resize(10); }); }, false, -1},
        {"empty file", [] { return std::vector<uint8_t>(); }, false, -1},
        {"not an AVI file", [] { return std::vector<uint8_t>(64, 'x'); }, false, -1},
        {"RIFF WAVE", [&] { return patched([](auto& f) { std::memcpy(f.data() + 8, "WAVE", 4); }); }, false, -1},
        {"oversized chunk ahead of the stream headers",
         [&] {
             return patched([](auto& f) {
                 // The position found is that of the list type; the "LIST" code lies 8 bytes ahead
                 // of it and the size field 4 bytes.
                 const size_t strl = test::FindCode(f, "strl");
                 // The video stream list becomes a skipped chunk that claims 2 GiB.
                 std::memcpy(f.data() + strl - 8, "JUNK", 4);
                 test::PutLe32(f, strl - 4, 0x80000000u);
             });
         },
         false, -1},
        {"size-0 chunk ahead of the stream headers",
         [&] {
             return patched([](auto& f) {
                 const size_t strl = test::FindCode(f, "strl");
                 std::memcpy(f.data() + strl - 8, "JUNK", 4);
                 // A size of 0 covers no payload, so what follows this head is the list type
                 // "strl" and not a chunk head.
                 test::PutLe32(f, strl - 4, 0);
             });
         },
         false, -1},
        {"avih claiming 4 GiB", [&] { return patched([](auto& f) { test::PutLe32(f, test::FindCode(f, "avih") + 4, 0xFFFFFFFFu); }); },
         false, -1},
        {"movie list claiming 4 GiB",
         [&] { return patched([](auto& f) { test::PutLe32(f, test::FindCode(f, "movi") - 4, 0xFFFFFFF0u); }); }, true, 60},
        {"idx1 past the end of the file",
         [&] { return patched([](auto& f) { test::PutLe32(f, test::FindCode(f, "idx1") + 4, 0x7FFFFFF0u); }); }, true, 60},
        {"idx1 cut short by the file end", [&] { return patched([](auto& f) { f.resize(f.size() > 100 ? f.size() - 100 : 0); }); }, true, 60},
        {"huge frame count", [&] { return built([](AviBuild& b) { b.totalFrames = 0xFFFFFFFFu; }); }, true, 60},
        {"zero frame count gives one frame", [&] { return built([](AviBuild& b) { b.totalFrames = 0; }); }, true, 1},
        {"index offsets past the file",
         [&] {
             return patched([](auto& f) {
                 const size_t idx1 = test::FindCode(f, "idx1");
                 // Index entries are 16 bytes long, with the offset at byte 8. Only whole entries
                 // are changed. The expected single frame is an empty one, as for the stray entry
                 // in IndexEntryOutsideTheFirstMovieListEndsTheReads.
                 for (size_t e = idx1 + 8; e + 16 <= f.size(); e += 16) {
                     test::PutLe32(f, e + 8, 0x7FFFFF00u);
                 }
             });
         },
         true, 1},
        {"index of garbage codes", [&] {
             return patched([](auto& f) {
                 const size_t idx1 = test::FindCode(f, "idx1");
                 for (size_t e = idx1 + 8; e + 16 <= f.size(); e += 16) {
                     // No entry names a video stream any more, so the file opens but gives no
                     // frame.
                     std::memcpy(f.data() + e, "zzzz", 4);
                 }
             });
         },
         true, 0},
        {"video chunk size field of 4 GiB, sequential",
         [&] {
             return built([](AviBuild& b) {
                 // Without an index the reader has to trust the chunk heads. Chunks 0 to 4 are
                 // read whole, and chunk 5 still counts as one frame, which makes six.
                 b.index = false;
                 b.chunks[5].sizeField = 0xFFFFFFFFu;
             });
         },
         true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int opened = OpenBytes(c.file());
        ASSERT_EQ(opened == 0, c.opens);
        EXPECT_EQ(m_codec.AVIDec::IsOpen(), c.opens);
        if (c.opens && c.frames >= 0) {
            // The limit keeps the loop finite for headers that claim a huge number of frames.
            EXPECT_EQ(test::ReadAllVideo(m_codec, 1000).size(), static_cast<size_t>(c.frames));
            // The results of these calls are not checked. They only have to come to an end on
            // damaged data, also after a seek.
            test::ReadAllAudio(m_codec, 1000);
            m_codec.SeekVideo(45);
            AviChunkPtr chunk;
            for (int i = 0; i < 200 && m_codec.ReadNextChunkData(chunk) != nullptr; ++i) {
            }
        }
        m_codec.AVIDec::Close();
    }
}

TEST_F(AviReaderTest, CodecIdByHandlerComparedByteForByte)
{
    // A handler of 0 leaves the choice to the bit count: 24 and 15 have a codec, 16 has none. The
    // lower-case handlers get none, because case matters.
    struct Case {
        uint32_t handler;
        uint16_t bits;
        int32_t codec;
        bool readsPayload;
    } const cases[] = {
        {Code("H264"), 24, MEDIA_VIDEO_H264, true},   {Code("h264"), 24, MEDIA_VIDEO_NONE, false},
        {Code("MJPG"), 24, MEDIA_VIDEO_MJPEG, true},  {Code("mjpg"), 24, MEDIA_VIDEO_NONE, false},
        {Code("XVID"), 24, MEDIA_VIDEO_NONE, false},  {0, 24, MEDIA_VIDEO_BGR24, false},
        {0, 15, MEDIA_VIDEO_RGB15_LE, false},         {0, 16, MEDIA_VIDEO_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCText(c.handler) + " " + std::to_string(c.bits));
        AviBuild build = RecorderFile(30, KeysAt(30, {0}), c.handler);
        build.bitCount = c.bits;
        ASSERT_EQ(OpenBuilt(build), 0);
        EXPECT_EQ(m_codec.GetVideoFormat()->codecId, c.codec);
        const auto frames = test::ReadAllVideo(m_codec);
        ASSERT_EQ(frames.size(), 30u);
        // An unreadable format still delivers all 30 frames, but with no data, so the frame count
        // does not depend on the codec.
        EXPECT_EQ(frames[0].data.size(), c.readsPayload ? kIdr4.size() : 0u);
        // The codec id is the index into the table, so the case without a codec must stay out.
        if (c.codec != MEDIA_VIDEO_NONE) {
            EXPECT_EQ(m_codec.GetVideoFormat()->bytesPerLine, kAviBitsPerPixel[c.codec] * 640 / 8);
        }
    }
}

TEST_F(AviReaderTest, StreamDataOfAnySizeKeepsTheWalkInStep)
{
    // If the walk rounded 135 up to 136, it would start one byte inside the next list and miss the
    // audio stream.
    for (size_t size : {136u, 135u}) {
        SCOPED_TRACE(size);
        AviBuild build = RecorderFile(30, KeysAt(30, {0}));
        build.strd = {std::vector<uint8_t>(size, 0x5A)};
        ASSERT_EQ(OpenBuilt(build), 0);
        // The audio stream list right behind an odd "strd" (no padding) is found.
        ASSERT_NE(m_codec.GetAudioFormat(), nullptr);
        EXPECT_EQ(m_codec.GetExtraInfo()->blockAlign, 256);
        EXPECT_EQ(test::ReadAllVideo(m_codec).size(), 30u);
    }
}

TEST_F(AviReaderTest, AudioFormatCodesFromTheWaveFormat)
{
    // With tag 0x11 the sample size grows: 4 bits give an 8-bit format and 8 bits a 16-bit one.
    // Tag 1 keeps its size, and its 12 bits have no format. Tag 0x55 has none either, yet the file
    // still opens.
    struct Case {
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
        int32_t code;
    } const cases[] = {
        {0x11, 1, 4, MEDIA_AUDIO_U8_MONO}, {0x11, 2, 4, MEDIA_AUDIO_U8_STEREO}, {0x11, 1, 8, MEDIA_AUDIO_S16LE_MONO},
        {1, 1, 8, MEDIA_AUDIO_U8_MONO},    {1, 1, 16, MEDIA_AUDIO_S16LE_MONO},  {1, 2, 16, MEDIA_AUDIO_S16LE_STEREO},
        {2, 1, 16, MEDIA_AUDIO_S16LE_MONO}, {0x55, 1, 16, MEDIA_AUDIO_NONE},    {1, 1, 12, MEDIA_AUDIO_NONE},
    };
    for (const Case& c : cases) {
        // Packs the case into one number: tag 0x11, one channel and 4 bits show as 17104.
        SCOPED_TRACE(c.tag * 1000 + c.channels * 100 + c.bits);
        AviBuild build = RecorderFile(30, KeysAt(30, {0}));
        build.audioTag = c.tag;
        build.channels = c.channels;
        build.bitsPerSample = c.bits;
        ASSERT_EQ(OpenBuilt(build), 0);
        const MediaAudioFormat* format = m_codec.GetAudioFormat();
        // A missing format and one whose code is MEDIA_AUDIO_NONE count as the same result.
        EXPECT_EQ(format != nullptr ? format->formatCode : MEDIA_AUDIO_NONE, c.code);
    }
}

TEST_F(AviReaderTest, IndexEntryOutsideTheFirstMovieListEndsTheReads)
{
    AviBuild build = RecorderFile(30, KeysAt(30, {0}));
    // The offset is 1 MiB, far behind the end of this small file.
    build.extraIndex.push_back({Code("00db"), 0x10, 0x100000, 64});
    ASSERT_EQ(OpenBuilt(build), 0);
    const auto frames = test::ReadAllVideo(m_codec);
    // The stray entry counts as frame 30: it is delivered once without data but with its regular
    // timestamp, 30 * 33,333,000 = 999,990,000 ns. The read after it returns null.
    ASSERT_EQ(frames.size(), 31u);
    EXPECT_TRUE(frames.back().data.empty());
    EXPECT_EQ(frames.back().frameIndex, 30);
    EXPECT_EQ(frames.back().ptsNs, 30 * 33333 * 1000LL);
    MediaVideoFrame* frame = nullptr;
    EXPECT_EQ(m_codec.ReadNextVideoFrame(&frame), nullptr);
    m_codec.ReleaseVideoFrame(frame);

    // The chunk walk gives the stray entry once as an empty record, then ends.
    ASSERT_EQ(m_codec.SeekVideo(0), 0);
    AviChunkPtr chunk;
    int media = 0;
    // The size is looked at only after a successful read, and the empty record ends the loop
    // without being counted.
    while (m_codec.ReadNextChunkData(chunk) != nullptr && chunk->size > 0) {
        ++media;
    }
    EXPECT_EQ(media, 31);  // 30 video chunks and the audio chunk
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->fourcc, Code("00db"));
    EXPECT_EQ(chunk->size, 0u);
    EXPECT_EQ(m_codec.ReadNextChunkData(chunk), nullptr);
    // Entries 0 to 29 are video, 30 is the audio chunk and 31 the stray one. By index it is
    // refused, although the walk handed it out once.
    EXPECT_EQ(m_codec.ReadChunkDataByIndex(chunk, 31), nullptr);
}

TEST_F(AviReaderTest, ChunkReadsInFileOrderAndByIndex)
{
    // The payloads are 25, 25 and 12 bytes long, so the sizes alone show whether the order is
    // right.
    const Payloads video = {kIdr4, kSlice4, Nal({0, 0, 0, 1, 0x41}, 7)};
    AviBuild build;
    build.rate = 3;
    build.microSecPerFrame = 333333;
    build.chunks = test::RecorderLayout(video, {true, false, false}, {std::vector<uint8_t>(100, 0x22)}, 3,
                                        {test::UserRecord(12, 0x61)});
    AviChunkSpec junk;
    junk.fourcc = Code("JUNK");
    junk.payload = std::vector<uint8_t>(9, 0);
    // Placed behind the first frame, so the index reads: 0 frame, 1 "JUNK", 2 and 3 frames, 4
    // audio. The payload has an odd length, which the walk without an index has to step over
    // correctly.
    build.chunks.insert(build.chunks.begin() + 1, junk);
    // Both ways of walking must give the same chunks, with "JUNK" left out.
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        build.index = indexed;
        ASSERT_EQ(OpenBuilt(build), 0);
        AviChunkPtr chunk;
        std::vector<std::pair<uint32_t, uint32_t>> order;
        while (m_codec.ReadNextChunkData(chunk) != nullptr) {
            order.emplace_back(chunk->fourcc, chunk->size);
        }
        // The audio size of 100 does not include the user record behind it.
        const std::vector<std::pair<uint32_t, uint32_t>> expected = {
            {Code("00db"), 25}, {Code("00db"), 25}, {Code("00db"), 12}, {Code("01wb"), 100}};
        EXPECT_EQ(order, expected);
        // The chunk walk moves the same counters as the frame and audio reads.
        EXPECT_EQ(m_codec.GetCurrentFrameIndex(), 3);
        EXPECT_EQ(m_codec.GetAudioChunkCount(), 1);
    }
    // The last pass of the loop switched the index off, and reading by entry number needs it.
    build.index = true;
    ASSERT_EQ(OpenBuilt(build), 0);
    AviChunkPtr chunk;
    // Entry 1 is the "JUNK" chunk, not a media chunk.
    EXPECT_EQ(m_codec.ReadChunkDataByIndex(chunk, 1), nullptr);
    ASSERT_NE(m_codec.ReadChunkDataByIndex(chunk, 4), nullptr);
    EXPECT_EQ(chunk->fourcc, Code("01wb"));
    ASSERT_EQ(chunk->size, 100u);
    // The user record in its file form behind the payload.
    const std::vector<uint8_t> record(chunk->data() + 100, chunk->data() + 100 + 18);
    EXPECT_EQ(record, test::UserRecord(12, 0x61));
    ASSERT_NE(m_codec.ReadChunkDataByIndex(chunk, 0), nullptr);
    // The record is used again for a shorter chunk, so only the first size bytes belong to this
    // one.
    EXPECT_EQ(std::vector<uint8_t>(chunk->data(), chunk->data() + chunk->size), kIdr4);
    // The five entries end at 4, so this is the first number out of range.
    EXPECT_EQ(m_codec.ReadChunkDataByIndex(chunk, 5), nullptr);
    // Room for a 640x480 picture is kept, but never more than the file holds.
    EXPECT_LE(chunk->buffer.size(), build.Build().size() + 6 + 498);
}

TEST_F(AviReaderTest, AudioHeaderDisagreeingWithTheIndexGivesSilence)
{
    AviBuild build = RecorderFile(60, KeysAt(60, {0}));
    for (AviChunkSpec& chunk : build.chunks) {
        if (chunk.fourcc == Code("01wb")) {
            // Only the first audio chunk is altered; the header in the file still says 4096.
            chunk.indexSize = 4000;  // the index claims another length than the header
            break;
        }
    }
    ASSERT_EQ(OpenBuilt(build), 0);
    const auto chunks = test::ReadAllAudio(m_codec);
    ASSERT_EQ(chunks.size(), 2u);
    // The silence has the length given by the index, 4000, not the 4096 of the header. The second
    // chunk is read normally and keeps its time of exactly one second.
    EXPECT_EQ(chunks[0].data, std::vector<uint8_t>(4000, 0));
    EXPECT_EQ(chunks[1].data, std::vector<uint8_t>(4096, 0x11));
    EXPECT_EQ(chunks[1].ptsNs, 1'000'000'000);
}

TEST_F(AviReaderTest, PayloadsThatDoNotFitGiveEmptyFramesAndAreNeverCopied)
{
    AviBuild build = RecorderFile(30, KeysAt(30, {0}));
    // Chunk 1 is frame 1; the header and the index both carry the true length of 5000, so only the
    // room decides.
    build.chunks[1].payload.resize(5000, 0x41);
    std::vector<uint8_t> bytes = build.Build();
    ASSERT_EQ(OpenBytes(bytes), 0);

    // A caller's record with room for 1000 bytes: frame 1 does not fit.
    std::vector<uint8_t> room(1000 + 16, 0xEE);
    MediaVideoFrame into;
    into.data = room.data();
    into.capacity = 1000;
    ASSERT_NE(m_codec.ReadVideoFrameInto(&into, 0), nullptr);
    EXPECT_EQ(into.size, kIdr4.size());
    // The read succeeds with size 0 and still fills in number and time, and it moves on. The next
    // call gives frame 2, so one frame that does not fit neither stops the reads nor is tried
    // again.
    ASSERT_NE(m_codec.ReadVideoFrameInto(&into, 0), nullptr);
    EXPECT_EQ(into.size, 0u);
    EXPECT_EQ(into.frameIndex, 1);
    EXPECT_EQ(into.ptsNs, 33333 * 1000LL);
    EXPECT_EQ(room[1000], 0xEE);
    ASSERT_NE(m_codec.ReadVideoFrameInto(&into, 0), nullptr);
    EXPECT_EQ(into.frameIndex, 2);
    EXPECT_EQ(into.size, kSlice4.size());

    // The allocating read replaces a record that is too small.
    m_codec.SeekVideo(0);
    MediaVideoFrame* small = MediaVideoFrameAlloc(nullptr, 100);
    // The read may put another record in place of the one passed in, so from here on only this
    // pointer is used and released.
    MediaVideoFrame* frame = small;
    // With 1 as the second argument the read gives frame 1 right after the seek to 0; the calls
    // above pass 0 and get the next frame.
    ASSERT_NE(m_codec.ReadVideoFrame(&frame, 1), nullptr);
    EXPECT_EQ(frame->size, 5000u);
    EXPECT_EQ(frame->frameIndex, 1);
    m_codec.ReleaseVideoFrame(frame);

    // A chunk head that claims 40 MiB is never allocated for.
    AviBuild huge = RecorderFile(30, KeysAt(30, {0}));
    huge.index = false;
    // 40 << 20 is 41,943,040 bytes, far more than the file holds.
    huge.chunks[0].sizeField = 40u << 20;
    ASSERT_EQ(OpenBuilt(huge), 0);
    frame = nullptr;
    ASSERT_NE(m_codec.ReadNextVideoFrame(&frame), nullptr);
    EXPECT_EQ(frame->size, 0u);
    EXPECT_LT(frame->capacity, 40u << 20);
    m_codec.ReleaseVideoFrame(frame);
    // Opened again to start from the first chunk. The frame read gives an empty frame for it, but
    // the chunk walk returns null.
    ASSERT_EQ(OpenBuilt(huge), 0);
    AviChunkPtr chunk;
    EXPECT_EQ(m_codec.ReadNextChunkData(chunk), nullptr);

    // An audio record made by the caller without room for the chunk.
    ASSERT_EQ(OpenBytes(build.Build()), 0);
    // Room for 64 bytes against a chunk of 4096. As with video, the read returns the record with
    // both sizes at 0 instead of a part of the data.
    MediaAudioFrame* tiny = MediaAudioFrameAlloc(nullptr, 0, 64);
    ASSERT_NE(m_codec.ReadAudioFrameInto(tiny), nullptr);
    EXPECT_EQ(tiny->size, 0u);
    EXPECT_EQ(tiny->userSize, 0u);
    MediaAudioFrameFree(tiny);
}

TEST_F(AviReaderTest, SeekTable)
{
    // In each row that lands, landing + base is 30 times the audio count: 20 + 10 = 30 with one
    // chunk, 40 + 20 = 60 with two. The base makes up for the distance between the key frame and
    // the second at which the audio goes on.
    struct Case {
        const char* name;
        uint32_t handler;
        std::vector<bool> keys;
        bool index;
        int32_t target;
        // The value SeekVideo returns; -1 stands both for a refused target and for a file without
        // an index.
        int32_t landing;
        int32_t base;
        int32_t audio;
    };
    const std::vector<bool> all(90, true);
    // The second key lies before frame 30, so seeks into later seconds have to go back across a
    // second boundary.
    const auto h264 = KeysAt(90, {0, 20});
    const Case cases[] = {
        {"mjpeg 45", Code("MJPG"), all, true, 45, 30, 0, 1},
        {"mjpeg 89", Code("MJPG"), all, true, 89, 60, 0, 2},
        {"h264 45 back to 20", Code("H264"), h264, true, 45, 20, 10, 1},
        {"h264 89 back to 20", Code("H264"), h264, true, 89, 20, 40, 2},
        {"h264 0", Code("H264"), h264, true, 0, 0, 0, 0},
        // A short P frame must not be taken for the key frame behind it.
        {"h264 short frame before a key", Code("H264"), KeysAt(90, {0, 20, 31}), true, 30, 20, 10, 1},
        {"h264 key inside the second", Code("H264"), KeysAt(90, {0, 40}), true, 45, 40, 20, 2},
        {"h264 key on the second", Code("H264"), KeysAt(90, {0, 30}), true, 45, 30, 0, 1},
        {"beyond the end", Code("MJPG"), all, true, 90, -1, 0, 0},
        {"no index", Code("MJPG"), all, false, 45, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviBuild build = RecorderFile(90, c.keys, c.handler);
        build.index = c.index;
        if (std::string(c.name).find("short") != std::string::npos) {
            // The audio chunk of the first second is entry 30, which moves frame 30 to entry 31.
            // Frame 31 directly behind it is a key, so a scan running past these 6 bytes would
            // find it and land wrongly.
            build.chunks[31].payload = {0, 0, 0, 1, 0x41, 0x9a};  // frame 30, 6 bytes
        }
        ASSERT_EQ(OpenBuilt(build), 0);
        // Moves the reader away from the start, so that a seek that changes nothing can be told
        // from one that rewinds.
        test::ReadAllVideo(m_codec, 7);
        const int32_t before = m_codec.GetCurrentFrameIndex();
        EXPECT_EQ(m_codec.SeekVideo(c.target), c.landing);
        // A target past the last frame leaves the position alone. The row without an index also
        // returns -1 but goes on to the checks below, because there the reader goes back to frame
        // 0.
        if (c.target >= 90) {
            EXPECT_EQ(m_codec.GetCurrentFrameIndex(), before);  // refused, nothing changed
            continue;
        }
        EXPECT_EQ(m_codec.GetFrameBase(), c.base);
        EXPECT_EQ(m_codec.GetAudioChunkCount(), c.audio);
        MediaVideoFrame* frame = nullptr;
        ASSERT_NE(m_codec.ReadNextVideoFrame(&frame), nullptr);
        const int32_t landed = c.landing < 0 ? 0 : c.landing;  // without index: rewound
        EXPECT_EQ(frame->frameIndex, landed);
        // The timestamp includes the base: landing on 20 with base 10 gives 30 * 33,333,000 =
        // 999,990,000 ns, the time of the second sought.
        EXPECT_EQ(frame->ptsNs, int64_t{landed + c.base} * 33333 * 1000);
        m_codec.ReleaseVideoFrame(frame);
        // The position leaves the base out and is one frame on after the read: landing on 20 gives
        // 21 * 33,333,000 = 699,993,000 ns.
        EXPECT_EQ(m_codec.GetPositionNs(), int64_t{landed + 1} * 33333 * 1000);
    }
}

// Before any open the getters give null or 0, the seek -1 and the reads null, so a caller needs no
// check of its own. A failed open leaves the reader in the closed state.
TEST_F(AviReaderTest, ClosedReaderGivesNothing)
{
    EXPECT_FALSE(m_codec.AVIDec::IsOpen());
    EXPECT_EQ(m_codec.GetVideoFormat(), nullptr);
    EXPECT_EQ(m_codec.GetAudioFormat(), nullptr);
    EXPECT_EQ(m_codec.GetExtraInfo(), nullptr);
    EXPECT_EQ(m_codec.GetFrameDuration(), 0);
    EXPECT_EQ(m_codec.GetCurrentFrameIndex(), 0);
    EXPECT_EQ(m_codec.SeekVideo(0), -1);
    MediaVideoFrame* frame = nullptr;
    EXPECT_EQ(m_codec.ReadNextVideoFrame(&frame), nullptr);
    MediaAudioFrame* audio = nullptr;
    EXPECT_EQ(m_codec.ReadAudioFrame(&audio), nullptr);
    AviChunkPtr chunk;
    EXPECT_EQ(m_codec.ReadNextChunkData(chunk), nullptr);
    EXPECT_EQ(m_codec.AVIDec::Open(m_dir / "missing.avi", 1), 1);
    EXPECT_FALSE(m_codec.AVIDec::IsOpen());
}

TEST_F(AviReaderTest, ParseOffReadsOnlyTheTag)
{
    AviBuild build = RecorderFile(30, KeysAt(30, {0}));
    build.tag = Code("QIFF");
    // With parsing off the open succeeds although the tag is not "RIFF". No headers have been
    // read, so there are no frames to count or deliver.
    ASSERT_EQ(m_codec.AVIDec::Open(test::WriteTemp(m_dir, "tag.avi", build.Build()), 0), 0);
    EXPECT_EQ(m_codec.GetContainerTag(), Code("QIFF"));
    EXPECT_EQ(m_codec.GetFrameCount(), 0);
    MediaVideoFrame* frame = nullptr;
    EXPECT_EQ(m_codec.ReadNextVideoFrame(&frame), nullptr);
}

}  // namespace
}  // namespace qlx
