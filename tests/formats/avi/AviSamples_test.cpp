// Every sample AVI read through RMAVICodec against the ffmpeg tools and the
// manifest: frames, key flags, sizes and time stamps (ffprobe), pictures through
// FFDecoder (ffmpeg framemd5), sound through our IMA ADPCM decoder (ffmpeg
// s16le), side data and user records, and the seek landings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AviTestSupport.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/Samples.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/core/EventCallbackRegistry.h"
#include "formats/core/FFDecoder.h"
#include "formats/core/ImaAdpcm.h"

namespace qlx {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using fixtures::SamplesDir;

// Opens the plain AVI samples one after another with a fresh RMAVICodec and compares what it reads
// with the manifest entry and with what the ffmpeg tools say about the same file. The fixture
// loads the manifest entries once per test, and the tests loop over them with the sample's path as
// trace. OracleFile supplies the path for the ffmpeg side, while the codec reads the sample
// itself. Frames and audio chunks are first collected through the test helpers, then compared or
// passed on to the decoders.
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// The plain samples of the AVI generator, in its folder "avi/" (other folders
// hold AVI files made for other tests; the enciphered one has its own test).
std::vector<json> PlainSamples()
{
    std::vector<json> samples;
    for (const json& entry : fixtures::SamplesOfKind("avi")) {
        // An entry without a path is skipped here. An entry in "avi/" needs a "password" key, even
        // if null, because a const json object must not be indexed with a missing key.
        if (entry.value("path", "").starts_with("avi/") && entry["password"].is_null()) {
            samples.push_back(entry);
        }
    }
    return samples;
}

// ffmpeg refuses "QIFF": its oracles read a copy with "RIFF" restored.
fs::path OracleFile(const json& entry, const fixtures::TempDir& dir)
{
    const fs::path file = SamplesDir() / entry["path"].get<std::string>();
    if (entry["container_tag"] != "QIFF") {
        return file;
    }
    auto bytes = *fixtures::ReadFileBytes(file);
    std::memcpy(bytes.data(), "RIFF", 4);
    // The copy lies in the caller's temporary folder, so that folder has to outlive the use of the
    // returned path.
    return test::WriteTemp(dir, "riff.avi", bytes);
}

class AviSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_samples = PlainSamples();
        // With an empty list the loops in the tests would pass without checking anything. A failed
        // assertion here keeps the test body from running.
        ASSERT_GE(m_samples.size(), 10u) << "no AVI samples in " << SamplesDir();
    }

    std::vector<json> m_samples;
};

TEST_F(AviSamples, FramesKeysSizesAndTimesMatchFfprobe)
{
    for (const json& entry : m_samples) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        fixtures::TempDir dir;
        RMAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(SamplesDir() / entry["path"].get<std::string>(), 1), 0);
        const size_t frames = entry["frames"];
        EXPECT_EQ(static_cast<size_t>(codec.GetFrameCount()), frames);
        EXPECT_EQ(codec.GetFrameRate(), entry["fps"].get<int>());
        const MediaVideoFormat* format = codec.GetVideoFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->codecId, entry["codec"] == "h264" ? MEDIA_VIDEO_H264 : MEDIA_VIDEO_MJPEG);
        EXPECT_EQ(format->width, entry["width"].get<int>());
        EXPECT_EQ(format->height, entry["height"].get<int>());

        std::vector<test::VideoRead> read = test::ReadAllVideo(codec);
        // The extra empty frame is checked and taken off first, so that the count and the
        // comparisons below see the real frames.
        if (entry.value("outside_entry", false)) {
            // The stray index entry gives one empty frame, then the reads end.
            ASSERT_EQ(read.size(), frames + 1);
            EXPECT_TRUE(read.back().data.empty());
            read.pop_back();
        }
        ASSERT_EQ(read.size(), frames);
        // The "-f avi" option makes ffprobe use its AVI reader instead of guessing the format.
        const auto packets = fixtures::FfprobePackets(OracleFile(entry, dir), {"stream_index", "size", "flags"},
                                                      {"-f", "avi"});
        ASSERT_TRUE(packets);
        std::vector<std::map<std::string, std::string>> video;
        for (const auto& packet : *packets) {
            // Stream 0 is the video; packets of other streams are left out, so the index in this
            // list is the frame number.
            if (packet.at("stream_index") == "0") {
                video.push_back(packet);
            }
        }
        // ffprobe also reads an "AVIX" segment, which the reader leaves alone.
        ASSERT_GE(video.size(), frames);
        // Microseconds become nanoseconds in 64 bits: at 33,333 us a frame lasts 33,333,000 ns,
        // and frame 100 starts at 3,333,300,000 ns, which is too large for a 32-bit int.
        const int64_t frameNs = int64_t{entry["us_per_frame"].get<int>()} * 1000;
        std::vector<size_t> keys;
        for (size_t i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            // ffprobe gives its values as text, so the size is turned into text as well.
            EXPECT_EQ(std::to_string(read[i].data.size()), video[i].at("size"));
            const bool probeKey = video[i].at("flags").find('K') != std::string::npos;
            EXPECT_EQ((read[i].flags & MEDIA_FRAME_KEY) != 0, probeKey);
            EXPECT_EQ(read[i].data.size(), entry["frame_sizes"][i].get<size_t>());
            EXPECT_EQ(read[i].ptsNs, static_cast<int64_t>(i) * frameNs);
            EXPECT_EQ(read[i].frameIndex, static_cast<int32_t>(i));
            if ((read[i].flags & MEDIA_FRAME_KEY) != 0) {
                keys.push_back(i);
            }
        }
        // Comparing whole lists also catches a key frame that is missing from the reader's output
        // or one too many.
        EXPECT_EQ(json(keys), entry["key_frames"]);
    }
}

