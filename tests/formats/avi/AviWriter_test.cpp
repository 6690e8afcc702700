// The AVI writer: header fields read from the written bytes, round trips through
// the reader (plain and enciphered), ffprobe and ffmpeg on what it wrote, the
// idx1 flags against ffprobe's key frames, the chunk-level edge cases, OpenDML
// segments, and the enciphered form against the independent Python RC5.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AviBuilder.h"
#include "AviTestSupport.h"
#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/Samples.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/core/EventCallbackRegistry.h"

namespace qlx {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Passed as both codes of the compression record; the header test finds it as the stream's handler
// and again in the bitmap header.
constexpr uint32_t kH264 = FourCC("H264");

// What a reader gave: the source of a written file.
struct Source {
    MediaVideoFormat video;
    MediaAudioFormat audio;
    MediaWaveFormat wave;
    int fps = 0;
    std::vector<test::VideoRead> frames;
    std::vector<test::AudioRead> sounds;
    // Code and payload of each trailing chunk found, in the order of the list in ReadSource and
    // not by place in the file.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> trailing;
};

// Reads video, sound and trailing chunks with one codec that is closed by the time the copies are
// returned. A failed open is recorded as a test failure and gives an empty Source, so the frame
// counts checked by the callers fail as well.
Source ReadSource(const fs::path& file)
{
    RMAVICodec codec;
    Source source;
    // RMAVICodec has an Open from the reader side and one from the writer side, so each call has
    // to name the base it means.
    EXPECT_EQ(codec.AVIDec::Open(file, 1), 0);
    if (!codec.AVIDec::IsOpen()) {
        return source;
    }
    source.video = *codec.GetVideoFormat();
    source.audio = *codec.GetAudioFormat();
    source.wave = *codec.GetExtraInfo();
    source.fps = codec.GetFrameRate();
    source.frames = test::ReadAllVideo(codec);
    source.sounds = test::ReadAllAudio(codec);
    // Tests address the result by position: rmh1 comes first, gps1 second and gsrh third. A code
    // that is not found is left out and moves the later ones up.
    for (uint32_t code : {kChunkRmh1, kChunkGps1, kChunkGsrh, kChunkGsr1, kChunkIqdh, kChunkIqd1}) {
        uint32_t size = 0;
        if (const RMDataPtr data = codec.FindTrailingChunk(code, size)) {
            source.trailing.emplace_back(code, std::vector<uint8_t>(data.get(), data.get() + size));
        }
    }
    return source;
}

// The reader hands a user record behind a 12-byte head; the writer takes it in
// its file form.
std::vector<uint8_t> FileFormRecord(const test::AudioRead& sound)
{
    if (!sound.userHead) {
        return {};
    }
    // The file form is "USR1", a 16-bit length with the low byte first, then the payload. Seven
    // payload bytes give 55 53 52 31 07 00 and a record of 13 bytes.
    const auto length = static_cast<uint16_t>(sound.userData.size());
    std::vector<uint8_t> record(6 + sound.userData.size());
    std::memcpy(record.data(), "USR1", 4);
    record[4] = static_cast<uint8_t>(length);
    record[5] = static_cast<uint8_t>(length >> 8);
    std::copy(sound.userData.begin(), sound.userData.end(), record.begin() + 6);
    return record;
}

struct WriteOptions {
    AviEncodeParams params;
    // Changes the rate given to Open but not the placing of sound between the frames, which
    // follows the source's rate.
    uint32_t fps = 0;  // 0: the source's
    bool wave = true;  // hand the source's wave format to the writer
    uint64_t segmentThreshold = kAviDefaultSegmentThreshold;
    // Left empty, the codec keeps its own random source.
    std::vector<uint32_t> checkValues = {};  // the check block's random values
};

// Writes the source through RMAVICodec in the clip export's order: frames, Flush,
// trailing chunks, Close. Close's result.
int WriteFile(const fs::path& file, const Source& source, const WriteOptions& options = {})
{
    RMAVICodec codec;
    if (!options.checkValues.empty()) {
        // The lambda holds its own copy of the values and its own position, and starts again after
        // the last one: with eight values the ninth call gives the first.
        codec.SetRandomSource([values = options.checkValues, next = size_t{0}]() mutable {
            return values[next++ % values.size()];
        });
    }
    codec.SetSegmentThreshold(options.segmentThreshold);
    const AviVideoCompression compression{kH264, kH264, 3};
    const uint32_t fps = options.fps != 0 ? options.fps : static_cast<uint32_t>(source.fps);
    if (codec.AVIEnc::Open(file, 0, &source.video, &compression, fps, &source.audio, options.wave ? &source.wave : nullptr,
                           &options.params) != 0) {
        // Kept apart from Close's results, so that a test expecting -1 from a failed Close cannot
        // pass on a refused Open.
        return -2;
    }
    size_t sound = 0;
    for (size_t i = 0; i < source.frames.size(); ++i) {
        MediaVideoFrame frame;
        frame.format = source.video;
        frame.data = const_cast<uint8_t*>(source.frames[i].data.data());
        frame.size = static_cast<uint32_t>(source.frames[i].data.size());
        EXPECT_EQ(codec.WriteVideoFrame(&frame), 0);
        // One sound chunk follows each full second of frames. With 90 frames at 30 per second,
        // chunks go in after frames 30, 60 and 90; sounds beyond that are not written.
        if ((i + 1) % static_cast<size_t>(source.fps) == 0 && sound < source.sounds.size()) {
            const test::AudioRead& read = source.sounds[sound++];
            // Must live until WriteAudioFrame returns, because audio.userData points into it. A
            // sound without a user record gives an empty vector, passed on as a null pointer with
            // size 0.
            std::vector<uint8_t> record = FileFormRecord(read);
            MediaAudioFrame audio;
            audio.format = source.audio;
            audio.data = const_cast<uint8_t*>(read.data.data());
            audio.size = static_cast<uint32_t>(read.data.size());
            audio.userData = record.empty() ? nullptr : record.data();
            audio.userSize = static_cast<uint32_t>(record.size());
            EXPECT_EQ(codec.WriteAudioFrame(&audio), 0);
        }
    }
    EXPECT_EQ(codec.Flush(), 0);
    for (const auto& [code, payload] : source.trailing) {
        // Just these two kinds are copied from the source. Its G-sensor and IQ chunks are skipped,
        // as fixed ones are written below for any source.
        if (code == kChunkRmh1) {
            RMAviHeader header;
            std::memcpy(&header, payload.data(), sizeof header);
            // Version 0 leaves the chunk code as "rmh1", which lets ReadSource find it again.
            EXPECT_EQ(codec.WriteRecorderHeader(header, 0), 0);
        } else if (code == kChunkGps1) {
            EXPECT_EQ(codec.WriteGpsData(payload.data(), static_cast<uint32_t>(payload.size())), 0);
        }
    }
    // Fixed contents, so a test can state the bytes it expects back: this header returns as 0, 0,
    // 0, 0, 20, 10, 0.
    GSensorHeader gsrh{{0, 0, 0, 0}, 20, 10, 0};
    const std::vector<uint8_t> samples(16, 0x33);
    EXPECT_EQ(codec.WriteGSensorData(samples.data(), 16, &gsrh), 0);
    IqHeader iqdh{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    EXPECT_EQ(codec.WriteIqData(samples.data(), 16, &iqdh), 0);
    return codec.AVIEnc::Close();
}

class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const json samples = fixtures::SamplesOfKind("avi");
        for (const json& entry : samples) {
            // The sample is picked by its path from the list, so other AVI samples can be added
            // without changing what these tests read.
            if (entry.value("path", "") == "avi/h264.avi") {
                m_sourceFile = fixtures::SamplesDir() / entry["path"].get<std::string>();
            }
        }
        ASSERT_FALSE(m_sourceFile.empty()) << "no H.264 sample";
        m_source = ReadSource(m_sourceFile);
        // Three seconds at 30 frames per second. The totals in the tests below, such as 90 frames,
        // 48 audio blocks and five key frames, rest on this sample.
        ASSERT_EQ(m_source.frames.size(), 90u);
    }

