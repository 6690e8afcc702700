// The media player's loads: files, folders and lists of each container kind
// become the loaded file list (in time order, grouped) and the core's play list;
// the side data of the listed files.

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MediaSamples.h"
#include "TestOwner.h"
#include "engine/media/BuiltHeader.h"
#include "engine/media/JunkAviBuilder.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/media/SideDataConversion.h"
#include "engine/output/MyAudio.h"
#include "engine/output/VirtualAudioBackend.h"
#include "fixtures/Command.h"
#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardLocator.h"
#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/FileAttributes.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Takes two hex digits per byte, so "0aff" gives {10, 255}. The bound i + 1 < size keeps substr on
// whole pairs: a last odd digit is dropped, and an empty text gives an empty vector. std::stoi
// throws on a pair that does not begin with a number.
std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Each test gets its own player and folder. The order of the members matters: the player holds
// pointers to the owner and the audio, and the audio is built on the backend, so the player is
// declared last to be built last and destroyed first. The folder, declared first, outlives them
// all.
class MediaPlayCtrlList : public testing::Test {
protected:
    MediaPlayCtrlList() : m_backend(SystemClock()), m_audio(m_backend), m_player(&m_owner, SystemClock(), &m_audio) {}

    // Gives bare file names in the order of the loaded list, so a test can check the sorting
    // without knowing the temporary folder's path.
    std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (const RMFileInfo& entry : m_player.GetFileList()) {
            names.push_back(entry.file.path.filename().string());
        }
        return names;
    }

    fixtures::TempDir m_dir;
    test::TestOwner m_owner;
    VirtualAudioBackend m_backend;
    MyAudio m_audio;
    MediaPlayCtrl m_player;
};

// A file of the recorder's layout (placeholder pictures) with the given trailing chunks.
fs::path PlaceholderFile(const fs::path& path, const std::vector<test::AviTrailingSpec>& trailing,
                         const char* handler = "H264", const std::vector<test::JunkSecond>& junk = {}) {
    std::vector<bool> keys;
    const auto video = test::PlaceholderH264(30, 30, keys);
    test::AviBuild build;
    // Only the first letter of the handler counts: 'M' gives MJPG, anything else H264. The picture
    // data stays the H.264 placeholder either way, so an MJPG file here differs in its codes
    // alone.
    build.handler = build.compression = test::Code(handler[0] == 'M' ? "MJPG" : "H264");
    build.chunks = test::WithJunkChunks(test::RecorderLayout(video, keys, {std::vector<uint8_t>(4096, 3)}, 30), junk);
    build.trailing = trailing;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns a path. After a failed write the test goes on with the path
    // and fails there too.
    EXPECT_TRUE(fixtures::WriteFileBytes(path, build.Build()));
    return path;
}

// Builds the bytes of a header chunk. The size also chooses the version text: exactly
// kRMAviHeaderSizeV4 gives the V4 one, any other size the current one. So a size of 50 makes a
// cut-off header that still claims the current version. The minute is the only part of the start
// time that varies, so it decides the order of files made here.
std::vector<uint8_t> Header(uint8_t resolution, uint8_t minute, uint16_t group = 3, uint32_t size = 72) {
    RMAviHeader header{};
    std::memcpy(header.version, size == kRMAviHeaderSizeV4 ? kRMAviHeaderVersionV4 : kRMAviHeaderVersion, 4);
    // The fields that look unimportant get values of their own, so that a test can tell a copied
    // field from a cleared one. The 0x16 written to reserved16, for example, turns up as the
    // ordinal of the listed header.
    header.reserved4 = 0x44;
    header.unused5[0] = 0x55;
    header.resolution = resolution;
    header.reserved16 = 0x16;
    header.frameRate = 30;
    header.startTime = {24, 5, 17, 12, minute, 0};
    // The size and the lock flags are deliberately untrue for the small files made here. The tests
    // expect other values in the list, which shows that the load replaces them instead of copying
    // them.
    header.sizeMiB = 77;
    header.lockFlags = 0x0A;
    header.group = group;
    header.carried30 = 0x3031;
    header.frameCount = 30;
    std::vector<uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    // Cuts the structure to the wanted length, or fills it up with zeros if the size is larger
    // than the structure.
    bytes.resize(size);
    return bytes;
}

