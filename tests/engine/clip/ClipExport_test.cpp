// The export of card clips to AVI files on copies of the sample card image:
// what ffprobe and our reader find in the files (pictures, sound, the
// recorder's trailing chunks), the split after 14 recordings, field pictures
// at twice their height with the caption, silence for a bad sound chunk and
// the end of a job whose write fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "ClipTestSupport.h"
#include "engine/clip/ExportAviFile.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/core/FFDecoder.h"
#include "platform/DebugLog.h"
#include "platform/LangString.h"
#include "platform/MessageBox.h"

namespace qlx {
namespace {

using namespace cliptest;
using namespace cardtest;

// Drives whole export jobs and judges them from outside. A test opens a CardSession, in some cases
// after writing extra clips into the card image, runs one job and keeps the messages it sent, then
// reads the output with ffprobe, ffmpeg or RMAVICodec. Changes to the image, the file factory and
// the log have to be in place before RunJob, since the job works with what it finds then. The
// macro stands first in each test because GTEST_SKIP returns from the function it is expanded in.
#define REQUIRE_CARD()                                 \
    if (OurCard() == nullptr) {                        \
        GTEST_SKIP() << "the sample card is missing";  \
    }

// The number is joined with += and not with /, so it extends the last path component: the stem
// "out" with n = 1 gives "out-1.avi" in the same directory. Numbering starts at 0, and a job that
// is not split leaves number 0 alone.
fs::path OutputFile(const fs::path& stem, int n) {
    fs::path file = stem;
    file += "-" + std::to_string(n) + ".avi";
    return file;
}

// Takes the first two bytes of each record as a big-endian number, so 0x00 0xC3 gives 195. A null
// pointer gives an empty list, and a rest shorter than one record is left out, which makes the
// length of the result a check on the block's size too.
std::vector<uint16_t> TimeIndexes(const RMDataPtr& data, uint32_t size, uint32_t recordSize) {
    std::vector<uint16_t> indexes;
    for (uint32_t at = 0; data && at + recordSize <= size; at += recordSize) {
        indexes.push_back(static_cast<uint16_t>(data[at] << 8 | data[at + 1]));
    }
    return indexes;
}

TEST(ClipExport, TwoClipsBecomeOneMjpegAviWithTheirRebasedSideData) {
    REQUIRE_CARD();
    CardSession session;
    ASSERT_TRUE(session.Open());
    const fs::path stem = session.Dir() / "out";
    const int32_t first = session.IndexOf("PICT0001.AVI");
    // The entry below names a first index and a count of 2, so the test holds only if the second
    // recording directly follows the first in the list.
    ASSERT_EQ(session.IndexOf("PICT0002.AVI"), first + 1);
    const auto messages = session.RunJob(JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(first, 2, stem)}));
    ASSERT_EQ(CountTerminal(messages), 1u);
    EXPECT_EQ(messages.front().message, WM_KV_EXPORT_CLIP);
    EXPECT_EQ(messages.back().message, WM_KV_JOB_DONE);
    EXPECT_EQ(CountOf(messages, WM_KV_JOB_PROGRESS), 4u) << "one per second of sound";
    const fs::path file = OutputFile(stem, 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(OutputFile(stem, 1)));

    const auto video = fixtures::FfprobeStream(file, {"codec_name", "width", "height"});
    ASSERT_TRUE(video);
    EXPECT_EQ(video->at("codec_name"), "mjpeg");
    EXPECT_EQ(video->at("width"), "320");
    EXPECT_EQ(video->at("height"), "240");
    const auto audio = FfprobeValue(file, {"-select_streams", "a:0", "-show_entries",
                                           "stream=codec_name,sample_rate,channels", "-of", "csv=p=0"});
    EXPECT_EQ(audio, "pcm_s16le,8080,1");
    EXPECT_EQ(CountVideoFrames(file), 40);
    const auto samples = fixtures::FfmpegDecodeS16(file);
    ASSERT_TRUE(samples);
    // Each of the two clips brings two seconds of sound at 8080 samples, so 4 x 8080 = 32320
    // samples are expected.
    EXPECT_EQ(samples->size(), 4u * 8080);