    fixtures::TempDir m_dir;
    // Kept beside the parsed source because the tool test also runs ffmpeg on the sample itself.
    fs::path m_sourceFile;
    Source m_source;
};

// Walks the header by fixed offsets, each built from the one before, so a chunk that changes size
// shows up in the checks that follow it. The audio format record is 20 bytes for IMA and 16 for
// PCM, which shifts whatever stands behind it by four.
TEST_F(AviWriterTest, HeaderFieldsAsWritten)
{
    struct Case {
        uint32_t fps;
        // False hands no wave format to the writer, which then describes the same sound bytes as
        // 8-bit PCM.
        bool ima;
    } const cases[] = {{30, true}, {25, true}, {7, true}, {30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + (c.ima ? " ima" : " pcm"));
        const fs::path file = m_dir / "fields.avi";
        WriteOptions options;
        options.fps = c.fps;
        options.wave = c.ima;
        ASSERT_EQ(WriteFile(file, m_source, options), 0);
        const auto bytes = *fixtures::ReadFileBytes(file);
        // Whole microseconds, the remainder dropped: 33333 for 30 frames per second, 40000 for 25
        // and 142857 for 7.
        const uint32_t micros = 1'000'000 / c.fps;
        EXPECT_EQ(test::Le32(bytes, 0), FourCC("RIFF"));
        // 32 is 12 bytes of RIFF head, 12 of the hdrl list head and 8 of the avih chunk head.
        EXPECT_EQ(test::Le32(bytes, 32), micros);                    // avih: microseconds per frame
        EXPECT_EQ(test::Le32(bytes, 32 + 12), AVIF_HASINDEX);          // flags
        EXPECT_EQ(test::Le32(bytes, 32 + 16), 90u);                    // total frames
        EXPECT_EQ(test::Le32(bytes, 32 + 24), 2u);                     // streams
        EXPECT_EQ(test::Le32(bytes, 32 + 32), 640u);
        EXPECT_EQ(test::Le32(bytes, 32 + 36), 480u);
        // Start of the strh payload: past the 12 bytes of list head and the 8 of chunk head, at
        // byte 108.
        const size_t vstrh = 88 + 12 + 8;
        EXPECT_EQ(test::Le32(bytes, 88), FourCC("LIST"));
        // The size counts 4 for the list type, 8 + 48 for strh and 8 + 40 for strf.
        EXPECT_EQ(test::Le32(bytes, 92), 108u);
        EXPECT_EQ(test::Le32(bytes, vstrh), FourCC("vids"));
        EXPECT_EQ(test::Le32(bytes, vstrh + 4), kH264);
        // Rate divided by scale gives the frame rate, so the scale is the frame's length in
        // microseconds against a rate of one million.
        EXPECT_EQ(test::Le32(bytes, vstrh + 20), micros);              // scale
        EXPECT_EQ(test::Le32(bytes, vstrh + 24), 1'000'000u);          // rate
        EXPECT_EQ(test::Le32(bytes, vstrh + 32), 90u);                 // length
        // Past the 48 bytes of strh and the head of strf, at byte 164.
        const size_t bitmap = vstrh + 48 + 8;
        EXPECT_EQ(test::Le32(bytes, bitmap), 40u);
        EXPECT_EQ(test::Le32(bytes, bitmap + 16), kH264);
        EXPECT_EQ(test::Le32(bytes, bitmap + 20), 640u * 480u * 3u);
        // The video list takes 8 + 108 bytes, so the audio list starts at byte 204.
        const size_t audio = 88 + 116;
        // 4 for the list type, 8 + 48 for strh, then 8 + 20 for the IMA format or 8 + 16 for PCM.
        EXPECT_EQ(test::Le32(bytes, audio + 4), c.ima ? 88u : 84u);
        const size_t astrh = audio + 12 + 8;
        EXPECT_EQ(test::Le32(bytes, astrh), FourCC("auds"));
        EXPECT_EQ(test::Le32(bytes, astrh + 20), c.ima ? 256u : 1u);   // scale = block align
        EXPECT_EQ(test::Le32(bytes, astrh + 24), c.ima ? 4096u : 8080u);  // rate = bytes per second
        // The sample's three sound chunks hold 4096 bytes each: 12288 / 256 is 48 blocks for IMA,
        // while a PCM block is a single byte.
        EXPECT_EQ(test::Le32(bytes, astrh + 32), c.ima ? 48u : 3u * 4096u);  // length in blocks
        EXPECT_EQ(test::Le32(bytes, astrh + 44), c.ima ? 256u : 1u);   // sample size
        // Unlike bitmap above, this points at the chunk head: the size is at + 4 and the format
        // record starts at + 8.
        const size_t strf = astrh + 48;
        EXPECT_EQ(test::Le32(bytes, strf + 4), c.ima ? 20u : 16u);
        EXPECT_EQ(bytes[strf + 8], c.ima ? 0x11 : 1);
        EXPECT_EQ(bytes[strf + 8 + 14], c.ima ? 4 : 8);                 // bits per sample
        if (c.ima) {
            // A mono block of 256 bytes has a 4-byte head that carries one sample; the other 252
            // bytes hold two each, so 504 + 1 is 505.
            EXPECT_EQ(test::Le32(bytes, strf + 8 + 16), 2u | (505u << 16));  // cbSize, samples per block
        }
        // The audio list with its 8-byte head: 88 + 8 or 84 + 8.
        const size_t odml = audio + (c.ima ? 96 : 92);
        EXPECT_EQ(test::Le32(bytes, odml + 8), FourCC("odml"));
        EXPECT_EQ(test::Le32(bytes, odml + 20), 90u);                  // dmlh
        // The odml list takes 24 bytes: 12 of list head, 8 of dmlh head and the 4-byte frame
        // total. The movi list begins right after it.
        const size_t header = odml + 24;
        // The size field at 16 counts from byte 20, just behind itself, to the end of the header
        // list.
        EXPECT_EQ(test::Le32(bytes, 16), header - 20);                 // hdrl list size
        EXPECT_EQ(test::Le32(bytes, header + 8), FourCC("movi"));
        // RIFF size: the file length - 8 up to the end of idx1.
        const size_t idx1 = header + 8 + test::Le32(bytes, header + 4);
        EXPECT_EQ(test::Le32(bytes, idx1), FourCC("idx1"));
        const size_t indexEnd = idx1 + 8 + test::Le32(bytes, idx1 + 4);
        EXPECT_EQ(test::Le32(bytes, 4), indexEnd - 8);
        // The recorder's chunks stand behind the end of the RIFF, which is why its size stops at
        // idx1.
        EXPECT_EQ(test::Le32(bytes, indexEnd), FourCC("rmh1"));
    }
}