TEST_F(MediaPlayCtrlList, AFolderOfTaggedClipsLoadsInTimeOrder) {
    const auto samples = test::SamplesOfVariant("tagged");
    ASSERT_EQ(samples.size(), 3u);
    const auto copies = test::CopySamples(m_dir, samples);
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    // The names are out of alphabetical order, so a load that sorted by name or kept the folder's
    // order would be noticed. The samples stand in the same time order, which lets the loop below
    // compare by index.
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"tag_c.avi", "tag_a.avi", "tag_b.avi"}));
    for (size_t i = 0; i < samples.size(); ++i) {
        const RMFileInfo& entry = m_player.GetFileList()[i];
        // The expected header is the one stored in the clip, with the three fields zeroed that
        // this form of loading does not take over. The comparison covers the whole structure byte
        // by byte, so a change to any other field shows up as well.
        RMFileHeader expected = RMFileHeaderFrom(FromHex(samples[i]["rmh1"]).data());
        expected.sizeMiB = 0;  // the files are below 1 MiB
        expected.lockFlags = 0;
        expected.group = 0;
        EXPECT_EQ(std::memcmp(&entry.header, &expected, sizeof expected), 0) << i;
        EXPECT_EQ(entry.file.sizeLow, fs::file_size(copies[i]));
        EXPECT_EQ(entry.file.sizeHigh, 0u);
    }
    // The core plays the list by index.
    EXPECT_EQ(m_player.PlayFile(2), 0);
    EXPECT_TRUE(m_player.IsOpen());
    // Three files have the indexes 0 to 2, so 3 is the first index that must be refused.
    EXPECT_EQ(m_player.PlayFile(3), -1);
}

TEST_F(MediaPlayCtrlList, TheListFormSortsAndOneFolderPathLoadsTheFolder) {
    const auto copies = test::CopySamples(m_dir, test::SamplesOfVariant("tagged"));
    ASSERT_EQ(copies.size(), 3u);
    // The paths come in reverse time order, with one that does not exist at the end. The missing
    // file is left out of the count and does not make the load of the others fail.
    EXPECT_EQ(m_player.LoadFileList(std::vector<fs::path>{copies[2], copies[1], copies[0], m_dir / "gone.avi"}), 3);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"tag_c.avi", "tag_a.avi", "tag_b.avi"}));
    EXPECT_EQ(m_player.LoadFileList(std::vector<fs::path>{m_dir / "clips"}), 3);
    EXPECT_EQ(m_player.LoadFileList(std::vector<fs::path>{copies[1]}), 1) << "one file path loads that file";
}

TEST_F(MediaPlayCtrlList, JunkFilesAreConvertedOnceAndListed) {
    const auto samples = test::SamplesOfVariant("junk");
    ASSERT_EQ(samples.size(), 2u);
    const auto copies = test::CopySamples(m_dir, samples);
    // Taken before the load, because loading converts the files in place and they grow on disk.
    const uintmax_t original = fs::file_size(copies[0]);
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 2);
    const uintmax_t converted = fs::file_size(copies[0]);
    EXPECT_GT(converted, original);
    EXPECT_EQ(fs::file_size(copies[1]), converted);
    // The second copy must end up without write permission although the conversion has to write to
    // it. The mask 0777 removes the file type from st_mode and leaves the permission bits.
    struct stat info {};
    ASSERT_EQ(::stat(copies[1].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u) << "read-only again";

    std::vector<uint8_t> lockFlags;
    for (const RMFileInfo& entry : m_player.GetFileList()) {
        lockFlags.push_back(entry.header.lockFlags);
        EXPECT_EQ(entry.header.frameCount, samples[0]["frames"].get<uint32_t>());
        EXPECT_EQ(entry.header.resolution, 2);
    }
    // Sorted because the order of the two clips in the list is not the point here: one must carry
    // 0x00 and the other 0x02. These flags come from a folder load, which reports 0 for a header
    // that was already in the file, as TheListFormKeepsLockFlagsAndClearsGroups shows.
    std::sort(lockFlags.begin(), lockFlags.end());
    EXPECT_EQ(lockFlags, (std::vector<uint8_t>{0x00, 0x02})) << "the built header's lock flags";

    // The records the conversion appended, as the player reads them.
    const auto track = m_player.GetGPSData(0, 1);
    std::vector<int> indexes;
    for (const _GpsValEntry& entry : track) {
        indexes.push_back(entry.index);
    }
    EXPECT_EQ(indexes, samples[0]["junk_gps_indexes"].get<std::vector<int>>());

    // A second load finds the header and converts nothing.
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 2);
    // An unchanged size shows that the records were not appended a second time.
    EXPECT_EQ(fs::file_size(copies[0]), converted);
    EXPECT_EQ(fs::file_size(copies[1]), converted);
}