std::vector<std::string> DecodeAll(const std::vector<test::VideoRead>& frames, AVCodecID id)
{
    FFDecoder decoder;
    std::vector<std::string> hashes;
    // A decoder that cannot start gives an empty list, which the caller sees as a wrong picture
    // count.
    if (decoder.Init(id) == nullptr || decoder.Open() != 0) {
        return hashes;
    }
    for (const test::VideoRead& frame : frames) {
        AVPacket* packet = decoder.GetPacket();
        packet->data = const_cast<uint8_t*>(frame.data.data());
        packet->size = static_cast<int>(frame.data.size());
        // A packet need not give a picture at once, because a decoder may hold pictures back; a
        // null result is not treated as an error.
        if (const AVFrame* picture = decoder.DecodeVideo(packet)) {
            hashes.push_back(fixtures::PictureMd5(*picture));
        }
    }
    // The null packet tells the decoder that no more input comes. It is repeated until the held
    // pictures are out, as otherwise the last ones would be missing from the hashes.
    while (const AVFrame* picture = decoder.DecodeVideo(nullptr)) {
        hashes.push_back(fixtures::PictureMd5(*picture));
    }
    return hashes;
}

TEST_F(AviSamples, PicturesThroughFFDecoderMatchFfmpegFrameMd5)
{
    for (const json& entry : m_samples) {
        if (entry["variant"] == "bench") {
            continue;  // a minute of 1080p: the benchmark's, not a test's
        }
        SCOPED_TRACE(entry["path"].get<std::string>());
        fixtures::TempDir dir;
        RMAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(SamplesDir() / entry["path"].get<std::string>(), 1), 0);
        const int frames = entry["frames"];
        // Reading stops at the manifest's frame count, which keeps the empty frame of a stray
        // index entry away from the decoder. To the FFmpeg decoders an empty packet means the end
        // of the stream.
        const auto read = test::ReadAllVideo(codec, static_cast<size_t>(frames));
        const auto ours = DecodeAll(read, entry["codec"] == "h264" ? AV_CODEC_ID_H264 : AV_CODEC_ID_MJPEG);
        // The same limit applies to ffmpeg, which also reads frames of an "AVIX" segment that the
        // codec leaves alone.
        const auto expected = fixtures::FfmpegFrameMd5(OracleFile(entry, dir), {"-f", "avi"}, frames);
        ASSERT_TRUE(expected);
        // The count has its own check, so a lost picture is reported as a number besides the long
        // list of differing hashes.
        EXPECT_EQ(ours.size(), static_cast<size_t>(frames));
        EXPECT_EQ(ours, *expected);
    }
}

