// The clip worker's card jobs on copies of the sample card image: the repair
// of clips cut off by a power loss (checked through mtools and ffmpeg), its
// refusals, unlock and delete through the lock map and the clip headers, a
// stop during the repair's sent message, and the KML of the card's GPS log and
// of its clips (read back by gpsbabel).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "ClipTestSupport.h"
#include "KmlTestKit.h"
#include "engine/clip/ClipRepair.h"
#include "fixtures/FileBytes.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/card/CardDirectory.h"

namespace qlx {
namespace {

using namespace cliptest;
using namespace cardtest;
using namespace std::chrono_literals;

constexpr uint32_t kRepairSlot = 5;  // PICT0005: empty on the sample card
const std::string kRepairFile = "PICT0005.AVI";

// The manifest of the sample card is null when the sample is missing.
bool HaveCardSample() {
    return OurCard() != nullptr;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would not end the test.
#define REQUIRE_CARD()                                 \
    if (!HaveCardSample()) {                           \
        GTEST_SKIP() << "the sample card is missing";  \
    }

struct RepairCase {
    const char* name;
    int frames;
    int layoutFps;   // video chunks per audio chunk
    int seconds;     // audio chunks
    // Differs from layoutFps where a case needs a header that disagrees with the chunks really on
    // the card.
    int headerRate;  // the clip's frame rate at byte 132 (0: the layout's)
    // Video entries in the rebuilt index, which need not equal frames: 30 chunks, 15 to an audio
    // chunk, under a header rate of 30 are listed twice each and give 60.
    uint32_t videoEntries;
    // The video entries plus one for each audio chunk, such as 22 + 2 = 24.
    uint32_t entries;
};

class CardRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(CardRepair, RebuildsAClipThatFfmpegThenDecodes) {
    REQUIRE_CARD();
    const RepairCase& c = GetParam();
    auto spec = MjpegClipSpec(c.frames, c.layoutFps, c.seconds);
    ASSERT_TRUE(spec);
    CardSession session;
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        return WritePowerCutClip(image, g.ClipStart(kRepairSlot), *spec, c.headerRate);
    }));
    const fs::path before = session.Dir() / "before.img";
    // Copied after the cut-off clip is written and before the job starts, so later differences are
    // the job's own writes.
    ASSERT_TRUE(CopySparse(session.Image(), before));
    const int32_t index = session.IndexOf(kRepairFile);
    ASSERT_GE(index, 0);

    // EntryOf takes the first list index and the number of clips from there on.
    const auto messages = session.RunJob(JobOf(AVI_EVENT_REPAIR_BY_GROUP, {EntryOf(index, 1)}));
    const std::vector<uint32_t> ids = session.Owner().Messages().Ids();
    const std::vector<uint32_t> expected = {WM_KV_JOB_PROGRESS, WM_KV_JOB_PROGRESS, WM_KV_REPAIR_DONE, WM_KV_JOB_DONE};
    EXPECT_EQ(ids, expected);
    // A sent message holds the worker until the owner has handled it; the shutdown test below
    // depends on this step being a sent one.
    EXPECT_TRUE(session.Owner().Messages().Records().front().sent) << "the first progress step is sent";

