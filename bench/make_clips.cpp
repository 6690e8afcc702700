// make_clips OUTDIR: the engine benchmarks' recordings, written with the
// project's AVI writer (RMAVICodec):
//   OUTDIR/clip1080.avi     60 s of 1920 x 1080
//   OUTDIR/clip720.avi      60 s of 1280 x 720
//   OUTDIR/road/PICTnnnn.AVI ten consecutive 20-s clips of 1280 x 720
// H.264 from libx264 (High, CABAC, a key frame every 30 frames, no B-frames,
// about 12 Mb/s, one thread) over a noisy test picture that carries the tags of
// the tagged samples (frame number and clip index, engine/media/TaggedClip.h);
// one IMA ADPCM chunk of 8080 Hz per second whose level tags the second,
// counted on across the road; a recorder header with continuous start times;
// one 'A' GPS sample per second. Each file is checked with ffprobe
// -count_frames. Exits 0 when every file was written and checked.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/media/TaggedClip.h"
#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/H264Stream.h"
#include "fixtures/ImaWavStream.h"
#include "fixtures/TempDir.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/core/FourCC.h"
#include "formats/core/MediaFrame.h"
#include "formats/core/MediaWaveFormat.h"
#include "formats/core/RMAviHeader.h"
#include "formats/core/RecorderData.h"

