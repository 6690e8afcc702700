// The card clip container: a card-form clip read through file streams and
// through the card, checked against ffmpeg, with the header and block edge cases.

#include "formats/card/RMCardAVICodec.h"

#include <gtest/gtest.h>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/ImaWavStream.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/QDiskSystem.h"
#include "formats/core/DiskFileIO.h"
#include "formats/core/FFDecoder.h"
#include "formats/core/ImaAdpcm.h"

namespace qlx {
namespace {

using namespace cardtest;

// The clip lasts two seconds, 20 pictures at 10 a second. Other numbers in the tests hang on this
// pair: the two sound chunks, the 22 index entries (20 pictures and 2 sound chunks) and the seek
// from frame 15 back to frame 10. Changing either constant means reworking those expectations.
constexpr int kFps = 10;
constexpr int kFrames = 20;

// Each video element is one JPEG picture and each audio element is one second of ADPCM sound, so
// both lists compare directly with what ReadAll collects.
struct ClipMedia {
    std::vector<std::vector<uint8_t>> video;
    std::vector<std::vector<uint8_t>> audio;
};

// Builds the media on the first call and hands out the same constant object afterwards, so the
// pictures and sound are encoded once per test run. Callers copy from it before changing anything,
// as BaseSpec does.
const ClipMedia& Media() {
    static const ClipMedia media = [] {
        ClipMedia m;
        fixtures::MjpegOptions options;
        options.frames = kFrames;
        // A failed picture build turns into an empty list instead of an error here. The size
        // assertions at the top of the first test are what report it.
        m.video = fixtures::MakeMjpegFrames(options).value_or(std::vector<std::vector<uint8_t>>{});
        // 8080 samples a second is a whole number of ADPCM blocks: a 256-byte mono block holds 505
        // samples, and 16 * 505 = 8080. For this clip 8080 * 20 / 10 = 16160 samples give 32
        // blocks, or 8192 bytes.
        const std::vector<uint8_t> blocks = fixtures::EncodeImaAdpcm(fixtures::SineSamples(8080 * kFrames / kFps));
        // Cuts the sound into chunks of 4096 bytes, 16 blocks or one second each. The condition
        // takes whole chunks only, so a shorter tail would be dropped; 8192 bytes leave none.
        for (size_t at = 0; at + 4096 <= blocks.size(); at += 4096) {
            m.audio.emplace_back(blocks.begin() + static_cast<long>(at), blocks.begin() + static_cast<long>(at + 4096));
        }
        return m;
    }();
    return media;
}

// Makes count records of size bytes. The first two bytes hold a big-endian time index that rises
// by 10 per record, and byte k of record i holds i + k, cut to eight bits. Records(3, 32, 5) has
// the indexes 5, 15 and 25, and its second record goes on with 3, 4, 5. The pattern makes a
// shifted or swapped record show up in a comparison. size must be at least 2.
std::vector<uint8_t> Records(size_t count, size_t size, uint16_t firstIndex) {
    std::vector<uint8_t> bytes(count * size);
    for (size_t i = 0; i < count; ++i) {
        StoreBe16(bytes.data() + i * size, static_cast<uint16_t>(firstIndex + i * 10));
        for (size_t k = 2; k < size; ++k) {
            bytes[i * size + k] = static_cast<uint8_t>(i + k);
        }
    }
    return bytes;
}

// The three record blocks come to 20 * 32 = 640, 200 * 8 = 1600 and 20 * 24 = 480 bytes, the sizes
// the block cases expect when nothing is disturbed. The spec is returned by value, so a test may
// alter its own copy.
CardClipSpec BaseSpec() {
    CardClipSpec spec;
    spec.video = Media().video;
    spec.audio = Media().audio;
    spec.fps = kFps;
    spec.gps = Records(20, 32, 0);
    spec.gsensor = Records(200, 8, 0);
    spec.iq = Records(20, 24, 0);
    return spec;
}

// The file is given its full clip size first and the clip is then written at offset 0. The checks
// are EXPECT because ASSERT needs a function returning void, so after a failure the path is still
// returned and the test goes on.
fs::path WriteClipFile(const fixtures::TempDir& dir, const CardClipSpec& spec, const char* name = "clip.avi") {
    const fs::path file = dir / name;
    EXPECT_TRUE(MakeSparse(file, spec.clip_bytes));
    EXPECT_TRUE(WriteCardClip(file, 0, spec));
    return file;
}

// Gives the codec two file streams of its own. The call is qualified with AVIDec to pick the base
// class's Open, which takes a path and a parse flag. A failed open is recorded but the codec is
// still returned, never null.
std::unique_ptr<RMCardAVICodec> OpenClip(const fs::path& file, int parse = 1) {
    auto codec = std::make_unique<RMCardAVICodec>(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>());
    EXPECT_EQ(codec->AVIDec::Open(file, parse), 0) << file;
    return codec;
}

// Copies the header out of the returned buffer, so the result outlives that buffer. When the read
// fails the caller gets an all-zero header and its own comparisons fail, instead of a null pointer
// being read.
RMAviHeader Header(RMCardAVICodec& codec) {
    uint32_t size = 0;
    const RMDataPtr data = codec.ReadRecorderHeader(size);
    RMAviHeader header{};
    EXPECT_TRUE(data);
    if (data) {
        EXPECT_EQ(size, kRMAviHeaderSize);
        std::memcpy(&header, data.get(), sizeof header);
    }
    return header;
}

struct ReadBack {
    std::vector<std::vector<uint8_t>> video;
    std::vector<std::vector<uint8_t>> audio;
};

// Drains the video to its end, then the sound, each until its read returns null. The bytes are
// copied inside the loop, so the result doesn't depend on the decoder's frames. One frame pointer
// serves every call of a loop and is released once, after the last call.
ReadBack ReadAll(MediaDecoderInstance& decoder) {
    ReadBack back;
    MediaVideoFrame* frame = nullptr;
    while (decoder.ReadVideoFrame(&frame, 0) != nullptr) {
        back.video.emplace_back(frame->data, frame->data + frame->size);
    }
    decoder.ReleaseVideoFrame(frame);
    MediaAudioFrame* audio = nullptr;
    while (decoder.ReadAudioFrame(&audio) != nullptr) {
        back.audio.emplace_back(audio->data, audio->data + audio->size);
    }
    decoder.ReleaseAudioFrame(audio);
    return back;
}

// Returns exactly one entry per input picture. A picture that fails to decode leaves the text "no
// picture" in its place, so the later hashes keep their positions and the comparison points at the
// bad one.
std::vector<std::string> DecodeMjpeg(const std::vector<std::vector<uint8_t>>& pictures) {
    FFDecoder decoder;
    EXPECT_NE(decoder.Init(AV_CODEC_ID_MJPEG), nullptr);
    EXPECT_EQ(decoder.Open(), 0);
    std::vector<std::string> hashes;
    for (const auto& picture : pictures) {
        AVPacket* packet = decoder.GetPacket();
        // AVPacket holds a non-const pointer, hence the cast. The packet borrows the picture's
        // bytes, which have to stay in place during the decode call.
        packet->data = const_cast<uint8_t*>(picture.data());
        packet->size = static_cast<int>(picture.size());
        const AVFrame* frame = decoder.DecodeVideo(packet);
        hashes.push_back(frame != nullptr ? fixtures::PictureMd5(*frame) : "no picture");
    }
    return hashes;
}

// Decodes each 256-byte block by itself and joins the samples in order. A one-second chunk of 4096
// bytes yields 16 * 505 = 8080 samples; trailing bytes that don't fill a block are ignored.
std::vector<int16_t> DecodeIma(const std::vector<std::vector<uint8_t>>& seconds) {
    std::vector<int16_t> pcm;
    for (const auto& second : seconds) {
        for (size_t at = 0; at + 256 <= second.size(); at += 256) {
            std::vector<int16_t> block(ImaSamplesPerBlock(256));
            EXPECT_TRUE(ImaAdpcmDecodeBlock16(std::span(second).subspan(at, 256), block));
            pcm.insert(pcm.end(), block.begin(), block.end());
        }
    }
    return pcm;
}

// ffmpeg reads the clip as an AVI file: our frames and sound decode to the same.
void ExpectFfmpegAgrees(const fs::path& clip, const ReadBack& ours) {
    // GTEST_SKIP and ASSERT return from this helper, not from the test that called it. It is
    // therefore called last, after the checks that need no ffmpeg.
    if (!fixtures::HaveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    const auto pictures = fixtures::FfmpegFrameMd5(clip);
    ASSERT_TRUE(pictures);
    EXPECT_EQ(*pictures, DecodeMjpeg(ours.video));
    const auto sound = fixtures::FfmpegDecodeS16(clip);
    ASSERT_TRUE(sound);
    EXPECT_EQ(*sound, DecodeIma(ours.audio));
}

TEST(CardClip, ReadsFramesSoundHeaderAndBlocks) {
    ASSERT_EQ(Media().video.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(Media().audio.size(), 2u);
    fixtures::TempDir dir;
    const CardClipSpec spec = BaseSpec();
    const fs::path file = WriteClipFile(dir, spec);
    const auto codec = OpenClip(file);
    EXPECT_EQ(codec->GetFrameCount(), kFrames);
    EXPECT_EQ(codec->GetFrameRate(), kFps);
    EXPECT_EQ(codec->GetVideoFormat()->codecId, 16);

    const RMAviHeader header = Header(*codec);
    EXPECT_EQ(std::memcmp(header.version, "0500", 4), 0);
    // The unary plus makes a plain integer copy of the header field. EXPECT_EQ takes its arguments
    // by reference, and the copy also lets byte-wide fields print as numbers.
    EXPECT_EQ(+header.frameRate, kFps);
    // Compares the first six bytes of the start time as they lie in memory.
    EXPECT_EQ(std::memcmp(&header.startTime, &spec.start, 6), 0);
    EXPECT_EQ(+header.frameCount, static_cast<uint32_t>(kFrames));
    EXPECT_EQ(+header.group, spec.group);
    EXPECT_EQ(+header.recorderValue, spec.value338);
    EXPECT_EQ(+header.flags, 0u);
    EXPECT_EQ(+header.noFrames, 0);
    EXPECT_EQ(+header.resolution, 0) << "320 x 240 has no code";
    EXPECT_EQ(+header.sizeMiB, 0) << "(last chunk end + 66048) >> 20 for a small clip";

    uint32_t size = 0;
    const RMDataPtr gps = codec->ReadGpsData(size);
    ASSERT_TRUE(gps);
    EXPECT_EQ(std::vector<uint8_t>(gps.get(), gps.get() + size), spec.gps);
    GSensorHeader gheader{};
    const RMDataPtr gsensor = codec->ReadGSensorData(size, &gheader);
    ASSERT_TRUE(gsensor);
    EXPECT_EQ(std::vector<uint8_t>(gsensor.get(), gsensor.get() + size), spec.gsensor);
    // The G-sensor header handed back starts at the size field, without the block's magic, while
    // the IQ header below includes its magic and has the size at byte 4.
    EXPECT_EQ(LoadLe32(gheader.bytes), spec.gsensor.size());
    EXPECT_EQ(gheader.gainX, spec.gains[0]);
    EXPECT_EQ(gheader.gainZ, spec.gains[2]);
    IqHeader iqheader{};
    const RMDataPtr iq = codec->ReadIqData(size, &iqheader);
    ASSERT_TRUE(iq);
    EXPECT_EQ(std::vector<uint8_t>(iq.get(), iq.get() + size), spec.iq);
    EXPECT_EQ(std::memcmp(iqheader.bytes, "RMIQ", 4), 0);
    EXPECT_EQ(LoadLe32(iqheader.bytes + 4), spec.iq.size());
    EXPECT_EQ(std::memcmp(iqheader.bytes + 8, spec.iq_extra.data(), 4), 0);

    const ReadBack back = ReadAll(*codec);
    EXPECT_EQ(back.video, spec.video);
    EXPECT_EQ(back.audio, spec.audio);
    ExpectFfmpegAgrees(file, back);
}

// craft changes the spec before the clip is written and patch then changes bytes in the finished
// file, which allows blocks the writer wouldn't produce. A null patch is skipped. An expected size
// of 0 means that the read returns no data.
struct BlockCase {
    const char* name;
    std::function<void(CardClipSpec&)> craft;
    std::function<void(const fs::path&)> patch;  // after writing
    size_t gps, gsensor, iq;                      // bytes expected
};

class CardClipBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CardClipBlocks, Sizes) {
    fixtures::TempDir dir;
    CardClipSpec spec = BaseSpec();
    GetParam().craft(spec);
    const fs::path file = WriteClipFile(dir, spec);
    if (GetParam().patch) {
        GetParam().patch(file);
    }
    const auto codec = OpenClip(file);
    uint32_t size = 0;
    const RMDataPtr gps = codec->ReadGpsData(size);
    EXPECT_EQ(gps ? size : 0u, GetParam().gps);
    // size is cleared before the next read so that a read which returned data without setting it
    // couldn't pass on the previous block's value.
    size = 0;
    const RMDataPtr gsensor = codec->ReadGSensorData(size, nullptr);
    EXPECT_EQ(gsensor ? size : 0u, GetParam().gsensor);
    size = 0;
    IqHeader header{};
    const RMDataPtr iq = codec->ReadIqData(size, &header);
    EXPECT_EQ(iq ? size : 0u, GetParam().iq);
}

// A zero in the address table leaves a block at its default place, as the other two blocks show in
// the cases that move one. The slot cases sit on either side of the limit: with the 12-byte IQ
// header, 0x7FF4 bytes end exactly at 0x8000 and are read, while 0x7FF5 end one byte later and are
// refused. In the huge case, adding the 8 header bytes to 0xFFFFFFFF in 32 bits would wrap to 7
// and look small, yet the block must be refused.
const BlockCase kBlockCases[] = {
    {"defaults", [](CardClipSpec&) {}, nullptr, 640, 1600, 480},
    {"table_addresses",
     [](CardClipSpec& s) { s.table = {0x100000, 0x200000, 0x300000}; }, nullptr, 640, 1600, 480},
    {"gsensor_block_with_gps_magic", [](CardClipSpec&) {},
     [](const fs::path& f) { WriteAt(f, kDefaultGsensorBlock, std::vector<uint8_t>{'R', 'M', 'G', 'I'}); }, 640, 0,
     480},
    {"size_zero", [](CardClipSpec&) {},
     [](const fs::path& f) { WriteAt(f, kDefaultGpsBlock + 4, std::vector<uint8_t>{0, 0, 0, 0}); }, 0, 1600, 480},
    {"size_beyond_the_slot", [](CardClipSpec&) {},
     [](const fs::path& f) { WriteAt(f, kDefaultIqBlock + 4, std::vector<uint8_t>{0xF5, 0x7F, 0, 0}); }, 640, 1600, 0},
    {"size_filling_the_slot", [](CardClipSpec&) {},
     [](const fs::path& f) { WriteAt(f, kDefaultIqBlock + 4, std::vector<uint8_t>{0xF4, 0x7F, 0, 0}); }, 640, 1600,
     0x7FF4},
    {"size_beyond_the_clip",
     [](CardClipSpec& s) {
         // The third table entry is the GPS address. The block starts 600 bytes before the clip's
         // end, so 592 bytes remain after its 8-byte header, but the patched size is 0x300 = 768.
         // The spec's own GPS records are cleared and the patch supplies the header.
         s.table = {0, 0, CLIP_FILE_BYTES - 600};
         s.gps.clear();
     },
     [](const fs::path& f) { WriteAt(f, CLIP_FILE_BYTES - 600, std::vector<uint8_t>{'R', 'M', 'G', 'I', 0, 3, 0, 0}); },
     0, 1600, 480},
    {"huge_size", [](CardClipSpec&) {},
     [](const fs::path& f) { WriteAt(f, kDefaultGsensorBlock + 4, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}); },
     640, 0, 480},
    {"address_past_the_clip", [](CardClipSpec& s) { s.table = {0xFFFFFFF0, 0, 0}; s.iq.clear(); }, nullptr, 640,
     1600, 0},
};

// The case names become test names, so they have to be unique and use letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Edges, CardClipBlocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardClipBlocksRebase, BasesAddToTheBigEndianTimeIndexes) {
    fixtures::TempDir dir;
    CardClipSpec first = BaseSpec();
    first.gps = Records(3, 32, 5);
    CardClipSpec second = BaseSpec();
    second.gps = Records(2, 32, 300);
    // IQ: the second record's index is 0, so only the first is raised.
    second.iq = Records(3, 24, 40);
    StoreBe16(second.iq.data() + 24, 0);
    const auto a = OpenClip(WriteClipFile(dir, first, "a.avi"));
    const auto b = OpenClip(WriteClipFile(dir, second, "b.avi"));
    RMDataPtr buffer;
    // The first call starts from an empty buffer and length 0. The second passes the length so
    // far, so its records land behind the first 96 bytes and the new total comes back: 96 + 2 * 32
    // = 160. The base 1800 is added only to the records just read, so 300 becomes 2100 while 5, 15
    // and 25 stay.
    uint32_t length = a->ReadRecorderBlock(buffer, 0, CARD_BLOCK_GPS, 0);
    ASSERT_EQ(length, 96u);
    length = b->ReadRecorderBlock(buffer, length, CARD_BLOCK_GPS, 1800);
    ASSERT_EQ(length, 160u);
    const uint16_t expected[] = {5, 15, 25, 2100, 2110};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ((buffer[i * 32] << 8) | buffer[i * 32 + 1], expected[i]) << i;
        // Byte 2 of a record was written as its number plus 2, and the numbering restarts with the
        // second clip: the fourth record in the buffer holds 2 again.
        EXPECT_EQ(buffer[i * 32 + 2], i < 3 ? i + 2 : i - 3 + 2) << "the rest of the record as read";
    }
    RMDataPtr iq;
    ASSERT_EQ(b->ReadRecorderBlock(iq, 0, CARD_BLOCK_IQ, 1800), 72u);
    EXPECT_EQ((iq[0] << 8) | iq[1], 1840);
    EXPECT_EQ((iq[24] << 8) | iq[25], 0);
    EXPECT_EQ((iq[48] << 8) | iq[49], 60) << "left as it was after the list's end";
    // A wrong kind or a failed read leaves buffer and length.
    EXPECT_EQ(b->ReadRecorderBlock(iq, 72, 'x', 0), 72u);
    RMDataPtr none;
    EXPECT_EQ(b->ReadRecorderBlock(none, 10, CARD_BLOCK_GPS, 0), 10u) << "no buffer behind a length";
}

