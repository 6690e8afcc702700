#include "formats/qt/QTMovieCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "formats/qt/QTBox.h"
#include "formats/qt/QTByteWindow.h"
#include "formats/qt/QTUserDataCheck.h"

namespace qlx {

namespace {

constexpr int kMaxBoxDepth = 16;
// Bytes of a sound sample entry before its child boxes, by entry version 0, 1, 2.
constexpr std::array<int64_t, 3> kSoundEntryFields = {28, 44, 64};
constexpr int64_t kHandlerTypeOffset = 8;
// Tables of an hour of 60 fps video are a few MiB.
constexpr int64_t kMaxTableBytes = 64 << 20;
constexpr size_t kTableHead = 8;  // version, flags, entry count
constexpr int64_t kFileTypeFields = 8;  // major brand, minor version
constexpr int64_t kBrandBytes = 4;

struct BoxCheck {
    FileIOInstance& stream;
    int64_t fileLength = 0;
    uint32_t handler = 0;  // of the track being walked
};

bool CheckChildren(BoxCheck& check, int64_t start, int64_t end, int depth, uint32_t parent);

bool IsContainer(uint32_t type) {
    constexpr std::array<uint32_t, 11> kContainers = {
        QtBoxType("moov"), QtBoxType("trak"), QtBoxType("mdia"), QtBoxType("minf"), QtBoxType("stbl"),
        QtBoxType("dinf"), QtBoxType("edts"), QtBoxType("udta"), QtBoxType("tref"), QtBoxType("mvex"),
        QtBoxType("wave")};
    return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

// The library reads the boxes of these containers in loops that read a head
// before they look for the end: each must hold a box (else it takes the box that
// follows for its own, as empty edits take in their track's media).
bool ReadsAHeadFirst(uint32_t type) {
    constexpr std::array<uint32_t, 8> kContainers = {QtBoxType("moov"), QtBoxType("trak"), QtBoxType("mdia"),
                                                     QtBoxType("minf"), QtBoxType("stbl"), QtBoxType("dinf"),
                                                     QtBoxType("edts"), QtBoxType("wave")};
    return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

// The library reads the handlers of these boxes.
bool IsHandlerParent(uint32_t type) {
    return type == QtBoxType("mdia") || type == QtBoxType("minf") || type == QtBoxType("udta");
}

// "soun" or "vide" as the library tells them (by the media header the media
// information holds), else the media handler's type.
uint32_t TrackHandler(FileIOInstance& stream, const QtBox& trak) {
    const auto mdia = FindQtChild(stream, QtBoxType("mdia"), trak);
    const auto minf = mdia ? FindQtChild(stream, QtBoxType("minf"), *mdia) : std::nullopt;
    if (minf && FindQtChild(stream, QtBoxType("smhd"), *minf)) {
        return QtBoxType("soun");
    }
    if (minf && FindQtChild(stream, QtBoxType("vmhd"), *minf)) {
        return QtBoxType("vide");
    }
    const auto hdlr = mdia ? FindQtChild(stream, QtBoxType("hdlr"), *mdia) : std::nullopt;
    std::array<uint8_t, 4> type{};
    if (!hdlr || hdlr->PayloadSize() < kHandlerTypeOffset + 4 ||
        !ReadAt(stream, hdlr->PayloadStart() + kHandlerTypeOffset, type)) {
        return 0;
    }
    return LoadBE32(type.data());
}

// Where the child boxes of a sample entry begin, or 0 for entries not walked.
int64_t EntryChildren(BoxCheck& check, const QtBox& entry) {
    if (check.handler == QtBoxType("vide")) {
        return entry.PayloadStart() + kQtVisualEntryFields;
    }
    std::array<uint8_t, 2> version{};
    if (check.handler != QtBoxType("soun") || !ReadAt(check.stream, entry.PayloadStart() + 8, version)) {
        return 0;
    }
    const size_t v = static_cast<size_t>(version[0] << 8 | version[1]);
    return v < kSoundEntryFields.size() ? entry.PayloadStart() + kSoundEntryFields[v] : 0;
}

bool CheckSampleDescription(BoxCheck& check, const QtBox& stsd, int depth) {
    if (!CheckChildren(check, stsd.PayloadStart() + kQtStsdFields, stsd.End(), depth + 1, stsd.type)) {
        return false;
    }
    for (auto entry = ReadQtBoxHead(check.stream, stsd.PayloadStart() + kQtStsdFields,
                                    stsd.PayloadSize() - kQtStsdFields);
         entry; entry = ReadQtBoxHead(check.stream, entry->End(), stsd.End() - entry->End())) {
        const int64_t children = EntryChildren(check, *entry);
        if (children > 0 && children <= entry->End() &&
            !CheckChildren(check, children, entry->End(), depth + 2, entry->type)) {
            return false;
        }
    }
    return true;
}

// Entries of a box that is a list of boxes after its version, flags and count.
uint32_t CountBoxEntries(FileIOInstance& stream, const QtBox& box) {
    uint32_t entries = 0;
    for (auto entry = ReadQtBoxHead(stream, box.PayloadStart() + kTableHead, box.PayloadSize() - kTableHead); entry;
         entry = ReadQtBoxHead(stream, entry->End(), box.End() - entry->End())) {
        ++entries;
    }
    return entries;
}

// The library reads the fields of these boxes and goes on behind them, not
// behind the box: each must be exactly as long as its version's fields.
bool CheckFixedSize(FileIOInstance& stream, const QtBox& box) {
    struct Fixed {
        uint32_t type;
        int64_t v0;
        int64_t v1;
    };
    constexpr std::array<Fixed, 5> kFixed = {{{QtBoxType("mvhd"), 100, 112},
                                              {QtBoxType("tkhd"), 84, 96},
                                              {QtBoxType("mdhd"), 24, 36},
                                              {QtBoxType("vmhd"), 12, 12},
                                              {QtBoxType("smhd"), 8, 8}}};
    const auto it = std::find_if(kFixed.begin(), kFixed.end(), [&box](const Fixed& f) { return f.type == box.type; });
    if (it == kFixed.end()) {
        return true;
    }
    std::array<uint8_t, 1> version{};
    return box.PayloadSize() >= 1 && ReadAt(stream, box.PayloadStart(), version) &&
           box.PayloadSize() == (version[0] == 1 ? it->v1 : it->v0);
}

// The library allocates and reads as many entries as a table's count says.
bool CheckEntryCount(FileIOInstance& stream, const QtBox& box) {
    struct Counted {
        uint32_t type;
        uint32_t entrySize;  // 0: the entries are boxes
        uint32_t entrySizeV1;
    };
    constexpr std::array<Counted, 8> kCounted = {{{QtBoxType("stsd"), 0, 0},
                                                  {QtBoxType("dref"), 0, 0},
                                                  {QtBoxType("elst"), 12, 20},
                                                  {QtBoxType("ctts"), 8, 8},
                                                  {QtBoxType("stss"), 4, 4},
                                                  {QtBoxType("stps"), 4, 4},
                                                  {QtBoxType("stts"), 8, 8},
                                                  {QtBoxType("stsc"), 12, 12}}};
    const auto it = std::find_if(kCounted.begin(), kCounted.end(), [&box](const Counted& c) { return c.type == box.type; });
    if (it == kCounted.end()) {
        return true;
    }
    std::array<uint8_t, kTableHead> head{};
    if (box.PayloadSize() < static_cast<int64_t>(kTableHead) || !ReadAt(stream, box.PayloadStart(), head)) {
        return false;
    }
    const uint32_t count = LoadBE32(head.data() + 4);
    if (it->entrySize == 0) {
        return count <= CountBoxEntries(stream, box);
    }
    const uint64_t entrySize = head[0] == 1 ? it->entrySizeV1 : it->entrySize;
    return count * entrySize <= static_cast<uint64_t>(box.PayloadSize()) - kTableHead;
}

// Counts that sit elsewhere than behind version and flags: the channel
// descriptions of "chan" (20 bytes each after a 16-byte head), the colours of
// "ctab" (16-bit count less one at byte 6, 8 bytes each after 8), and the text
// length of a user-data text ("\xa9nam" and the like: 16-bit length, language).
bool CheckOtherCounts(FileIOInstance& stream, const QtBox& box, uint32_t parent) {
    std::array<uint8_t, 16> head{};
    const auto read = [&](size_t bytes) {
        return box.PayloadSize() >= static_cast<int64_t>(bytes) &&
               ReadAt(stream, box.PayloadStart(), std::span(head).first(bytes));
    };
    const auto left = [&](size_t used) { return static_cast<uint64_t>(box.PayloadSize()) - used; };
    if (box.type == QtBoxType("chan")) {
        return read(16) && uint64_t{LoadBE32(head.data() + 12)} * 20 <= left(16);
    }
    if (box.type == QtBoxType("ctab")) {
        return read(8) && (uint64_t{static_cast<uint32_t>(head[6] << 8 | head[7])} + 1) * 8 <= left(8);
    }
    if (parent == QtBoxType("udta") && (box.type >> 24) == 0xA9) {
        return read(4) && uint64_t{static_cast<uint32_t>(head[0] << 8 | head[1])} <= left(4);
    }
    return true;
}

bool CheckBox(BoxCheck& check, const QtBox& box, int depth, uint32_t parent) {
    if (!CheckOtherCounts(check.stream, box, parent)) {
        return false;
    }
    if (box.type == QtBoxType("trak")) {
        check.handler = TrackHandler(check.stream, box);
    }
    // The boxes the library reads by their fields.
    if ((box.type == QtBoxType("udta") && parent == QtBoxType("moov") &&
         !CheckQtUserData(check.stream, box, check.fileLength)) ||
        (box.type == QtBoxType("hdlr") && IsHandlerParent(parent) && !CheckQtHandler(check.stream, box))) {
        return false;
    }
    if (IsContainer(box.type)) {
        return CheckChildren(check, box.PayloadStart(), box.End(), depth + 1, box.type);
    }
    if (!CheckFixedSize(check.stream, box) || !CheckEntryCount(check.stream, box)) {
        return false;
    }
    if (box.type == QtBoxType("dref")) {
        return CheckChildren(check, box.PayloadStart() + kTableHead, box.End(), depth + 1, box.type);
    }
    return box.type != QtBoxType("stsd") || CheckSampleDescription(check, box, depth);
}

// Every box from start on fits; fewer than a head's bytes may be left over,
// except in the movie box. The library reads a head wherever fewer bytes than
// the movie box holds are used, and a head read past the box's end stalls its
// walk: the movie box's children fill it exactly.
bool CheckChildren(BoxCheck& check, int64_t start, int64_t end, int depth, uint32_t parent) {
    if (depth > kMaxBoxDepth || start > end || (start == end && ReadsAHeadFirst(parent))) {
        return false;
    }
    int64_t at = start;
    while (end - at >= kQtBoxHeadSize) {
        const std::optional<QtBox> box = ReadQtBoxHead(check.stream, at, end - at);
        if (!box || !CheckBox(check, *box, depth, parent)) {
            return false;
        }
        at = box->End();
    }
    return at == end || parent != QtBoxType("moov");
}

// ---------------------------------------------------------------------------
// Sample tables.

// A table's payload, when it has its head and as many entries of entrySize bytes
// as its count says (after skip more bytes of head).
struct Table {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;

    uint32_t Word(size_t entry, size_t field, size_t entrySize, size_t skip = 0) const {
        return LoadBE32(bytes.data() + kTableHead + skip + entry * entrySize + 4 * field);
    }
};

std::optional<Table> ReadTable(FileIOInstance& stream, const QtBox& stbl, uint32_t type, size_t entrySize,
                               size_t skip = 0) {
    const auto box = FindQtChild(stream, type, stbl);
    auto bytes = box ? ReadQtPayload(stream, *box, kMaxTableBytes) : std::nullopt;
    if (!bytes || bytes->size() < kTableHead + skip) {
        return std::nullopt;
    }
    Table table{std::move(*bytes), 0};
    table.count = LoadBE32(table.bytes.data() + 4);
    if (static_cast<uint64_t>(table.count) * entrySize > table.bytes.size() - kTableHead - skip) {
        return std::nullopt;
    }
    return table;
}

struct SampleSizes {
    uint32_t uniform = 0;
    uint32_t count = 0;
};

std::optional<SampleSizes> ReadSampleSizes(FileIOInstance& stream, const QtBox& stbl) {
    const auto box = FindQtChild(stream, QtBoxType("stsz"), stbl);
    std::array<uint8_t, 12> head{};
    if (!box || box->PayloadSize() < static_cast<int64_t>(head.size()) || !ReadAt(stream, box->PayloadStart(), head)) {
        return std::nullopt;
    }
    SampleSizes sizes{LoadBE32(head.data() + 4), LoadBE32(head.data() + 8)};
    const uint64_t table = sizes.uniform == 0 ? 4ull * sizes.count : 0;
    if (table > static_cast<uint64_t>(box->PayloadSize()) - head.size()) {
        return std::nullopt;
    }
    return sizes;
}

// Samples the sample-to-chunk runs place in the chunks; nothing when a run is out
// of order, empty, past the chunks or names a description that does not exist.
std::optional<uint64_t> ChunkedSamples(const Table& stsc, uint32_t chunks, uint32_t descriptions) {
    constexpr size_t kEntry = 12;
    uint64_t samples = 0;
    for (uint32_t i = 0; i < stsc.count; ++i) {
        const uint32_t first = stsc.Word(i, 0, kEntry);
        const uint32_t perChunk = stsc.Word(i, 1, kEntry);
        const uint32_t description = stsc.Word(i, 2, kEntry);
        const uint64_t next = i + 1 < stsc.count ? stsc.Word(i + 1, 0, kEntry) : uint64_t{chunks} + 1;
        if ((i == 0 && first != 1) || first > chunks || next <= first || next > uint64_t{chunks} + 1 ||
            perChunk == 0 || description == 0 || description > descriptions) {
            return std::nullopt;
        }
        samples += (next - first) * perChunk;
    }
    return samples;
}

// A media header with a time scale, and a data reference.
bool CheckMediaHeaders(FileIOInstance& stream, const QtBox& mdia, const QtBox& minf) {
    const auto mdhd = FindQtChild(stream, QtBoxType("mdhd"), mdia);
    std::array<uint8_t, 24> head{};
    if (!mdhd || mdhd->PayloadSize() < static_cast<int64_t>(head.size()) || !ReadAt(stream, mdhd->PayloadStart(), head)) {
        return false;
    }
    const uint32_t scale = head[0] == 1 ? LoadBE32(head.data() + 20) : LoadBE32(head.data() + 12);
    const auto dinf = FindQtChild(stream, QtBoxType("dinf"), minf);
    const auto dref = dinf ? ReadTable(stream, *dinf, QtBoxType("dref"), 0) : std::nullopt;
    return scale != 0 && dref && dref->count >= 1;
}

bool CheckTrackTables(FileIOInstance& stream, const QtBox& trak, int64_t fileLength) {
    const auto mdia = FindQtChild(stream, QtBoxType("mdia"), trak);
    const auto minf = mdia ? FindQtChild(stream, QtBoxType("minf"), *mdia) : std::nullopt;
    const auto stbl = minf ? FindQtChild(stream, QtBoxType("stbl"), *minf) : std::nullopt;
    if (!stbl || !CheckMediaHeaders(stream, *mdia, *minf)) {
        return false;
    }
    const auto stsd = ReadTable(stream, *stbl, QtBoxType("stsd"), 0);
    const auto stts = ReadTable(stream, *stbl, QtBoxType("stts"), 8);
    const auto stsc = ReadTable(stream, *stbl, QtBoxType("stsc"), 12);
    const auto sizes = ReadSampleSizes(stream, *stbl);
    auto chunks = ReadTable(stream, *stbl, QtBoxType("stco"), 4);
    if (!chunks) {
        chunks = ReadTable(stream, *stbl, QtBoxType("co64"), 8);
    }
    if (!stsd || stsd->count == 0 || !stts || !stsc || !sizes || !chunks) {
        return false;
    }
    const bool large = chunks->bytes.size() >= kTableHead + 8ull * chunks->count &&
                       !FindQtChild(stream, QtBoxType("stco"), *stbl).has_value();
    for (uint32_t i = 0; i < chunks->count; ++i) {
        const uint64_t offset =
            large ? (uint64_t{chunks->Word(i, 0, 8)} << 32 | chunks->Word(i, 1, 8)) : chunks->Word(i, 0, 4);
        if (offset >= static_cast<uint64_t>(fileLength)) {
            return false;
        }
    }
    uint64_t timed = 0;
    for (uint32_t i = 0; i < stts->count; ++i) {
        timed += stts->Word(i, 0, 8);
    }
    if (timed != sizes->count) {
        return false;
    }
    // The library writes a sample-to-chunk run even for a track without chunks.
    const auto chunked = ChunkedSamples(*stsc, chunks->count, stsd->count);
    if (sizes->count > 0 && (!chunked || *chunked != sizes->count)) {
        return false;
    }
    const auto keyBox = FindQtChild(stream, QtBoxType("stss"), *stbl);
    if (!keyBox) {
        return true;
    }
    const auto keys = ReadTable(stream, *stbl, QtBoxType("stss"), 4);
    if (!keys) {
        return false;
    }
    for (uint32_t i = 0; i < keys->count; ++i) {
        const uint32_t sample = keys->Word(i, 0, 4);
        if (sample == 0 || sample > sizes->count) {
            return false;
        }
    }
    return true;
}

std::vector<uint64_t> ChunkOffsets(FileIOInstance& stream, const QtBox& stbl);
std::optional<QtBox> SampleTables(FileIOInstance& stream, const QtBox& trak);

// The picture size of a JPEG frame's start-of-frame segment.
std::optional<std::pair<uint32_t, uint32_t>> JpegSize(std::span<const uint8_t> jpeg) {
    constexpr uint8_t kMarker = 0xFF;
    constexpr uint8_t kSoi = 0xD8;
    constexpr uint8_t kSos = 0xDA;
    constexpr uint8_t kEoi = 0xD9;
    if (jpeg.size() < 4 || jpeg[0] != kMarker || jpeg[1] != kSoi) {
        return std::nullopt;
    }
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        if (jpeg[at] != kMarker) {
            return std::nullopt;
        }
        const uint8_t marker = jpeg[at + 1];
        const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (marker == kSos || marker == kEoi || length < 2 || length > jpeg.size() - at - 2) {
            return std::nullopt;
        }
        // Start of frame, any process but the differential ones.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8) {
                return std::nullopt;
            }
            return std::pair{static_cast<uint32_t>(jpeg[at + 5] << 8 | jpeg[at + 6]),
                             static_cast<uint32_t>(jpeg[at + 7] << 8 | jpeg[at + 8])};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// The library's JPEG codec decodes the first frame while the movie opens, into
// room for the track's picture size: that frame must not be larger.
bool CheckFirstJpegFrame(FileIOInstance& stream, const QtBox& trak) {
    constexpr size_t kMaxHeadBytes = 64 << 10;
    const auto stbl = SampleTables(stream, trak);
    const auto stsd = stbl ? FindQtChild(stream, QtBoxType("stsd"), *stbl) : std::nullopt;
    const auto entry = stsd ? ReadQtBoxHead(stream, stsd->PayloadStart() + kQtStsdFields,
                                            stsd->PayloadSize() - kQtStsdFields)
                            : std::nullopt;
    if (!entry || (entry->type != QtBoxType("jpeg") && entry->type != QtBoxType("mjpa"))) {
        return true;
    }
    std::array<uint8_t, 4> size{};
    const auto sizes = ReadSampleSizes(stream, *stbl);
    const std::vector<uint64_t> offsets = ChunkOffsets(stream, *stbl);
    if (!sizes || sizes->count == 0 || offsets.empty()) {
        return true;  // nothing to decode
    }
    uint32_t first = sizes->uniform;
    if (first == 0) {
        const auto stsz = FindQtChild(stream, QtBoxType("stsz"), *stbl);
        if (!stsz || !ReadAt(stream, stsz->PayloadStart() + 12, size)) {
            return false;
        }
        first = LoadBE32(size.data());
    }
    std::array<uint8_t, 4> dims{};
    if (entry->PayloadSize() < 28 || !ReadAt(stream, entry->PayloadStart() + 24, dims)) {
        return false;
    }
    std::vector<uint8_t> head(std::min<size_t>(first, kMaxHeadBytes));
    if (!ReadAt(stream, static_cast<int64_t>(offsets[0]), head)) {
        return true;  // the library reads nothing either
    }
    const auto picture = JpegSize(head);
    return picture && picture->first <= static_cast<uint32_t>(dims[2] << 8 | dims[3]) &&
           picture->second <= static_cast<uint32_t>(dims[0] << 8 | dims[1]);
}

bool CheckTracks(FileIOInstance& stream, const QtBox& moov, int64_t fileLength) {
    for (auto trak = FindQtChild(stream, QtBoxType("trak"), moov); trak;
         trak = FindQtSibling(stream, QtBoxType("trak"), *trak, moov)) {
        if (!CheckTrackTables(stream, *trak, fileLength) ||
            (TrackHandler(stream, *trak) == QtBoxType("vide") && !CheckFirstJpegFrame(stream, *trak))) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sound chunks.

constexpr uint32_t kIma4FramesPerPacket = 64;
constexpr uint32_t kIma4PacketBytes = 34;

struct Track {
    QtBox trak;
    uint32_t handler = 0;
    std::vector<uint64_t> chunkOffsets;
};

std::vector<uint64_t> ChunkOffsets(FileIOInstance& stream, const QtBox& stbl) {
    std::vector<uint64_t> offsets;
    const bool large = !FindQtChild(stream, QtBoxType("stco"), stbl).has_value();
    const size_t entry = large ? 8 : 4;
    const auto table = ReadTable(stream, stbl, QtBoxType(large ? "co64" : "stco"), entry);
    for (uint32_t i = 0; table && i < table->count; ++i) {
        offsets.push_back(large ? (uint64_t{table->Word(i, 0, 8)} << 32 | table->Word(i, 1, 8)) : table->Word(i, 0, 4));
    }
    return offsets;
}

std::optional<QtBox> SampleTables(FileIOInstance& stream, const QtBox& trak) {
    const auto mdia = FindQtChild(stream, QtBoxType("mdia"), trak);
    const auto minf = mdia ? FindQtChild(stream, QtBoxType("minf"), *mdia) : std::nullopt;
    return minf ? FindQtChild(stream, QtBoxType("stbl"), *minf) : std::nullopt;
}

// Bytes that n samples of the sound track take, from its sample sizes and its
// sound description; nothing when the description cannot say.
class SoundSampleBytes {
public:
    static std::optional<SoundSampleBytes> Read(FileIOInstance& stream, const QtBox& stbl) {
        const auto sizes = ReadSampleSizes(stream, stbl);
        const auto stsd = FindQtChild(stream, QtBoxType("stsd"), stbl);
        const auto entry = stsd ? ReadQtBoxHead(stream, stsd->PayloadStart() + kQtStsdFields,
                                                stsd->PayloadSize() - kQtStsdFields)
                                : std::nullopt;
        std::array<uint8_t, 44> fields{};
        if (!sizes || !entry || entry->PayloadSize() < 28 ||
            !ReadAt(stream, entry->PayloadStart(),
                    std::span(fields).first(entry->PayloadSize() >= 44 ? 44 : 28))) {
            return std::nullopt;
        }
        SoundSampleBytes bytes;
        bytes.m_uniform = sizes->uniform;
        bytes.m_codec = entry->type;
        bytes.m_version = static_cast<uint32_t>(fields[8] << 8 | fields[9]);
        bytes.m_channels = static_cast<uint32_t>(fields[16] << 8 | fields[17]);
        bytes.m_bits = static_cast<uint32_t>(fields[18] << 8 | fields[19]);
        bytes.m_compressionId = static_cast<int16_t>(fields[20] << 8 | fields[21]);
        bytes.m_samplesPerPacket = LoadBE32(fields.data() + 28);
        bytes.m_bytesPerFrame = LoadBE32(fields.data() + 36);
        if (sizes->uniform == 0) {
            const auto box = FindQtChild(stream, QtBoxType("stsz"), stbl);
            auto table = box ? ReadQtPayload(stream, *box, kMaxTableBytes) : std::nullopt;
            if (!table) {
                return std::nullopt;
            }
            bytes.m_sizes = std::move(*table);
        }
        return bytes;
    }

    // The duration a sample of these codecs has: a packet of a version 1
    // description, else one frame; 0 when the codec is not one of them.
    uint32_t SampleDuration() const {
        constexpr std::array<uint32_t, 11> kCodecs = {
            QtBoxType("ima4"), QtBoxType("raw "), QtBoxType("twos"), QtBoxType("sowt"), QtBoxType("in24"),
            QtBoxType("in32"), QtBoxType("fl32"), QtBoxType("fl64"), QtBoxType("ulaw"), QtBoxType("alaw"),
            QtBoxType("lpcm")};
        if (std::find(kCodecs.begin(), kCodecs.end(), m_codec) == kCodecs.end()) {
            return 0;
        }
        return m_version == 1 && m_samplesPerPacket > 0 ? m_samplesPerPacket : 1;
    }

    // Of the count samples from first on.
    uint64_t Of(uint64_t first, uint64_t count) const {
        if (m_uniform == 0) {
            uint64_t total = 0;
            for (uint64_t i = first; i < first + count && 12 + 4 * (i + 1) <= m_sizes.size(); ++i) {
                total += LoadBE32(m_sizes.data() + 12 + 4 * i);
            }
            return total;
        }
        if (m_uniform > 1) {
            return count * m_uniform;
        }
        if (m_version == 1 && m_samplesPerPacket > 0) {
            return (count + m_samplesPerPacket - 1) / m_samplesPerPacket * m_bytesPerFrame;
        }
        if (m_codec == QtBoxType("ima4")) {
            return (count + kIma4FramesPerPacket - 1) / kIma4FramesPerPacket * kIma4PacketBytes * m_channels;
        }
        return count * m_channels * ((m_bits + 7) / 8);
    }

    // The IMA4 decoder counts a chunk's sound by the library's own rule (the
    // chunk's samples, times the first duration only for compression id -2) and
    // decodes block after block until the chunk's bytes are used up: it needs
    // exactly the blocks that count takes. Nothing for other codecs.
    std::optional<uint64_t> Ima4ChunkBytes(uint64_t perChunk, uint32_t firstDuration) const {
        if (m_codec != QtBoxType("ima4")) {
            return std::nullopt;
        }
        const uint64_t frames = perChunk * (m_compressionId == kVariableCompressionId ? firstDuration : 1);
        return (frames + kIma4FramesPerPacket - 1) / kIma4FramesPerPacket * kIma4PacketBytes * m_channels;
    }

private:
    static constexpr int16_t kVariableCompressionId = -2;

    uint32_t m_uniform = 0;
    uint32_t m_codec = 0;
    int16_t m_compressionId = 0;
    uint32_t m_version = 0;
    uint32_t m_channels = 0;
    uint32_t m_bits = 0;
    uint32_t m_samplesPerPacket = 0;
    uint32_t m_bytesPerFrame = 0;
    std::vector<uint8_t> m_sizes;
};

// Where the media data that hold offset end.
uint64_t MediaEnd(FileIOInstance& stream, int64_t fileLength, uint64_t offset) {
    for (int64_t at = 0; fileLength - at >= kQtBoxHeadSize;) {
        const std::optional<QtBox> box = ReadQtBoxHead(stream, at, fileLength - at);
        if (!box) {
            break;
        }
        if (static_cast<uint64_t>(box->start) <= offset && offset < static_cast<uint64_t>(box->End())) {
            return static_cast<uint64_t>(box->End());
        }
        at = box->End();
    }
    return static_cast<uint64_t>(fileLength);
}

bool SoundChunksFit(FileIOInstance& stream, int64_t fileLength, const Track& sound,
                    const std::vector<uint64_t>& starts) {
    const auto stbl = SampleTables(stream, sound.trak);
    const auto stsc = stbl ? ReadTable(stream, *stbl, QtBoxType("stsc"), 12) : std::nullopt;
    const auto bytes = stbl ? SoundSampleBytes::Read(stream, *stbl) : std::nullopt;
    if (!stsc || !bytes) {
        return false;
    }
    // The library's decoders of these codecs take every sample to last as long.
    const auto stts = ReadTable(stream, *stbl, QtBoxType("stts"), 8);
    const uint32_t duration = bytes->SampleDuration();
    for (uint32_t i = 0; duration != 0 && stts && i < stts->count; ++i) {
        if (stts->Word(i, 1, 8) != duration) {
            return false;
        }
    }
    const uint32_t firstDuration = stts && stts->count > 0 ? stts->Word(0, 1, 8) : 0;
    const auto chunks = static_cast<uint32_t>(sound.chunkOffsets.size());
    uint64_t sample = 0;
    for (uint32_t run = 0; run < stsc->count; ++run) {
        const uint32_t first = stsc->Word(run, 0, 12);
        const uint32_t perChunk = stsc->Word(run, 1, 12);
        const uint64_t next = run + 1 < stsc->count ? stsc->Word(run + 1, 0, 12) : uint64_t{chunks} + 1;
        for (uint64_t chunk = first; chunk >= 1 && chunk < next && chunk <= chunks; ++chunk) {
            const uint64_t start = sound.chunkOffsets[chunk - 1];
            const uint64_t mediaEnd = MediaEnd(stream, fileLength, start);
            const auto after = std::upper_bound(starts.begin(), starts.end(), start);
            const uint64_t end = after != starts.end() ? std::min(*after, mediaEnd) : mediaEnd;
            const uint64_t stored = bytes->Of(sample, perChunk);
            const auto ima4 = bytes->Ima4ChunkBytes(perChunk, firstDuration);
            // In file order, and holding exactly what the samples take.
            if ((chunk > 1 && start <= sound.chunkOffsets[chunk - 2]) || end - start != stored ||
                (ima4 && *ima4 != stored)) {
                return false;
            }
            sample += perChunk;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The top level, as the library walks it: a head of 32-bit size 0 it skips by
// one byte, one of size 2 to 7 by its size, and it reads the movie box, the file
// type box and every other box from wherever such a step lands.

struct TopLevelHead {
    uint32_t size = 0;  // the 32-bit size field
    uint32_t type = 0;
};

std::optional<TopLevelHead> ReadTopLevelHead(QtByteWindow& window, int64_t at) {
    const auto head = window.At(at, kQtBoxHeadSize);
    return head ? std::optional(TopLevelHead{LoadBE32(head->data()), LoadBE32(head->data() + 4)}) : std::nullopt;
}

// The library takes a type of three zero bytes and a fourth that is not for a
// failed read and ends its walk there.
bool EndsLibraryWalk(uint32_t type) { return type != 0 && type <= 0xFF; }

// Where the library's walk goes on behind a head smaller than itself (size 0 or
// 2 to 7), or nothing when it sizes a box "negatively" there (the movie box's
// room, the file type's brand list). Before the movie box none is taken: the
// walk would look for the movie out of step with the boxes.
std::optional<int64_t> StepOverSmallHead(const TopLevelHead& head, int64_t at, bool movieSeen) {
    if (!movieSeen || head.type == QtBoxType("moov") || head.type == QtBoxType("ftyp")) {
        return std::nullopt;
    }
    return at + std::max<int64_t>(head.size, 1);
}

// The library sizes the file type's brand list as the box less 16 bytes and goes
// on behind the last whole brand, not behind the box.
bool TopLevelBoxPasses(BoxCheck& check, const QtBox& box, int64_t fileLength) {
    if (box.type == QtBoxType("ftyp")) {
        return box.PayloadSize() >= kFileTypeFields && (box.PayloadSize() - kFileTypeFields) % kBrandBytes == 0;
    }
    return box.type != QtBoxType("moov") || (CheckBox(check, box, 0, 0) && CheckTracks(check.stream, box, fileLength));
}

}  // namespace

bool CheckQtSoundChunks(FileIOInstance& stream, int64_t fileLength) {
    const auto moov = FindQtBox(stream, QtBoxType("moov"), 0, fileLength);
    if (!moov) {
        return false;
    }
    std::vector<Track> tracks;
    std::vector<uint64_t> starts;
    for (auto trak = FindQtChild(stream, QtBoxType("trak"), *moov); trak;
         trak = FindQtSibling(stream, QtBoxType("trak"), *trak, *moov)) {
        const auto stbl = SampleTables(stream, *trak);
        Track track{*trak, TrackHandler(stream, *trak), stbl ? ChunkOffsets(stream, *stbl) : std::vector<uint64_t>{}};
        starts.insert(starts.end(), track.chunkOffsets.begin(), track.chunkOffsets.end());
        tracks.push_back(std::move(track));
    }
    std::sort(starts.begin(), starts.end());
    for (const Track& track : tracks) {
        if (track.handler == QtBoxType("soun") && !SoundChunksFit(stream, fileLength, track, starts)) {
            return false;
        }
    }
    return true;
}

bool CheckQtMovie(FileIOInstance& stream, int64_t fileLength) {
    BoxCheck check{stream, fileLength};
    QtByteWindow window(stream, fileLength);
    bool movieSeen = false;
    for (int64_t at = 0, count = 0; fileLength - at >= kQtBoxHeadSize; ++count) {
        const std::optional<TopLevelHead> head = ReadTopLevelHead(window, at);
        if (!head || count == kQtMaxLibraryHeads) {
            return false;
        }
        if (EndsLibraryWalk(head->type)) {
            return true;
        }
        if (head->size < kQtBoxHeadSize && head->size != kQtLargeSizeMark) {
            const std::optional<int64_t> next = StepOverSmallHead(*head, at, movieSeen);
            if (!next) {
                return false;
            }
            at = *next;
            continue;
        }
        // A 64-bit size must fit the file: the library takes it as signed, and one
        // past the end (or "negative") sends its walk back over the file for ever.
        // A 32-bit size past the end (a cut recording) ends the walk.
        const std::optional<QtBox> box = ReadQtBoxHead(stream, at, fileLength - at);
        if (!box) {
            return head->size != kQtLargeSizeMark;
        }
        if (!TopLevelBoxPasses(check, *box, fileLength)) {
            return false;
        }
        movieSeen = movieSeen || box->type == QtBoxType("moov");
        at = box->End();
    }
    return true;
}

}  // namespace qlx