TEST_F(MediaPlayCtrlList, HeadersDecideWhatIsListed) {
    // One file and what each way of loading must return for it. The folder form and the path list
    // form share a value, while LoadFile has its own because it accepts a file that the other two
    // leave out.
    struct Case {
        const char* name;
        std::vector<test::AviTrailingSpec> trailing;
        const char* handler;
        int32_t listed;    // by the list forms
        int32_t loadFile;  // by LoadFile
    };
    // Resolution code 5 and a header of 50 bytes are refused everywhere, while the V4 size is
    // accepted. A file with neither a header nor junk records has nothing to build a header from.
    // The MJPG file separates the two columns: the list forms skip it and LoadFile takes it.
    const std::vector<Case> cases = {
        {"plain", {{"rmh1", Header(2, 0)}}, "H264", 1, 1},
        {"code5", {{"rmh1", Header(5, 0)}}, "H264", 0, 0},
        {"v0400", {{"rmh1", Header(2, 0, 3, kRMAviHeaderSizeV4)}}, "H264", 1, 1},
        {"short50", {{"rmh1", Header(2, 0, 3, 50)}}, "H264", 0, 0},
        {"none", {}, "H264", 0, 0},
        {"mjpeg", {{"rmh1", Header(2, 0)}}, "MJPG", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the folder load counts this case's file alone.
        const fixtures::TempDir dir;
        const fs::path file = PlaceholderFile(dir / (std::string(c.name) + ".avi"), c.trailing, c.handler);
        // Kept to compare after all three loads, since a conversion would write to the file
        // itself.
        const auto before = fixtures::ReadFileBytes(file);
        EXPECT_EQ(m_player.LoadFileList(dir.path()), c.listed);
        // The second path does not exist and adds nothing to the count. It makes the argument a
        // real list, because a single path can have a meaning of its own: a lone folder path loads
        // the folder.
        EXPECT_EQ(m_player.LoadFileList(std::vector<fs::path>{file, dir / "other.avi"}), c.listed);
        EXPECT_EQ(m_player.LoadFile(file), c.loadFile);
        EXPECT_EQ(fixtures::ReadFileBytes(file), before) << "nothing converted";
        // Guarded because front() may not be called on an empty list, and the list has an entry
        // only if the load succeeded.
        if (c.loadFile == 1) {
            EXPECT_TRUE(m_player.IsOpen()) << "a single file opens at once";
            const RMFileHeader& header = m_player.GetFileList().front().header;
            EXPECT_EQ(header.sizeMiB, 0);
            EXPECT_EQ(header.lockFlags, 0);
            EXPECT_EQ(header.group, 3) << "LoadFile keeps the group";
            EXPECT_EQ(header.ordinal, 0x16) << "copied as it stands";
        }
        // The player is shared by the cases. Setting the kind empties its list, so the next case
        // does not start with this one's entry.
        m_player.SetContainerType(CONTAINER_AVI);
    }
}

TEST_F(MediaPlayCtrlList, TheListFormKeepsLockFlagsAndClearsGroups) {
    // The minutes 9 and 1 put b before a, against the order of the paths given below. The groups 7
    // and 4 are not zero, so clearing them can be seen.
    const fs::path a = PlaceholderFile(m_dir / "a.avi", {{"rmh1", Header(2, 9, 7)}});
    const fs::path b = PlaceholderFile(m_dir / "b.avi", {{"rmh1", Header(2, 1, 4)}});
    ASSERT_EQ(::chmod(a.c_str(), 0444), 0);
    ASSERT_EQ(m_player.LoadFileList(std::vector<fs::path>{a, b}), 2);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"b.avi", "a.avi"}));
    // Both headers store 0x0A, yet the read-only file lists RM_LOCK_READONLY and the writable one
    // 0. The flag therefore follows the file's permissions and not the stored value.
    EXPECT_EQ(m_player.GetFileList()[1].header.lockFlags, RM_LOCK_READONLY);
    EXPECT_EQ(m_player.GetFileList()[0].header.lockFlags, 0);
    for (const RMFileInfo& entry : m_player.GetFileList()) {
        EXPECT_EQ(entry.header.group, 0);
        EXPECT_EQ(entry.header.carried30, 0x3031);
    }
    // File a is still read-only here, so the 0 below comes from the form of loading and not from a
    // change to the file.
    ASSERT_EQ(m_player.LoadFileList(m_dir.path()), 2);
    EXPECT_EQ(m_player.GetFileList()[1].header.lockFlags, 0) << "the folder form lists lock flags 0";
}