    RMAVICodec ours;
    ASSERT_EQ(ours.AVIDec::Open(file, 1), 0);
    EXPECT_EQ(ours.GetFrameCount(), 40);
    // The index counts pictures and sound chunks together: 40 pictures and 4 seconds of sound make
    // 44 entries.
    EXPECT_EQ(ours.GetIndex().size(), 44u);
    // Each of the reads below overwrites this one variable, so a block has to be parsed before the
    // next one is read.
    uint32_t size = 0;
    const RMDataPtr gps = ours.ReadGpsData(size);
    // Each clip has four records at 0, 10, 20 and 30. The second clip's are raised by the 20
    // frames in front of it, which is why 20 and 30 occur twice and the list does not rise
    // throughout.
    EXPECT_EQ(TimeIndexes(gps, size, 32), (std::vector<uint16_t>{0, 10, 20, 30, 20, 30, 40, 50}));
    GSensorHeader gsensorHeader{};
    const RMDataPtr gsensor = ours.ReadGSensorData(size, &gsensorHeader);
    const std::vector<uint16_t> g = TimeIndexes(gsensor, size, 8);
    ASSERT_EQ(g.size(), 80u);
    // The first clip has 40 samples in steps of 5, so its last stands at 195, far beyond its 20
    // frames. The second clip still starts at 20, because the shift follows the frame count and
    // not the last sample.
    EXPECT_EQ(g[39], 39 * 5);
    EXPECT_EQ(g[40], 20) << "the second clip's samples count on from the first clip's 20 frames";
    EXPECT_EQ(gsensorHeader.gainX, 3);
    EXPECT_EQ(gsensorHeader.gainZ, 5);
    const RMDataPtr iq = ours.ReadIqData(size, nullptr);
    const std::vector<uint16_t> q = TimeIndexes(iq, size, 24);
    ASSERT_EQ(q.size(), 40u);
    EXPECT_EQ(q[20], 20);
    const RMDataPtr header = ours.ReadRecorderHeader(size);
    ASSERT_TRUE(header);
    // The copy below reads sizeof h bytes whatever the block holds, so pointer and size are
    // asserted before it.
    ASSERT_EQ(size, kRMAviHeaderSize);
    RMAviHeader h;
    std::memcpy(&h, header.get(), sizeof h);
    EXPECT_EQ(std::string(h.version, 4), "0500");
    EXPECT_EQ(h.frameCount, 40u);
    EXPECT_EQ(h.startTime.minute, 30) << "the first recording's header";
}

// The luma of the first picture of a file, as our decoder gives it.
std::vector<uint8_t> FirstLuma(const fs::path& file, int& width, int& height) {
    // An empty result stands for every failure here, and width and height then keep the caller's
    // values. The qualified call picks AVIDec's Open, whatever the derived class declares under
    // that name.
    RMAVICodec reader;
    if (reader.AVIDec::Open(file, 1) != 0) {
        return {};
    }
    AviChunkPtr chunk;
    FFDecoder decoder;
    AVCodecContext* context = decoder.Init(AV_CODEC_ID_MJPEG);
    if (context == nullptr || decoder.Open() != 0) {
        return {};
    }
    for (uint32_t n = 0; n < reader.GetIndex().size(); ++n) {
        const AviChunkData* data = reader.ReadChunkDataByIndex(chunk, n);
        if (data == nullptr || reader.GetIndex()[n].fourcc == kAviAudioChunk) {
            continue;
        }
        std::vector<uint8_t> bytes(data->data(), data->data() + data->size);
        // FFmpeg's bitstream readers may read past the end of a packet, so the buffer gets zeroed
        // padding behind the data. The packet's size below leaves the padding out.
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVPacket* packet = decoder.GetPacket();
        packet->data = bytes.data();
        packet->size = static_cast<int>(data->size);
        const AVFrame* frame = decoder.DecodeVideo(packet);
        // The packet belongs to the decoder, which lives longer than this loop's buffer. Clearing
        // both fields keeps it from pointing at freed memory when the decoder is destroyed.
        packet->data = nullptr;
        packet->size = 0;
        if (frame == nullptr) {
            return {};
        }
        width = frame->width;
        height = frame->height;
        std::vector<uint8_t> luma(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            // The rows are copied one at a time because linesize may be larger than the width. The
            // result is packed, so pixel (x, y) is found at y * width + x.
            std::memcpy(luma.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                        frame->data[0] + y * frame->linesize[0], static_cast<size_t>(width));
        }
        return luma;
    }
    return {};
}

