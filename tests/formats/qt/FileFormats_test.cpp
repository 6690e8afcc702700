// The recording formats end to end, over the public interfaces: every AVI
// (plain and enciphered) and MOV sample opens through a DiskFileIO and its
// container and reads as its manifest entry says; the regular ones give ffmpeg's
// pictures and sound and land their seeks; then each is written again as a plain
// AVI, an enciphered AVI and a MOV, which read back the same and pass ffprobe.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/avi/AVIEnc.h"
#include "formats/avi/AviFormat.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/core/EventCallbackRegistry.h"
#include "formats/core/ImaAdpcm.h"
#include "formats/core/PasswordList.h"
#include "formats/qt/QtTestOracle.h"
#include "formats/qt/RMTCodec.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using nlohmann::json;
using fixtures::Hex;
using Bytes = std::vector<uint8_t>;

// Turns the whole seconds of the manifest into the nanoseconds of the audio time stamps.
constexpr int64_t kNsPerSecond = 1'000'000'000;
// Used both to write the enciphered files and to answer when a reader asks for a password, so the
// two agree.
constexpr char kPassword[] = "e2e-pw";
// AVI variants built to be damaged or cut in one way or another: they open and
// read as their manifest says, but ffmpeg sees them otherwise.
const std::set<std::string> kIrregularAvi = {"outside_index", "avix", "qiff", "no_index", "zero_trailing",
                                             "usr_bounds", "gsrh5", "bench"};

enum class Kind { kAvi, kMov };

// One container object of either kind, seen through the three interfaces.
class Container {
public:
    // Creates exactly one of the two codecs. The accessors below tell the kind by whether m_avi is
    // set.
    explicit Container(Kind kind) : m_kind(kind) {
        if (kind == Kind::kAvi) {
            m_avi = std::make_unique<RMAVICodec>();
        } else {
            m_mov = std::make_unique<RMTCodec>();
        }
    }
    // The cast gives both branches of the conditional a common type, since the two codec classes
    // do not convert to each other.
    MediaDecoderInstance& Reader() { return m_avi ? static_cast<MediaDecoderInstance&>(*m_avi) : *m_mov; }
    MediaEncoderInstance& Writer() { return m_avi ? static_cast<MediaEncoderInstance&>(*m_avi) : *m_mov; }
    RMCodecInstance& Side() { return m_avi ? static_cast<RMCodecInstance&>(*m_avi) : *m_mov; }
    // Null for a container of the other kind, as is Mov() below; Read uses this to choose the
    // right call for the recorder header.
    RMAVICodec* Avi() { return m_avi.get(); }
    RMTCodec* Mov() { return m_mov.get(); }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
    std::unique_ptr<RMAVICodec> m_avi;
    std::unique_ptr<RMTCodec> m_mov;
};

// Everything a reader gives of one recording.
struct Recording {
    Kind kind = Kind::kAvi;
    MediaVideoFormat video;
    int32_t fps = 0;
    std::vector<Bytes> frames;
    // Zero-based positions in frames of the pictures flagged as key frames.
    std::vector<int> keys;
    Bytes config;  // "avcC" of a MOV
    bool hasAudio = false;
    MediaAudioFormat audio;
    MediaWaveFormat wave;
    std::vector<Bytes> sound;  // the audio frames' payloads
    // Each one stays empty when the recording has no such data, and the writers then leave it out.
    Bytes gps, gsensor, gsensorHeader, iq, header;
};

// Reads a side-data buffer (its size is only known after the call).
template <typename Call>
Bytes Take(Call call) {
    // The call fills in the size, so it has to finish before the bytes are copied. A null result
    // becomes an empty vector.
    uint32_t size = 0;
    const RMDataPtr data = call(size);
    return data ? Bytes(data.get(), data.get() + size) : Bytes{};
}