TEST_F(MediaPlayCtrlList, WalkingTheFileInfos) {
    test::CopySamples(m_dir, test::SamplesOfVariant("tagged"));
    // Starts at -1 so that the 0 expected after the load must have been written by
    // GetFirstFileInfo.
    int32_t index = -1;
    EXPECT_EQ(m_player.GetFirstFileInfo(index), nullptr) << "empty list";
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    const RMFileInfo* first = m_player.GetFirstFileInfo(index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    const RMFileInfo* second = m_player.GetNextFileInfo(first);
    const RMFileInfo* third = m_player.GetNextFileInfo(second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third, &m_player.GetFileList()[2]);
    EXPECT_EQ(m_player.GetNextFileInfo(third), nullptr);
    // The walk has already run past the third entry, so the player cannot simply step on from
    // where it stopped. It has to find the given entry in the list first.
    EXPECT_EQ(m_player.GetNextFileInfo(first), second) << "a search finds an entry off the cursor";
    // An entry that is not an element of the list has no successor, and neither has a null
    // pointer: both give null instead of the first entry.
    const RMFileInfo foreign;
    EXPECT_EQ(m_player.GetNextFileInfo(&foreign), nullptr);
    EXPECT_EQ(m_player.GetNextFileInfo(nullptr), nullptr);
    const auto paths = m_player.GetFilePathList();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].filename(), "tag_c.avi");
    EXPECT_EQ(paths[2].filename(), "tag_b.avi");
}

TEST_F(MediaPlayCtrlList, KindsThatLoadNothing) {
    const auto copies = test::CopySamples(m_dir, test::SamplesOfVariant("tagged"));
    // The files are AVI clips, so the QuickTime kind finds nothing to load in them. The card kind
    // refuses the same paths in the list form, although its folder form does load and ignores the
    // path.
    m_player.SetContainerType(CONTAINER_QUICKTIME);
    EXPECT_EQ(m_player.LoadFile(copies[0]), 0);
    m_player.SetContainerType(CONTAINER_CARD);
    EXPECT_EQ(m_player.LoadFileList(std::vector<fs::path>(copies.begin(), copies.end())), 0);
    m_player.SetContainerType(9);
    EXPECT_EQ(m_player.GetContainerType(), CONTAINER_AVI) << "any other kind is taken as AVI";
    EXPECT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    // The kind is already AVI at this point, so the list is emptied even if the kind does not
    // change. A caller has to load again after each call.
    m_player.SetContainerType(CONTAINER_AVI);
    EXPECT_TRUE(m_player.GetFileList().empty()) << "setting the kind empties the list";
    // This folder was never created: a missing folder counts as one with no files.
    EXPECT_EQ(m_player.LoadFileList(m_dir / "empty"), 0);
}

TEST_F(MediaPlayCtrlList, QuickTimeFilesGetBuiltHeaders) {
    const auto samples = test::SamplesOfVariant("full_hd");
    ASSERT_EQ(samples.size(), 2u);
    const auto copies = test::CopySamples(m_dir, samples);
    m_player.SetContainerType(CONTAINER_QUICKTIME);
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 2);
    for (const RMFileInfo& entry : m_player.GetFileList()) {
        // Matched by name, because the list is in time order and need not follow the order of the
        // samples.
        const auto sample = entry.file.path.filename() == "wide1080.mov" ? samples[1] : samples[0];
        EXPECT_EQ(entry.header.resolution, sample["resolution_code"].get<int>()) << entry.file.path;
        EXPECT_EQ(entry.header.frameCount, 30u);
        EXPECT_EQ(entry.header.frameRate, 30);
        // The shift divides by 1048576 and rounds down, so a file of 3500000 bytes is listed as 3
        // MiB and one below 1 MiB as 0.
        EXPECT_EQ(entry.header.sizeMiB, fs::file_size(entry.file.path) >> 20);
        // These files have no recorder header to take a time from, so the start time is the file's
        // creation time turned into the recorder's stamp.
        const RecorderTimeStamp stamp = TimeToStamp(*FileCreationTime(entry.file.path));
        EXPECT_EQ(std::memcmp(&entry.header.startTime, &stamp, sizeof stamp), 0);
    }
    ASSERT_EQ(::chmod(copies[0].c_str(), 0444), 0);
    ASSERT_EQ(m_player.LoadFileList(std::vector<fs::path>{copies[0]}), 1);
    EXPECT_EQ(m_player.GetFileList()[0].header.lockFlags, RM_LOCK_READONLY);
}

