#pragma once
// Builders of recorder card images for the card tests and the sample generator:
// sparse image files laid out by our own formatter, crafted directory entries,
// lock records, settings sectors, GPS logs and clips in the card's clip form.
//
// Card-form clip (sizes in bytes): RIFF/hdrl headers with the video strl ending
// at 212, the audio strl holding a JUNK chunk (288 to 368) over the recorder's
// fields at 310 to 354 before its 20-byte IMA strf, a JUNK chunk from 396 to
// 500, the movie list at 500 with every chunk on a sector boundary (JUNK fills
// the rest of each sector run), idx1 behind it, and the data blocks "RMIQ",
// "RMGS" and "RMGI" at the block table's addresses (the last 96 KiB by default).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "formats/card/CardLayout.h"
#include "formats/card/CardLocator.h"
#include "formats/card/DiskSystem.h"
#include "formats/core/Md5.h"

namespace qlx::cardtest {

namespace fs = std::filesystem;

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
inline constexpr uint64_t kGiB = uint64_t{1} << 30;

// A sparse image of size bytes, listed as a card drive of the process.
inline bool MakeSparse(const fs::path& file, uint64_t size) {
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (ok) {
        CardLocator::Instance().AddImage(file);
    }
    return ok;
}

inline bool WriteAt(const fs::path& file, uint64_t offset, std::span<const uint8_t> bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

template <typename Record>
bool WriteRecordAt(const fs::path& file, uint64_t offset, const Record& record) {
    return WriteAt(file, offset, std::span(reinterpret_cast<const uint8_t*>(&record), sizeof record));
}

inline std::vector<uint8_t> ReadAt(const fs::path& file, uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count, 0);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const ssize_t n = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    if (n != static_cast<ssize_t>(count)) {
        return {};
    }
    return bytes;
}

// Where the layout of a laid-out image lies.
struct CardGeometry {
    uint64_t directory = 0;  // D
    uint64_t fat = 0;        // first FAT of the video partition
    uint32_t clips = 0;
    uint64_t clusters = 0;