TEST_F(AviWriterTest, PlainRoundTripReadsTheSamePayloads)
{
    const fs::path file = m_dir / "plain.avi";
    ASSERT_EQ(WriteFile(file, m_source), 0);
    const Source back = ReadSource(file);
    EXPECT_EQ(back.fps, 30);
    EXPECT_EQ(back.video.codecId, MEDIA_VIDEO_H264);
    EXPECT_EQ(back.audio.formatCode, m_source.audio.formatCode);
    EXPECT_EQ(back.wave.formatTag, WAVE_FORMAT_IMA_ADPCM);
    ASSERT_EQ(back.frames.size(), m_source.frames.size());
    for (size_t i = 0; i < back.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& written = back.frames[i].data;
        const auto& original = m_source.frames[i].data;
        // Rounded up to 4 with zeros, never with other bytes.
        ASSERT_EQ(written.size(), (original.size() + 3) & ~size_t{3});
        EXPECT_TRUE(std::equal(original.begin(), original.end(), written.begin()));
        EXPECT_TRUE(std::all_of(written.begin() + static_cast<long>(original.size()), written.end(),
                                [](uint8_t b) { return b == 0; }));
        // Only the key bit is compared; the test says nothing of other flag bits.
        EXPECT_EQ(back.frames[i].flags & MEDIA_FRAME_KEY, m_source.frames[i].flags & MEDIA_FRAME_KEY);
        // The times can match because WriteFile was given no other rate and so used the source's.
        EXPECT_EQ(back.frames[i].ptsNs, m_source.frames[i].ptsNs);
    }
    ASSERT_EQ(back.sounds.size(), m_source.sounds.size());
    for (size_t k = 0; k < back.sounds.size(); ++k) {
        EXPECT_EQ(back.sounds[k].data, m_source.sounds[k].data);
        EXPECT_EQ(back.sounds[k].userData, m_source.sounds[k].userData);
    }
    // rmh1 and gps1 copied, gsrh, gsr1, iqdh and iqd1 written anew.
    ASSERT_EQ(back.trailing.size(), 6u);
    EXPECT_EQ(back.trailing[0], m_source.trailing[0]);
    EXPECT_EQ(back.trailing[1], m_source.trailing[1]);
    EXPECT_EQ(back.trailing[2].second, (std::vector<uint8_t>{0, 0, 0, 0, 20, 10, 0}));
}

