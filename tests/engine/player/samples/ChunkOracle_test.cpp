// The player core on the sample recordings: at normal speed into a sink that
// takes every frame at once, the chunks it hands out are the video stream's, as
// ffmpeg's stream copy lists them.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../TestPlayer.h"
#include "fixtures/Command.h"
#include "fixtures/Samples.h"
#include "formats/avi/AVIDec.h"
#include "formats/core/DiskFileIO.h"
#include "platform/VirtualClock.h"

namespace qlx::test {
namespace {

// Stands for a compressed chunk by its size and lowercase hex MD5, so that whole recordings can be
// compared without keeping their bytes.
struct Chunk {
    uint32_t size;
    std::string md5;
    bool operator==(const Chunk&) const = default;
};

// gtest prints chunks through this when a comparison fails; it is found because it sits in the
// same namespace as Chunk.
std::ostream& operator<<(std::ostream& out, const Chunk& chunk) {
    return out << chunk.size << ":" << chunk.md5;
}

std::string Md5(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two hex digits and the terminating zero.
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        // The leading zero must stay, so byte 10 gives "0a": the result is compared as text with
        // the hash column of ffmpeg.
        std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// ffmpeg -f avi -i file -map 0:v -c copy -f framemd5 -: size and MD5 of every
// compressed video chunk in order.
std::vector<Chunk> OracleChunks(const std::filesystem::path& file) {
    const auto result = fixtures::RunCommand({"ffmpeg", "-v", "error", "-f", "avi", "-i", file.string(), "-map",
                                              "0:v", "-c", "copy", "-f", "framemd5", "-"});
    std::vector<Chunk> chunks;
    // A failed command gives an empty list, which both tests turn into a failure by checking the
    // count before they play anything.
    if (!result.ok()) {
        return chunks;
    }
    std::istringstream lines(result.text());
    std::string line;
    while (std::getline(lines, line)) {
        // framemd5 starts its header lines with '#'; only the other lines describe packets.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) {
            // The columns are padded with blanks after the comma. They are cut off here because
            // the hash is compared as a string.
            fields.push_back(field.substr(field.find_first_not_of(' ')));
        }
        // Rows with another number of columns are skipped, which also keeps the indexes 4 (size)
        // and 5 (hash) within the vector.
        if (fields.size() == 6) {
            chunks.push_back(Chunk{static_cast<uint32_t>(std::stoul(fields[4])), fields[5]});
        }
    }
    return chunks;
}

// An AVI reader with the file stream it reads through.
struct FileStream {
    DiskFileIO stream;
};
// Bases are built in the order they are listed, so the stream exists before AVIDec is given it and
// is destroyed after AVIDec. As an ordinary member it would be built too late.
class FileAviDec final : private FileStream, public AVIDec {
public:
    FileAviDec() : AVIDec(stream) {}
};

// The parameter is a sample's path as the manifest writes it, relative to the samples folder.
class ChunkOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(ChunkOracle, TheRingsHandOutTheStreamsChunks) {
    if (!fixtures::HaveProgram("ffmpeg")) {
        GTEST_SKIP() << "no ffmpeg";
    }
    const auto samples = fixtures::SamplesOfKind("avi");
    std::filesystem::path file;
    for (const auto& sample : samples) {
        // An entry without a path yields an empty string, which matches no parameter. If nothing
        // matches, file stays empty and the assertion below names the sample.
        if (sample.value("path", "") == GetParam()) {
            file = fixtures::SamplesDir() / GetParam();
        }
    }
    ASSERT_FALSE(file.empty()) << GetParam() << " is not in the manifest";
    const auto expected = OracleChunks(file);
    ASSERT_FALSE(expected.empty());