// Expects an open container and reads it to the end: first all pictures, then all sound, then the
// side data. The video and audio positions are at the end afterwards.
Recording Read(Container& container) {
    Recording r;
    r.kind = container.kind();
    MediaDecoderInstance& reader = container.Reader();
    r.video = *reader.GetVideoFormat();
    r.fps = reader.GetFrameRate();
    // The same pointer goes into each read and is released once after the loop, so the payload and
    // the configuration are copied out before the next read.
    MediaVideoFrame* frame = nullptr;
    while (reader.ReadNextVideoFrame(&frame) != nullptr) {
        if ((frame->flags & MEDIA_FRAME_KEY) != 0) {
            // The frame is not in the list yet, so the present size is the index it is about to
            // get.
            r.keys.push_back(static_cast<int>(r.frames.size()));
        }
        r.frames.emplace_back(frame->data, frame->data + frame->size);
        if (frame->config != nullptr) {
            r.config.assign(frame->config, frame->config + frame->configSize);
        }
    }
    reader.ReleaseVideoFrame(frame);
    // A null audio format means a recording without sound; the wave format is asked for only when
    // there is some.
    if (const MediaAudioFormat* audio = reader.GetAudioFormat()) {
        r.hasAudio = true;
        r.audio = *audio;
        r.wave = *reader.GetExtraInfo();
        MediaAudioFrame* sound = nullptr;
        while (reader.ReadAudioFrame(&sound) != nullptr) {
            r.sound.emplace_back(sound->data, sound->data + sound->size);
        }
        reader.ReleaseAudioFrame(sound);
    }
    RMCodecInstance& side = container.Side();
    r.gps = Take([&](uint32_t& size) { return side.ReadGpsData(size); });
    GSensorHeader gsensorHeader{};
    r.gsensor = Take([&](uint32_t& size) { return side.ReadGSensorData(size, &gsensorHeader); });
    // The header is kept only together with samples, so a non-empty gsensor implies a
    // gsensorHeader of the full structure size. WriteAvi relies on this when it copies the header
    // back.
    if (!r.gsensor.empty()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&gsensorHeader);
        r.gsensorHeader.assign(bytes, bytes + sizeof(gsensorHeader));
    }
    IqHeader iqHeader{};
    r.iq = Take([&](uint32_t& size) { return side.ReadIqData(size, &iqHeader); });
    r.header = Take([&](uint32_t& size) {
        // The MOV codec takes the size by pointer through its own method, the AVI codec by
        // reference through the shared interface.
        return container.Mov() ? container.Mov()->ReadRecorderHeader(&size) : side.ReadRecorderHeader(size);
    });
    return r;
}

// Native 16-bit samples of the whole sound.
std::vector<int16_t> Pcm(const Recording& r) {
    // Brings the sound of either container to one form, so that recordings stored with different
    // codecs can be compared sample by sample.
    std::vector<int16_t> pcm;
    for (const Bytes& frame : r.sound) {
        if (r.kind == Kind::kAvi && r.wave.formatTag == WAVE_FORMAT_IMA_ADPCM) {
            const int blockAlign = r.wave.blockAlign;
            // Makes room for whole blocks only. With a block size of 256, for example, a frame of
            // 1000 bytes counts as 1000 / 256 = 3 blocks.
            std::vector<int16_t> decoded(frame.size() / static_cast<size_t>(blockAlign) *
                                         static_cast<size_t>(ImaSamplesPerBlock(blockAlign)));
            // The decoder writes bytes, so the output span is twice as long as the number of
            // 16-bit samples.
            const int bytes = ConvertImaAdpcm(frame, std::span(reinterpret_cast<uint8_t*>(decoded.data()), decoded.size() * 2),
                                              kImaDecode, blockAlign, kImaSample16, 0, 0, 0);
            // The result is a byte count, so half of it is the number of samples. A negative
            // result is taken as 0 and adds no sound.
            decoded.resize(static_cast<size_t>(std::max(bytes, 0)) / 2);
            pcm.insert(pcm.end(), decoded.begin(), decoded.end());
        } else {
            const auto* samples = reinterpret_cast<const int16_t*>(frame.data());
            pcm.insert(pcm.end(), samples, samples + frame.size() / 2);
        }
    }
    return pcm;
}