TEST_F(MediaPlayCtrlList, GpsDataOfFilesThatOpenAndALogLineForTheRest) {
    const auto samples = test::SamplesOfVariant("tagged");
    const auto copies = test::CopySamples(m_dir, samples);
    // The clip is broken only after this load. The list still holds three entries, and the damage
    // shows when GetGPSData opens the file.
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    // The second of the list (tag_a.avi) is broken after the load.
    ASSERT_TRUE(fixtures::WriteFileBytes(m_dir / "clips" / "tag_a.avi", std::vector<uint8_t>(100, 0)));
    // Must be on before the call under test, since the captured error output is where the log line
    // is looked for.
    DebugLog::Instance().SetConsoleEnabled(true);
    testing::internal::CaptureStderr();
    // The arguments are the first index and the number of files. The broken file in the middle
    // adds a log line and no entries, and the files after it are still read.
    const std::vector<_GpsValEntry> track = m_player.GetGPSData(0, 3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("MediaPlayCtrl::GetGPSData - codec==NULL , index = 1"), std::string::npos) << log;
    ASSERT_EQ(track.size(), 8u) << "four samples of the first and of the third";
    // The expected track is the first clip's entries followed by the third's, with the indexes as
    // each clip has them. They are not shifted by the clips that come before.
    std::vector<json> expected = samples[0]["gps_entries"].get<std::vector<json>>();
    const auto third = samples[2]["gps_entries"].get<std::vector<json>>();
    expected.insert(expected.end(), third.begin(), third.end());
    for (size_t i = 0; i < track.size(); ++i) {
        EXPECT_EQ(track[i].index, expected[i]["index"].get<int>()) << i;
        EXPECT_EQ(track[i].valid, expected[i]["valid"].get<int>()) << i;
        // Position, speed and heading are compared only for entries marked valid. For the others
        // the index and the mark are enough.
        if (track[i].valid == 1) {
            EXPECT_NEAR(track[i].latitude, expected[i]["latitude"].get<double>(), 1e-9) << i;
            EXPECT_NEAR(track[i].longitude, expected[i]["longitude"].get<double>(), 1e-9) << i;
            EXPECT_NEAR(track[i].speed, expected[i]["speed"].get<double>(), 1e-9) << i;
            EXPECT_EQ(track[i].heading, expected[i]["heading"].get<double>()) << i;
        }
    }
    EXPECT_TRUE(m_player.GetGPSData(3, 1).empty()) << "past the list";
}

TEST_F(MediaPlayCtrlList, AGpsReaderLeaseKeepsTheReaderToItsHolder) {
    test::CopySamples(m_dir, test::SamplesOfVariant("tagged"));
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    // The null third argument leaves out one of the outputs. The two pointers that are asked for
    // are the same ones the lease hands out, so they may be used only while the lease is held.
    MediaDecoderInstance* decoder = nullptr;
    RMCodecInstance* sideData = nullptr;
    GpsReaderLease lease = m_player.OpenReaderByIndex(1, &decoder, nullptr, &sideData);
    ASSERT_TRUE(lease);
    EXPECT_EQ(decoder, lease.Decoder());
    EXPECT_EQ(sideData, lease.SideData());
    EXPECT_EQ(decoder->GetFrameCount(), 120);
    // Atomic because the other thread writes it while this one reads it.
    std::atomic<bool> got{false};
    std::thread other([&] {
        got = !m_player.GetGPSData(0, 1).empty();
    });
    // Gives the other thread time to reach the reader. If it starts late, the flag is still false,
    // so a slow machine cannot make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got) << "the other user waits for the lease";
    EXPECT_TRUE(decoder->IsOpen());
    // The lease has to be given back before the join. The other thread waits for it inside
    // GetGPSData, so joining first would never return.
    m_player.CloseGpsReader(lease);
    other.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(lease);
    EXPECT_FALSE(m_player.OpenGpsReader(-1));
}