    const uint64_t start = session.ClipStart(kRepairFile);
    // The range is half open: changes are allowed from the clip's first byte up to, but not
    // including, the first byte after its area.
    EXPECT_TRUE(SameOutside(before, session.Image(), start, start + CLIP_AREA_BYTES));
    const std::vector<uint8_t> header = ReadAt(session.Image(), start, SECTOR_SIZE);
    EXPECT_EQ(LoadLe32(header.data() + CLIP_TOTAL_FRAMES), c.videoEntries);
    EXPECT_EQ(LoadLe32(header.data() + CLIP_VIDEO_LENGTH), c.videoEntries);
    // The division comes first and drops the rest: 60 entries give 2 * 32 = 64, 70 give 64 as
    // well, and 22 give 0.
    EXPECT_EQ(LoadLe32(header.data() + CLIP_FRAME_FIELD), c.videoEntries / 30 * 32);
    // The list size counts from the list's type field, so adding it to that field's offset gives
    // the first byte after the list. The index must begin right there, since a reader looks for
    // the next chunk at that place.
    const uint64_t movieEnd = start + CLIP_MOVIE_TYPE + LoadLe32(header.data() + CLIP_MOVIE_SIZE);
    const std::vector<uint8_t> head = ReadAt(session.Image(), movieEnd, 8);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "idx1");
    // An index entry takes 16 bytes, so 62 entries make a chunk of 992 bytes.
    EXPECT_EQ(LoadLe32(head.data() + 4), c.entries * 16);
    EXPECT_EQ(ReadAt(session.Image(), start + CLIP_SIDE_BLOCKS, CLIP_SIDE_BLOCKS_BYTES),
              std::vector<uint8_t>(CLIP_SIDE_BLOCKS_BYTES, 0))
        << "the G-sensor and GPS blocks are gone";

    // From here on outside programs and our own decoder read the result. A skip below comes after
    // the checks on the raw image, so those have already run on a machine without mtools.
    session.Close();
    if (!fixtures::HaveProgram("mcopy") || !fixtures::HaveProgram("ffprobe")) {
        GTEST_SKIP() << "mtools or ffprobe missing";
    }
    const fs::path copy = session.Dir() / "clip.avi";
    ASSERT_TRUE(McopyClip(session.Image(), kRepairFile, copy));
    // ffprobe gives the header's count; ffmpeg reads the interleaved movie list
    // chunk by chunk (index entries repeating a chunk are one picture to it,
    // and the last chunk of a cut-off second is read too) and decodes them all.
    EXPECT_EQ(FfprobeValue(copy, {"-select_streams", "v:0", "-show_entries", "stream=nb_frames", "-of",
                                  "default=nw=1:nk=1"}),
              std::to_string(c.videoEntries));
    // This is the number of pictures written, not of index entries: the second case has 60 entries
    // but 30 pictures, the third 22 entries but 23 pictures.
    EXPECT_EQ(CountVideoFrames(copy), c.frames);
    // With -xerror a decoding error makes ffmpeg fail, so the exit status is enough to judge the
    // clip.
    EXPECT_TRUE(fixtures::RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", copy.string(), "-f", "null", "-"}).ok());
    RMAVICodec ours;
    // Zero means that the file was opened. The index read back must hold the repeated entries as
    // well as the audio ones.
    ASSERT_EQ(ours.AVIDec::Open(copy, 1), 0);
    EXPECT_EQ(ours.GetIndex().size(), c.entries);
}

// The names become part of the test names, so they may hold just letters, digits and underscores.
// Two cases have a header rate of twice the layout's: 15 chunks under 30 are doubled, while 10
// chunks under 20 are not. The case with 23 chunks leaves 3 after the last audio chunk and indexes
// 2 of them, hence 22.
const RepairCase kRepairCases[] = {
    {"thirty_chunks_a_second", 60, 30, 2, 0, 60, 62},
    {"fifteen_chunks_a_second_at_thirty", 30, 15, 2, 30, 60, 62},
    {"three_chunks_after_the_last_audio", 23, 10, 2, 0, 22, 24},
    {"audio_after_audio", 10, 10, 3, 0, 10, 13},
    {"twenty_frames_a_second_not_stretched", 20, 10, 2, 20, 20, 22},
    {"seventy_chunks_between_audio", 70, 70, 2, 30, 70, 72},
};

// The prefix names the suite Cases/CardRepair, which keeps it apart from the plain CardRepair
// suite below; gtest does not accept two fixture classes in one suite.
INSTANTIATE_TEST_SUITE_P(Cases, CardRepair, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    // Damages one field of a clip that has just been written; false means the write failed and
    // makes the setup fail.
    std::function<bool(const fs::path& image, uint64_t start)> craft;
    // The message that must end the job: failed for a refused clip, done when the job gets through
    // in spite of the damage.
    uint32_t terminal;
};