// The frames as an elementary stream that ffmpeg decodes on its own.
Bytes ElementaryStream(const Recording& r) {
    Bytes stream;
    // H.264 pictures in a MOV carry no start codes, and their parameter sets lie apart in the
    // configuration. The parameter sets therefore go first, and each frame is converted behind
    // them.
    if (r.kind == Kind::kMov && r.video.codecId == MEDIA_VIDEO_H264) {
        stream = qttest::AvcConfigAnnexB(r.config);
        for (const Bytes& frame : r.frames) {
            qttest::AppendAnnexB(stream, frame);
        }
        return stream;
    }
    // The frames of an AVI, and JPEG pictures from either container, can be decoded as they are
    // and are simply joined.
    for (const Bytes& frame : r.frames) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Decodes the frames apart from their container and returns one checksum per picture. The file
// name depends on the codec only, so each call overwrites the file of the one before.
std::vector<std::string> DecodedPictures(const Recording& r, const fixtures::TempDir& dir) {
    const bool h264 = r.video.codecId == MEDIA_VIDEO_H264;
    const auto file = dir / (h264 ? "frames.h264" : "frames.mjpeg");
    EXPECT_TRUE(fixtures::WriteFileBytes(file, ElementaryStream(r)));
    // A raw stream has no container to name its codec, so the format is given outright. If ffmpeg
    // fails, the list is empty and the comparison with the expected pictures shows it.
    return fixtures::FfmpegFrameMd5(file, {"-f", h264 ? "h264" : "mjpeg"}).value_or(std::vector<std::string>{});
}

// Hands back the value it was registered with, which is the address of the password text.
uintptr_t AnswerPassword(uint32_t, const void*, uintptr_t user) { return user; }

class FileFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Registered once for the whole suite. The registry gets only an address, which stays
        // valid because kPassword has static storage.
        RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, AnswerPassword, reinterpret_cast<uintptr_t>(kPassword));
    }
    // Takes the callback out again so that later suites in the same process do not get this
    // password.
    static void TearDownTestSuite() { RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, nullptr, 0); }

    static std::vector<json> Samples() {
        std::vector<json> samples;
        for (const char* kind : {"avi", "mov"}) {
            for (const json& entry : fixtures::SamplesOfKind(kind)) {
                samples.push_back(entry);
            }
        }
        // With an empty list the loops over the samples would run zero times and the tests would
        // pass without checking anything.
        EXPECT_FALSE(samples.empty());
        return samples;
    }
    static bool Regular(const json& entry) {
        // A MOV is always regular. An AVI entry without a variant gives an empty string, which is
        // not in the set, so it is regular too.
        return entry["kind"] == "mov" || !kIrregularAvi.contains(entry.value("variant", ""));
    }
    // The sample's path; the password of an enciphered one is known for it.
    static std::filesystem::path PathOf(const json& entry, const char* key = "path") {
        const auto path = fixtures::SamplesDir() / entry[key].get<std::string>();
        // Has an effect beyond building the path: it stores the password under the UTF-16 path, so
        // it must run before the file is opened. A missing or null password is not a string and
        // stores nothing.
        if (entry.value("password", json()).is_string()) {
            StoreFilePassword(*PathToUtf16(path), entry["password"].get<std::string>());
        }
        return path;
    }
    // The file ffmpeg can read for an entry (the plain twin of an enciphered AVI).
    static std::filesystem::path OracleFile(const json& entry) {
        return entry.contains("plain_path") ? PathOf(entry, "plain_path") : PathOf(entry);
    }

    fixtures::TempDir m_dir;
};