TEST_F(MediaPlayCtrlList, UserDataTableOfAnEntry) {
    const auto samples = test::SamplesOfVariant("tagged");
    test::CopySamples(m_dir, samples);
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    std::unique_ptr<UserDataEntry[]> table;
    RMDataPtr payload;
    // The odd start values 7 and 9 show that a call with an index outside the list leaves its
    // outputs untouched and does not set them to 0.
    uint32_t tableBytes = 7;
    uint32_t payloadBytes = 9;
    m_player.LoadUserDataTable(3, table, tableBytes, payload, payloadBytes);
    m_player.LoadUserDataTable(-1, table, tableBytes, payload, payloadBytes);
    EXPECT_FALSE(table);
    EXPECT_EQ(tableBytes, 7u) << "index = count: nothing happens";
    EXPECT_EQ(payloadBytes, 9u);

    m_player.LoadUserDataTable(1, table, tableBytes, payload, payloadBytes);
    const auto records = samples[1]["user_records"];
    // The size is in bytes, not entries, so the number of records is tableBytes /
    // sizeof(UserDataEntry).
    ASSERT_EQ(tableBytes, records.size() * sizeof(UserDataEntry));
    ASSERT_TRUE(table && payload);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(table[i].audioChunk, records[i]["audio_chunk"].get<uint32_t>());
        // The table does not hold the data itself: offset and length point into the payload. An
        // entry with offset 16 and length 8 stands for the payload's bytes 16 to 23.
        const std::vector<uint8_t> data(payload.get() + table[i].offset,
                                        payload.get() + table[i].offset + table[i].length);
        EXPECT_EQ(data, FromHex(records[i]["data"])) << i;
    }
}

TEST_F(MediaPlayCtrlList, SideDataOfTheCurrentFileEqualsTheManifest) {
    const auto samples = test::SamplesOfVariant("tagged");
    test::CopySamples(m_dir, samples);
    ASSERT_EQ(m_player.LoadFileList(m_dir / "clips"), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const json& sample = samples[static_cast<size_t>(i)];
        // Leaves only the messages of the coming PlayFile. From the second clip on these include
        // what closing the clip before it reports.
        m_owner.Messages().Clear();
        ASSERT_EQ(m_player.PlayFile(i), 0);

        const auto& entries = m_player.GetGpsTrack().Entries();
        ASSERT_EQ(entries.size(), sample["gps_entries"].size());
        for (size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(entries[k].index, sample["gps_entries"][k]["index"].get<int>());
            EXPECT_EQ(entries[k].valid, sample["gps_entries"][k]["valid"].get<int>());
        }
        const RMFileHeader& listed = m_player.GetFileList()[static_cast<size_t>(i)].header;
        EXPECT_EQ(m_player.GetStartTime(), StampToTime(listed.startTime));
        ASSERT_NE(m_player.GetRecorderHeader(), nullptr);

        std::vector<uint32_t> ids;
        GSensorInfo info{};
        GSensorTablePtr table;
        for (const WindowMessage& message : m_owner.Messages().Messages()) {
            ids.push_back(message.message);
            EXPECT_EQ(message.wParam, reinterpret_cast<uintptr_t>(&m_owner));
            // A later message overwrites an earlier one. When the previous clip is closed an empty
            // info is posted first, so what remains after the loop is the info of the clip just
            // opened.
            if (message.message == WM_KV_GSENSOR_INFO && PayloadOf<GSensorInfo>(message) != nullptr) {
                info = *PayloadOf<GSensorInfo>(message);
            }
            if (message.message == WM_KV_GSENSOR_DATA && PayloadOf<GSensorTablePtr>(message) != nullptr) {
                table = *PayloadOf<GSensorTablePtr>(message);
            }
        }
        const std::vector<uint32_t> open = {WM_KV_GSENSOR_INFO, WM_KV_GSENSOR_DATA, WM_KV_LENGTH, WM_KV_FILE_START,
                                            WM_KV_POSITION};
        ASSERT_GE(ids.size(), open.size());
        // Only the last five messages are compared, because closing the previous clip can put
        // others in front of them. The size check above keeps the iterator inside the vector.
        EXPECT_EQ(std::vector<uint32_t>(ids.end() - static_cast<std::ptrdiff_t>(open.size()), ids.end()), open);
        EXPECT_EQ(info.byteSize, sample["gsensor_info"][0].get<uint32_t>());
        EXPECT_EQ(info.gainX, sample["gsensor_info"][1].get<int>());
        EXPECT_EQ(info.gainY, sample["gsensor_info"][2].get<int>());
        EXPECT_EQ(info.gainZ, sample["gsensor_info"][3].get<int>());
        ASSERT_TRUE(table);
        ASSERT_EQ(table->size(), sample["gsensor_table"].size());
        for (size_t k = 0; k < table->size(); ++k) {
            const json& row = sample["gsensor_table"][k];
            EXPECT_EQ((*table)[k].timeIndex, row[0].get<int>());
            EXPECT_EQ((*table)[k].x, row[1].get<int>());
            EXPECT_EQ((*table)[k].y, row[2].get<int>());
            EXPECT_EQ((*table)[k].z, row[3].get<int>());
        }
    }
    // The table posted stays with the message when the player reads the next file.
    m_owner.Messages().Clear();
    ASSERT_EQ(m_player.PlayFile(0), 0);
    // A wait of 0 is enough, since PlayFile has posted its messages by the time it returns.
    const auto posted = m_owner.Messages().WaitFor(WM_KV_GSENSOR_DATA, 0);
    ASSERT_TRUE(posted);
    // Copies the pointer and not the table. The table must keep its rows while the player reads
    // the next clip, so the player may not reuse it for the new data.
    const GSensorTablePtr kept = *PayloadOf<GSensorTablePtr>(*posted);
    ASSERT_EQ(m_player.PlayFile(1), 0);
    EXPECT_EQ(kept->size(), samples[0]["gsensor_table"].size());
}