TEST_F(AviSamples, SoundThroughOurDecoderMatchesFfmpegS16)
{
    for (const json& entry : m_samples) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        fixtures::TempDir dir;
        RMAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(SamplesDir() / entry["path"].get<std::string>(), 1), 0);
        const MediaAudioFormat* format = codec.GetAudioFormat();
        ASSERT_NE(format, nullptr);
        // The format code and the extra info differ on purpose in what they say: the code is 8-bit
        // mono, while the format tag names the IMA ADPCM coding that the chunk bytes really have.
        EXPECT_EQ(format->formatCode, MEDIA_AUDIO_U8_MONO);
        EXPECT_EQ(format->sampleRate, entry["audio_sample_rate"].get<int>());
        ASSERT_NE(codec.GetExtraInfo(), nullptr);
        EXPECT_EQ(codec.GetExtraInfo()->formatTag, WAVE_FORMAT_IMA_ADPCM);
        const auto chunks = test::ReadAllAudio(codec);
        ASSERT_EQ(chunks.size(), entry["audio_seconds"].get<size_t>());
        std::vector<int16_t> ours;
        for (size_t k = 0; k < chunks.size(); ++k) {
            // A chunk holds one second of sound, so chunk 3 starts at 3,000,000,000 ns, and the
            // number of chunks equals the length in seconds.
            EXPECT_EQ(chunks[k].ptsNs, static_cast<int64_t>(k) * kNanosPerSecond);
            EXPECT_EQ(chunks[k].data.size(), entry["audio_chunk_bytes"].get<size_t>());
            // An IMA ADPCM byte holds two 4-bit samples. The buffer has four samples per input
            // byte, twice what the output needs: 1,000 bytes give at most about 2,000 samples and
            // have room for 4,000.
            std::vector<int16_t> pcm(chunks[k].data.size() * 4);
            const std::span<uint8_t> out(reinterpret_cast<uint8_t*>(pcm.data()), pcm.size() * sizeof(int16_t));
            const int bytes =
                ConvertImaAdpcm(chunks[k].data, out, kImaDecode, kRecorderBlockAlign, kImaSample16, 0, 0, 0);
            ASSERT_GT(bytes, 0);
            // The converter returns bytes, so half of that is the number of 16-bit samples. The
            // unused end of the buffer must not be appended, or the next chunk would be out of
            // place.
            ours.insert(ours.end(), pcm.begin(), pcm.begin() + bytes / 2);
        }
        const auto expected = fixtures::FfmpegDecodeS16(OracleFile(entry, dir), {"-f", "avi"});
        ASSERT_TRUE(expected);
        // This must hold before the comparison below, which reads as many expected samples as
        // there are in ours and has no end check for the other side.
        ASSERT_GE(expected->size(), ours.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), expected->begin()));
        // In the "avix" variant ffmpeg may also decode the sound of the second segment, so there
        // ours has to match just the beginning.
        if (entry["variant"] != "avix") {
            EXPECT_EQ(expected->size(), ours.size());
        }
    }
}

// The payload a side-data read gives, as hex.
template <typename Read>
std::string Payload(Read read)
{
    uint32_t size = 0;
    const RMDataPtr data = read(size);
    // The word for a missing chunk contains characters that are not hex digits, so it cannot be
    // mistaken for a payload.
    return data ? test::Hex(data.get(), size) : "(none)";
}

TEST_F(AviSamples, SideDataAndUserRecordsMatchManifest)
{
    for (const json& entry : m_samples) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        RMAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(SamplesDir() / entry["path"].get<std::string>(), 1), 0);
        const json& side = entry["side_data"];
        // Gives the same "(none)" as Payload for a code the manifest lacks, so present and missing
        // chunks go through one comparison.
        const auto expected = [&](const char* code) { return side.contains(code) ? side[code].get<std::string>() : "(none)"; };
        EXPECT_EQ(Payload([&](uint32_t& size) { return codec.ReadRecorderHeader(size); }), expected("rmh1"));
        EXPECT_EQ(Payload([&](uint32_t& size) { return codec.ReadGpsData(size); }), expected("gps1"));
        GSensorHeader gsrh{};
        EXPECT_EQ(Payload([&](uint32_t& size) { return codec.ReadGSensorData(size, &gsrh); }), expected("gsr1"));
        std::string storedHeader = expected("gsrh");
        if (storedHeader != "(none)") {
            // Two hex digits stand for one byte, so the text is brought to twice the struct size.
            // A stored header of 5 bytes has 10 digits and gets 4 zeros for a 7-byte struct; a
            // longer one would be cut.
            storedHeader.resize(2 * sizeof gsrh, '0');  // a short header leaves zeros
        } else {
            storedHeader = std::string(2 * sizeof gsrh, '0');
        }
        EXPECT_EQ(test::Hex(reinterpret_cast<const uint8_t*>(&gsrh), sizeof gsrh), storedHeader);
        IqHeader iqdh{};
        EXPECT_EQ(Payload([&](uint32_t& size) { return codec.ReadIqData(size, &iqdh); }), expected("iqd1"));
        if (side.contains("iqdh")) {
            EXPECT_EQ(test::Hex(iqdh.bytes, sizeof iqdh), expected("iqdh"));
        }

        std::unique_ptr<UserDataEntry[]> table;
        RMDataPtr payload;
        uint32_t tableBytes = 0;
        uint32_t payloadBytes = 0;
        // A file without user data must return 0 too; the null pointers checked below tell the two
        // outcomes apart.
        ASSERT_EQ(codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), 0);
        const json& records = entry["user_records"];
        // The table comes from the index; without one the file has no user data,
        // while the audio frames still carry their records.
        if (records.empty() || !entry["has_index"].get<bool>()) {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(payload, nullptr);
        } else {
            ASSERT_NE(table, nullptr);
            // The table is a bare array without a length of its own, so its size is settled before
            // the loop indexes it.
            ASSERT_EQ(tableBytes, records.size() * sizeof(UserDataEntry));
            for (size_t i = 0; i < records.size(); ++i) {
                EXPECT_EQ(table[i].audioChunk, records[i]["audio_chunk"].get<uint32_t>());
                EXPECT_EQ(table[i].length, records[i]["length"].get<uint32_t>());
                EXPECT_EQ(test::Hex(payload.get() + table[i].offset, table[i].length), records[i]["data"]);
            }
        }
        // The audio is read after the table was loaded, and the ordinals below count from the
        // first chunk. Loading the table therefore must not move the audio position.
        const std::vector<test::AudioRead> chunks = test::ReadAllAudio(codec);
        for (const json& record : records) {
            const uint32_t chunk = record["audio_chunk"];
            ASSERT_LT(chunk, chunks.size());
            // The head is optional and is read through in the next lines, so a chunk without one
            // has to stop the test here.
            ASSERT_TRUE(chunks[chunk].userHead);
            EXPECT_EQ(chunks[chunk].userHead->audioChunk, chunk);
            EXPECT_EQ(chunks[chunk].userHead->headSize, sizeof(AudioUserRecordHead));
            EXPECT_EQ(chunks[chunk].userHead->length, record["length"].get<uint32_t>());
            EXPECT_EQ(test::Hex(chunks[chunk].userData), record["data"]);
        }
        size_t withRecord = 0;
        for (const auto& chunk : chunks) {
            withRecord += chunk.userHead ? 1 : 0;
        }
        // The loop above proves that the listed records are present; the equal count proves that
        // no other chunk carries one.
        EXPECT_EQ(withRecord, records.size());
    }
}