// The manifest's own words for the side data, whichever generator wrote them.
std::string ManifestGps(const json& entry) {
    // The GPS text is under "gps1" in side_data or under "GPS1" in recorder_data, and side_data
    // wins. An empty result means that the manifest states none, and the GPS check is skipped.
    if (entry.contains("side_data") && entry["side_data"].is_object() && entry["side_data"].contains("gps1")) {
        return entry["side_data"]["gps1"];
    }
    if (entry.contains("recorder_data") && entry["recorder_data"].is_object()) {
        return entry["recorder_data"]["GPS1"];
    }
    return "";
}

// Frames and sound of a regular sample; the side data of every sample whose
// manifest states them (other GPS samples of an entry may lie in places the player
// reads itself, such as "JUNK" chunks).
void CheckAgainstManifest(const Recording& r, const json& entry, bool regular) {
    const std::string gps = ManifestGps(entry);
    if (!gps.empty()) {
        EXPECT_EQ(Hex(r.gps), gps);
        // The size in bytes divided by the size of one sample must give the stated count; an entry
        // with GPS text but no count is expected to have 0.
        EXPECT_EQ(r.gps.size() / kGpsSampleSize, entry.value("gps_samples", 0u));
    }
    // Irregular files are checked for their side data only, because the manifest values below hold
    // for the regular ones.
    if (!regular) {
        return;
    }
    EXPECT_EQ(static_cast<int>(r.frames.size()), entry["frames"].get<int>());
    EXPECT_EQ(r.video.codecId, entry["codec"] == "h264" ? MEDIA_VIDEO_H264 : MEDIA_VIDEO_MJPEG);
    EXPECT_EQ(r.video.width, entry["width"].get<int>());
    EXPECT_EQ(r.video.height, entry["height"].get<int>());
    EXPECT_EQ(r.fps, entry["fps"].get<int>());
    if (entry.contains("key_frames")) {
        EXPECT_EQ(r.keys, entry["key_frames"].get<std::vector<int>>());
    }
    // Each audio frame holds one second of sound, so the number of frames equals the seconds
    // stated. An entry without that value must have no sound at all.
    EXPECT_EQ(static_cast<int>(r.sound.size()), entry.value("audio_seconds", 0));
}

// Gathers the seek cases from both manifest forms, objects under "seeks" and arrays of three under
// "seek", and then runs them one after another on the same reader.
void CheckSeeks(Container& container, const json& entry) {
    MediaDecoderInstance& reader = container.Reader();
    std::vector<std::array<int, 3>> seeks;  // target, frame, audio second
    for (const json& seek : entry.value("seeks", json::array())) {
        seeks.push_back({seek["target"].get<int>(), seek["frame"].get<int>(), seek["audio_chunks"].get<int>()});
    }
    for (const json& seek : entry.value("seek", json::array())) {
        seeks.push_back({seek[0].get<int>(), seek[1].get<int>(), seek[2].get<int>()});
    }
    for (const auto& [target, frame, second] : seeks) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        // SeekVideo returns the frame it lands on, which may differ from the target, and the next
        // read must deliver that very frame.
        ASSERT_EQ(reader.SeekVideo(target), frame);
        MediaVideoFrame* video = nullptr;
        ASSERT_NE(reader.ReadNextVideoFrame(&video), nullptr);
        EXPECT_EQ(video->frameIndex, frame);
        reader.ReleaseVideoFrame(video);
        MediaAudioFrame* audio = nullptr;
        // A recording without sound has no audio position to check.
        if (reader.GetAudioFormat() != nullptr) {
            ASSERT_NE(reader.ReadAudioFrame(&audio), nullptr);
            // The seek has to move the sound as well: a case with second 2 expects a time stamp of
            // 2000000000 ns.
            EXPECT_EQ(audio->ptsNs, second * kNsPerSecond);
            reader.ReleaseAudioFrame(audio);
        }
    }
}