    VirtualClock clock;
    // Each reader owns its file stream, so the two do not share a read position.
    TestPlayer player(clock, std::make_unique<FileAviDec>(), std::make_unique<FileAviDec>());
    ASSERT_TRUE(player.HasRings());
    std::mutex lock;
    std::vector<Chunk> handed;
    player.SetFrameSink([&](const MediaVideoFrame& frame) {
        const std::lock_guard guard(lock);
        // The frame is hashed inside the callback, so nothing here refers to its data once the
        // sink returns.
        handed.push_back(Chunk{frame.size, Md5(frame.data, frame.size)});
    });
    ASSERT_EQ(player.OpenFile(file), 0);
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(player.WaitForEvent(PLAY_EVENT_END));
    // Close comes before the lock is taken: a lock held across it could block a sink call that the
    // player still has to finish.
    player.Close();
    // The open showed frame 0; play went on from frame 1 to the end.
    const std::lock_guard guard(lock);
    // More chunks than expected are allowed, as only the leading ones are compared. This check
    // also keeps the end iterator below inside the vector.
    ASSERT_GE(handed.size(), expected.size());
    const std::vector<Chunk> played(handed.begin(), handed.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(played, expected);
    const auto records = player.Records();
    int ends = 0;
    for (const PlayRecord& record : records) {
        ends += record.kind == PlayRecord::Event && record.code == PLAY_EVENT_END ? 1 : 0;
    }
    EXPECT_EQ(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, ChunkOracle,
                         ::testing::Values("avi/h264.avi", "avi/mjpeg.avi", "avi/h264_sei.avi", "avi/h264_3byte.avi",
                                           "avi/mjpeg_noindex.avi"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Cuts the four characters of "avi/" and the four of ".avi", since a
                             // test name may hold only letters, digits and underscores:
                             // "avi/h264_sei.avi" has 16 characters, so 8 are kept from position
                             // 4, giving "h264_sei".
                             std::string name = info.param.substr(4, info.param.size() - 8);
                             return name;
                         });

// Plays three clips of 600 frames as one list and checks three things: the chunks handed out, the
// clock time of each picture against its timestamp, and the sound written across the switches.
TEST(RoadClips, ThreeRecordingsPlayAsOneDrive) {
    if (!fixtures::HaveProgram("ffmpeg")) {
        GTEST_SKIP() << "no ffmpeg";
    }
    std::vector<ListFileInfo> list;
    std::vector<Chunk> expected;
    for (const auto& sample : fixtures::SamplesOfKind("avi")) {
        if (sample.value("variant", "") == "road") {
            const std::filesystem::path file = fixtures::SamplesDir() / sample.value("path", "");
            list.push_back(ListFileInfo{file, 0, 0});
            const auto chunks = OracleChunks(file);
            // At 30 frames a second this is 20 seconds per clip, which the frame and sound counts
            // below build on.
            ASSERT_EQ(chunks.size(), 600u) << file;
            expected.insert(expected.end(), chunks.begin(), chunks.end());
        }
    }
    ASSERT_EQ(list.size(), 3u);
    std::sort(list.begin(), list.end(), [](const ListFileInfo& a, const ListFileInfo& b) { return a.path < b.path; });

    VirtualClock clock;
    TestPlayer player(clock, std::make_unique<FileAviDec>(), std::make_unique<FileAviDec>());
    std::mutex lock;
    std::vector<Chunk> handed;
    player.SetFrameSink([&](const MediaVideoFrame& frame) {
        const std::lock_guard guard(lock);
        handed.push_back(Chunk{frame.size, Md5(frame.data, frame.size)});
    });
    ASSERT_EQ(player.SetFileList(list), 0);
    ASSERT_EQ(player.PlayFile(0), 0);
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(player.WaitForEvent(PLAY_EVENT_END));
    player.Close();

    {
        const std::lock_guard guard(lock);
        ASSERT_GE(handed.size(), expected.size());
        // Compared as one yes or no, so a mismatch does not print lists of 1800 chunks. The size
        // check above is needed because std::equal reads as many elements from handed as expected
        // has.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), handed.begin())) << "every chunk, in order";
    }
    // In time through the whole drive (within a period, plus the whole
    // milliseconds of the audio clock's corrections), and no gap at the switches.
    const int64_t period = 1'000'000'000 / 30;
    // 33,333,333 ns for the period plus 2 ms gives 35,333,333 ns.
    const int64_t tolerance = period + 2'000'000;
    std::vector<PlayRecord> videos;
    int switches = 0;
    for (const PlayRecord& record : player.Records()) {
        if (record.kind == PlayRecord::Video && record.decoder != nullptr) {
            videos.push_back(record);
        }
        switches += record.kind == PlayRecord::Event && record.code == PLAY_EVENT_SWITCH ? 1 : 0;
    }
    EXPECT_EQ(switches, 2);
    // The first file counts one less because its frame 0 was shown by the open, not by the play;
    // the later files count in full.
    ASSERT_EQ(videos.size(), 599u + 600u + 600u);
    size_t anchor = 0;
    for (size_t i = 1; i < videos.size(); ++i) {
        // The first picture of a new file may come at most two periods, about 66.7 ms, after the
        // last one of the old file.
        if (videos[i].listIndex != videos[i - 1].listIndex) {
            EXPECT_LE(videos[i].clockNs - videos[i - 1].clockNs, 2 * period) << "gap at the switch to " << i;
            anchor = i;  // each file's clock starts at its first frame
        }
        // Due times are measured from the file's first picture, not from the previous one, so
        // small delays that add up would show. A picture stamped 1 s after the anchor is due 1 s
        // after the anchor's clock time.
        const int64_t due = videos[anchor].clockNs + (videos[i].ptsNs - videos[anchor].ptsNs);
        EXPECT_LE(std::llabs(videos[i].clockNs - due), tolerance) << videos[i].listIndex << ":" << videos[i].frame;
    }
    const auto& written = player.AudioOutput().WrittenRecords();
    // One record per second of sound, 20 for each of the three files.
    ASSERT_EQ(written.size(), 60u);
    for (size_t i = 0; i < written.size(); ++i) {
        // Record 45 must belong to list entry 2 and start at 5 s, as timestamps begin again at 0
        // with each file.
        EXPECT_EQ(written[i].listIndex, static_cast<int32_t>(i / 20));
        EXPECT_EQ(written[i].ptsNs, static_cast<int64_t>(i % 20) * 1'000'000'000);
    }
    EXPECT_EQ(player.AudioOutput().Restarts(), 0);
}

}  // namespace
}  // namespace qlx::test