TEST_F(MediaPlayCtrlList, AFileWithoutGSensorDataReportsAnEmptyInfoAndNoTable) {
    const fs::path file = PlaceholderFile(m_dir / "plain.avi", {{"rmh1", Header(2, 0)}});
    ASSERT_EQ(m_player.LoadFileList(std::vector<fs::path>{file}), 1);
    m_owner.Messages().Clear();
    ASSERT_EQ(m_player.PlayFile(0), 0);
    // A receiver learns that there is no data from the info with size 0. It must not wait for a
    // table, as none is posted.
    EXPECT_EQ(m_owner.Messages().CountOf(WM_KV_GSENSOR_DATA), 0u);
    const auto info = m_owner.Messages().WaitFor(WM_KV_GSENSOR_INFO, 0);
    ASSERT_TRUE(info);
    ASSERT_NE(PayloadOf<GSensorInfo>(*info), nullptr);
    const GSensorInfo& payload = *PayloadOf<GSensorInfo>(*info);
    EXPECT_EQ(payload.byteSize, 0u);
    EXPECT_EQ(payload.gainX + payload.gainY + payload.gainZ, 0);
    EXPECT_TRUE(m_player.GetGpsTrack().Empty());
    // Closing a file without a table reports nothing more.
    m_owner.Messages().Clear();
    // Closing a clip that had a table posts an empty info to clear it. This file had none, so
    // there is nothing to clear.
    m_player.CloseFile();
    EXPECT_EQ(m_owner.Messages().CountOf(WM_KV_GSENSOR_INFO), 0u);
}

TEST_F(MediaPlayCtrlList, CardClipsLoadFromTheCardDirectory) {
    const auto cards = fixtures::SamplesOfKind("card");
    // value() with a default lets samples without these keys pass as not matching, where a plain
    // lookup would fail.
    const auto card = std::find_if(cards.begin(), cards.end(), [](const json& entry) {
        return entry.value("role", "") == "card" && entry.value("formatter", "") == "ours";
    });
    if (card == cards.end()) {
        GTEST_SKIP() << "no card image among the samples";
    }
    const fs::path image = fixtures::SamplesDir() / (*card)["path"].get<std::string>();
    // The locator and the disk system are single objects shared by the whole process, which is why
    // the end of the test undoes both steps.
    CardLocator::Instance().AddImage(image);
    QDiskSystem& disk = QDiskSystem::Instance();
    ASSERT_EQ(disk.Init(image.string(), CARD_INIT_OPEN), 0);
    m_player.SetContainerType(CONTAINER_CARD);
    const json& clips = (*card)["clips"];
    // The folder given is empty, so a count equal to the manifest's can only come from the card.
    ASSERT_EQ(m_player.LoadFileList(m_dir.path()), static_cast<int32_t>(clips.size())) << "the path is not used";
    for (const RMFileInfo& entry : m_player.GetFileList()) {
        const auto clip = std::find_if(clips.begin(), clips.end(), [&](const json& c) {
            return c["file"].get<std::string>() == entry.file.path.string();
        });
        ASSERT_NE(clip, clips.end()) << entry.file.path;
        EXPECT_EQ(entry.header.ordinal, (*clip)["ordinal"].get<int>());
        EXPECT_EQ(entry.header.lockFlags, (*clip)["lock_flags"].get<int>());
        EXPECT_EQ(entry.header.group, (*clip)["group"].get<int>());
        EXPECT_EQ(entry.header.frameCount, (*clip)["frames"].get<uint32_t>());
        EXPECT_EQ(entry.file.sizeHigh, 0u);
        EXPECT_GT(entry.file.sizeLow, 0u) << "the directory entry's size";
    }
    ASSERT_EQ(m_player.PlayFile(0), 0);
    EXPECT_EQ(m_player.GetGpsTrack().Entries().size(), clips[0]["gps_samples"].get<size_t>());
    m_player.CloseFile();
    // The argument is a name in the card's directory and not a path on this machine. A name the
    // directory does not have gives 0, as below.
    EXPECT_EQ(m_player.LoadFile(clips[1]["file"].get<std::string>()), 1);
    EXPECT_FALSE(m_player.IsOpen()) << "a card clip is listed, not opened";
    EXPECT_EQ(m_player.GetFileList().front().header.frameCount, clips[1]["frames"].get<uint32_t>());
    EXPECT_EQ(m_player.LoadFile("PICT9999.AVI"), 0);
    // Undone in reverse: the player first leaves the card kind, which empties its list of card
    // clips, then the disk is closed, and the image is removed last.
    m_player.SetContainerType(CONTAINER_AVI);
    disk.Close();
    CardLocator::Instance().RemoveImage(image);
}