class CardRepairSafety : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CardRepairSafety, WritesNothingOutsideTheClip) {
    REQUIRE_CARD();
    auto spec = MjpegClipSpec(20, 10, 2);
    ASSERT_TRUE(spec);
    CardSession session;
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        const uint64_t start = g.ClipStart(kRepairSlot);
        // The order matters: writing the clip second would overwrite the damage.
        return WritePowerCutClip(image, start, *spec) && GetParam().craft(image, start);
    }));
    const fs::path before = session.Dir() / "before.img";
    ASSERT_TRUE(CopySparse(session.Image(), before));
    const int32_t index = session.IndexOf(kRepairFile);
    ASSERT_GE(index, 0);
    const int32_t other = session.IndexOf("PICT0001.AVI");
    // The crafted clip comes first: a failure there leaves the next clip alone.
    const auto messages = session.RunJob(JobOf(AVI_EVENT_REPAIR_BY_GROUP, {EntryOf(index, 1), EntryOf(other, 1)}));
    // Whatever the outcome, the job reports its end exactly once.
    ASSERT_EQ(CountTerminal(messages), 1u);
    EXPECT_EQ(messages.back().message, GetParam().terminal);
    const uint64_t start = session.ClipStart(kRepairFile);
    // The intact clip after it is repaired as it was; only its blocks go.
    const uint64_t blocks = session.ClipStart("PICT0001.AVI") + CLIP_SIDE_BLOCKS;
    // These two ranges are the widest that a case may change. PICT0001 may lose its side blocks,
    // but its header, movie data and index must stay as they were.
    EXPECT_TRUE(SameOutside(before, session.Image(),
                            {{start, start + CLIP_AREA_BYTES}, {blocks, blocks + CLIP_SIDE_BLOCKS_BYTES}}));
    if (GetParam().terminal == WM_KV_JOB_FAILED) {
        EXPECT_EQ(messages.back().lParam, KV_JOB_FAILED_CODE);
        // An empty range allows no difference at all, so this also shows that PICT0001, second in
        // the same job, was not reached.
        EXPECT_TRUE(SameOutside(before, session.Image(), 0, 0)) << "a refused clip is not touched";
        EXPECT_EQ(CountOf(messages, WM_KV_REPAIR_DONE), 0u);
    }
}

const RefusalCase kRefusalCases[] = {
    {"movie_list_past_the_clip",
     [](const fs::path& image, uint64_t start) {
         uint8_t u[4];
         // 0x9000000 bytes are 144 MiB. The job has to refuse this size before its first write.
         StoreLe32(u, 0x9000000);
         return WriteAt(image, start + CLIP_MOVIE_SIZE, u);
     },
     WM_KV_JOB_FAILED},
    {"movie_list_reaching_the_next_clip",
     [](const fs::path& image, uint64_t start) {
         uint8_t u[4];
         // The size counts from CLIP_MOVIE_TYPE, so the list ends exactly at CLIP_AREA_BYTES. An
         // index after it would start on the first byte of the next clip, which makes this the
         // boundary case.
         StoreLe32(u, CLIP_AREA_BYTES - CLIP_MOVIE_TYPE);
         return WriteAt(image, start + CLIP_MOVIE_SIZE, u);
     },
     WM_KV_JOB_FAILED},
    {"chunk_of_0x7FFFFFF0_bytes",
     [](const fs::path& image, uint64_t start) {
         uint8_t size[4];
         // This is 2^31 - 16, so a signed 32-bit position overflows soon after the size is added.
         // The job is expected to finish here: it may change the crafted clip, but nothing beyond
         // it.
         StoreLe32(size, 0x7FFFFFF0);
         return WriteAt(image, start + CLIP_FIRST_CHUNK + 4, size);
     },
     WM_KV_JOB_DONE},
};