TEST_F(AviSamples, SeeksLandOnTheFirstFrameAfterAudioBackToAKeyFrame)
{
    for (const json& entry : m_samples) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        RMAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(SamplesDir() / entry["path"].get<std::string>(), 1), 0);
        const int64_t frameNs = codec.GetFrameDuration();
        for (const json& seek : entry["seeks"]) {
            const int target = seek["target"];
            SCOPED_TRACE(target);
            // SeekVideo returns the frame it landed on, which can differ from the target, so the
            // manifest lists both.
            ASSERT_EQ(codec.SeekVideo(target), seek["frame"].get<int>());
            EXPECT_EQ(codec.GetFrameBase(), seek["frame_base"].get<int>());
            EXPECT_EQ(codec.GetAudioChunkCount(), seek["audio_chunks"].get<int>());
            MediaVideoFrame* frame = nullptr;
            ASSERT_NE(codec.ReadNextVideoFrame(&frame), nullptr);
            EXPECT_EQ(frame->frameIndex, seek["frame"].get<int>());
            EXPECT_NE(frame->flags & MEDIA_FRAME_KEY, 0u);
            // After a seek the frame index alone does not give the time; the frame base is added
            // first. With frame 25, base 5 and 40 ms per frame the time stamp is 30 * 40 ms = 1.2
            // s.
            EXPECT_EQ(frame->ptsNs, (seek["frame"].get<int>() + seek["frame_base"].get<int>()) * frameNs);
            // The frame belongs to the codec and goes back to it after the last look at its
            // fields, as does the audio frame below.
            codec.ReleaseVideoFrame(frame);
            MediaAudioFrame* audio = nullptr;
            ASSERT_NE(codec.ReadAudioFrame(&audio), nullptr);
            // The chunk count after the seek is also the number of the next chunk to read: with a
            // count of 3, the next sound starts at 3 s.
            EXPECT_EQ(audio->ptsNs, seek["audio_chunks"].get<int64_t>() * kNanosPerSecond);
            codec.ReleaseAudioFrame(audio);
        }
        // Beyond the end: refused, the reading goes on where it was.
        const int32_t before = codec.GetCurrentFrameIndex();
        // Frame numbers start at 0, so the frame count itself is the first target past the end.
        EXPECT_EQ(codec.SeekVideo(entry["frames"].get<int>()), -1);
        EXPECT_EQ(codec.GetCurrentFrameIndex(), before);
        if (!entry["has_index"].get<bool>()) {
            // Without index: refused, and rewound to the start.
            test::ReadAllVideo(codec, 5);
            EXPECT_EQ(codec.SeekVideo(10), -1);
            EXPECT_EQ(codec.GetCurrentFrameIndex(), 0);
            MediaVideoFrame* frame = nullptr;
            // Reading once more shows that the rewind moved the real read position and the time
            // stamps, not just the reported index.
            ASSERT_NE(codec.ReadNextVideoFrame(&frame), nullptr);
            EXPECT_EQ(frame->frameIndex, 0);
            EXPECT_EQ(frame->ptsNs, 0);
            codec.ReleaseVideoFrame(frame);
        }
    }
}

}  // namespace
}  // namespace qlx