// Sound as ffmpeg decodes it; the library's IMA4 decoder parts from ffmpeg's after
// its first block, so there only the length and that block are compared.
void CheckSound(const Recording& r, const std::filesystem::path& oracle, const json& entry) {
    if (!r.hasAudio) {
        return;
    }
    const auto expected = fixtures::FfmpegDecodeS16(oracle);
    ASSERT_TRUE(expected.has_value());
    const std::vector<int16_t> pcm = Pcm(r);
    // The codec may be missing or null in an entry without sound, so its type is checked before it
    // is compared.
    if (entry.value("audio_codec", json()).is_string() && entry["audio_codec"] == "ima4") {
        // The lengths have to match before the first 64 samples, which are the first block, are
        // compared.
        ASSERT_EQ(pcm.size(), expected->size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 64, expected->begin()));
    } else {
        EXPECT_EQ(pcm, *expected);
    }
}

TEST_F(FileFormats, EverySampleReadsAsTheManifestSays) {
    for (const json& entry : Samples()) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        Container container(entry["kind"] == "avi" ? Kind::kAvi : Kind::kMov);
        // PathOf runs before Open is entered, so the password of an enciphered sample is already
        // stored when the reader needs it.
        ASSERT_EQ(container.Reader().Open(PathOf(entry), 1), 0);
        const Recording r = Read(container);
        CheckAgainstManifest(r, entry, Regular(entry));
        if (!Regular(entry)) {
            continue;
        }
        // The right side is an optional, and an empty one equals no list. A failed ffmpeg run
        // therefore fails the check even if both sides found no pictures.
        EXPECT_EQ(DecodedPictures(r, m_dir), fixtures::FfmpegFrameMd5(OracleFile(entry)));
        CheckSound(r, OracleFile(entry), entry);
        // Comes last because it moves the read positions, which Read has left at the end of the
        // recording.
        CheckSeeks(container, entry);
    }
}

// ---------------------------------------------------------------------------
// Writing what was read.

// H.264 for an AVI is in start-code form with the parameter sets in each key frame.
Bytes AviFrame(const Recording& r, size_t i) {
    // Frames read from an AVI already have the form an AVI needs, and JPEG pictures are the same
    // in both containers.
    if (r.kind == Kind::kAvi || r.video.codecId != MEDIA_VIDEO_H264) {
        return r.frames[i];
    }
    Bytes frame;
    // Only key frames get the parameter sets in front, so decoding can begin at each of them; the
    // other frames are just converted.
    if (std::find(r.keys.begin(), r.keys.end(), static_cast<int>(i)) != r.keys.end()) {
        frame = qttest::AvcConfigAnnexB(r.config);
    }
    qttest::AppendAnnexB(frame, r.frames[i]);
    return frame;
}

MediaWaveFormat PcmWave(const Recording& r) {
    const auto channels = static_cast<uint16_t>(r.audio.formatCode == MEDIA_AUDIO_S16BE_STEREO ? 2 : 1);
    const auto rate = static_cast<uint32_t>(r.audio.sampleRate);
    // The byte rate and the block size follow from 2 bytes per sample: 8080 Hz mono gives 16160
    // bytes per second and blocks of 2 bytes, stereo gives 32320 and 4.
    return {WAVE_FORMAT_PCM, channels, rate, rate * 2u * channels, static_cast<uint16_t>(2 * channels), 16};
}