INSTANTIATE_TEST_SUITE_P(Cases, CardRepairSafety, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardRepair, AShutdownDuringTheSentProgressReturnsAtOnceAndWritesNothing) {
    REQUIRE_CARD();
    auto spec = MjpegClipSpec(20, 10, 2);
    ASSERT_TRUE(spec);
    CardSession session;
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        return WritePowerCutClip(image, g.ClipStart(kRepairSlot), *spec);
    }));
    const fs::path before = session.Dir() / "before.img";
    ASSERT_TRUE(CopySparse(session.Image(), before));
    // The worker may still be inside the handler when Shutdown has returned, so the handler shares
    // ownership of both flags instead of referring to locals of the test.
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Plays an owner window that does not answer: the worker is held in its first sent message
    // until release is set.
    session.Owner().Messages().SetSendHandler([entered, release](const WindowMessage&) -> intptr_t {
        *entered = true;
        while (!*release) {
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    });
    CSourceBoxCtx& worker = session.Worker();
    // RunJob hands back the messages of a finished job, so here the job is set and started by hand
    // and the test can act while it is under way.
    ASSERT_TRUE(worker.SetJob(JobOf(AVI_EVENT_REPAIR_BY_GROUP, {EntryOf(session.IndexOf(kRepairFile), 1)})));
    ASSERT_TRUE(worker.Start());
    // Shutdown has to meet the worker inside the send, not before it.
    while (!*entered) {
        std::this_thread::sleep_for(1ms);
    }
    const auto start = std::chrono::steady_clock::now();
    worker.Shutdown();
    // The handler is released further down, so a Shutdown that waited for the answer would hang
    // here. The limit of five seconds just leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(worker.IsActive());
    // The first progress step goes out before the first write, so a stop during it leaves the card
    // as it was.
    EXPECT_EQ(worker.WriteCount(), 0u);
    *release = true;
    EXPECT_TRUE(SameOutside(before, session.Image(), 0, 0));
    EXPECT_EQ(session.Owner().Messages().CountOf(WM_KV_REPAIR_DONE), 0u);
}

uint64_t LockByteAt(const CardGeometry& g, uint8_t ordinal) {
    // The map has two bytes for each ordinal and the lock is the second. Ordinal 1, PICT0002, is
    // at 1 * 2 + 1 = 3 bytes into the map.
    return g.directory + LOCK_MAP_OFFSET + uint64_t{ordinal} * 2 + 1;
}

TEST(CardUnlock, ClearsTheLockByteOfTheSelectedClipsOnly) {
    REQUIRE_CARD();
    CardSession session;
    ASSERT_TRUE(session.Open([](const fs::path& image, const CardGeometry& g) {
        // A lock right behind the selected clips, to show that the job stops at the end of its
        // range.
        return SetLockRecord(image, g, 2, 0x77, LOCK_BIT_EVENT);  // PICT0003, not selected
    }));
    const fs::path before = session.Dir() / "before.img";
    ASSERT_TRUE(CopySparse(session.Image(), before));
    const CardGeometry& g = session.Geometry();
    // The sample must have PICT0002 locked by the user, or the zero expected below would prove
    // nothing.
    ASSERT_EQ(ReadAt(session.Image(), LockByteAt(g, 1), 1)[0], LOCK_BIT_USER);
    // Two clips from PICT0001 on, so PICT0002 is the last one selected.
    const auto messages = session.RunJob(JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {EntryOf(session.IndexOf("PICT0001.AVI"), 2)}));
    // Unlocking reports its end without progress steps.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_KV_JOB_DONE);
    EXPECT_EQ(ReadAt(session.Image(), LockByteAt(g, 1), 1)[0], 0);
    EXPECT_EQ(ReadAt(session.Image(), LockByteAt(g, 2), 1)[0], LOCK_BIT_EVENT);
    const uint64_t map = g.directory + LOCK_MAP_OFFSET;
    // Byte 3 of the map is the lock byte of ordinal 1, the one place where the image may differ.
    EXPECT_TRUE(SameOutside(before, session.Image(), map + 3, map + 4));
}