TEST_F(AviWriterTest, ToolsReadWhatTheWriterWrote)
{
    const fs::path file = m_dir / "probe.avi";
    ASSERT_EQ(WriteFile(file, m_source), 0);
    const auto video = fixtures::FfprobeStream(file, {"codec_name", "width", "height"}, {"-f", "avi"});
    ASSERT_TRUE(video);
    EXPECT_EQ(video->at("codec_name"), "h264");
    EXPECT_EQ(video->at("width"), "640");
    EXPECT_EQ(video->at("height"), "480");
    const auto streams = fixtures::RunCommand({"ffprobe", "-v", "error", "-f", "avi", "-count_frames", "-show_entries",
                                               "stream=codec_type,codec_name,sample_rate,nb_read_frames", "-of",
                                               "csv=p=0", file.string()});
    ASSERT_TRUE(streams.ok());
    // One audio stream, IMA ADPCM at 8080 Hz, read in 256-byte blocks (48 of them).
    EXPECT_EQ(streams.text(), "h264,video,90\nadpcm_ima_wav,audio,8080,48\n");
    const auto packets = fixtures::FfprobePackets(file, {"stream_index", "size", "flags"}, {"-f", "avi"});
    ASSERT_TRUE(packets);
    std::vector<bool> probeKeys;
    for (const auto& packet : *packets) {
        // Stream 1 is the sound, whose packets are one block each. The others are video, and their
        // K flags are collected in file order.
        if (packet.at("stream_index") == "1") {
            EXPECT_EQ(packet.at("size"), "256");
        } else {
            probeKeys.push_back(packet.at("flags").find('K') != std::string::npos);
        }
    }
    // The idx1 flags, read from the bytes, carry 0x10 exactly on ffprobe's K frames.
    const auto bytes = *fixtures::ReadFileBytes(file);
    const size_t idx1 = test::FindCode(bytes, "idx1");
    ASSERT_NE(idx1, std::string::npos);
    std::vector<bool> indexKeys;
    // An idx1 entry is 16 bytes: code, flags, offset and size, so the flags are at + 4. Sound
    // entries are passed over to keep the list in step with ffprobe's video packets.
    for (size_t e = idx1 + 8; e < idx1 + 8 + test::Le32(bytes, idx1 + 4); e += 16) {
        if (test::Le32(bytes, e) == FourCC("00db")) {
            indexKeys.push_back((test::Le32(bytes, e + 4) & AVIIF_KEYFRAME) != 0);
        }
    }
    EXPECT_EQ(indexKeys, probeKeys);
    // Without this count two lists that agree because neither marks a key frame would pass.
    EXPECT_EQ(std::count(indexKeys.begin(), indexKeys.end(), true), 5);
    // The frames in the written file may be up to three zero bytes longer than in the sample;
    // ffmpeg's results must still be the same for both.
    const auto written = fixtures::FfmpegFrameMd5(file, {"-f", "avi"});
    const auto original = fixtures::FfmpegFrameMd5(m_sourceFile, {"-f", "avi"});
    ASSERT_TRUE(written && original);
    EXPECT_EQ(*written, *original);
    EXPECT_EQ(*fixtures::FfmpegDecodeS16(file, {"-f", "avi"}), *fixtures::FfmpegDecodeS16(m_sourceFile, {"-f", "avi"}));
}