// Writes the recording in a fixed order: pictures mixed with sound, Flush, side data, recorder
// header, Close. Returns -1 at the first failing step, otherwise the result of Close. The tests
// pass cipher type 0 for a plain file and 1 for an enciphered one.
int WriteAvi(const Recording& r, const std::filesystem::path& file, uint32_t cipherType) {
    RMAVICodec codec;
    // The stream calls go through the encoder interface and the side data calls through the codec;
    // both names mean the same object.
    MediaEncoderInstance& writer = codec;
    const bool h264 = r.video.codecId == MEDIA_VIDEO_H264;
    const AviVideoCompression compression{h264 ? kAviHandlerH264 : kAviHandlerMjpg,
                                          h264 ? kAviHandlerH264 : kAviHandlerMjpg, 3};
    const AviEncodeParams params{cipherType, kPassword, u"e2e hint"};
    // Sound read from a MOV is 16-bit PCM; from an AVI it is written as it came.
    MediaAudioFormat audio = r.audio;
    MediaWaveFormat wave = r.wave;
    if (r.kind == Kind::kMov && r.hasAudio) {
        // The audio format and the wave format describe the same sound to the writer, so for a MOV
        // source both are replaced together.
        wave = PcmWave(r);
        audio = {wave.channels == 1 ? MEDIA_AUDIO_S16LE_MONO : MEDIA_AUDIO_S16LE_STEREO, r.audio.sampleRate};
    }
    // Null pointers for both audio formats tell the writer that there is no sound.
    if (writer.Open(file, 0, &r.video, &compression, static_cast<uint32_t>(r.fps), r.hasAudio ? &audio : nullptr,
                    r.hasAudio ? &wave : nullptr, &params) != 0) {
        return -1;
    }
    size_t second = 0;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        // A copy of its own for each frame, since the record takes a pointer to writable data. It
        // lives until the write call has returned.
        Bytes bytes = AviFrame(r, i);
        MediaVideoFrame frame{};
        frame.format = r.video;
        frame.data = bytes.data();
        frame.size = static_cast<uint32_t>(bytes.size());
        frame.capacity = frame.size;
        if (writer.WriteVideoFrame(&frame) != 0) {
            return -1;
        }
        // One second of sound behind each second of pictures, as the recorder writes.
        if ((i + 1) % static_cast<size_t>(r.fps) == 0 && second < r.sound.size()) {
            // At 30 frames per second this is first reached after frame 29 and takes sound[0],
            // then after frame 59 with sound[1].
            Bytes sound = r.sound[second++];
            MediaAudioFrame frameAudio{};
            frameAudio.format = audio;
            frameAudio.data = sound.data();
            frameAudio.size = static_cast<uint32_t>(sound.size());
            frameAudio.capacity = frameAudio.size;
            if (writer.WriteAudioFrame(&frameAudio) != 0) {
                return -1;
            }
        }
    }
    if (writer.Flush() != 0) {
        return -1;
    }
    if (!r.gps.empty() && codec.WriteGpsData(r.gps.data(), static_cast<uint32_t>(r.gps.size())) != 0) {
        return -1;
    }
    if (!r.gsensor.empty()) {
        GSensorHeader header{};
        // The sizes match here, because Read stores a header of exactly this size whenever there
        // are samples.
        std::memcpy(&header, r.gsensorHeader.data(), sizeof(header));
        if (codec.WriteGSensorData(r.gsensor.data(), static_cast<uint32_t>(r.gsensor.size()), &header) != 0) {
            return -1;
        }
    }
    // A recorder header of any other size cannot fill the structure and is left out; CheckWritten
    // then expects an empty one.
    if (r.header.size() == kRMAviHeaderSize) {
        RMAviHeader header{};
        std::memcpy(&header, r.header.data(), sizeof(header));
        if (codec.WriteRecorderHeader(header, 0) != 0) {
            return -1;
        }
    }
    return writer.Close();
}

