// The card samples of scripts/make-fixtures, read through the card file system
// and the card clip container, and checked against mtools and ffmpeg.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/QDiskSystem.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/core/FFDecoder.h"
#include "formats/core/ImaAdpcm.h"

namespace qlx {
namespace {

using namespace cardtest;
using nlohmann::json;

// Picks the manifest entries of kind "card" that have the given role. An entry without a role
// counts as having an empty one, so it is passed over instead of throwing. The result is empty
// when there are no samples, and callers have to deal with that.
std::vector<json> Role(const std::string& role) {
    std::vector<json> out;
    for (const json& entry : fixtures::SamplesOfKind("card")) {
        if (entry.value("role", "") == role) {
            out.push_back(entry);
        }
    }
    return out;
}

fs::path PathOf(const json& entry) {
    return fixtures::SamplesDir() / entry["path"].get<std::string>();
}

// name -> size of each entry mdir lists in the video partition.
std::map<std::string, uint64_t> MdirListing(const fs::path& image) {
    std::map<std::string, uint64_t> files;
    // The partition starts at VBR_START_ADDR inside the image, which the @@ suffix tells mtools.
    const auto listing = fixtures::RunCommand({"mdir", "-i", image.string() + "@@" + std::to_string(VBR_START_ADDR), "::"});
    std::istringstream lines(listing.text());
    // The size is read as text so that a line whose third field isn't a number, such as a
    // directory's, is left out. A line with fewer than three fields stops at the extraction,
    // before name[0] is looked at. The key is the name without its extension, as in the map
    // DirectoryMatchesMtools builds, so files differing only in extension would share one entry.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext, size;
        // File lines read "NAME EXT SIZE DATE TIME"; the summary lines start with digits.
        if (fields >> name >> ext >> size && std::isalpha(static_cast<unsigned char>(name[0])) &&
            std::all_of(size.begin(), size.end(), ::isdigit) && name.size() <= 8 && ext.size() == 3) {
            files[name] = std::stoull(size);
        }
    }
    return files;
}

// Packets and pictures needn't pair up one to one: an H.264 decoder may hold pictures back to put
// them in display order. A call that yields nothing adds no hash, and the list follows the order
// in which pictures come out.
std::vector<std::string> DecodeVideo(AVCodecID id, const std::vector<std::vector<uint8_t>>& packets) {
    FFDecoder decoder;
    EXPECT_NE(decoder.Init(id), nullptr);
    EXPECT_EQ(decoder.Open(), 0);
    std::vector<std::string> hashes;
    for (const auto& bytes : packets) {
        AVPacket* packet = decoder.GetPacket();
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = static_cast<int>(bytes.size());
        if (const AVFrame* frame = decoder.DecodeVideo(packet)) {
            hashes.push_back(fixtures::PictureMd5(*frame));
        }
    }
    // A null packet drains the decoder. Without this loop the pictures still held at the end would
    // be missing and the list would be shorter than ffmpeg's.
    while (const AVFrame* frame = decoder.DecodeVideo(nullptr)) {
        hashes.push_back(fixtures::PictureMd5(*frame));
    }
    return hashes;
}

// Every 256-byte block carries its own starting state, so blocks decode independently and their
// samples are simply joined. An incomplete block at the end of a chunk is left out.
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

// The parameter is the card's whole manifest entry, which gives both the image path and the
// expected values.
class CardSample : public ::testing::TestWithParam<json> {};

TEST_P(CardSample, DirectoryMatchesMtools) {
    const json& card = GetParam();
    const fs::path image = PathOf(card);
    QDiskSystem system;
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    std::map<std::string, uint64_t> ours;
    for (const DirFileEntry& entry : system.GetFileEntries()) {
        // The name field is eight bytes padded with spaces, so the length is given instead of
        // relying on a terminator. Trimming makes it match mdir: in "GPSLOG  " the last non-space
        // is at 5 and the erase starts at 6. For an all-blank name npos + 1 wraps to 0 and the
        // result is empty.
        std::string name(entry.name, 8);
        name.erase(name.find_last_not_of(' ') + 1);
        ours[name] = entry.file_size;
    }
    // Without mdir only the comparison with mtools is left out; the manifest checks below still
    // run.
    if (fixtures::HaveProgram("mdir")) {
        EXPECT_EQ(ours, MdirListing(image));
    }
    EXPECT_EQ(ours.count("GPSLOG"), 1u);
    for (const json& clip : card["clips"]) {
        // This compares all eight name bytes untrimmed, so the manifest's clip names have to be
        // eight characters long. Iterators from separate GetFileEntries calls are mixed here,
        // which is valid only while each call returns a reference to the same list.
        const auto it = std::find_if(system.GetFileEntries().begin(), system.GetFileEntries().end(),
                                     [&](const DirFileEntry& e) { return std::string(e.name, 8) == clip["name"]; });
        ASSERT_NE(it, system.GetFileEntries().end()) << clip["name"];
        EXPECT_EQ(+it->ordinal, clip["ordinal"].get<int>());
        EXPECT_EQ(+it->lock_flags, clip["lock_flags"].get<int>());
    }
}

TEST_P(CardSample, PasswordAndZone) {
    const json& card = GetParam();
    const fs::path image = PathOf(card);
    CDiskSystem writer;
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u"abcd"), 0);
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u"abzz"), 0) << "the stored format's cut digest";
    // -4 is the result for a password that doesn't match. The sample cards have a password set, so
    // an empty one gets the same answer.
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u"wrong"), -4);
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u""), -4);
    // The settings are located through the card's geometry, so it has to be read first.
    const auto g = ReadGeometry(image);
    ASSERT_TRUE(g);
    EXPECT_EQ(ReadSettings(image, *g).zone, card["time_zone"].get<int>());
}

