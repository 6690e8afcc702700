/*
 * Rebuilds the index and the header counts of an AVI clip inside its fixed area on a card.
 * RepairClip reads the header, lets ScanClipChunks list the chunks and runs BuildClipIndex twice:
 * once to count the entries, once to feed them to IndexSectorWriter. Both runs must yield the same
 * entries, because the size in the index head comes from the first. The writes go from the later
 * index sectors to the first one, then to the header and last to the side blocks.
 */
#include "engine/clip/ClipRepair.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/card/CardLayout.h"

namespace qlx {
namespace {

constexpr uint64_t kSector = SECTOR_SIZE;

uint64_t RoundUpToSector(uint64_t n) {
    // With 512-byte sectors, 513 becomes 1024 while 512 stays 512.
    return (n + kSector - 1) / kSector * kSector;
}

bool IsIndexedChunk(uint32_t fourcc) {
    return fourcc == kAviVideoChunkCompressed || fourcc == kAviAudioChunk;
}

// The clip's area and the window its movie list and index must lie in.
struct ClipWindow {
    uint64_t start;
    uint64_t begin;  // start + 512
    uint64_t end;    // start of the side blocks

    explicit ClipWindow(uint64_t clipStart)
        : start(clipStart), begin(clipStart + CLIP_FIRST_CHUNK), end(clipStart + CLIP_SIDE_BLOCKS) {}
    // "to" is the first byte behind the range, so it may equal end. Passing the same value twice
    // checks a single position.
    bool Holds(uint64_t from, uint64_t to) const { return from >= begin && from <= to && to <= end; }
};

// Lays the "idx1" chunk out over whole sectors from the sector that holds the
// movie list's end: the bytes in front of the chunk are kept as read, the rest
// of the last sector is zero. The first sector is held back and written last.
class IndexSectorWriter {
public:
    IndexSectorWriter(const ClipIo& io, uint64_t firstSector, uint32_t headOffset, const uint8_t* firstSectorBytes)
        : m_io(io), m_address(firstSector), m_fill(headOffset) {
        // headOffset must be below SECTOR_SIZE. It is 0 when the movie list ends on a sector
        // boundary, and then nothing is kept from the old sector.
        std::memcpy(m_first.data(), firstSectorBytes, headOffset);
        std::fill(m_first.begin() + headOffset, m_first.end(), uint8_t{0});
    }

    void Append(const void* bytes, uint32_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // After a failed or stopped write the loop no longer runs, so later calls do nothing and
        // the first error is kept for Finish.
        while (count > 0 && m_result == ClipRepairResult::kRepaired) {
            const uint32_t room = SECTOR_SIZE - m_fill;
            const uint32_t n = std::min(room, count);
            std::memcpy(Current() + m_fill, p, n);
            m_fill += n;
            p += n;
            count -= n;
            if (m_fill == SECTOR_SIZE) {
                EndSector();
            }
        }
    }

    // Writes the partly filled last sector and then the first one.
    ClipRepairResult Finish() {
        // A fill of 0 means that Append has already ended the last sector. With 512-byte sectors
        // and a head offset of 500, 40 bytes of index put 12 into the first sector and 28 into the
        // second, which is ended here.
        if (m_fill > 0 && m_result == ClipRepairResult::kRepaired) {
            EndSector();
        }
        if (m_result == ClipRepairResult::kRepaired) {
            // Until this write the sector with the movie list's end is unchanged on the card, so a
            // stop or an error before it leaves no index head behind the movie list.
            Write(m_firstAddress, m_first.data());
        }
        return m_result;
    }

private:
    uint8_t* Current() { return m_sectors == 0 ? m_first.data() : m_sector.data(); }

    void EndSector() {
        if (m_sectors == 0) {
            // The first sector is not written here; its address is kept for Finish.
            m_firstAddress = m_address;
        } else {
            Write(m_address, m_sector.data());
        }
        ++m_sectors;
        m_address += kSector;
        m_fill = 0;
        // Zeroed for the next sector, so that whatever is not filled of the last one is written as
        // zeros.
        m_sector.fill(0);
    }

    void Write(uint64_t address, const uint8_t* bytes) {
        // The stop request is asked for before each write; an empty stopped function means that
        // the run cannot be stopped.
        if (m_io.stopped && m_io.stopped()) {
            m_result = ClipRepairResult::kStopped;
        } else if (!m_io.write(address, bytes, SECTOR_SIZE)) {
            m_result = ClipRepairResult::kIoFailed;
        }
    }