namespace {

namespace fs = std::filesystem;
using namespace qlx;

constexpr int kFps = 30;
// Equals kFps, so with scene cuts turned off in the encoder a key frame falls on each whole
// second: frames 0, 30, 60.
constexpr int kGop = 30;
constexpr int kAudioRate = 8080;
constexpr int kImaBlock = 256;
// A mono IMA block of 256 bytes has a 4-byte header that holds one sample, then 252 bytes of two
// samples each: 505 samples. One second is 8080 / 505 = 16 blocks, and 16 x 256 = 4096 bytes.
constexpr uint32_t kImaSecondBytes = 4096;
constexpr int kRoadClips = 10;
constexpr int kRoadSeconds = 20;
constexpr int kLongSeconds = 60;

struct ClipSpec {
    fs::path path;
    int width;
    int height;
    int seconds;
    int clipIndex;
    int firstSecond;  // of the road: start time and sound levels go on from it
};

// Stores the high byte first: 3541 (0x0DD5) becomes 0x0D, 0xD5. Bits above the sixteenth are
// dropped, and a field of another size does not compile.
void PutBe16(uint8_t (&field)[2], int value) {
    field[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    field[1] = static_cast<uint8_t>(value & 0xFF);
}

// The tagged test picture of the clip, scaled to the clip's size with noise on
// top, coded as the recorder codes it; its access units, 4-byte start codes.
std::optional<std::vector<std::vector<uint8_t>>> EncodeVideo(const ClipSpec& clip) {
    const fixtures::TempDir dir;
    const fs::path stream = dir / "v.264";
    // The noise comes after the scaling, so it is not blurred by it, and it changes from frame to
    // frame, which gives the encoder detail to spend its bit rate on.
    const std::string graph = test::TagFilter(clip.clipIndex, kFps) + ",scale=" + std::to_string(clip.width) + ":" +
                              std::to_string(clip.height) + ":flags=bicubic,noise=alls=12:allf=t";
    const int frames = clip.seconds * kFps;
    // Without B-frames the coded order is the display order, so access unit i is frame i;
    // WriteClip counts seconds on that. The bitstream filter removes the SEI units (NAL type 6).
    const fixtures::CommandResult encoded = fixtures::RunCommand(
        {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v",
         std::to_string(frames), "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-g",
         std::to_string(kGop), "-bf", "0", "-b:v", "12M", "-threads", "1", "-x264-params", "scenecut=0",
         "-pix_fmt", "yuv420p", "-bsf:v", "filter_units=remove_types=6", "-f", "h264", stream.string()},
        false);
    const auto bytes = encoded.ok() ? fixtures::ReadFileBytes(stream) : std::nullopt;
    // The positions and sizes are byte ranges in the raw stream, used below to cut it into access
    // units. After a failed encode bytes is empty, so the check rejects the clip whatever ffprobe
    // returned.
    const auto packets = fixtures::FfprobePackets(stream, {"pos", "size"}, {"-f", "h264"});
    if (!bytes || !packets || static_cast<int>(packets->size()) != frames) {
        std::fprintf(stderr, "make_clips: coding %s failed\n", clip.path.c_str());
        return std::nullopt;
    }
    std::vector<std::vector<uint8_t>> units;
    for (const auto& packet : *packets) {
        const size_t pos = std::stoull(packet.at("pos"));
        const size_t size = std::stoull(packet.at("size"));
        // The position is tested first, so the subtraction cannot wrap below zero.
        if (pos > bytes->size() || size > bytes->size() - pos) {
            return std::nullopt;
        }
        units.push_back(fixtures::WithFourByteStartCodes(std::span(bytes->data() + pos, size)));
    }
    return units;
}

// timeIndex is a frame number within the clip, while second counts on across the road, so
// position, speed and heading continue from one clip to the next.
GpsSample SecondSample(int timeIndex, int second) {
    GpsSample s{};
    PutBe16(s.timeIndex, timeIndex);
    s.status = 'A';
    PutBe16(s.latitude, 3541);
    // Grows by 10 a second: 1000 at second 0, 2990 at second 199, the last of the road. The
    // remainder keeps it to four digits.
    PutBe16(s.latitudeFraction, (1000 + 10 * second) % 10000);
    s.latitudeDigits = 4;
    s.latitudeHemisphere = 'N';
    PutBe16(s.longitude, 13945);
    PutBe16(s.longitudeFraction, 2000);
    s.longitudeDigits = 4;
    s.longitudeHemisphere = 'E';
    PutBe16(s.speed, 20 + second % 40);
    // Turns 10 degrees a second and is back at 0 after 36 seconds.
    PutBe16(s.heading, (10 * second) % 360);
    return s;
}

RMAviHeader ClipHeader(const ClipSpec& clip, uint64_t bytes) {
    RMAviHeader header;
    std::memcpy(header.version, kRMAviHeaderVersion, 4);
    header.resolution = RMResolutionCode(clip.width, clip.height);
    header.frameRate = kFps;
    const int s = clip.firstSecond;
    // The start second is carried into minutes and hours after 12:00:00: the tenth road clip
    // starts at second 180, which gives 12:03:00.
    header.startTime = {24, 5, 17, static_cast<uint8_t>(12 + s / 3600), static_cast<uint8_t>(s / 60 % 60),
                        static_cast<uint8_t>(s % 60)};
    // Whole MiB of the coded video alone, rounded down and capped at what 16 bits hold.
    header.sizeMiB = static_cast<uint16_t>(std::min<uint64_t>(bytes >> 20, 0xFFFF));
    header.frameCount = static_cast<uint32_t>(clip.seconds * kFps);
    return header;
}

bool WriteClip(const ClipSpec& clip) {
    // The whole video is coded into memory before the output is opened, so a failed encode creates
    // no AVI file.
    const auto video = EncodeVideo(clip);
    if (!video) {
        return false;
    }
    uint64_t videoBytes = 0;
    for (const auto& unit : *video) {
        videoBytes += unit.size();
    }
    RMAVICodec codec;
    const MediaVideoFormat format{MEDIA_VIDEO_H264, clip.width, clip.height, clip.width * 3};
    const MediaAudioFormat audioFormat{MEDIA_AUDIO_U8_MONO, kAudioRate};
    const MediaWaveFormat wave{WAVE_FORMAT_IMA_ADPCM, 1, kAudioRate, kImaSecondBytes, kImaBlock, 4};
    const AviVideoCompression compression{FourCC("H264"), FourCC("H264"), 3};
    if (codec.AVIEnc::Open(clip.path, 0, &format, &compression, kFps, &audioFormat, &wave, nullptr) != 0) {
        std::fprintf(stderr, "make_clips: cannot create %s\n", clip.path.c_str());
        return false;
    }
    std::vector<GpsSample> gps;
    bool written = true;
    for (size_t i = 0; i < video->size() && written; ++i) {
        MediaVideoFrame frame;
        frame.format = format;
        frame.data = const_cast<uint8_t*>((*video)[i].data());
        frame.size = static_cast<uint32_t>((*video)[i].size());
        written = codec.WriteVideoFrame(&frame) == 0;
        // The sound of a second follows its last video frame: i = 29 closes second 0, i = 59
        // second 1. Clips last whole seconds, so none ends with a second lacking its sound.
        if (written && (i + 1) % kFps == 0) {
            const int second = clip.firstSecond + static_cast<int>(i) / kFps;
            const auto pcm = fixtures::SineSamples(kAudioRate, kAudioRate, 440.0, test::TagLevel(second));
            std::vector<uint8_t> ima = fixtures::EncodeImaAdpcm(pcm, kImaBlock);
            MediaAudioFrame audio;
            audio.format = audioFormat;
            audio.data = ima.data();
            audio.size = static_cast<uint32_t>(ima.size());
            written = codec.WriteAudioFrame(&audio) == 0;
            // The index of the second's first frame: i = 59 gives 60 - 30 = 30.
            gps.push_back(SecondSample(static_cast<int>(i + 1) - kFps, second));
        }
    }
    // The first failure skips the remaining steps. The GPS samples are written as they lie in
    // memory, hence the byte order set by PutBe16.
    written = written && codec.Flush() == 0 && codec.WriteRecorderHeader(ClipHeader(clip, videoBytes), 0) == 0 &&
              codec.WriteGpsData(reinterpret_cast<const uint8_t*>(gps.data()),
                                 static_cast<uint32_t>(gps.size() * sizeof(GpsSample))) == 0;
    // Close stands first in the condition so that it also runs after a failed write.
    if (codec.AVIEnc::Close() != 0 || !written) {
        std::fprintf(stderr, "make_clips: writing %s failed\n", clip.path.c_str());
        return false;
    }
    // Counting makes ffprobe decode the stream, so the figure does not rest on what the AVI
    // headers claim.
    const auto counted = fixtures::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                               clip.path.string()});
    // The output is the bare number and a line end, compared whole: 1800 for a 60-second clip.
    const std::string expected = std::to_string(clip.seconds * kFps) + "\n";
    if (!counted.ok() || counted.text() != expected) {
        std::fprintf(stderr, "make_clips: ffprobe counts %s in %s, %s expected\n", counted.text().c_str(),
                     clip.path.c_str(), expected.c_str());
        return false;
    }
    std::printf("%s: %d frames, %.1f Mb/s\n", clip.path.c_str(), clip.seconds * kFps,
                static_cast<double>(videoBytes) * 8 / clip.seconds / 1e6);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code error;
    fs::create_directories(out / "road", error);
    std::vector<ClipSpec> clips = {
        {out / "clip1080.avi", 1920, 1080, kLongSeconds, 0, 0},
        {out / "clip720.avi", 1280, 720, kLongSeconds, 0, 0},
    };
    // Each clip starts where the one before ends: c = 3 is PICT0004.AVI, from second 60.
    for (int c = 0; c < kRoadClips; ++c) {
        char name[32];
        std::snprintf(name, sizeof name, "PICT%04d.AVI", c + 1);
        clips.push_back({out / "road" / name, 1280, 720, kRoadSeconds, c, c * kRoadSeconds});
    }
    // Stops at the first clip that fails; those already written stay in the folder.
    for (const ClipSpec& clip : clips) {
        if (!WriteClip(clip)) {
            return 1;
        }
    }
    return 0;
}