// Answers with the value it was registered with, here the address of the password's text.
uintptr_t AnswerWriterPassword(uint32_t, const void*, uintptr_t user) { return user; }

TEST_F(AviWriterTest, EncipheredRoundTripReadsLikeThePlainFile)
{
    WriteOptions options;
    options.params = {CRYPTO_TYPE_RC5, "writer-pw", u"the writer's hint"};
    const fs::path file = m_dir / "enciphered.avi";
    ASSERT_EQ(WriteFile(file, m_source, options), 0);
    const auto bytes = *fixtures::ReadFileBytes(file);
    // Each byte is moved up by 21, for example R, 82, becomes 103, the letter g.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("g^[["));  // "RIFF" + 21
    // The chunk closes the file: 8 bytes of head and 276 behind them.
    EXPECT_EQ(test::Le32(bytes, bytes.size() - 284), FourCC("cryp"));
    EXPECT_EQ(test::Le32(bytes, bytes.size() - 280), kAviCrypSize);
    // An ordinary tool must fail on the enciphered file; reading it takes the password.
    EXPECT_FALSE(fixtures::RunCommand({"ffprobe", "-v", "error", "-f", "avi", file.string()}).ok());

    // Static, so the address handed to the callback as a number stays valid as long as it can be
    // asked for.
    static const std::string password = "writer-pw";
    RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, AnswerWriterPassword, reinterpret_cast<uintptr_t>(password.c_str()));
    const Source back = ReadSource(file);
    // The registration belongs to no codec and would outlast this test. It is taken back before
    // the first ASSERT that could leave the test early.
    RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, nullptr, 0);
    // The comparison is with the writer's own plain file and not with the sample, because the
    // writer pads frames and writes some trailing chunks anew.
    const fs::path plainFile = m_dir / "plain.avi";
    ASSERT_EQ(WriteFile(plainFile, m_source), 0);
    const Source plain = ReadSource(plainFile);
    ASSERT_EQ(back.frames.size(), plain.frames.size());
    for (size_t i = 0; i < back.frames.size(); ++i) {
        EXPECT_EQ(back.frames[i].data, plain.frames[i].data) << i;
    }
    ASSERT_EQ(back.sounds.size(), plain.sounds.size());
    for (size_t k = 0; k < back.sounds.size(); ++k) {
        EXPECT_EQ(back.sounds[k].data, plain.sounds[k].data);
        EXPECT_EQ(back.sounds[k].userData, plain.sounds[k].userData);
    }
    EXPECT_EQ(back.trailing, plain.trailing);
}