    uint64_t ClusterAddress(uint32_t cluster) const {
        return directory + uint64_t{cluster - 2} * CARD_CLUSTER_BYTES;
    }
    uint64_t ClipStart(uint32_t clip) const {  // clip from 1
        return ClusterAddress(FIRST_CLIP_CLUSTER + CLIP_CLUSTERS * (clip - 1));
    }
};

// The geometry from the video partition's boot sector (any FAT32 layout,
// mkfs.fat's too).
inline std::optional<CardGeometry> ReadGeometry(const fs::path& image) {
    const std::vector<uint8_t> vbr = ReadAt(image, VBR_START_ADDR, SECTOR_SIZE);
    if (vbr.size() != SECTOR_SIZE) {
        return std::nullopt;
    }
    const auto boot = LoadRecord<FatBootSector>(vbr);
    CardGeometry g;
    const uint64_t data = boot.bpb.reserved_sectors + uint64_t{boot.bpb.fat_count} * boot.fat32.sectors_per_fat32;
    g.directory = VBR_START_ADDR + data * SECTOR_SIZE;
    g.fat = VBR_START_ADDR + uint64_t{boot.bpb.reserved_sectors} * SECTOR_SIZE;
    if (boot.bpb.sectors_per_cluster != 0) {
        g.clusters = (boot.bpb.total_sectors32 - data) / boot.bpb.sectors_per_cluster;
    }
    const std::vector<uint8_t> dir = ReadAt(image, g.directory, CARD_DIR_BYTES);
    for (size_t i = 0; i + 32 <= dir.size(); i += 32) {
        if (std::memcmp(dir.data() + i, "PICT", 4) == 0) {
            ++g.clips;
        }
    }
    return g;
}

// The recorder layout through our card writer's own steps, without the card
// tools' 2 GiB gate: partition-1 template, FAT32 video partition, clip files,
// and the settings sector's zone.
inline std::optional<CardGeometry> LayOutCard(const fs::path& image, uint64_t bytes, int8_t zone = 0) {
    if (!MakeSparse(image, bytes)) {
        return std::nullopt;
    }
    const std::vector<uint8_t> partition = BuildPartitionTemplate();
    if (!WriteAt(image, 0, partition)) {
        return std::nullopt;
    }
    const auto drive = CardLocator::Instance().Resolve(image.string());
    if (!drive) {
        return std::nullopt;
    }
    CDiskSystem writer;
    if (!writer.OpenDevice(drive->index, GENERIC_READ | GENERIC_WRITE) ||
        !writer.FormatFat32Volume(bytes / SECTOR_SIZE, FORMAT_VIDEO_PARTITION, nullptr, nullptr) ||
        writer.CreateClipFiles(bytes / SECTOR_SIZE, true) == 0) {
        return std::nullopt;
    }
    writer.Close();
    auto geometry = ReadGeometry(image);
    if (!geometry) {
        return std::nullopt;
    }
    CardSettingsSector settings{};
    settings.zone_mark = SETTINGS_MARK;
    settings.zone = zone;
    if (!WriteRecordAt(image, geometry->directory + SETTINGS_SECTOR_OFFSET, settings)) {
        return std::nullopt;
    }
    return geometry;
}

inline std::array<uint8_t, 32> DirEntry(std::string_view name, std::string_view ext, uint8_t attribute,
                                        uint32_t cluster, uint32_t size) {
    std::array<uint8_t, 32> entry{};
    std::memset(entry.data(), ' ', 11);
    std::memcpy(entry.data(), name.data(), std::min<size_t>(name.size(), 8));
    std::memcpy(entry.data() + 8, ext.data(), std::min<size_t>(ext.size(), 3));
    entry[11] = attribute;
    StoreLe16(entry.data() + 20, static_cast<uint16_t>(cluster >> 16));
    StoreLe16(entry.data() + 26, static_cast<uint16_t>(cluster));
    StoreLe32(entry.data() + 28, size);
    return entry;
}

inline bool WriteDirEntry(const fs::path& image, const CardGeometry& g, uint32_t index,
                          const std::array<uint8_t, 32>& entry) {
    return WriteAt(image, g.directory + uint64_t{index} * 32, entry);
}

inline bool SetLockRecord(const fs::path& image, const CardGeometry& g, uint32_t ordinal, uint8_t byte0,
                          uint8_t flags) {
    const uint8_t record[2] = {byte0, flags};
    return WriteAt(image, g.directory + LOCK_MAP_OFFSET + uint64_t{ordinal} * 2, record);
}

// Chains count clusters from first in the first FAT, ending the chain.
inline bool ChainClusters(const fs::path& image, const CardGeometry& g, uint32_t first, uint32_t count) {
    std::vector<uint8_t> entries(size_t{count} * 4);
    for (uint32_t i = 0; i < count; ++i) {
        StoreLe32(entries.data() + i * 4, i + 1 < count ? first + i + 1 : 0x0FFFFFFF);
    }
    return WriteAt(image, g.fat + uint64_t{first} * 4, entries);
}

inline std::array<uint8_t, 32> PasswordField(std::u16string_view password) {
    std::array<uint8_t, 32> field{};
    Cmd5Capi md5;
    const std::u16string& digest = md5.Digest(password);
    for (size_t i = 0; i < 16 && i < digest.size(); ++i) {
        field[2 * i] = static_cast<uint8_t>(digest[i]);
        field[2 * i + 1] = static_cast<uint8_t>(digest[i] >> 8);
    }
    return field;
}

inline CardSettingsSector ReadSettings(const fs::path& image, const CardGeometry& g) {
    return LoadRecord<CardSettingsSector>(ReadAt(image, g.directory + SETTINGS_SECTOR_OFFSET, SECTOR_SIZE));
}

inline bool WriteSettings(const fs::path& image, const CardGeometry& g, const CardSettingsSector& sector) {
    return WriteRecordAt(image, g.directory + SETTINGS_SECTOR_OFFSET, sector);
}

// ---- GPS records and the GPS log ----

struct Stamp {
    uint8_t year, month, day, hour, minute, second;
};

inline void StoreBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// A GPS record: big-endian 16-bit fields, the log's time stamp at 23.
inline std::array<uint8_t, 32> GpsRecord(uint16_t timeIndex, char status, Stamp stamp, uint16_t latitude = 3745,
                                         uint16_t longitude = 12230, uint16_t speed = 30) {
    std::array<uint8_t, 32> r{};
    StoreBe16(r.data(), timeIndex);
    r[2] = static_cast<uint8_t>(status);
    StoreBe16(r.data() + 3, latitude);
    StoreBe16(r.data() + 5, 1234);
    r[7] = 4;
    r[8] = 'N';
    StoreBe16(r.data() + 9, longitude);
    StoreBe16(r.data() + 11, 5678);
    r[13] = 4;
    r[14] = 'E';
    StoreBe16(r.data() + 15, speed);
    r[17] = 5;
    r[18] = 1;
    StoreBe16(r.data() + 19, 90);
    std::memcpy(r.data() + 23, &stamp, 6);
    return r;
}

struct GpsLogRecord {
    uint32_t pair_offset;  // the record lies at pair offset + 0x20000
    uint32_t length;
    std::array<uint8_t, 32> bytes;
};

// Writes a GPS log at start: "GPSL", the table (slot i of table_slots for record
// i, so that unused pairs can stand between used ones) and the records.
inline bool WriteGpsLog(const fs::path& image, uint64_t start, const std::vector<GpsLogRecord>& records,
                        const std::vector<uint32_t>& tableSlots = {}) {
    std::vector<uint8_t> head(GPS_LOG_HEAD_BYTES, 0);
    std::memcpy(head.data(), "GPSL", 4);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t slot = i < tableSlots.size() ? tableSlots[i] : i;
        uint8_t* pair = head.data() + GPS_LOG_TABLE_OFFSET + slot * 8;
        StoreLe32(pair, records[i].pair_offset);
        StoreLe32(pair + 4, records[i].length);
    }
    if (!WriteAt(image, start, head)) {
        return false;
    }
    for (const GpsLogRecord& record : records) {
        if (!WriteAt(image, start + GPS_LOG_HEAD_BYTES + record.pair_offset, record.bytes)) {
            return false;
        }
    }
    return true;
}