// The image from byte from on, as a sparse file of its own.
bool ExtractFrom(const fs::path& image, uint64_t from, const fs::path& out) {
    std::error_code ec;
    // from must not lie past the end of the image, as the unsigned difference below would wrap
    // round.
    const uint64_t size = fs::file_size(image, ec);
    if (ec || !MakeSparse(out, size - from)) {
        return false;
    }
    // Copying just the ranges that hold data keeps the new file sparse and the copy short.
    for (const auto& [begin, end] : DataRanges(image)) {
        // A range that ends before from gives no pass, and one that straddles it is cut. With data
        // at 0 to 3 MiB and from at 2.5 MiB, one piece of 0.5 MiB goes to offset 0. Pieces of 1
        // MiB keep the memory in use small.
        for (uint64_t at = std::max(begin, from); at < end; at += 1 << 20) {
            const uint64_t to = std::min(end, at + (1 << 20));
            if (!WriteAt(out, at - from, ReadAt(image, at, to - at))) {
                return false;
            }
        }
    }
    return true;
}

// fsck.fat's report on the card's video partition.
std::optional<std::string> CheckVideoPartition(const fs::path& image, const fs::path& dir) {
    // No value means that the program is missing or the partition could not be copied; the caller
    // tells the two apart by asking for the program itself.
    if (!fixtures::HaveProgram("fsck.fat")) {
        return std::nullopt;
    }
    const fs::path partition = dir / "vp.img";
    if (!ExtractFrom(image, VBR_START_ADDR, partition)) {
        return std::nullopt;
    }
    // With -n the program changes nothing. The partition has the same path on each call, so a path
    // in the report cannot make two reports differ.
    const auto result = fixtures::RunCommand({"fsck.fat", "-n", partition.string()});
    fs::remove(partition);
    return std::to_string(result.exit_code) + "\n" + result.text();
}

TEST(CardDelete, ClearsTheHeaderAndTheLockAndKeepsTheEntryAndTheData) {
    REQUIRE_CARD();
    CardSession session;
    ASSERT_TRUE(session.Open());
    const fs::path before = session.Dir() / "before.img";
    ASSERT_TRUE(CopySparse(session.Image(), before));
    // The sample card already draws warnings, so the report from before the delete is the measure
    // for the one after it.
    const auto fsckBefore = CheckVideoPartition(session.Image(), session.Dir());
    const CardGeometry& g = session.Geometry();
    // Kept to show that the job leaves the directory alone byte for byte, the deleted clip's entry
    // included.
    const std::vector<uint8_t> directory = ReadAt(session.Image(), g.directory, CARD_DIR_BYTES);
    const std::string locked = "PICT0002.AVI";
    const auto messages = session.RunJob(JobOf(AVI_EVENT_DELETE_BY_GROUP, {EntryOf(session.IndexOf(locked), 1)}));
    const std::vector<uint32_t> expected = {WM_KV_JOB_PROGRESS, WM_KV_JOB_DONE};
    EXPECT_EQ(session.Owner().Messages().Ids(), expected);

    const uint64_t start = session.ClipStart(locked);
    EXPECT_EQ(ReadAt(session.Image(), start, SECTOR_SIZE), std::vector<uint8_t>(SECTOR_SIZE, 0));
    EXPECT_EQ(ReadAt(session.Image(), LockByteAt(g, 1), 1)[0], 0);
    EXPECT_EQ(ReadAt(session.Image(), g.directory, CARD_DIR_BYTES), directory);
    const uint64_t lockByte = LockByteAt(g, 1);
    // Two small places may differ: the clip's first sector and its lock byte. The movie data after
    // that sector stays.
    EXPECT_TRUE(SameOutside(before, session.Image(), {{start, start + SECTOR_SIZE}, {lockByte, lockByte + 1}}));
    if (fixtures::HaveProgram("fsck.fat")) {
        ASSERT_TRUE(fsckBefore);
        EXPECT_NE(fsckBefore->find("Leaving filesystem unchanged"), std::string::npos) << *fsckBefore;
        EXPECT_EQ(CheckVideoPartition(session.Image(), session.Dir()), fsckBefore) << "only the known warnings";
    }
    // The deleted clip is no longer listed; the others are.
    session.Player().LoadFileList(fs::path());
    // The directory entry is still there, so the listing must leave the clip out for its cleared
    // header.
    EXPECT_EQ(session.IndexOf(locked), -1);
    EXPECT_GE(session.IndexOf("PICT0001.AVI"), 0);
}

// ---- KML ----