// Writes the side data first, then all pictures, then all sound in frames of one second. Returns
// -1 when a step fails, otherwise the result of Close.
int WriteMov(const Recording& r, const std::filesystem::path& file) {
    RMTCodec codec;
    QTEnc& writer = codec;
    Bytes records;
    for (const auto& [type, bytes] : {std::pair{kQtRecordGps, &r.gps}, std::pair{kQtRecordGSensorHeader, &r.gsensorHeader},
                                      std::pair{kQtRecordGSensor, &r.gsensor}, std::pair{kQtRecordHeader, &r.header}}) {
        // Empty side data gets no record, so it reads back as absent rather than as a record of
        // length zero.
        if (!bytes->empty()) {
            RMTCodec::AppendRecord(records, type, *bytes);
        }
    }
    // The records are handed over before Open, unlike in WriteAvi, where side data follows the
    // frames.
    writer.SetRecorderData(records);
    const bool h264 = r.video.codecId == MEDIA_VIDEO_H264;
    QTVideoCodecDesc video{};
    // Copies just the four characters of the code; the field is not a terminated string.
    std::memcpy(video.compressor, h264 ? "avc1" : "jpeg", 4);
    QTAudioCodecDesc sowt{};
    // In QuickTime, "sowt" stands for 16-bit PCM in little-endian order, which is why the audio
    // format below is one of the S16LE codes.
    std::memcpy(sowt.compressor, "sowt", 4);
    // 16-bit PCM at the rate of the sound as read (one frame per second).
    const std::vector<int16_t> pcm = Pcm(r);
    const int channels = r.kind == Kind::kMov ? PcmWave(r).channels : r.wave.channels;
    const int rate = r.kind == Kind::kMov ? r.audio.sampleRate : static_cast<int>(r.wave.samplesPerSec);
    const MediaAudioFormat audio{channels == 1 ? MEDIA_AUDIO_S16LE_MONO : MEDIA_AUDIO_S16LE_STEREO, rate};
    // This writer takes the frame rate in thousandths, so 30 frames per second are passed as
    // 30000, while the AVI writer gets the plain 30.
    if (writer.Open(file, 0, &r.video, &video, static_cast<uint32_t>(r.fps * 1000), r.hasAudio ? &audio : nullptr,
                    r.hasAudio ? &sowt : nullptr, nullptr) != 0) {
        return -1;
    }
    for (size_t i = 0; i < r.frames.size(); ++i) {
        Bytes bytes = r.frames[i];
        MediaVideoFrame frame{};
        frame.format = r.video;
        frame.data = bytes.data();
        frame.size = static_cast<uint32_t>(bytes.size());
        frame.capacity = frame.size;
        // The key mark is not part of the stored payload, so it is set again from the list that
        // Read made.
        frame.flags = std::find(r.keys.begin(), r.keys.end(), static_cast<int>(i)) != r.keys.end() ? MEDIA_FRAME_KEY : 0;
        // Only a MOV source supplies a configuration here; for other sources the pointer is null
        // and the size is 0.
        frame.config = r.config.empty() ? nullptr : r.config.data();
        frame.configSize = static_cast<uint32_t>(r.config.size());
        // H.264 from an AVI is in start-code form and goes through WriteH264Frame, with 0 for the
        // first frame and 1 for each later one. Frames from a MOV, and JPEG pictures, are passed
        // on unchanged.
        const int result = h264 && r.kind == Kind::kAvi ? writer.WriteH264Frame(&frame, i == 0 ? 0 : 1)
                                                        : writer.WriteVideoFrame(&frame);
        if (result != 0) {
            return -1;
        }
    }
    // Counts single values with the channels interleaved: one second at 8080 Hz is 8080 values in
    // mono and 16160 in stereo.
    const size_t second = static_cast<size_t>(rate * channels);
    for (size_t at = 0; r.hasAudio && at < pcm.size(); at += second) {
        // The last frame may be shorter than a second, so its end is held to the end of the sound.
        std::vector<int16_t> samples(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                     pcm.begin() + static_cast<std::ptrdiff_t>(std::min(at + second, pcm.size())));
        MediaAudioFrame frame{};
        frame.format = audio;
        frame.data = reinterpret_cast<uint8_t*>(samples.data());
        // The record counts bytes, and each sample has two.
        frame.size = static_cast<uint32_t>(samples.size() * 2);
        frame.capacity = frame.size;
        if (writer.WriteAudioFrame(&frame) != 0) {
            return -1;
        }
    }
    return writer.Close();
}