// The writer's enciphered file is the independent Python encipherment of its
// plain file, byte for byte, given the same check values.
TEST_F(AviWriterTest, EncipheredFormEqualsThePythonEncipherment)
{
    // The same eight values go to the script in hexadecimal: 11 is 0b, 22 is 16, and so on up to
    // 127, which is 7f.
    const std::vector<uint32_t> values = {11, 22, 33, 44, 55, 66, 77, 127};
    WriteOptions plainOptions;
    plainOptions.checkValues = values;
    WriteOptions options = plainOptions;
    options.params = {CRYPTO_TYPE_RC5, "py-check", u"pw hint"};
    ASSERT_EQ(WriteFile(m_dir / "ours.avi", m_source, options), 0);
    ASSERT_EQ(WriteFile(m_dir / "plain.avi", m_source, plainOptions), 0);
    // The script is found through the environment, so the test fails when QLX_SOURCE_DIR is not
    // set.
    const char* source = std::getenv("QLX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path script = fs::path(source) / "tests/formats/avi/rc5_encipher.py";
    // The script gets the plain file, the output path, the password, the hint and the check
    // values. Password and hint must match those in options above, or the two files differ.
    const auto python = fixtures::RunCommand({"python3", script.string(), "encipher", (m_dir / "plain.avi").string(),
                                              (m_dir / "python.avi").string(), "py-check", "pw hint",
                                              "0b16212c37424d7f"},
                                             false);
    ASSERT_TRUE(python.ok());
    const auto ours = *fixtures::ReadFileBytes(m_dir / "ours.avi");
    const auto theirs = *fixtures::ReadFileBytes(m_dir / "python.avi");
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
    EXPECT_TRUE(fixtures::RunCommand({"python3", script.string(), "selftest"}).ok());
}

TEST_F(AviWriterTest, FailedEncipheringLeavesAPlainReadableFile)
{
    WriteOptions options;
    options.params = {CRYPTO_TYPE_RC5, "", u"no key"};  // the cipher refuses an empty key
    const fs::path file = m_dir / "refused.avi";
    // The writes before it succeed; the refusal first shows in Close's result.
    EXPECT_EQ(WriteFile(file, m_source, options), -1);
    const auto bytes = *fixtures::ReadFileBytes(file);
    EXPECT_EQ(test::Le32(bytes, 0), FourCC("RIFF"));
    EXPECT_EQ(test::FindCode(bytes, "cryp"), std::string::npos);
    // No password callback is registered here, so a file that needed one could not give its 90
    // frames.
    EXPECT_EQ(ReadSource(file).frames.size(), 90u);
}

// For tests that write chunk by chunk: the codec is a member, so that a test can act between Open
// and Close and look at each call's result.
class AviWriterChunks : public ::testing::Test {
protected:
    // With cipher type 0 the file stays plain although a password is passed along.
    void Open(uint32_t cipherType = 0)
    {
        const AviVideoCompression compression{kH264, kH264, 3};
        const MediaAudioFormat audio{MEDIA_AUDIO_U8_MONO, 8080};
        const MediaWaveFormat wave{WAVE_FORMAT_IMA_ADPCM, 1, 8080, 4096, 256, 4};
        const AviEncodeParams params{cipherType, "chunk-pw", u""};
        ASSERT_EQ(m_codec.AVIEnc::Open(m_file, 0, &m_video, &compression, 30, &audio, &wave, &params), 0);
    }
    // Gives back the writer's result unchecked, leaving the test to judge it. The payload is taken
    // by value, which supplies the writable pointer the frame needs for the length of the call.
    int Video(std::vector<uint8_t> payload)
    {
        MediaVideoFrame frame;
        frame.format = m_video;
        frame.data = payload.data();
        frame.size = static_cast<uint32_t>(payload.size());
        return m_codec.WriteVideoFrame(&frame);
    }
    // Reads the file through a second codec, so the tests call it after the writer's Close. The
    // entries are copied into a vector that outlives the local reader.
    std::vector<AviIndexEntry> Index()
    {
        RMAVICodec reader;
        EXPECT_EQ(reader.AVIDec::Open(m_file, 1), 0);
        const auto index = reader.GetIndex();
        return {index.begin(), index.end()};
    }

    // Members are built in this order and destroyed in reverse: the folder exists before the path
    // made from it, and the codec goes before the folder.
    fixtures::TempDir m_dir;
    fs::path m_file = m_dir / "chunks.avi";
    MediaVideoFormat m_video{MEDIA_VIDEO_H264, 640, 480, 0};
    RMAVICodec m_codec;
};

TEST_F(AviWriterChunks, OddFramesArePaddedWithZeros)
{
    Open();
    // Five bytes: a three-byte start code, then 0x65, whose low five bits are 5, the H.264 type of
    // a key picture's slice.
    ASSERT_EQ(Video({0, 0, 1, 0x65, 0x88}), 0);
    ASSERT_EQ(m_codec.Flush(), 0);
    ASSERT_EQ(m_codec.AVIEnc::Close(), 0);
    const auto bytes = *fixtures::ReadFileBytes(m_file);
    const size_t chunk = test::FindCode(bytes, "00db");
    // The chunk head states the padded size, 8 and not 5, and so does the index entry below.
    EXPECT_EQ(test::Le32(bytes, chunk + 4), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + chunk + 8, bytes.begin() + chunk + 16),
              (std::vector<uint8_t>{0, 0, 1, 0x65, 0x88, 0, 0, 0}));
    const auto index = Index();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].size, 8u);
    EXPECT_EQ(index[0].flags, AVIIF_KEYFRAME | AVIIF_NOKEY);
}