// A GPS log record with its 16-bit fields little-endian, as the card's log keeps them.
std::array<uint8_t, 32> LogRecord(char status, Stamp time, uint16_t lat, uint16_t latFraction, char ns, uint16_t lon,
                                  uint16_t lonFraction, char ew) {
    // Bytes not set below stay zero. The 16-bit fields lie at odd offsets, so they are stored byte
    // by byte instead of through a struct.
    std::array<uint8_t, 32> r{};
    r[2] = static_cast<uint8_t>(status);
    StoreLe16(r.data() + 3, lat);
    StoreLe16(r.data() + 5, latFraction);
    r[7] = 4;
    r[8] = static_cast<uint8_t>(ns);
    StoreLe16(r.data() + 9, lon);
    StoreLe16(r.data() + 11, lonFraction);
    r[13] = 4;
    r[14] = static_cast<uint8_t>(ew);
    // Six bytes from year to second, the year counted from 2000: {24, 3, 2, 10, 0, 0} belongs to
    // the document Gps_Log20240302.kml.
    std::memcpy(r.data() + 23, &time, 6);
    return r;
}

double Nmea(uint16_t whole, uint16_t fraction, char hemisphere) {
    // whole holds degrees and minutes together, so the integer division is intended: 3540 and 1234
    // are 35 degrees and 40.1234 minutes, which gives 35.668723.
    const double degrees = whole / 100 + (whole % 100 + fraction / 10000.0) / 60.0;
    return hemisphere == 'S' || hemisphere == 'W' ? -degrees : degrees;
}

// The card's GPS log file start, from its directory entry.
std::optional<uint64_t> GpsLogStart(const fs::path& image, const CardGeometry& g) {
    const std::vector<uint8_t> dir = ReadAt(image, g.directory, CARD_DIR_BYTES);
    for (const DirFileEntry& e : ParseCardDirectory(dir, {})) {
        // A directory name is eight characters padded with blanks, so the two blanks belong to the
        // comparison.
        if (std::memcmp(e.name, "GPSLOG  ", 8) == 0) {
            return g.ClusterAddress(e.first_cluster());
        }
    }
    return std::nullopt;
}

// The directory entry of the card's GPS log gets this file size.
bool SetGpsLogDirectorySize(const fs::path& image, const CardGeometry& g, uint32_t size) {
    const std::vector<uint8_t> dir = ReadAt(image, g.directory, CARD_DIR_BYTES);
    // Walks the raw bytes, not the parsed entries, because the write needs the entry's offset on
    // the card. Just the four size bytes are replaced.
    for (std::size_t at = 0; at + sizeof(DirFileEntry) <= dir.size(); at += sizeof(DirFileEntry)) {
        if (std::memcmp(dir.data() + at, "GPSLOG  ", 8) == 0) {
            std::vector<uint8_t> bytes(4);
            std::memcpy(bytes.data(), &size, 4);
            return WriteAt(image, g.directory + at + offsetof(DirFileEntry, file_size), bytes);
        }
    }
    return false;
}