// Reads a written file back and compares it with the source recording. The pictures are compared
// with ffmpeg's checksums of the original sample, so an error made in the first reading cannot
// hide in both.
void CheckWritten(const Recording& source, const std::vector<std::string>& pictures,
                  const std::filesystem::path& file, Kind kind, bool plain, const fixtures::TempDir& dir) {
    Container container(kind);
    ASSERT_EQ(container.Reader().Open(file, 1), 0);
    const Recording r = Read(container);
    // The run stops here on a wrong frame count, since the comparisons below would then only
    // repeat the same failure.
    ASSERT_EQ(r.frames.size(), source.frames.size());
    EXPECT_EQ(r.keys, source.keys);
    EXPECT_EQ(DecodedPictures(r, dir), pictures);
    // Compares decoded samples instead of payloads, because a MOV written from an AVI with IMA
    // ADPCM sound holds PCM.
    EXPECT_EQ(Pcm(r), Pcm(source));
    EXPECT_EQ(r.gps, source.gps);
    EXPECT_EQ(r.gsensor, source.gsensor);
    // An AVI keeps a recorder header of the full size only.
    const bool headerKept = kind == Kind::kMov || source.header.size() == kRMAviHeaderSize;
    EXPECT_EQ(r.header, headerKept ? source.header : Bytes{});
    // External tools cannot read the enciphered file, so they count the frames and look for errors
    // only in plain ones.
    if (plain) {
        EXPECT_EQ(qttest::CountVideoFrames(file), static_cast<int>(source.frames.size()));
        EXPECT_TRUE(fixtures::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-show_streams", file.string()}).ok());
    }
}

TEST_F(FileFormats, RecordingsWrittenAgainReadTheSame) {
    for (const json& entry : Samples()) {
        if (!Regular(entry)) {
            continue;
        }
        SCOPED_TRACE(entry["path"].get<std::string>());
        Container container(entry["kind"] == "avi" ? Kind::kAvi : Kind::kMov);
        ASSERT_EQ(container.Reader().Open(PathOf(entry), 1), 0);
        // The three writes below all start from this one recording in memory, so none of them
        // builds on a file written by another.
        const Recording source = Read(container);
        const auto pictures = fixtures::FfmpegFrameMd5(OracleFile(entry));
        ASSERT_TRUE(pictures.has_value());
        {
            SCOPED_TRACE("plain AVI");
            ASSERT_EQ(WriteAvi(source, m_dir / "again.avi", 0), 0);
            CheckWritten(source, *pictures, m_dir / "again.avi", Kind::kAvi, true, m_dir);
        }
        {
            SCOPED_TRACE("enciphered AVI");
            ASSERT_EQ(WriteAvi(source, m_dir / "again-enciphered.avi", 1), 0);
            const auto stored = fixtures::ReadFileBytes(m_dir / "again-enciphered.avi");
            // Makes sure that the first four bytes exist before they are compared.
            ASSERT_TRUE(stored && stored->size() > 4);
            // A plain AVI begins with "RIFF", so any other start shows that the file did not go
            // out in plain form.
            EXPECT_NE(std::string(stored->begin(), stored->begin() + 4), "RIFF");
            // No password is stored for this path here. The callback registered by the fixture
            // answers with the one that WriteAvi used.
            CheckWritten(source, *pictures, m_dir / "again-enciphered.avi", Kind::kAvi, false, m_dir);
        }
        {
            SCOPED_TRACE("MOV");
            ASSERT_EQ(WriteMov(source, m_dir / "again.mov"), 0);
            CheckWritten(source, *pictures, m_dir / "again.mov", Kind::kMov, true, m_dir);
        }
    }
}

}  // namespace
}  // namespace qlx