// A height of 240 stays as it is at width 320 but becomes 480 at width 720, so the height alone
// does not decide the doubling. The widest case has two captions, the second 720 columns after the
// first (420 and 1140).
struct SizeCase {
    int width;
    int height;
    int outHeight;
    std::vector<int> captionColumns;  // where captions start
};

class ExportPictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExportPictureSize, FieldPicturesComeOutAtTwiceTheirHeightWithTheCaption) {
    REQUIRE_CARD();
    const SizeCase& c = GetParam();
    fixtures::MjpegOptions options;
    options.width = c.width;
    options.height = c.height;
    options.frames = 10;
    auto pictures = fixtures::MakeMjpegFrames(options);
    auto spec = MjpegClipSpec(10, 10, 1);
    ASSERT_TRUE(pictures && spec);
    // The spec was made with pictures of its own. These are replaced together with the width and
    // height, so that what the clip states agrees with what its pictures hold.
    spec->video = *pictures;
    spec->width = c.width;
    spec->height = c.height;
    CardSession session;
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        return WriteCardClip(image, g.ClipStart(6), *spec);
    }));
    const fs::path stem = session.Dir() / "size";
    const auto messages = session.RunJob(JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(session.IndexOf("PICT0006.AVI"), 1, stem)}));
    ASSERT_EQ(messages.back().message, WM_KV_JOB_DONE);
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> luma = FirstLuma(OutputFile(stem, 0), width, height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.outHeight);
    // The caption loop indexes luma without further checks, so the size has to be exactly width x
    // height before it starts.
    ASSERT_EQ(luma.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
    // The caption's white text stands 17 rows above the bottom at each of its columns.
    for (const int column : c.captionColumns) {
        int white = 0;
        for (int y = height - 17; y < height; ++y) {
            for (int x = column; x < std::min(width, column + 150); ++x) {
                white += luma[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] > 235;
            }
        }
        // The area searched is 150 x 17 = 2550 pixels, of which more than 50 must be brighter than
        // 235. That proves a text is there without tying the test to a font's exact pixels.
        EXPECT_GT(white, 50) << "caption at column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExportPictureSize,
                         ::testing::Values(SizeCase{320, 240, 240, {20}}, SizeCase{720, 240, 480, {420}},
                                           SizeCase{1440, 288, 576, {420, 1140}}),
                         [](const auto& info) {
                             // The size becomes the test's name, such as 1440x288, so two cases
                             // must not share both width and height.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(ClipExport, FifteenRecordingsMakeTwoFiles) {
    REQUIRE_CARD();
    auto spec = MjpegClipSpec(10, 10, 1);
    ASSERT_TRUE(spec);
    CardSession session;
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        for (uint32_t slot = 4; slot <= 15; ++slot) {
            // The slot number goes into the start time, so the twelve added recordings all have
            // different ones. The same spec is changed and written again in each round.
            spec->start = {24, 3, 1, 8, static_cast<uint8_t>(slot), 0};
            if (!WriteCardClip(image, g.ClipStart(slot), *spec)) {
                return false;
            }
        }
        return true;
    }));
    // Three recordings of the sample and the twelve from slots 4 to 15 make 15, one more than a
    // file takes. A clip that was not listed would hide the split, so this is checked before the
    // job.
    ASSERT_EQ(session.Player().GetFileList().size(), 15u);
    const fs::path stem = session.Dir() / "all";
    const auto messages = session.RunJob(JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(0, 15, stem)}));
    ASSERT_EQ(messages.back().message, WM_KV_JOB_DONE);
    ASSERT_EQ(CountTerminal(messages), 1u);
    // The first file holds the three sample clips of 20 frames and eleven added ones of 10,
    // together 170. The fifteenth recording is left for the second file with its 10 frames.
    const std::map<int, int> frames = {{0, 3 * 20 + 11 * 10}, {1, 10}};
    for (const auto& [n, count] : frames) {
        RMAVICodec ours;
        ASSERT_EQ(ours.AVIDec::Open(OutputFile(stem, n), 1), 0) << n;
        EXPECT_EQ(ours.GetFrameCount(), count) << n;
    }
    EXPECT_FALSE(fs::exists(OutputFile(stem, 2)));
    EXPECT_EQ(CountVideoFrames(OutputFile(stem, 1)), 10);
}