// Writes the log (with its directory size cut to the head and one record when
// short) and checks the job's documents against gpsbabel.
void CheckDailyDocuments(bool shortDirectory) {
    // Three days, written out of order; 'V' records inside used pairs and as pairs of their own.
    const std::vector<GpsLogRecord> log = {
        {0, 64, LogRecord('A', {24, 3, 2, 10, 0, 0}, 3540, 1234, 'S', 13945, 5000, 'W')},
        {32, 32, LogRecord('V', {24, 3, 2, 10, 0, 1}, 1, 1, 'N', 1, 1, 'E')},
        {64, 32, LogRecord('A', {24, 3, 1, 8, 0, 0}, 3540, 1234, 'N', 13945, 5000, 'E')},
        {96, 64, LogRecord('A', {24, 3, 1, 9, 0, 0}, 3541, 0, 'N', 13946, 2500, 'E')},
        {128, 32, LogRecord('A', {24, 3, 1, 9, 0, 1}, 3542, 0, 'N', 13947, 0, 'E')},
        {160, 32, LogRecord('V', {24, 3, 5, 9, 0, 0}, 1, 1, 'N', 1, 1, 'E')},
        {192, 32, LogRecord('A', {24, 3, 3, 23, 59, 59}, 100, 0, 'S', 18000, 0, 'E')},
    };
    CardSession session;
    // The old log area is zeroed before the new records go in, so none of the sample's own records
    // end up in the documents. A failed step makes Open fail.
    ASSERT_TRUE(session.Open([&](const fs::path& image, const CardGeometry& g) {
        const auto at = GpsLogStart(image, g);
        return at && WriteAt(image, *at, std::vector<uint8_t>(GPS_LOG_HEAD_BYTES + 0x2000, 0)) &&
               WriteGpsLog(image, *at, log, {5, 9, 2, 7, 11, 3, 20}) &&
               (!shortDirectory || SetGpsLogDirectorySize(image, g, GPS_LOG_HEAD_BYTES + GPS_RECORD_BYTES));
    }));
    const fs::path folder = session.Dir() / "kml";
    fs::create_directories(folder);
    ClipJob job = JobOf(AVI_EVENT_KML_BY_GPSLOG, {EntryOf(0, 0, folder)});
    // Loaded after Open, since the log comes from the card that the session has just opened.
    job.gpsLog = QDiskSystem::Instance().LoadGpsLog();
    // Seven pairs are written, and the two that point at a 'V' record alone are left out.
    ASSERT_EQ(job.gpsLog.size(), 5u);
    const auto messages = session.RunJob(job);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_KV_JOB_DONE);

    // A pair of 64 bytes covers two records. The pair at 96 gives the fixes at 96 and 128, and the
    // pair at 128 gives the latter again, so the point at 3542 appears twice on the first day. The
    // pair at 0 gives one point, as its second record is 'V'. The fifth of March has nothing but a
    // 'V' record and gets no document.
    const std::map<std::string, std::vector<std::pair<double, double>>> expected = {
        {"Gps_Log20240301.kml",
         {{Nmea(3540, 1234, 'N'), Nmea(13945, 5000, 'E')}, {Nmea(3541, 0, 'N'), Nmea(13946, 2500, 'E')},
          {Nmea(3542, 0, 'N'), Nmea(13947, 0, 'E')}, {Nmea(3542, 0, 'N'), Nmea(13947, 0, 'E')}}},
        {"Gps_Log20240302.kml", {{Nmea(3540, 1234, 'S'), Nmea(13945, 5000, 'W')}}},
        {"Gps_Log20240303.kml", {{Nmea(100, 0, 'S'), Nmea(18000, 0, 'E')}}},
    };
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        const std::string name = entry.path().filename().string();
        // An unknown file fails here and a missing one in the count at the end, so together they
        // fix the exact set of documents.
        ASSERT_TRUE(expected.count(name)) << name;
        EXPECT_TRUE(XmllintAccepts(entry.path())) << name;
        const auto points = GpsbabelPoints(entry.path());
        ASSERT_TRUE(points) << name;
        const auto& want = expected.at(name);
        ASSERT_EQ(points->size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i) {
            // One unit in the last place of the minutes is 0.0001 / 60, about 1.7e-6 degrees, so
            // this tolerance still notices it.
            EXPECT_NEAR((*points)[i].latitude, want[i].first, 1e-6) << name << " " << i;
            EXPECT_NEAR((*points)[i].longitude, want[i].second, 1e-6) << name << " " << i;
        }
        const auto text = fixtures::ReadFileBytes(entry.path());
        // Seven characters precede the date: Gps_Log20240301.kml gives 2024/03/01.
        const std::string day = name.substr(7, 4) + "/" + name.substr(11, 2) + "/" + name.substr(13, 2);
        EXPECT_NE(std::string(text->begin(), text->end()).find("<name>" + day + "</name>\r\n"), std::string::npos);
    }
    EXPECT_EQ(files, expected.size());
}

TEST(CardGpsLogKml, WritesOneDocumentPerDay) {
    REQUIRE_CARD();
    if (!fixtures::HaveProgram("gpsbabel")) {
        GTEST_SKIP() << "gpsbabel missing";
    }
    CheckDailyDocuments(false);
}