// ---- Card-form clips ----

struct CardClipSpec {
    std::vector<std::vector<uint8_t>> video;  // one picture per frame
    bool h264 = false;
    int width = 320;
    int height = 240;
    int fps = 10;
    std::vector<std::vector<uint8_t>> audio;  // one chunk per second (4096 bytes of IMA ADPCM)
    Stamp start{24, 2, 29, 12, 30, 0};
    uint8_t group = 7;
    std::array<uint8_t, 3> gains{3, 4, 5};
    uint16_t value338 = 0x1234;
    std::vector<uint8_t> gps;      // GPS records (32 bytes each)
    std::vector<uint8_t> gsensor;  // G-sensor records (8 bytes each)
    std::vector<uint8_t> iq;       // IQ records (24 bytes each)
    std::array<uint8_t, 4> iq_extra{1, 2, 3, 4};  // the 4 bytes between the IQ head and its data
    std::array<uint32_t, 3> table{0, 0, 0};      // IQ, G-sensor, GPS block addresses (0: default)
    bool write_index = true;
    uint32_t clip_bytes = CLIP_FILE_BYTES;
};

inline constexpr uint32_t kDefaultIqBlock = 0x7FE8000;
inline constexpr uint32_t kDefaultGsensorBlock = 0x7FF0000;
inline constexpr uint32_t kDefaultGpsBlock = 0x7FF8000;
inline constexpr uint32_t kClipMovieList = 500;
inline constexpr uint32_t kClipFirstChunk = 512;

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    void Tag(uint32_t at, const char* four) { Ensure(at + 4); std::memcpy(m_bytes.data() + at, four, 4); }
    void U32(uint32_t at, uint32_t v) { Ensure(at + 4); StoreLe32(m_bytes.data() + at, v); }
    void U16(uint32_t at, uint16_t v) { Ensure(at + 2); StoreLe16(m_bytes.data() + at, v); }
    void U8(uint32_t at, uint8_t v) { Ensure(at + 1); m_bytes[at] = v; }
    void Bytes(uint32_t at, std::span<const uint8_t> b) {
        Ensure(at + static_cast<uint32_t>(b.size()));
        std::copy(b.begin(), b.end(), m_bytes.begin() + at);
    }
    void Chunk(uint32_t at, const char* four, uint32_t size) { Tag(at, four); U32(at + 4, size); }