TEST(ClipExport, AnOversizedSoundChunkBecomesOneSilentSecond) {
    REQUIRE_CARD();
    auto spec = MjpegClipSpec(20, 10, 2);
    ASSERT_TRUE(spec);
    // Only the first of the two sound chunks is spoilt, so the second shows that the export goes
    // on with real sound afterwards.
    spec->audio[0].assign(9000, 0x35);
    CardSession session;
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        return WriteCardClip(image, g.ClipStart(7), *spec);
    }));
    const fs::path log = session.Dir() / "debug.txt";
    ASSERT_TRUE(DebugLog::Instance().OpenAt(log));
    const fs::path stem = session.Dir() / "silent";
    const auto messages = session.RunJob(JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(session.IndexOf("PICT0007.AVI"), 1, stem)}));
    // The log is one instance for the whole process. It is closed before the first assertion that
    // could leave the test, and before its file is read back.
    DebugLog::Instance().Close();
    ASSERT_EQ(messages.back().message, WM_KV_JOB_DONE);
    const auto samples = fixtures::FfmpegDecodeS16(OutputFile(stem, 0));
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 2u * 8080);
    EXPECT_TRUE(std::all_of(samples->begin(), samples->begin() + 8080, [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(std::all_of(samples->begin() + 8080, samples->end(), [](int16_t s) { return s == 0; }));
    const auto text = fixtures::ReadFileBytes(log);
    ASSERT_TRUE(text);
    const std::string lines(text->begin(), text->end());
    // A second of sound is 8080 samples of two bytes, hence 16160. The bad chunk comes after the
    // pictures 0 to 9 of the first second and so has index 10.
    EXPECT_NE(lines.find("-audio size != 16160  at frame index 10 (chunk of 9000 bytes)"), std::string::npos) << lines;
}

// The recorder's AVI file, whose writes fail once more than a number of bytes went through it.
class FailingAviFile final : public ExportAviFile {
public:
    // Wraps a real recorder file, so what is written before the limit is a normal output. Pictures
    // and sound count towards the limit; dummy pictures, side data, the header, Flush and Close
    // pass straight through.
    explicit FailingAviFile(uint64_t limit) : m_file(MakeRecorderAviFile()), m_limit(limit) {}
    int Open(const fs::path& path, const MediaVideoFormat& video, const AviVideoCompression& compression,
             uint32_t fps, const MediaAudioFormat& audio, const AviEncodeParams* params) override {
        return m_file->Open(path, video, compression, fps, audio, params);
    }
    int WriteVideoFrame(const MediaVideoFrame& frame) override {
        return Spend(frame.size) ? m_file->WriteVideoFrame(frame) : -1;
    }
    int WriteDummyVideo() override { return m_file->WriteDummyVideo(); }
    int WriteAudioFrame(const MediaAudioFrame& frame) override {
        return Spend(frame.size) ? m_file->WriteAudioFrame(frame) : -1;
    }
    int Flush() override { return m_file->Flush(); }
    int WriteGpsData(const uint8_t* data, uint32_t size) override { return m_file->WriteGpsData(data, size); }
    int WriteGSensorData(const uint8_t* data, uint32_t size, const GSensorHeader& header) override {
        return m_file->WriteGSensorData(data, size, header);
    }
    int WriteIqData(const uint8_t* data, uint32_t size, const IqHeader& header) override {
        return m_file->WriteIqData(data, size, header);
    }
    int WriteRecorderHeader(const RMAviHeader& header) override { return m_file->WriteRecorderHeader(header); }
    int Close() override { return m_file->Close(); }

private:
    bool Spend(uint32_t bytes) {
        // A frame counts with the 8 bytes of its chunk header, so 1000 bytes spend 1008. The sum
        // also grows when a write is refused and never shrinks, so after the first refusal all
        // later frames fail as well. A sum equal to the limit still passes.
        m_written += bytes + 8;
        return m_written <= m_limit;
    }

    std::unique_ptr<ExportAviFile> m_file;
    uint64_t m_limit;
    uint64_t m_written = 0;
};

TEST(ClipExport, AFailedWriteEndsTheJobWithOneDoneAndTheDiskRequest) {
    REQUIRE_CARD();
    CardSession session;
    ASSERT_TRUE(session.Open());
    // The factory has to be set before the job runs. It makes a new object for each call, so each
    // output file would start with its own 60000 bytes.
    session.Worker().SetExportFileFactory([] { return std::make_unique<FailingAviFile>(60000); });
    const fs::path stem = session.Dir() / "full";
    const auto messages =
        session.RunJob(JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(session.IndexOf("PICT0001.AVI"), 2, stem)}));
    ASSERT_EQ(CountTerminal(messages), 1u);
    const WindowMessage& end = messages.back();
    // A write that fails midway ends in WM_KV_JOB_DONE with a message box request attached, unlike
    // an output that cannot be created, which ends in WM_KV_JOB_FAILED.
    EXPECT_EQ(end.message, WM_KV_JOB_DONE);
    const auto* box = PayloadOf<MessageBoxRequest>(end);
    ASSERT_NE(box, nullptr) << "the window is asked to show the disk text";
    EXPECT_EQ(box->text, LoadLangString(IDS_CHECK_DISK_CAPACITY));
    EXPECT_EQ(box->style, MB_OK | MB_ICONINFORMATION);
    // The request is counted over all messages, so a second one sent earlier in the job would be
    // noticed.
    size_t requests = 0;
    for (const WindowMessage& m : messages) {
        requests += PayloadOf<MessageBoxRequest>(m) != nullptr;
    }
    EXPECT_EQ(requests, 1u);
}