// The log reader takes records past the directory's size: so does the job.
TEST(CardGpsLogKml, RecordsPastTheDirectorySizeAreWritten) {
    REQUIRE_CARD();
    if (!fixtures::HaveProgram("gpsbabel")) {
        GTEST_SKIP() << "gpsbabel missing";
    }
    CheckDailyDocuments(true);
}

TEST(CardGpsLogKml, WritesTheSampleLogsDaysWithTheirRecords) {
    REQUIRE_CARD();
    if (!fixtures::HaveProgram("gpsbabel")) {
        GTEST_SKIP() << "gpsbabel missing";
    }
    CardSession session;
    ASSERT_TRUE(session.Open());
    ClipJob job = JobOf(AVI_EVENT_KML_BY_GPSLOG, {EntryOf(0, 0, session.Dir())});
    job.gpsLog = QDiskSystem::Instance().LoadGpsLog();
    std::map<std::string, size_t> perDay;
    for (const auto& record : OurCard()->at("gps_log").at("records")) {
        const auto t = record.at("time");
        char name[32];
        std::snprintf(name, sizeof name, "Gps_Log20%02d%02d%02d.kml", t[0].get<int>(), t[1].get<int>(), t[2].get<int>());
        // Counts the points expected in the document of that day.
        ++perDay[name];  // the sample's records have one fix in each used pair
    }
    ASSERT_EQ(job.gpsLog.size(), OurCard()->at("gps_log").at("records").size());
    const auto messages = session.RunJob(job);
    ASSERT_EQ(CountTerminal(messages), 1u);
    EXPECT_EQ(messages.back().message, WM_KV_JOB_DONE);
    for (const auto& [name, count] : perDay) {
        const auto points = GpsbabelPoints(session.Dir() / name);
        ASSERT_TRUE(points) << name;
        EXPECT_EQ(points->size(), count) << name;
    }
}

TEST(CardClipsKml, HoldsTheClipsFixesInListOrder) {
    REQUIRE_CARD();
    if (!fixtures::HaveProgram("gpsbabel")) {
        GTEST_SKIP() << "gpsbabel missing";
    }
    CardSession session;
    ASSERT_TRUE(session.Open());
    // Given without an extension, which the job adds.
    const fs::path name = session.Dir() / "clips";
    const auto messages =
        session.RunJob(JobOf(AVI_EVENT_KML_BY_GROUP, {EntryOf(session.IndexOf("PICT0001.AVI"), 3, name, "A & B <1>")}));
    const std::vector<uint32_t> ids = {WM_KV_JOB_PROGRESS, WM_KV_JOB_PROGRESS, WM_KV_JOB_DONE};
    EXPECT_EQ(session.Owner().Messages().Ids(), ids);
    fs::path file = name;
    file += ".kml";
    // The title holds an ampersand and angle brackets, so the document is well formed only if the
    // job escapes them.
    EXPECT_TRUE(XmllintAccepts(file));
    const auto points = GpsbabelPoints(file);
    ASSERT_TRUE(points);
    // Each clip of the manifest: samples i = 0..3, every fourth without a fix.
    std::vector<std::pair<double, double>> want;
    // Takes in all clips of the manifest, so their fixes must all come from the three clips
    // selected above.
    for (const auto& clip : OurCard()->at("clips")) {
        for (int i = 0; i < clip.at("gps_samples").get<int>(); ++i) {
            if (i % 4 != 3) {
                // The whole part grows by one minute with each sample: i = 1 gives 3746 and 1234,
                // which is 37.768723 degrees north.
                want.emplace_back(Nmea(static_cast<uint16_t>(3745 + i), 1234, 'N'),
                                  Nmea(static_cast<uint16_t>(12230 + i), 5678, 'E'));
            }
        }
    }
    ASSERT_EQ(points->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR((*points)[i].latitude, want[i].first, 1e-6);
        EXPECT_NEAR((*points)[i].longitude, want[i].second, 1e-6);
    }
}

}  // namespace
}  // namespace qlx