private:
    void Ensure(size_t n) {
        if (m_bytes.size() < n) {
            m_bytes.resize(n, 0);
        }
    }
    std::vector<uint8_t>& m_bytes;
};

inline uint32_t SectorSpan(uint32_t payload) {
    return (payload + 8 + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
}

// The clip's bytes from 0 to the end of its index (the data blocks not included).
inline std::vector<uint8_t> BuildCardClipBody(const CardClipSpec& spec) {
    std::vector<uint8_t> clip(kClipFirstChunk, 0);
    ByteWriter w(clip);
    const uint32_t frames = static_cast<uint32_t>(spec.video.size());
    const char* codec = spec.h264 ? "H264" : "MJPG";

    // movi: each second's video chunks, then its audio chunk, every chunk on a
    // sector boundary.
    struct Entry {
        const char* fourcc;
        uint32_t offset;
        uint32_t size;
    };
    std::vector<Entry> index;
    uint32_t at = kClipFirstChunk;
    const auto put = [&](const char* fourcc, const std::vector<uint8_t>& data) {
        const uint32_t size = static_cast<uint32_t>(data.size());
        const uint32_t span = SectorSpan(size);
        w.Chunk(at, fourcc, size);
        w.Bytes(at + 8, data);
        const uint32_t used = 8 + size + (size & 1);
        if (span - used >= 8) {
            w.Chunk(at + used, "JUNK", span - used - 8);
        }
        w.U8(at + span - 1, 0);
        index.push_back({fourcc, at - (kClipMovieList + 8), size});
        at += span;
    };
    size_t audio = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        put("00dc", spec.video[f]);
        if ((f + 1) % static_cast<uint32_t>(spec.fps) == 0 && audio < spec.audio.size()) {
            put("01wb", spec.audio[audio++]);
        }
    }
    while (audio < spec.audio.size()) {
        put("01wb", spec.audio[audio++]);
    }
    const uint32_t movie_size = at - (kClipMovieList + 8);
    w.Chunk(kClipMovieList, "LIST", movie_size);
    w.Tag(kClipMovieList + 8, "movi");
    uint32_t end = at;
    if (spec.write_index) {
        w.Chunk(at, "idx1", static_cast<uint32_t>(index.size() * 16));
        uint32_t e = at + 8;
        for (const Entry& entry : index) {
            w.Tag(e, entry.fourcc);
            w.U32(e + 4, 0x10);
            w.U32(e + 8, entry.offset);
            w.U32(e + 12, entry.size);
            e += 16;
        }
        end = e;
    }

    uint32_t audio_bytes = 0;
    for (const auto& second : spec.audio) {
        audio_bytes += static_cast<uint32_t>(second.size());
    }
    const uint32_t frame_bytes = static_cast<uint32_t>(spec.width * spec.height * 3);
    w.Chunk(0, "RIFF", end - 8);
    w.Tag(8, "AVI ");
    w.Chunk(12, "LIST", 396 - 20);
    w.Tag(20, "hdrl");
    w.Chunk(24, "avih", 56);
    w.U32(32, 1'000'000 / static_cast<uint32_t>(spec.fps));
    w.U32(36, frame_bytes * static_cast<uint32_t>(spec.fps));
    w.U32(44, 0x10);
    w.U32(48, frames);
    w.U32(56, 2);
    w.U32(60, frame_bytes);
    w.U32(64, static_cast<uint32_t>(spec.width));
    w.U32(68, static_cast<uint32_t>(spec.height));
    // Video strl: 88 to 212.
    w.Chunk(88, "LIST", 212 - 96);
    w.Tag(96, "strl");
    w.Chunk(100, "strh", 56);
    w.Tag(108, "vids");
    w.Tag(112, codec);
    w.U32(128, 1);
    w.U32(132, static_cast<uint32_t>(spec.fps));
    w.U32(140, frames);
    w.U32(144, frame_bytes);
    w.U32(148, 0xFFFFFFFF);
    w.U16(160, static_cast<uint16_t>(spec.width));
    w.U16(162, static_cast<uint16_t>(spec.height));
    w.Chunk(164, "strf", 40);
    w.U32(172, 40);
    w.U32(176, static_cast<uint32_t>(spec.width));
    w.U32(180, static_cast<uint32_t>(spec.height));
    w.U16(184, 1);
    w.U16(186, 24);
    w.Tag(188, codec);
    w.U32(192, frame_bytes);
    // Audio strl: 212 to 396, the recorder's fields inside its JUNK.
    w.Chunk(212, "LIST", 396 - 220);
    w.Tag(220, "strl");
    w.Chunk(224, "strh", 56);
    w.Tag(232, "auds");
    w.U32(252, 256);
    w.U32(256, 4096);
    w.U32(264, audio_bytes / 256);
    w.U32(268, 4096);
    w.U32(272, 0xFFFFFFFF);
    w.U32(276, 256);
    w.Chunk(288, "JUNK", 368 - 296);
    w.Bytes(310, std::span(reinterpret_cast<const uint8_t*>(&spec.start), 6));
    w.Bytes(317, spec.gains);
    w.U8(321, spec.group);
    for (int i = 0; i < 3; ++i) {
        w.U32(322 + 4 * i, spec.table[i]);
    }
    w.U16(338, spec.value338);
    w.Chunk(368, "strf", 20);
    w.U16(376, 0x11);
    w.U16(378, 1);
    w.U32(380, 8080);
    w.U32(384, 4096);
    w.U16(388, 256);
    w.U16(390, 4);
    w.U16(392, 2);
    w.U16(394, 505);
    w.Chunk(396, "JUNK", kClipMovieList - 404);
    w.U32(408, frames / 30 * 32);
    clip.resize(end);
    return clip;
}

