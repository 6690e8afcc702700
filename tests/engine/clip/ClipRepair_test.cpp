// The repair of a cut-off card clip on a card held in memory: the stretching
// of short seconds, the index built from the chunks, the header counts, the
// order of the writes and the refusal of values that would lead outside the
// clip.

#include "engine/clip/ClipRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClipRepairTestKit.h"
#include "formats/card/CardImageKit.h"

namespace qlx {
namespace {

using namespace cliptest;

// Checks the repair in two layers. StretchSources and BuildClipIndex are called directly with
// chunk lists made from letters, where 'v' is a picture and 'a' a sound chunk. RepairClip then
// runs on a MemoryCard that holds a whole clip, and the tests look at its report, the bytes left
// on the card and the recorded writes. Both layers count movie offsets from the "movi" type, so
// the first chunk has offset 4. The start address is a multiple of 512, which the card's reads and
// writes require.
constexpr uint64_t kClipStart = 0x10000000;  // a sector address well inside a card
constexpr uint64_t kMovi = kClipStart + CLIP_MOVIE_TYPE;

// The end is not included: Seq(0, 3) gives 0, 1, 2, and equal bounds give an empty list.
std::vector<int> Seq(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) {
        out.push_back(i);
    }
    return out;
}

// Place k of the result names the chunk shown as frame k. With 15 chunks for 30 frames, chunk 0 is
// shown three times, chunks 1 to 13 twice and chunk 14 once: 3 + 26 + 1 = 30. An empty result
// means that there is nothing to stretch, either because the second is full or because it has no
// chunk to repeat.
TEST(StretchSources, SpreadsTheDuplicatesEvenly) {
    std::vector<int> fifteen = {0, 0, 0};
    for (int i = 1; i < 14; ++i) {
        fifteen.push_back(i);
        fifteen.push_back(i);
    }
    fifteen.push_back(14);
    EXPECT_EQ(StretchSources(15, 30), fifteen);

    std::vector<int> twentyNine = {0, 0};
    const std::vector<int> rest = Seq(1, 29);
    twentyNine.insert(twentyNine.end(), rest.begin(), rest.end());
    EXPECT_EQ(StretchSources(29, 30), twentyNine);

    EXPECT_EQ(StretchSources(1, 25), std::vector<int>(25, 0));
    EXPECT_TRUE(StretchSources(30, 30).empty());
    EXPECT_TRUE(StretchSources(0, 30).empty());
}

TEST(StretchSources, EverySourceAppearsInOrder) {
    // The range begins just above the rate of 20 and ends at 64, the neighbours of two cases
    // further down: a rate of 20 is not stretched and one of 65 is too high.
    for (int frames = 21; frames <= 64; ++frames) {
        for (int n = 1; n < frames; ++n) {
            const std::vector<int> s = StretchSources(n, frames);
            ASSERT_EQ(s.size(), static_cast<size_t>(frames));
            EXPECT_TRUE(std::is_sorted(s.begin(), s.end())) << n << " of " << frames;
            for (int source = 0; source < n; ++source) {
                EXPECT_NE(std::find(s.begin(), s.end(), source), s.end()) << source << ": " << n << " of " << frames;
            }
        }
    }
}

// The chunks of a pattern with their movie offsets as the scan gives them.
std::vector<ClipChunk> ChunksOf(std::string_view pattern) {
    std::vector<ClipChunk> chunks;
    // The first chunk follows the four letters "movi", from which the offsets are counted.
    uint32_t offset = 4;
    for (const char c : pattern) {
        const uint32_t size = c == 'a' ? 4096 : 600;
        chunks.push_back({c == 'a' ? kAviAudioChunk : kAviVideoChunkCompressed, offset, size});
        // The chunk's 8 header bytes are added and the sum is rounded up to whole sectors: 600
        // bytes take 1024 and 4096 bytes take 4608. This has to agree with the layout of
        // BuildPatternClip.
        offset += (size + 8 + 511) / 512 * 512;
    }
    return chunks;
}

struct IndexCase {
    const char* name;
    std::string pattern;
    int frameRate;
    // The index as letters, video entries by the number of the chunk they show.
    std::vector<int> videoSources;
    // The expected order of picture and sound entries. It is kept apart from videoSources, which
    // has no place for the sound.
    std::string kinds;
};

class ClipIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ClipIndex, HoldsTheEntriesOfTheCase) {
    const IndexCase& c = GetParam();
    const std::vector<ClipChunk> chunks = ChunksOf(c.pattern);
    // The place of an offset in this list is the number of its picture chunk. Each chunk has its
    // own offset, so an entry can be traced back to exactly one chunk, and a repeated picture
    // shows up as a repeated number.
    std::vector<uint32_t> videoOffsets;
    for (const ClipChunk& chunk : chunks) {
        if (chunk.fourcc == kAviVideoChunkCompressed) {
            videoOffsets.push_back(chunk.moviOffset);
        }
    }
    std::vector<AviIndexEntry> entries;
    const ClipIndexCounts counts =
        BuildClipIndex(chunks, c.frameRate, [&](const AviIndexEntry& e) { entries.push_back(e); });
    std::string kinds;
    std::vector<int> sources;
    for (const AviIndexEntry& e : entries) {
        // Pictures and sound carry the same flags, so this check stands before the two are
        // separated.
        EXPECT_EQ(e.flags, 0x10u);
        if (e.fourcc == kAviAudioChunk) {
            kinds += 'a';
            continue;
        }
        kinds += 'v';
        const auto at = std::find(videoOffsets.begin(), videoOffsets.end(), e.offset);
        ASSERT_NE(at, videoOffsets.end());
        sources.push_back(static_cast<int>(at - videoOffsets.begin()));
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(sources, c.videoSources);
    EXPECT_EQ(counts.entries, entries.size());
    EXPECT_EQ(counts.videoFrames, c.videoSources.size());
}

// Shifts the sources to the chunk a second begins with. The expectation uses StretchSources
// itself, whose exact values the tests above fix, so these cases test where stretching is applied
// and not how it spreads.
std::vector<int> Stretched(int first, int n, int frames) {
    std::vector<int> out;
    for (const int s : StretchSources(n, frames)) {
        out.push_back(first + s);
    }
    return out;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A sound chunk closes a second, and a second short of pictures is stretched when it closes.
// Pictures after the last sound chunk are not stretched and lose their last one, so "vvvv" gives
// three entries. Before that, three limits leave seconds as they are: a rate of 20 or less in
// these cases, a rate of 65, and 70 pictures between two sounds. In the fifteen-chunk case the
// sources run from 0 to 14 over 30 entries, and the next second goes on with chunk 15.
const IndexCase kIndexCases[] = {
    {"full_seconds_as_they_are", Repeat(Repeat("v", 30) + "a", 2), 30, Seq(0, 60),
     Repeat(Repeat("v", 30) + "a", 2)},
    {"fifteen_chunks_stretched_to_thirty", Repeat("v", 15) + "a" + Repeat("v", 30) + "a", 30,
     Concat(Stretched(0, 15, 30), Seq(15, 45)), Repeat(Repeat("v", 30) + "a", 2)},
    {"twenty_nine_chunks_double_the_first", Repeat("v", 29) + "a", 30, Stretched(0, 29, 30), Repeat("v", 30) + "a"},
    {"twenty_frames_not_stretched", Repeat("v", 15) + "a", 20, Seq(0, 15), Repeat("v", 15) + "a"},
    {"audio_after_audio", Repeat("v", 10) + "aa", 10, Seq(0, 10), Repeat("v", 10) + "aa"},
    {"audio_first", "a" + Repeat("v", 25) + "a", 25, Seq(0, 25), "a" + Repeat("v", 25) + "a"},
    {"cut_off_after_three_chunks", Repeat("v", 10) + "a" + "vvv", 10, Seq(0, 12), Repeat("v", 10) + "avv"},
    {"seventy_chunks_flushed_unstretched", "a" + Repeat("v", 70) + "a", 30, Seq(0, 70), "a" + Repeat("v", 70) + "a"},
    {"rate_above_the_pending_list", Repeat("v", 15) + "a", 65, Seq(0, 15), Repeat("v", 15) + "a"},
    {"only_video", "vvvv", 30, Seq(0, 3), "vvv"},
    {"nothing", "", 30, {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClipIndex, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClipIndex, ReportsWhatWasNotStretched) {
    const auto none = [](const AviIndexEntry&) {};
    // The counts are what tells a caller that a second was left as it was; the entries alone would
    // look like those of a normal clip.
    EXPECT_EQ(BuildClipIndex(ChunksOf("a" + Repeat("v", 70) + "a"), 30, none).unstretched, 1u);
    EXPECT_TRUE(BuildClipIndex(ChunksOf(Repeat("v", 15) + "a"), 65, none).rateTooHigh);
    // The two literals join to "vvav", so one picture stands behind the last sound chunk and is
    // dropped.
    EXPECT_TRUE(BuildClipIndex(ChunksOf("vva" "v"), 30, none).lastVideoDropped);
}

// ---- the repair on a card in memory ----

struct RepairedClip {
    // The card is kept with the report, so a test can read both the bytes and the writes after the
    // repair.
    MemoryCard card;
    ClipRepairReport report;
};

RepairedClip Repair(const std::vector<uint8_t>& clip, int frameRate,
                    const std::function<void(MemoryCard&)>& prepare = {}) {
    RepairedClip r;
    r.card.Put(kClipStart, clip);
    if (prepare) {
        // Runs after the clip is on the card, so it can overwrite clip bytes or set up a failure.
        // What it puts there is not recorded as a write.
        prepare(r.card);
    }
    // The callbacks from Io point at this card, which is in order because they are used up before
    // the result is returned.
    r.report = RepairClip(r.card.Io(), kClipStart, CLIP_AREA_BYTES, frameRate);
    return r;
}

void ExpectWritesInsideTheClip(const MemoryCard& card) {
    for (const MemoryCard::Write& w : card.Writes()) {
        EXPECT_GE(w.address, kClipStart);
        EXPECT_LE(w.address + w.bytes, kClipStart + CLIP_AREA_BYTES);
    }
}

TEST(RepairClip, AnIntactClipComesBackAsItWas) {
    cardtest::CardClipSpec spec;
    spec.fps = 10;
    for (int i = 0; i < 30; ++i) {
        // The chunk sizes run from 700 to 1773 bytes and each payload has its own value, so a
        // wrong offset or size in the index would show in the comparison.
        spec.video.push_back(std::vector<uint8_t>(700 + 37 * static_cast<size_t>(i), static_cast<uint8_t>(i)));
    }
    spec.audio.assign(3, std::vector<uint8_t>(4096, 0x11));
    const std::vector<uint8_t> whole = cardtest::BuildCardClipBody(spec);
    std::vector<uint8_t> cut = whole;
    // A power loss: no index, no counts.
    const uint64_t movieEnd = CLIP_MOVIE_TYPE + LoadLe32(whole.data() + CLIP_MOVIE_SIZE);
    // The list size counts from "movi", so the movie ends at CLIP_MOVIE_TYPE plus that size.
    // Everything behind it, the index included, is cleared.
    std::fill(cut.begin() + static_cast<long>(movieEnd), cut.end(), uint8_t{0});
    for (const uint32_t at : {CLIP_TOTAL_FRAMES, CLIP_VIDEO_LENGTH, CLIP_FRAME_FIELD}) {
        StoreLe32(cut.data() + at, 0);
    }
    const RepairedClip r = Repair(cut, spec.fps, [](MemoryCard& card) {
        // The side blocks get non-zero bytes first, otherwise the check that the repair clears
        // them would pass without any write.
        card.Put(kClipStart + CLIP_SIDE_BLOCKS, std::vector<uint8_t>(64, 0x5A));
    });
    ASSERT_EQ(r.report.result, ClipRepairResult::kRepaired);
    EXPECT_EQ(r.report.scanEnd, ClipScanEnd::kMovieEnd);
    // Ten pictures per second at a rate of 10 need no stretching, so the repaired clip has to
    // match the whole one byte for byte.
    EXPECT_EQ(r.card.Get(kClipStart, whole.size()), whole);
    EXPECT_EQ(r.card.Get(kClipStart + CLIP_SIDE_BLOCKS, 64), std::vector<uint8_t>(64, 0));
    ExpectWritesInsideTheClip(r.card);
}

TEST(RepairClip, WritesTheIndexFirstItsHeadSectorLastThenTheHeaderThenTheBlocks) {
    const std::string pattern = Repeat(Repeat("v", 30) + "a", 3);
    const std::vector<uint8_t> clip = BuildPatternClip(pattern);
    const RepairedClip r = Repair(clip, 30);
    ASSERT_EQ(r.report.result, ClipRepairResult::kRepaired);
    const uint64_t movieEnd = kClipStart + clip.size();
    // The index has 8 header bytes and 93 entries of 16, together 1496 bytes in three sectors. The
    // two rear sectors are written first and the one with "idx1" after them. The clip's header
    // follows once the index is complete, so a repair that breaks off earlier leaves no header
    // that counts on an index.
    const uint64_t indexEnd = movieEnd + 8 + 93 * 16;
    std::vector<uint64_t> expected;
    for (uint64_t at = movieEnd + 512; at < indexEnd; at += 512) {
        expected.push_back(at);
    }
    expected.push_back(movieEnd);
    expected.push_back(kClipStart);
    expected.push_back(kClipStart + CLIP_SIDE_BLOCKS);
    std::vector<uint64_t> written;
    for (const MemoryCard::Write& w : r.card.Writes()) {
        written.push_back(w.address);
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(r.card.Writes().back().bytes, CLIP_SIDE_BLOCKS_BYTES);

    const std::vector<uint8_t> head = r.card.Get(movieEnd, 8);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "idx1");
    EXPECT_EQ(LoadLe32(head.data() + 4), 93u * 16);
    const std::vector<uint8_t> header = r.card.Get(kClipStart, 512);
    EXPECT_EQ(LoadLe32(header.data() + CLIP_TOTAL_FRAMES), 90u);
    EXPECT_EQ(LoadLe32(header.data() + CLIP_VIDEO_LENGTH), 90u);
    EXPECT_EQ(LoadLe32(header.data() + CLIP_FRAME_FIELD), 96u);  // 90 / 30 x 32
    // The RIFF size leaves out its own tag and size field, hence the 8 bytes less.
    EXPECT_EQ(LoadLe32(header.data() + CLIP_RIFF_SIZE), indexEnd - kClipStart - 8);
    // The first entry points at the first chunk, 4 bytes after "movi".
    const std::vector<uint8_t> first = r.card.Get(movieEnd + 8, 16);
    // An entry has four fields of four bytes; the offset stands at byte 8 and the payload size,
    // without the chunk header, at byte 12.
    EXPECT_EQ(LoadLe32(first.data() + 8), 4u);
    EXPECT_EQ(LoadLe32(first.data() + 12), 600u);
}

TEST(RepairClip, KeepsTheMovieBytesInFrontOfAnIndexThatStartsInsideASector) {
    std::vector<uint8_t> clip = BuildPatternClip(Repeat("v", 10) + "a");
    // The movie list ends 8 bytes into the sector of its last chunk's padding.
    const uint32_t u = LoadLe32(clip.data() + CLIP_MOVIE_SIZE) - 504;
    StoreLe32(clip.data() + CLIP_MOVIE_SIZE, u);
    // The last sound chunk takes 4096 + 8 = 4104 bytes, 8 more than eight sectors. Taking away its
    // 504 bytes of padding puts the end of the movie, and so the start of the index, 8 bytes into
    // a sector.
    const uint64_t movieEnd = kMovi + u;
    const RepairedClip r = Repair(clip, 10, [&](MemoryCard& card) {
        // These are the last 8 bytes of the sound, in the same sector as the head of the index.
        // Writes take whole sectors, so they survive only if the repair carries them over.
        card.Put(movieEnd - 8, std::vector<uint8_t>(8, 0xEE));
    });
    ASSERT_EQ(r.report.result, ClipRepairResult::kRepaired);
    EXPECT_EQ(r.card.Get(movieEnd - 8, 8), std::vector<uint8_t>(8, 0xEE));
    const std::vector<uint8_t> head = r.card.Get(movieEnd, 8);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "idx1");
    ExpectWritesInsideTheClip(r.card);
}

struct RefusedCase {
    const char* name;
    // Changes a sound clip in one place, so the refusal can be put down to that value.
    std::function<void(std::vector<uint8_t>&)> craft;
    ClipRepairResult result;
};

class RepairRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RepairRefused, WritesNothing) {
    std::vector<uint8_t> clip = BuildPatternClip(Repeat(Repeat("v", 10) + "a", 2));
    GetParam().craft(clip);
    const RepairedClip r = Repair(clip, 10);
    EXPECT_EQ(r.report.result, GetParam().result);
    // An empty list shows that the sizes are checked before the first write, not just before the
    // header.
    EXPECT_TRUE(r.card.Writes().empty());
}

// The third case ends the movie 16 bytes before the side blocks, while the index of the clip's 22
// chunks would take 8 + 22 x 16 = 360. In the fourth, adding 0xFFFFFFFF in 32 bits would give an
// end one byte before "movi", which a plain upper limit would let through.
const RefusedCase kRefusedCases[] = {
    {"movie_list_past_the_clip", [](auto& c) { StoreLe32(c.data() + CLIP_MOVIE_SIZE, 0x8000000); },
     ClipRepairResult::kRefused},
    {"movie_list_over_the_side_blocks", [](auto& c) { StoreLe32(c.data() + CLIP_MOVIE_SIZE, CLIP_SIDE_BLOCKS); },
     ClipRepairResult::kRefused},
    {"index_would_reach_the_side_blocks",
     [](auto& c) { StoreLe32(c.data() + CLIP_MOVIE_SIZE, CLIP_SIDE_BLOCKS - CLIP_MOVIE_TYPE - 16); },
     ClipRepairResult::kRefused},
    {"movie_list_size_wraps", [](auto& c) { StoreLe32(c.data() + CLIP_MOVIE_SIZE, 0xFFFFFFFF); },
     ClipRepairResult::kRefused},
    {"movie_list_empty", [](auto& c) { StoreLe32(c.data() + CLIP_MOVIE_SIZE, 0); }, ClipRepairResult::kRefused},
};

INSTANTIATE_TEST_SUITE_P(Cases, RepairRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairClip, AHugeChunkEndsTheScanAndNothingLeavesTheClip) {
    std::vector<uint8_t> clip = BuildPatternClip(Repeat("v", 10) + "a" + "vvvv");
    // The third video chunk of the last second claims 0x7FFFFFF0 bytes.
    const size_t third = CLIP_FIRST_CHUNK + 10 * 1024 + 4608 + 2 * 1024;  // video 1024, audio 4608 bytes
    StoreLe32(clip.data() + third + 4, 0x7FFFFFF0);
    const RepairedClip r = Repair(clip, 10);
    // A bad chunk size ends the scan but not the repair: the chunks in front of it are still
    // indexed, while the one behind it is not reached.
    ASSERT_EQ(r.report.result, ClipRepairResult::kRepaired);
    EXPECT_EQ(r.report.scanEnd, ClipScanEnd::kChunkPastEnd);
    EXPECT_EQ(r.report.counts.entries, 12u);  // 10 + audio + the first of the two before it
    ExpectWritesInsideTheClip(r.card);
}

TEST(RepairClip, StopsBeforeAnyWriteOrBeforeTheHeader) {
    const std::vector<uint8_t> clip = BuildPatternClip(Repeat(Repeat("v", 30) + "a", 3));
    // With a limit of 0 the stop is already reported before the first write.
    const RepairedClip none = Repair(clip, 30, [](MemoryCard& card) { card.StopAfter(0); });
    EXPECT_EQ(none.report.result, ClipRepairResult::kStopped);
    EXPECT_TRUE(none.card.Writes().empty());

    // Two writes cover just the rear sectors of the three-sector index. The header must then be as
    // it was, so that the clip can be repaired again from the start.
    const RepairedClip partly = Repair(clip, 30, [](MemoryCard& card) { card.StopAfter(2); });
    EXPECT_EQ(partly.report.result, ClipRepairResult::kStopped);
    EXPECT_EQ(partly.card.Writes().size(), 2u);
    EXPECT_EQ(partly.card.Get(kClipStart, 512), std::vector<uint8_t>(clip.begin(), clip.begin() + 512));
}

TEST(RepairClip, FailsOnAFailedReadAndRefusesAShortClip) {
    const std::vector<uint8_t> clip = BuildPatternClip(Repeat("v", 10) + "a");
    // The failure applies to the reads of the repair, not to Put, so the clip is on the card all
    // the same.
    const RepairedClip unreadable = Repair(clip, 10, [](MemoryCard& card) { card.FailReads(true); });
    EXPECT_EQ(unreadable.report.result, ClipRepairResult::kIoFailed);
    EXPECT_TRUE(unreadable.card.Writes().empty());

    MemoryCard card;
    card.Put(kClipStart, clip);
    // The helper passes a fixed address and length, so these calls are made directly. The first
    // area is one sector too short, the second starts one byte beside a sector boundary.
    EXPECT_EQ(RepairClip(card.Io(), kClipStart, CLIP_AREA_BYTES - 512, 10).result, ClipRepairResult::kRefused);
    EXPECT_EQ(RepairClip(card.Io(), kClipStart + 1, CLIP_AREA_BYTES, 10).result, ClipRepairResult::kRefused);
    EXPECT_TRUE(card.Writes().empty());
}

TEST(RepairClip, AnOtherChunkEndsTheScan) {
    const RepairedClip r = Repair(BuildPatternClip(Repeat("v", 10) + "a" + "j" + Repeat("v", 10) + "a"), 10);
    ASSERT_EQ(r.report.result, ClipRepairResult::kRepaired);
    EXPECT_EQ(r.report.scanEnd, ClipScanEnd::kOtherChunk);
    // The ten pictures and the sound in front of the JUNK chunk make 11 entries. No picture is
    // dropped, since the sound had closed that second, and the valid chunks behind the JUNK are
    // not indexed.
    EXPECT_EQ(r.report.counts.entries, 11u);
}

}  // namespace
}  // namespace qlx