    const ClipIo& m_io;
    std::array<uint8_t, SECTOR_SIZE> m_first{};
    std::array<uint8_t, SECTOR_SIZE> m_sector{};
    uint64_t m_address;
    uint64_t m_firstAddress = 0;
    uint32_t m_fill;
    uint32_t m_sectors = 0;
    ClipRepairResult m_result = ClipRepairResult::kRepaired;
};

// Sets result only when it returns false, so on success the caller's value stays.
bool WriteChecked(const ClipIo& io, uint64_t address, const uint8_t* data, uint32_t bytes, ClipRepairResult& result) {
    if (io.stopped && io.stopped()) {
        result = ClipRepairResult::kStopped;
        return false;
    }
    if (!io.write(address, data, bytes)) {
        result = ClipRepairResult::kIoFailed;
        return false;
    }
    return true;
}

}  // namespace

ClipScan ScanClipChunks(const ClipSectorReader& read, uint64_t clipStart, uint64_t movieEnd) {
    ClipScan scan;
    std::array<uint8_t, SECTOR_SIZE> sector{};
    const uint64_t moviField = clipStart + CLIP_MOVIE_TYPE;
    // Each chunk starts on a sector boundary, so one sector read gives its whole head. The chunks
    // found before an early end stay in the scan.
    for (uint64_t at = clipStart + CLIP_FIRST_CHUNK; at < movieEnd;) {
        if (!read(at, sector.data())) {
            scan.end = ClipScanEnd::kReadFailed;
            return scan;
        }
        const uint32_t fourcc = LoadLe32(sector.data());
        const uint32_t size = LoadLe32(sector.data() + 4);
        if (!IsIndexedChunk(fourcc)) {
            scan.end = ClipScanEnd::kOtherChunk;
            return scan;
        }
        if (at + kAviChunkHeadSize + size > movieEnd) {
            scan.end = ClipScanEnd::kChunkPastEnd;
            return scan;
        }
        // The offset counts from the movie list's type field, as an AVI index expects, and not
        // from the start of the clip.
        scan.chunks.push_back({fourcc, static_cast<uint32_t>(at - moviField), size});
        // With 512-byte sectors, a size of 1000 plus the 8-byte head moves on by 1024. A chunk of
        // size 0 still moves on by one sector, so the loop comes to an end.
        at += RoundUpToSector(uint64_t{size} + kAviChunkHeadSize);
    }
    scan.end = ClipScanEnd::kMovieEnd;
    return scan;
}

std::vector<int> StretchSources(int n, int frames) {
    std::vector<int> sources;
    // Beyond this test frames is larger than n, so the divisor below is positive. The empty result
    // means that there is nothing to stretch.
    if (n <= 0 || frames <= n) {
        return sources;
    }
    sources.resize(static_cast<size_t>(frames));
    // Each step either moves to the next source or adds ratio and repeats the current one, which
    // spreads the repeats over the run. For n = 4 and frames = 6 the ratio is 2 and the sources
    // are 0, 0, 1, 1, 2, 3. The min() below keeps a rounding error from passing the last source.
    const double ratio = static_cast<double>(n) / (frames - n);
    double acc = 0.0;
    int j = 0;
    int k = 1;
    for (int s = 0; s < frames; ++s) {
        sources[static_cast<size_t>(s)] = std::min(j, n - 1);
        if (k < acc) {
            ++j;
            ++k;
        } else {
            acc += ratio;
        }
    }
    return sources;
}

ClipIndexCounts BuildClipIndex(std::span<const ClipChunk> chunks, int frameRate,
                               const std::function<void(const AviIndexEntry&)>& sink) {
    ClipIndexCounts counts;
    std::vector<AviIndexEntry> pending;
    // One more than the limit, for the audio entry that joins a full set of video entries.
    pending.reserve(kClipPendingEntries + 1);
    int sinceAudio = 0;
    const auto emit = [&](const AviIndexEntry& entry) {
        sink(entry);
        ++counts.entries;
        if (entry.fourcc == kAviVideoChunkCompressed) {
            ++counts.videoFrames;
        }
    };
    const auto flush = [&] {
        for (const AviIndexEntry& entry : pending) {
            emit(entry);
        }
        pending.clear();
    };
    for (const ClipChunk& chunk : chunks) {
        const AviIndexEntry entry{chunk.fourcc, CLIP_INDEX_FLAGS, chunk.moviOffset, chunk.size};
        if (chunk.fourcc == kAviVideoChunkCompressed) {
            // The entries go out unstretched. sinceAudio keeps counting, so it no longer equals
            // pending.size() at the next audio chunk, and the rest of this group is not stretched
            // either.
            if (pending.size() == kClipPendingEntries) {
                ++counts.unstretched;
                flush();
            }
            pending.push_back(entry);
            ++sinceAudio;
            continue;
        }
        // An audio chunk closes a group of video frames. If 30 is a rate that gets stretched, 28
        // frames in front of it become 30 entries, two of them repeats that point to the same
        // chunks; no movie data is copied.
        const bool shortSecond = frameRate > kClipStretchAboveRate && sinceAudio > 0 && sinceAudio < frameRate &&
                                 pending.size() == static_cast<size_t>(sinceAudio);
        // A group of this length would not fit the pending limit, so it is passed on as it is and
        // the report is marked.
        if (shortSecond && frameRate > kClipPendingEntries) {
            counts.rateTooHigh = true;
        } else if (shortSecond) {
            const std::vector<AviIndexEntry> sources = pending;
            pending.clear();
            for (const int source : StretchSources(sinceAudio, frameRate)) {
                pending.push_back(sources[static_cast<size_t>(source)]);
            }
        }
        pending.push_back(entry);
        flush();
        sinceAudio = 0;
    }
    // What is left here are video entries with no audio chunk behind them; the last one is dropped
    // and the others are kept.
    if (!pending.empty()) {
        pending.pop_back();
        counts.lastVideoDropped = true;
        flush();
    }
    return counts;
}

ClipRepairReport RepairClip(const ClipIo& io, uint64_t clipStart, uint64_t clipLength, int frameRate) {
    ClipRepairReport report;
    // The report goes back with its initial result; nothing has been read or written yet.
    if (clipStart % kSector != 0 || clipLength < CLIP_AREA_BYTES) {
        return report;
    }
    const ClipWindow window(clipStart);
    std::array<uint8_t, SECTOR_SIZE> header{};
    if (!io.read(clipStart, header.data())) {
        report.result = ClipRepairResult::kIoFailed;
        return report;
    }
    report.movieSize = LoadLe32(header.data() + CLIP_MOVIE_SIZE);
    const uint64_t movieEnd = clipStart + CLIP_MOVIE_TYPE + report.movieSize;
    // The size comes from the card, so it is checked before the scan uses it as its limit.
    if (!window.Holds(movieEnd, movieEnd)) {
        return report;
    }
    const ClipScan scan = ScanClipChunks(io.read, clipStart, movieEnd);
    report.scanEnd = scan.end;
    // Only a read error ends the repair. After a foreign chunk or one that passes the end, the
    // index is built from the chunks in front of it.
    if (scan.end == ClipScanEnd::kReadFailed) {
        report.result = ClipRepairResult::kIoFailed;
        return report;
    }
    // The empty sink makes this a counting run: the index head needs its size before the first
    // entry is written.
    report.counts = BuildClipIndex(scan.chunks, frameRate, [](const AviIndexEntry&) {});
    const uint64_t indexBytes = uint64_t{report.counts.entries} * sizeof(AviIndexEntry);
    const uint64_t indexEnd = movieEnd + kAviChunkHeadSize + indexBytes;
    // The last check before anything is written: the index must end before the side blocks begin.
    if (!window.Holds(movieEnd, indexEnd)) {
        return report;
    }

    // The index: its head and entries over the sectors from the one that holds
    // the movie list's end.
    const uint64_t firstSector = movieEnd / kSector * kSector;
    std::array<uint8_t, SECTOR_SIZE> first{};
    if (!io.read(firstSector, first.data())) {
        report.result = ClipRepairResult::kIoFailed;
        return report;
    }
    IndexSectorWriter index(io, firstSector, static_cast<uint32_t>(movieEnd - firstSector), first.data());
    const AviChunkHead head{kAviIdx1, static_cast<uint32_t>(indexBytes)};
    index.Append(&head, sizeof head);
    BuildClipIndex(scan.chunks, frameRate, [&index](const AviIndexEntry& entry) { index.Append(&entry, sizeof entry); });
    report.result = index.Finish();
    if (report.result != ClipRepairResult::kRepaired) {
        return report;
    }

    // The header: the RIFF chunk now ends with the index; the frame counts.
    const uint32_t frames = report.counts.videoFrames;
    // A RIFF size does not count the chunk's own head, hence the subtraction.
    StoreLe32(header.data() + CLIP_RIFF_SIZE, static_cast<uint32_t>(indexEnd - clipStart - kAviChunkHeadSize));
    StoreLe32(header.data() + CLIP_TOTAL_FRAMES, frames);
    StoreLe32(header.data() + CLIP_VIDEO_LENGTH, frames);
    // The division comes first and rounds down, so the field is a multiple of the factor, and 0
    // for fewer frames than the divisor.
    StoreLe32(header.data() + CLIP_FRAME_FIELD, frames / CLIP_FRAME_FIELD_DIVISOR * CLIP_FRAME_FIELD_FACTOR);
    // The header is written after the complete index, so it does not point to an index that is
    // still missing.
    if (!WriteChecked(io, clipStart, header.data(), SECTOR_SIZE, report.result)) {
        return report;
    }
    const std::vector<uint8_t> zeros(CLIP_SIDE_BLOCKS_BYTES, 0);
    // A failure here still reaches the caller through report.result, although index and header are
    // already on the card.
    WriteChecked(io, clipStart + CLIP_SIDE_BLOCKS, zeros.data(), CLIP_SIDE_BLOCKS_BYTES, report.result);
    return report;
}

}  // namespace qlx