// A data block: magic, u32 data size, (IQ: 4 more bytes), the records.
inline std::vector<uint8_t> BuildBlock(const char* magic, std::span<const uint8_t> data,
                                       const std::array<uint8_t, 4>* iqExtra = nullptr) {
    std::vector<uint8_t> block(8 + (iqExtra ? 4 : 0) + data.size());
    std::memcpy(block.data(), magic, 4);
    StoreLe32(block.data() + 4, static_cast<uint32_t>(data.size()));
    size_t at = 8;
    if (iqExtra) {
        std::memcpy(block.data() + 8, iqExtra->data(), 4);
        at = 12;
    }
    std::copy(data.begin(), data.end(), block.begin() + static_cast<long>(at));
    return block;
}

// Writes a card-form clip at start of file (an image or a clip-sized file).
inline bool WriteCardClip(const fs::path& file, uint64_t start, const CardClipSpec& spec) {
    const std::vector<uint8_t> body = BuildCardClipBody(spec);
    if (body.size() > kDefaultIqBlock || !WriteAt(file, start, body)) {
        return false;
    }
    const uint32_t iq = spec.table[0] != 0 ? spec.table[0] : kDefaultIqBlock;
    const uint32_t gs = spec.table[1] != 0 ? spec.table[1] : kDefaultGsensorBlock;
    const uint32_t gps = spec.table[2] != 0 ? spec.table[2] : kDefaultGpsBlock;
    return (spec.iq.empty() || WriteAt(file, start + iq, BuildBlock("RMIQ", spec.iq, &spec.iq_extra))) &&
           (spec.gsensor.empty() || WriteAt(file, start + gs, BuildBlock("RMGS", spec.gsensor))) &&
           (spec.gps.empty() || WriteAt(file, start + gps, BuildBlock("RMGI", spec.gps)));
}

}  // namespace qlx::cardtest