TEST_F(MediaPlayCtrlList, ImageQualityRecordsAsCsv) {
    // Two records of zeros, so each value set below must appear in exactly one column. Numbers of
    // two bytes have the high byte first: 0x00 0x1E is 30, and 0xFF 0xFD is 0xFFFD, which is -3 as
    // a signed 16-bit number.
    std::vector<uint8_t> iq(2 * kIqSampleSize, 0);
    iq[1] = 30;                  // video_idx 30
    iq[2] = 0xFF, iq[3] = 0xFD;  // IQEvRank -3
    iq[7] = 9;                   // IQRealRawY 9
    // The record has the order R, G, B, while the columns are written as gB, gG, gR. The values 1,
    // 2, 3 therefore come out as 3,2,1.
    iq[15] = 1, iq[17] = 2, iq[19] = 3;  // R, G, B
    iq[20] = 4, iq[21] = 5;
    iq[kIqSampleSize + 1] = 60;
    const fs::path file = PlaceholderFile(m_dir / "iq.avi", {{"rmh1", Header(2, 0)}, {"iqd1", iq}});
    // The file exists on disk but nothing has been loaded yet. The records have to be read with
    // LoadIqData, after LoadFile, before there is anything to write.
    EXPECT_FALSE(m_player.DumpIqCsv(m_dir / "empty.csv")) << "no records";
    ASSERT_EQ(m_player.LoadFile(file), 1);
    ASSERT_EQ(m_player.LoadIqData(), 0);
    ASSERT_TRUE(m_player.DumpIqCsv(m_dir / "iq.csv"));
    std::ifstream in(m_dir / "iq.csv");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "video_idx,IQEvRank,IQGlobeGain,IQRealRawY,IQNightVisionRealRawY,IQgB,IQgG,IQgR,Reserve1,Reserve2\n"
              "30,-3,0,9,0,3,2,1,4,5\n"
              "60,0,0,0,0,0,0,0,0,0\n");
}

// A vfat volume keeps an archive bit; this kernel may not mount one.
TEST_F(MediaPlayCtrlList, AFileWithoutArchiveIsLeftOutByTheListForm) {
    const fs::path image = m_dir / "fat.img";
    const fs::path mount = m_dir / "mnt";
    fs::create_directory(mount);
    // The steps depend on each other, and || stops at the first that fails, so nothing is mounted
    // unless the image was made and formatted.
    if (!fixtures::RunCommand({"truncate", "-s", "8M", image.string()}).ok() ||
        !fixtures::RunCommand({"mkfs.fat", image.string()}).ok() ||
        !fixtures::RunCommand({"mount", "-o", "loop", image.string(), mount.string()}).ok()) {
        GTEST_SKIP() << "no vfat mount here";
    }
    const fs::path file = PlaceholderFile(mount / "A.AVI", {{"rmh1", Header(2, 0)}});
    const auto attributes = ReadFileAttributes(file);
    // The mask clears the archive bit alone and keeps the others: 0x21 becomes 0x01. If the
    // attributes cannot be read, nothing is written and cleared is false.
    const bool cleared = attributes && WriteFileAttributes(file, *attributes & ~FILE_ATTRIBUTE_ARCHIVE);
    // An if and not an ASSERT, because a fatal assertion would return before umount and leave the
    // volume mounted inside the temporary folder. The result is checked once the volume is
    // unmounted.
    if (cleared) {
        EXPECT_EQ(m_player.LoadFileList(std::vector<fs::path>{file}), 0);
        EXPECT_EQ(m_player.LoadFileList(mount), 1) << "the folder form lists it";
    }
    fixtures::RunCommand({"umount", mount.string()});
    EXPECT_TRUE(cleared);
}

}  // namespace
}  // namespace qlx