TEST_P(CardSample, GpsLogSortedWithInvalidRecordsSkipped) {
    const json& card = GetParam();
    QDiskSystem system;
    ASSERT_EQ(system.Init(PathOf(card).string(), CARD_INIT_OPEN), 0);
    const auto log = system.LoadGpsLog();
    const json& expected = card["gps_log"]["records"];
    // The manifest holds the records expected to remain, in sorted order. Comparing index by index
    // checks both the sorting and the skipping, and the assertion on the sizes keeps the loop
    // inside both lists.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        // The six time bytes are widened to int to compare with the manifest's list of numbers.
        EXPECT_EQ(std::vector<int>(log[i].time, log[i].time + 6), expected[i]["time"].get<std::vector<int>>()) << i;
        EXPECT_EQ(+log[i].offset, expected[i]["offset"].get<uint32_t>()) << i;
        EXPECT_EQ(+log[i].length, expected[i]["length"].get<uint32_t>()) << i;
    }
}

TEST_P(CardSample, ClipsReadAsFfmpegReadsTheirMcopyCopies) {
    const json& card = GetParam();
    const fs::path image = PathOf(card);
    // The codecs below are built without streams and read through the shared instance, so a local
    // QDiskSystem as in the other tests wouldn't serve here.
    QDiskSystem& system = QDiskSystem::Instance();
    ASSERT_EQ(system.Init(image.string(), CARD_INIT_OPEN), 0);
    fixtures::TempDir dir;
    for (const json& clip : card["clips"]) {
        SCOPED_TRACE(clip["name"].get<std::string>());
        std::vector<std::vector<uint8_t>> video;
        std::vector<std::vector<uint8_t>> audio;
        std::vector<int> keys;
        {
            // The packets are copied out and the codec is destroyed at the end of this scope, so
            // it is gone before the card is closed after the loop.
            RMCardAVICodec codec;
            ASSERT_EQ(codec.AVIDec::Open(clip["file"].get<std::string>(), 1), 0);
            uint32_t size = 0;
            const RMDataPtr data = codec.ReadRecorderHeader(size);
            ASSERT_TRUE(data);
            RMAviHeader header{};
            std::memcpy(&header, data.get(), sizeof header);
            EXPECT_EQ(+header.frameCount, clip["frames"].get<uint32_t>());
            EXPECT_EQ(+header.frameRate, clip["fps"].get<int>());
            EXPECT_EQ(+header.group, clip["group"].get<int>());
            EXPECT_EQ(+header.recorderValue, clip["recorder_value"].get<uint32_t>());
            const auto start = clip["start_time"].get<std::vector<int>>();
            // The manifest lists the start time from the year down, which puts the minute at index
            // 4.
            EXPECT_EQ(+header.startTime.minute, start[4]);
            uint32_t gps = 0;
            EXPECT_TRUE(codec.ReadGpsData(gps));
            // Records have a fixed length, 32 bytes for GPS and 8 for the G-sensor, so dividing
            // the byte count gives the number of samples.
            EXPECT_EQ(gps / 32, clip["gps_samples"].get<uint32_t>());
            GSensorHeader gheader{};
            uint32_t gsensor = 0;
            EXPECT_TRUE(codec.ReadGSensorData(gsensor, &gheader));
            EXPECT_EQ(gsensor / 8, clip["gsensor_samples"].get<uint32_t>());
            EXPECT_EQ(gheader.gainY, clip["gains"][1].get<int>());
            MediaVideoFrame* frame = nullptr;
            while (codec.ReadVideoFrame(&frame, 0) != nullptr) {
                video.emplace_back(frame->data, frame->data + frame->size);
                // 0x10 is the AVI key frame flag. The collected frame numbers are compared with
                // the manifest for H.264 clips only.
                if ((frame->flags & 0x10) != 0) {
                    keys.push_back(frame->frameIndex);
                }
            }
            codec.ReleaseVideoFrame(frame);
            MediaAudioFrame* sound = nullptr;
            while (codec.ReadAudioFrame(&sound) != nullptr) {
                audio.emplace_back(sound->data, sound->data + sound->size);
            }
            codec.ReleaseAudioFrame(sound);
        }
        EXPECT_EQ(video.size(), clip["frames"].get<size_t>());
        EXPECT_EQ(audio.size(), clip["audio_seconds"].get<size_t>());
        if (clip["codec"] == "h264") {
            EXPECT_EQ(keys, clip["key_frames"].get<std::vector<int>>());
        }
        // Missing tools skip just the comparison for this clip. The checks against the manifest
        // above have already run and still count.
        if (!fixtures::HaveProgram("mcopy") || !fixtures::HaveProgram("ffmpeg")) {
            continue;
        }
        const fs::path copy = dir / clip["file"].get<std::string>();
        ASSERT_TRUE(fixtures::RunCommand({"mcopy", "-n", "-i", image.string() + "@@" + std::to_string(VBR_START_ADDR),
                                          "::" + clip["file"].get<std::string>(), copy.string()})
                        .ok());
        const auto pictures = fixtures::FfmpegFrameMd5(copy);
        ASSERT_TRUE(pictures);
        EXPECT_EQ(*pictures, DecodeVideo(clip["codec"] == "h264" ? AV_CODEC_ID_H264 : AV_CODEC_ID_MJPEG, video));
        const auto sound = fixtures::FfmpegDecodeS16(copy);
        ASSERT_TRUE(sound);
        EXPECT_EQ(*sound, DecodeIma(audio));
        // Removing each copy keeps the temporary directory down to one extracted clip at a time.
        fs::remove(copy);
    }
    system.Close();
}