// header tells whether a header comes back at all; when it is false the remaining fields aren't
// checked.
struct HeaderCase {
    const char* name;
    std::function<void(const fs::path&)> patch;
    bool header;
    uint32_t frames;
    uint16_t size_mib;
    uint8_t no_frames;
    uint32_t flags;
};

class CardClipHeader : public ::testing::TestWithParam<HeaderCase> {};

// The index of the base clip: 22 entries at the movie list's end.
void PatchIndex(const fs::path& file, uint32_t frames, uint32_t entries, uint32_t lastEnd) {
    // The movie list's size is at 504 and its contents start at 508, so 508 plus the size is where
    // the index chunk begins. The sum is made in 64 bits so that a large size can't wrap.
    const uint32_t movie = LoadLe32(ReadAt(file, 504, 4).data());
    const uint64_t index = 508 + uint64_t{movie};
    std::vector<uint8_t> field(4);
    StoreLe32(field.data(), frames);
    // Offset 48 is the total frame count in the AVI main header.
    WriteAt(file, 48, field);
    StoreLe32(field.data(), entries * 16);
    WriteAt(file, index + 4, field);
    std::vector<uint8_t> last(16, 0);
    std::memcpy(last.data(), "00dc", 4);
    // Offset and length add up to lastEnd, the value the size in the header is worked out from.
    // lastEnd must be at least 1000 or the subtraction wraps.
    StoreLe32(last.data() + 8, lastEnd - 1000);
    StoreLe32(last.data() + 12, 1000);
    WriteAt(file, index + 8 + uint64_t{entries - 1} * 16, last);
}