TEST_F(AviWriterChunks, UserRecordMovesTheNextChunkOnly)
{
    Open();
    std::vector<uint8_t> sound(100, 0x21);
    std::vector<uint8_t> record = test::UserRecord(7, 1);
    MediaAudioFrame audio;
    audio.data = sound.data();
    audio.size = 100;
    audio.userData = record.data();
    audio.userSize = static_cast<uint32_t>(record.size());
    ASSERT_EQ(m_codec.WriteAudioFrame(&audio), 0);
    ASSERT_EQ(Video({0, 0, 0, 1, 0x41, 1, 2, 3}), 0);
    // A record in the reader's head form is not a file-form record.
    std::vector<uint8_t> head(12 + 7, 0);
    audio.userData = head.data();
    // 19 zero bytes: room enough for head and payload, but no "USR1" at the front. The refused
    // call leaves no trace in the index, which holds two entries below.
    audio.userSize = static_cast<uint32_t>(head.size());
    EXPECT_EQ(m_codec.WriteAudioFrame(&audio), -1);
    ASSERT_EQ(m_codec.Flush(), 0);
    ASSERT_EQ(m_codec.AVIEnc::Close(), 0);
    const auto index = Index();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].size, 100u);
    // 121 bytes on: 8 of chunk head, 100 of sound, then 6 + 7 of user record. The record lies
    // between the chunks and is not counted in the sound's size.
    EXPECT_EQ(index[1].offset, index[0].offset + 8 + 100 + 6 + 7);
    const auto bytes = *fixtures::ReadFileBytes(m_file);
    EXPECT_EQ(test::Le32(bytes, test::FindCode(bytes, "01wb") + 4), 100u);
}

TEST_F(AviWriterChunks, PadToSecondAndDummyFrames)
{
    Open();
    // Before the first frame there is nothing to repeat, so a dummy is refused; there is also no
    // started second to fill.
    EXPECT_EQ(m_codec.WriteDummyVideo(), -1);
    EXPECT_EQ(m_codec.PadToSecond(), 0);
    for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(Video({0, 0, 0, 1, 0x41, static_cast<uint8_t>(i)}), 0);
    }
    // The result is the number of frames added: 45 frames at 30 per second need 15 more to reach
    // 60. On the full second the next call adds none.
    EXPECT_EQ(m_codec.PadToSecond(), 15);
    EXPECT_EQ(m_codec.PadToSecond(), 0);
    ASSERT_EQ(m_codec.WriteDummyVideo(), 0);
    ASSERT_EQ(m_codec.Flush(), 0);
    ASSERT_EQ(m_codec.AVIEnc::Close(), 0);
    const auto index = Index();
    // 45 real frames, 15 empty ones, one empty sound entry and the dummy frame.
    ASSERT_EQ(index.size(), 45u + 15u + 1u + 1u);
    for (size_t i = 45; i < 60; ++i) {
        EXPECT_EQ(index[i].fourcc, FourCC("00db"));
        EXPECT_EQ(index[i].size, 0u);
    }
    EXPECT_EQ(index[60].fourcc, FourCC("01wb"));
    EXPECT_EQ(index[60].size, 0u);
    // The dummy frame repeats the latest video entry.
    EXPECT_EQ(index[61].offset, index[59].offset);
    const auto bytes = *fixtures::ReadFileBytes(m_file);
    // Video entries alone make up the total: 45 + 15 + 1.
    EXPECT_EQ(test::Le32(bytes, 32 + 16), 61u);
}