// Test names must be unique within a suite, so this naming allows one card per formatter. The
// manifest is read while the tests are being registered, before any of them runs.
INSTANTIATE_TEST_SUITE_P(Samples, CardSample, ::testing::ValuesIn(Role("card")), [](const auto& info) {
    return info.param["formatter"] == "ours" ? std::string("ours") : std::string("mkfs_fat");
});
// With no samples the parameter list is empty, which GoogleTest would otherwise report as a
// failure of this suite. OpenResults below fails instead, with a message naming the samples
// directory.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CardSample);

// Each variant is opened by a fresh QDiskSystem, so nothing carries over from the one before. The
// expected result may be an error code; entries and password_check are looked at only where the
// manifest has them.
TEST(CardSampleVariants, OpenResults) {
    const auto variants = Role("init_variant");
    ASSERT_FALSE(variants.empty()) << "no card samples in " << fixtures::SamplesDir();
    for (const json& v : variants) {
        QDiskSystem system;
        EXPECT_EQ(system.Init(PathOf(v).string(), CARD_INIT_OPEN), v["init_result"].get<int>()) << v["variant"];
        if (v.contains("entries")) {
            const auto& entries = system.GetFileEntries();
            // The entries are compared by position, so their order counts too. The assertion on
            // the sizes comes first because the loop indexes both lists.
            ASSERT_EQ(entries.size(), v["entries"].size());
            for (size_t i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(std::string(entries[i].name, 8), v["entries"][i]["name"]);
                EXPECT_EQ(+entries[i].ordinal, v["entries"][i]["ordinal"].get<int>());
                EXPECT_EQ(+entries[i].lock_flags, v["entries"][i]["lock_flags"].get<int>());
            }
        }
        if (v.contains("password_check")) {
            CDiskSystem writer;
            EXPECT_EQ(writer.CheckCardPassword(PathOf(v).string(), u""), v["password_check"].get<int>());
        }
    }
}

TEST(CardSampleFirmware, UploadsAsTheManifestSays) {
    const auto images = Role("firmware");
    ASSERT_FALSE(images.empty());
    fixtures::TempDir dir;
    const fs::path card = dir / "card.img";
    // One card takes all the uploads in turn, so an image may overwrite what an earlier one left.
    // Each upload is therefore checked before the next begins.
    ASSERT_TRUE(LayOutCard(card, 2 * kGiB + kMiB));
    for (const json& im : images) {
        const std::vector<uint8_t> bytes = ReadAt(PathOf(im), 0, im["size"].get<size_t>());
        // A sample shorter than its manifest size stops the test here, before a partial image
        // could be uploaded.
        ASSERT_EQ(bytes.size(), im["size"].get<size_t>());
        CDiskSystem writer;
        EXPECT_EQ(writer.UploadFirmware(card.string(), bytes, im["checksum"].get<uint32_t>(),
                                        im["check_word"].get<uint32_t>(), im["target"].get<uint32_t>()),
                  im["upload_result"].get<int>())
            << im["variant"];
        // Only an accepted upload has an area to read back. The header fills the first sector
        // there and the image follows from the next one, so head.size counts the image bytes
        // without the header.
        if (im["upload_result"] == 0) {
            const uint64_t area = im["area"].get<uint64_t>();
            const auto head = LoadRecord<FirmwareHeader>(ReadAt(card, area, SECTOR_SIZE));
            EXPECT_EQ(+head.size, bytes.size()) << im["variant"];
            EXPECT_EQ(+head.checksum, im["checksum"].get<uint32_t>());
            EXPECT_EQ(ReadAt(card, area + SECTOR_SIZE, bytes.size()), bytes) << im["variant"];
        }
    }
}

}  // namespace
}  // namespace qlx