TEST_P(CardClipHeader, Fields) {
    fixtures::TempDir dir;
    const fs::path file = WriteClipFile(dir, BaseSpec());
    GetParam().patch(file);
    const auto codec = OpenClip(file, 0);  // the player opens clips without parsing for their header
    uint32_t size = 0;
    const RMDataPtr data = codec->ReadRecorderHeader(size);
    ASSERT_EQ(static_cast<bool>(data), GetParam().header);
    if (!data) {
        return;
    }
    RMAviHeader header{};
    std::memcpy(&header, data.get(), sizeof header);
    EXPECT_EQ(+header.frameCount, GetParam().frames);
    EXPECT_EQ(+header.sizeMiB, GetParam().size_mib);
    EXPECT_EQ(+header.noFrames, GetParam().no_frames);
    EXPECT_EQ(+header.flags, GetParam().flags);
}

// The size is (last chunk end + 66048) >> 20: for 100,000,000 that is 100,066,048 >> 20 = 95, and
// for 0xF0000000 it is 3840, capped at 128. An index is used for the size only up to three times
// the frame count: 22 entries pass with 9000 frames but not with 7, where the limit is 21 and the
// size stays 0. If no index is found where the movie list ends, the header still comes back, with
// no frames and noFrames set.
const HeaderCase kHeaderCases[] = {
    {"as_written", [](const fs::path&) {}, true, 20, 0, 0, 0},
    {"9000_frames_ending_at_100000000", [](const fs::path& f) { PatchIndex(f, 9000, 22, 100'000'000); }, true, 9000,
     95, 0, 0},
    {"size_capped_at_128", [](const fs::path& f) { PatchIndex(f, 9000, 22, 0xF0000000); }, true, 9000, 128, 0, 0},
    {"index_beyond_three_times_the_frames", [](const fs::path& f) { PatchIndex(f, 7, 22, 100'000'000); }, true, 7,
     0, 0, 0},
    {"movie_list_beyond_the_clip",
     [](const fs::path& f) { WriteAt(f, 504, std::vector<uint8_t>{0, 0, 0, 0x7F}); }, true, 0, 0, 1, 0},
    {"no_idx1_there", [](const fs::path& f) { WriteAt(f, 504, std::vector<uint8_t>{0, 2, 0, 0}); }, true, 0, 0, 1,
     0},
    {"index_running_past_the_clip", [](const fs::path& f) {
         // The frame count is raised along with the index size. 0x7FFFFFF0 bytes are about 134
         // million entries, and against 20 frames they would fall under the three-times rule and
         // still give a header. With the larger count the index has to be read, and running past
         // the clip makes the whole header read fail.
         const uint32_t movie = LoadLe32(ReadAt(f, 504, 4).data());
         std::vector<uint8_t> field(4);
         StoreLe32(field.data(), 0x7FFFFFF0);
         WriteAt(f, 508 + uint64_t{movie} + 4, field);
         StoreLe32(field.data(), 0x7FFFFFFF);
         WriteAt(f, 48, field);
     }, false, 0, 0, 0, 0},
    {"no_frames", [](const fs::path& f) { WriteAt(f, 48, std::vector<uint8_t>{0, 0, 0, 0}); }, true, 0, 0, 1, 0},
    {"qiff_container", [](const fs::path& f) { WriteAt(f, 0, std::vector<uint8_t>{'Q', 'I', 'F', 'F'}); }, true, 20,
     0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Edges, CardClipHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardClipOnTheCard, ReadsThroughTheCardAsFfmpegReadsTheMcopyCopy) {
    if (!fixtures::HaveProgram("mcopy")) {
        GTEST_SKIP() << "mtools missing";
    }
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(MakeSparse(image, 4 * kGiB));
    CDiskSystem writer;
    int error = -1;
    ASSERT_TRUE(writer.FormatCard(image.string(), BuildPartitionTemplate(), nullptr, nullptr, error));
    const auto g = ReadGeometry(image);
    ASSERT_TRUE(g);
    const CardClipSpec spec = BaseSpec();
    ASSERT_TRUE(WriteCardClip(image, g->ClipStart(2), spec));

    // A codec built without streams reads through this shared instance, so the card must be open
    // here before the codec opens a clip by its name.
    QDiskSystem& card = QDiskSystem::Instance();
    ASSERT_EQ(card.Init(image.string(), CARD_INIT_OPEN), 0);
    ReadBack ours;
    {
        // The inner scope destroys the codec before the card is closed beneath it.
        RMCardAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open("PICT0002.AVI", 1), 0);
        EXPECT_EQ(Header(codec).frameCount, static_cast<uint32_t>(kFrames));
        ours = ReadAll(codec);
        // ReadAll has left both streams at their end, so this also shows that a seek brings the
        // video back. Frame 15 lies in second 1, which starts at frame 1 * 10 = 10, and the next
        // read must return that picture.
        EXPECT_EQ(codec.SeekVideo(15), 10) << "the seek lands on the first frame of its second";
        MediaVideoFrame* frame = nullptr;
        ASSERT_NE(codec.ReadVideoFrame(&frame, 0), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(frame->data, frame->data + frame->size), spec.video[10]);
        codec.ReleaseVideoFrame(frame);
    }
    card.Close();
    EXPECT_EQ(ours.video, spec.video);
    EXPECT_EQ(ours.audio, spec.audio);

    const fs::path copy = dir / "PICT0002.AVI";
    // The @@ suffix gives mtools the byte offset of the partition inside the image, and :: stands
    // for the root of that file system.
    ASSERT_TRUE(fixtures::RunCommand({"mcopy", "-n", "-i", image.string() + "@@" + std::to_string(VBR_START_ADDR),
                                      "::PICT0002.AVI", copy.string()})
                    .ok());
    ExpectFfmpegAgrees(copy, ours);
}

}  // namespace
}  // namespace qlx