TEST(ClipExport, AnOutputThatCannotBeCreatedFailsTheJob) {
    REQUIRE_CARD();
    CardSession session;
    ASSERT_TRUE(session.Open());
    const auto messages = session.RunJob(
        JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(session.IndexOf("PICT0001.AVI"), 1, session.Dir() / "no" / "x")}));
    ASSERT_EQ(CountTerminal(messages), 1u);
    EXPECT_EQ(messages.back().message, WM_KV_JOB_FAILED);
    EXPECT_EQ(messages.back().lParam, KV_JOB_FAILED_CODE);
}

TEST(ClipExport, WithThePasswordTheFileIsEnciphered) {
    REQUIRE_CARD();
    CardSession session;
    ASSERT_TRUE(session.Open());
    const fs::path stem = session.Dir() / "locked";
    ClipJob job = JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(session.IndexOf("PICT0001.AVI"), 1, stem)});
    job.exportPassword = AviEncodeParams{1, "secret", u"hint"};
    const auto messages = session.RunJob(job);
    ASSERT_EQ(messages.back().message, WM_KV_JOB_DONE);
    const auto bytes = fixtures::ReadFileBytes(OutputFile(stem, 0));
    // The size is checked first because the next line takes four bytes from the front.
    ASSERT_TRUE(bytes && bytes->size() > 300);
    EXPECT_NE(std::string(bytes->begin(), bytes->begin() + 4), "RIFF");
    const std::string text(bytes->begin(), bytes->end());
    // The text is built from the whole file, zero bytes included, so the tag is found wherever it
    // stands.
    EXPECT_NE(text.rfind("cryp"), std::string::npos);
}

}  // namespace
}  // namespace qlx