TEST_F(AviWriterChunks, RefusedOpensAndUnencipheredEmptyFiles)
{
    const AviVideoCompression compression{kH264, kH264, 3};
    // A rate of 0 gives no frame length. This and the two refusals below return 1, and the same
    // codec must still open normally afterwards.
    EXPECT_EQ(m_codec.AVIEnc::Open(m_file, 0, &m_video, &compression, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_FALSE(m_codec.AVIEnc::IsOpen());
    EXPECT_EQ(m_codec.AVIEnc::Open(m_dir / "missing/dir/x.avi", 0, &m_video, &compression, 30, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(m_codec.AVIEnc::Open("", 0, &m_video, &compression, 30, nullptr, nullptr, nullptr), 1);
    // A file closed without any chunk is never enciphered.
    Open(CRYPTO_TYPE_RC5);
    // Close reports success although a cipher was asked for: having nothing to encipher is no
    // failure.
    ASSERT_EQ(m_codec.AVIEnc::Close(), 0);
    const auto bytes = *fixtures::ReadFileBytes(m_file);
    EXPECT_EQ(test::Le32(bytes, 0), FourCC("RIFF"));
    EXPECT_EQ(test::FindCode(bytes, "cryp"), std::string::npos);
}

TEST_F(AviWriterChunks, RecorderHeaderCodeCarriesTheVersion)
{
    Open();
    ASSERT_EQ(Video({0, 0, 0, 1, 0x65, 1}), 0);
    ASSERT_EQ(m_codec.Flush(), 0);
    RMAviHeader header;
    // Four characters fill the field; the literal's closing zero is not copied.
    std::memcpy(header.version, "0500", 4);
    header.frameCount = 1;
    // The version moves the last two characters of the code: 0x0102 turns "rmh1" into "rmi3", h
    // one letter on and 1 two digits on. Version 0 in the next call keeps "rmh1".
    ASSERT_EQ(m_codec.WriteRecorderHeader(header, 0x0102), 0);
    ASSERT_EQ(m_codec.WriteRecorderHeader(header, 0), 0);
    ASSERT_EQ(m_codec.AVIEnc::Close(), 0);
    const auto bytes = *fixtures::ReadFileBytes(m_file);
    EXPECT_NE(test::FindCode(bytes, "rmi3"), std::string::npos);
    RMAVICodec reader;
    ASSERT_EQ(reader.AVIDec::Open(m_file, 1), 0);
    uint32_t size = 0;
    const RMDataPtr read = reader.ReadRecorderHeader(size);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(size, kRMAviHeaderSize);
    // Both chunks were written from the same header, so the check holds whichever of them the
    // reader takes.
    EXPECT_EQ(std::memcmp(read.get(), &header, sizeof header), 0);
}

// Past the OpenDML threshold the writer starts "AVIX" segments and writes no
// idx1; the reader reads the first segment, ffprobe all of them.
TEST_F(AviWriterChunks, SegmentsPastTheThreshold)
{
    // A video chunk here is 8 + 200 bytes, so 60 of them make 12480, about three times the
    // threshold and enough for two or more further segments.
    m_codec.SetSegmentThreshold(4000);
    Open();
    std::vector<uint8_t> sound(256, 0x11);
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> payload(200, static_cast<uint8_t>(i));
        // A four-byte start code and the type byte: 0x65 for frames 0 and 30, 0x41 for the rest,
        // so each second begins with a key frame.
        const uint8_t start[] = {0, 0, 0, 1, static_cast<uint8_t>(i % 30 == 0 ? 0x65 : 0x41)};
        std::copy(std::begin(start), std::end(start), payload.begin());
        ASSERT_EQ(Video(payload), 0);
        if ((i + 1) % 30 == 0) {
            MediaAudioFrame audio;
            audio.data = sound.data();
            audio.size = 256;
            ASSERT_EQ(m_codec.WriteAudioFrame(&audio), 0);
        }
    }
    ASSERT_EQ(m_codec.Flush(), 0);
    ASSERT_EQ(m_codec.AVIEnc::Close(), 0);
    const auto bytes = *fixtures::ReadFileBytes(m_file);
    EXPECT_EQ(test::FindCode(bytes, "idx1"), std::string::npos);
    size_t segments = 0;
    size_t last = 0;
    for (size_t at = test::FindCode(bytes, "AVIX"); at != std::string::npos; at = test::FindCode(bytes, "AVIX", at + 4)) {
        ++segments;
        last = at;
    }
    EXPECT_GE(segments, 2u);
    // "AVIX" stands 8 bytes into its RIFF chunk and the size 4 bytes before it. The chunk's start
    // plus 8 plus that size must be the file's length.
    EXPECT_EQ(last - 8 + 8 + test::Le32(bytes, last - 4), bytes.size());  // the last segment ends the file
    RMAVICodec reader;
    ASSERT_EQ(reader.AVIDec::Open(m_file, 1), 0);
    const int firstSegment = reader.GetFrameCount();
    EXPECT_GT(firstSegment, 0);
    EXPECT_LT(firstSegment, 60);
    EXPECT_EQ(test::ReadAllVideo(reader).size(), static_cast<size_t>(firstSegment));
    // The dmlh total covers the segments together, so it says 60 even though the reader above
    // stops after the first.
    EXPECT_EQ(test::Le32(bytes, test::FindCode(bytes, "dmlh") + 8), 60u);
    // Counts packets actually read, so the result does not rest on totals stated in the headers.
    const auto probe = fixtures::RunCommand({"ffprobe", "-v", "error", "-f", "avi", "-select_streams", "v:0",
                                             "-count_packets", "-show_entries", "stream=nb_read_packets", "-of",
                                             "csv=p=0", m_file.string()});
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe.text(), "60\n");
}

}  // namespace
}  // namespace qlx
