// The card formatter: partition-1 template, FAT32 video partition, clip files.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/card/DiskSystem.h"
#include "formats/card/ProgramCopy.h"
#include "platform/DebugLog.h"

namespace qlx {

namespace {

// Ends a cluster chain. FormatFat32Volume uses it for FAT entry 1 and the root directory's
// one-cluster chain, ChainClipFiles for the last cluster of each clip.
constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
constexpr uint32_t kFat32Media = 0x0FFFFFF8;
// FATs are written in pieces of up to 64 sectors (32 KiB), so the buffer stays small however large
// the card is.
constexpr uint32_t kFatChunkSectors = 64;
constexpr uint8_t kMedia = 0xF8;
constexpr uint32_t kVolumeSerial = 0x12345678;
constexpr uint16_t kFsInfoSector = 1;
constexpr uint16_t kBackupBootSector = 6;
constexpr int kFormatStartPercent = 5;
// Clip clearing moves the progress from 5 towards 98. FormatCard reports 100 itself once the
// remaining sectors are written.
constexpr double kClipProgressSpan = 93.0;

void Report(CardProgressCallback callback, void* context, int percent) {
    if (callback != nullptr) {
        callback(context, percent);
    }
}

// Checks the type text at offset 54 (FAT12 and FAT16 layout) or 82 (FAT32 layout). Five bytes are
// compared, so "RMFS " matches the "RMFS    " that FormatFat32Volume writes to the video
// partition.
bool IsFatBootSector(const uint8_t* sector) {
    const auto at = [&](size_t offset, const char* text) { return std::memcmp(sector + offset, text, 5) == 0; };
    return at(54, "FAT12") || at(54, "FAT16") || at(82, "FAT32") || at(82, "RMFS ") || at(82, "RMFAT");
}

// 1 FAT12, 2 FAT16, 3 the FAT32 family.
int GetFatType(const uint8_t* sector) {
    // The answer 3 is the fallback for whatever is neither FAT12 nor FAT16, so it means something
    // only after IsFatBootSector has accepted the sector.
    if (std::memcmp(sector + 54, "FAT12", 5) == 0) {
        return 1;
    }
    if (std::memcmp(sector + 54, "FAT16", 5) == 0) {
        return 2;
    }
    return 3;
}

}  // namespace

// Picks heads and sectors per track from the size and rounds the cylinders down. For 62,333,952
// sectors the last row gives 128 x 32 = 4096 sectors per cylinder and 15,218 cylinders, leaving
// 1024 sectors unused. Above 134,217,728 sectors it returns false and leaves the outputs and the
// fields as they were.
bool CDiskSystem::ComputeFormatGeometry(uint64_t sectors, uint16_t& cylinders, uint8_t& heads,
                                        uint8_t& sectorsPerTrack) {
    struct Row {
        uint64_t bound;
        uint8_t heads;
        uint8_t sectors_per_track;
    };
    // The rows must stay in ascending order of bound, because the first row that is large enough
    // wins. The bounds also keep the cylinder count within 16 bits: the largest is 134,217,728 /
    // 4096 = 32,768.
    static constexpr Row kRows[] = {
        {4096, 2, 16},       {32768, 4, 16},      {65536, 8, 16},     {131072, 8, 32},
        {524288, 16, 32},    {1048576, 16, 63},   {2097152, 33, 63},  {4194304, 66, 63},
        {8388608, 132, 63},  {134217728, 128, 32},
    };
    for (const Row& row : kRows) {
        if (sectors <= row.bound) {
            heads = row.heads;
            sectorsPerTrack = row.sectors_per_track;
            cylinders = static_cast<uint16_t>(sectors / row.heads / row.sectors_per_track);
            m_heads = heads;
            m_sectorsPerTrack = sectorsPerTrack;
            m_cylinders = cylinders;
            return true;
        }
    }
    return false;
}

// Writes an empty FAT32 volume on the open device: reserved area, FATs, root cluster, and last a
// valid sector 0. If it fails after the first write, sector 0 has no signature, so a half-made
// volume is not taken for a good one. Clusters past the root directory are not erased.
bool CDiskSystem::FormatFat32Volume(uint64_t cardSectors, int mode, CardProgressCallback callback, void* context) {
    const bool video = mode == FORMAT_VIDEO_PARTITION;
    if (!video && mode != FORMAT_WHOLE_CARD) {
        return false;
    }
    const uint64_t start = video ? VIDEO_PARTITION_SECTOR : 0;
    // Also keeps the unsigned subtraction below from wrapping when the card ends before the video
    // partition starts.
    if (cardSectors <= start) {
        return false;
    }
    const uint64_t size = cardSectors - start;
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t per_track = 0;
    if (!ComputeFormatGeometry(size, cylinders, heads, per_track)) {
        return false;
    }
    // The volume covers whole cylinders, so it can be a little smaller than the space it was
    // given.
    const uint32_t total = static_cast<uint32_t>(per_track) * cylinders * heads;
    const uint32_t s = video ? CARD_CLUSTER_SECTORS : 8;
    const uint32_t fats = video ? 1 : 2;
    // One FAT sector per 128 clusters, plus one; the reserved area pads the FATs
    // to a whole number of clusters, so the data region starts on a cluster.
    const uint32_t per_fat = (total / s) * 4 / SECTOR_SIZE + 1;
    // With s = 8 and two FATs of 60,873 sectors, 121,753 % 8 = 1, so 14 sectors are reserved and
    // the data region starts at 14 + 121,746 = 121,760, a multiple of 8. The remainder is at most
    // s - 1, so at least 8 sectors are reserved, enough for the boot copies in sectors 0, 1, 6 and
    // 7.
    uint32_t reserved = 7 + s - ((fats * per_fat + 7) % s);
    // On a small volume one more cluster of padding puts the data region at least two clusters in.
    // MeasureDataRegion refuses a volume where it starts earlier.
    if (fats * per_fat + 7 < 2 * s) {
        reserved += s;
    }
    // There must be room for more than the reserved area, the FATs and the root cluster.
    if (total <= reserved + fats * per_fat + s) {
        return false;
    }

    std::vector<uint8_t> area(static_cast<size_t>(reserved) * SECTOR_SIZE, 0);
    FatBootSector boot{};
    boot.bpb.jump[0] = 0xE9;
    boot.bpb.bytes_per_sector = SECTOR_SIZE;
    boot.bpb.sectors_per_cluster = static_cast<uint8_t>(s);
    boot.bpb.reserved_sectors = static_cast<uint16_t>(reserved);
    boot.bpb.fat_count = static_cast<uint8_t>(fats);
    boot.bpb.media = kMedia;
    boot.bpb.sectors_per_track = per_track;
    boot.bpb.heads = heads;
    boot.bpb.total_sectors32 = total;
    boot.fat32.sectors_per_fat32 = per_fat;
    boot.fat32.root_cluster = 2;
    boot.fat32.fsinfo_sector = kFsInfoSector;
    boot.fat32.backup_boot_sector = kBackupBootSector;
    boot.fat32.boot_signature = 0x29;
    boot.fat32.volume_serial = kVolumeSerial;
    // "NO NAME" and four zero bytes, as the recorder expects: not padded with blanks.
    std::memcpy(boot.fat32.volume_label, "NO NAME\0\0\0\0", 11);
    std::memcpy(boot.fat32.fs_type, video ? "RMFS    " : "FAT32   ", 8);
    boot.signature = BOOT_SIGNATURE;

    FsInfoSector info{};
    info.lead_signature = FSINFO_LEAD_SIGNATURE;
    info.struct_signature = FSINFO_STRUCT_SIGNATURE;
    // 0xFFFFFFFF means that the free count is unknown, so this sector stays valid when
    // ChainClipFiles later takes clusters.
    info.free_count = 0xFFFFFFFF;
    info.next_free = 2;
    info.signature = BOOT_SIGNATURE;

    // Sectors 6 and 7 hold the complete boot and FSInfo copies. They come from boot before its
    // fields are blanked for sector 0.
    std::memcpy(area.data() + kBackupBootSector * SECTOR_SIZE, &boot, SECTOR_SIZE);
    std::memcpy(area.data() + (kBackupBootSector + 1) * SECTOR_SIZE, &info, SECTOR_SIZE);
    std::memcpy(area.data() + kFsInfoSector * SECTOR_SIZE, &info, SECTOR_SIZE);
    // Sector 0 stays invalid (no cluster size, no signature) until the rest is written.
    FatBootSector pending = boot;
    pending.bpb.sectors_per_cluster = 0;
    pending.signature = 0;
    std::memcpy(area.data(), &pending, SECTOR_SIZE);

    const uint64_t base = start * SECTOR_SIZE;
    if (!WriteAt(base, area.data(), static_cast<uint32_t>(area.size()))) {
        return false;
    }

    std::vector<uint8_t> chunk(kFatChunkSectors * SECTOR_SIZE, 0);
    const uint32_t all = reserved + fats * per_fat + s;
    uint32_t written = 0;
    for (uint32_t f = 0; f < fats; ++f) {
        const uint64_t fat = base + (static_cast<uint64_t>(reserved) + static_cast<uint64_t>(f) * per_fat) * SECTOR_SIZE;
        for (uint32_t done = 0; done < per_fat;) {
            const uint32_t n = std::min(kFatChunkSectors, per_fat - done);
            std::fill(chunk.begin(), chunk.end(), 0);
            // The first three entries are reserved entry 0, reserved entry 1 and cluster 2, the
            // root directory, which is a chain of one cluster. The zeros after them mark free
            // clusters.
            if (done == 0) {
                StoreLe32(chunk.data(), kFat32Media);
                StoreLe32(chunk.data() + 4, kFat32EndOfChain);
                StoreLe32(chunk.data() + 8, kFat32EndOfChain);
            }
            if (!WriteAt(fat + static_cast<uint64_t>(done) * SECTOR_SIZE, chunk.data(), n * SECTOR_SIZE)) {
                return false;
            }
            done += n;
            written += n;
            // In video mode the format is one step of FormatCard, whose progress continues in
            // ClearClipHeads, so nothing is reported here.
            if (!video) {
                Report(callback, context, static_cast<int>(uint64_t{written} * 100 / all));
            }
        }
    }
    // The root cluster must be zeroed, or bytes left from earlier use would be read as directory
    // entries. The zeros also end the clip list that WriteClipDirectory puts here later.
    std::vector<uint8_t> root(static_cast<size_t>(s) * SECTOR_SIZE, 0);
    if (!WriteAt(base + (static_cast<uint64_t>(reserved) + fats * per_fat) * SECTOR_SIZE, root.data(),
                 static_cast<uint32_t>(root.size()))) {
        return false;
    }
    // The volume becomes valid only now.
    FatBootSector final_boot{};
    if (!ReadAt(base, &final_boot, SECTOR_SIZE)) {
        return false;
    }
    final_boot.bpb.sectors_per_cluster = static_cast<uint8_t>(s);
    final_boot.signature = BOOT_SIGNATURE;
    if (!WriteAt(base, &final_boot, SECTOR_SIZE)) {
        return false;
    }
    if (!video) {
        Report(callback, context, 100);
    }
    return true;
}

// Reads the video partition's boot sector back from the card and derives the cluster count and the
// start of the data region. It accepts FAT12 and FAT16 layouts too. m_dataStart lies directly
// behind the FATs and does not include a fixed root directory.
bool CDiskSystem::MeasureDataRegion(uint64_t& clusters, uint32_t& sectorsPerCluster) {
    std::array<uint8_t, SECTOR_SIZE> vbr{};
    if (!ReadAt(VBR_START_ADDR, vbr.data(), SECTOR_SIZE)) {
        Close();
        return false;
    }
    if (LoadLe16(vbr.data() + 510) != BOOT_SIGNATURE || !IsFatBootSector(vbr.data())) {
        return false;
    }
    const FatBootSector boot = LoadRecord<FatBootSector>(vbr);
    const int type = GetFatType(vbr.data());
    if (boot.bpb.bytes_per_sector != SECTOR_SIZE || boot.bpb.sectors_per_cluster == 0) {
        return false;
    }
    // Root entries of 32 bytes, rounded up to whole sectors: 512 entries take 32 sectors. A FAT32
    // volume has 0 here, as its root directory lies in a cluster.
    const uint64_t root_sectors = (uint64_t{boot.bpb.root_entries} * 32 + SECTOR_SIZE - 1) / SECTOR_SIZE;
    const uint64_t total = boot.bpb.total_sectors16 != 0 ? boot.bpb.total_sectors16 : boot.bpb.total_sectors32;
    uint64_t per_fat = boot.bpb.sectors_per_fat16;
    if (type == 3) {
        per_fat = boot.fat32.sectors_per_fat32;
        // The bound keeps the sum below within 32 bits for m_dataStart: even 255 FATs and 65,535
        // reserved sectors give 267,452,160.
        if (per_fat > 0xFFFFF) {
            return false;
        }
    }
    const uint32_t s = boot.bpb.sectors_per_cluster;
    const uint64_t data_start = boot.bpb.reserved_sectors + boot.bpb.fat_count * per_fat;
    m_dataStart = static_cast<uint32_t>(data_start);
    if (data_start + root_sectors < 2 * uint64_t{s}) {
        return false;
    }
    const uint64_t used = root_sectors + boot.bpb.fat_count * per_fat + boot.bpb.reserved_sectors;
    // A total no larger than the overhead gives 0 clusters instead of a wrapped difference.
    clusters = total > used ? (total - used) / s : 0;
    sectorsPerCluster = s;
    return true;
}

// Lists the clips PICT0001.AVI onwards at full size, before anything is recorded, and then writes
// the partition record. It needs m_clipCount from CreateClipFiles and the zeroed root cluster from
// FormatFat32Volume.
bool CDiskSystem::WriteClipDirectory(uint64_t directory, uint64_t cardSectors) {
    // A sector holds 16 entries of 32 bytes: 16 clips need one sector, 17 need (16 * 32) / 512 + 1
    // = 2. Without clips one zeroed sector is still written.
    const uint32_t sectors = m_clipCount == 0 ? 1 : (m_clipCount - 1) * 32 / SECTOR_SIZE + 1;
    std::vector<uint8_t> entries(static_cast<size_t>(sectors) * SECTOR_SIZE, 0);
    for (uint32_t i = 1; i <= m_clipCount; ++i) {
        DirFileEntry entry{};
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u", i);
        std::memcpy(entry.name, name, 8);
        std::memcpy(entry.ext, "AVI", 3);
        entry.lock_flags = ATTR_ARCHIVE;
        // Each clip owns a fixed run of CLIP_CLUSTERS clusters. ChainClipFiles uses the same
        // formula with a zero-based index, so the two must change together.
        const uint32_t cluster = FIRST_CLIP_CLUSTER + CLIP_CLUSTERS * (i - 1);
        entry.first_cluster_high = static_cast<uint16_t>(cluster >> 16);
        entry.first_cluster_low = static_cast<uint16_t>(cluster);
        entry.file_size = CLIP_FILE_BYTES;
        std::memcpy(entries.data() + (i - 1) * 32, &entry, sizeof entry);
    }
    if (!WriteAt(directory, entries.data(), static_cast<uint32_t>(entries.size()))) {
        return false;
    }
    VideoPartitionRecord record{};
    record.tag[0] = 'R';
    record.tag[1] = 'M';
    // This is all the space behind the partition start, not the total in the boot sector, which is
    // rounded down to whole cylinders.
    record.sectors = static_cast<uint32_t>(cardSectors - VIDEO_PARTITION_SECTOR);
    record.trailer[0] = 0xAA;
    record.trailer[1] = 0x55;
    return WriteAt(directory + VIDEO_RECORD_OFFSET, &record, SECTOR_SIZE);
}

// Links each clip's clusters into one unbroken chain. One FAT is updated, which is enough because
// FormatFat32Volume gives the video partition a single FAT.
bool CDiskSystem::ChainClipFiles(uint64_t fatStart) {
    // 32 FAT sectors hold 4096 entries of 4 bytes. The extra sector makes room for the shift
    // caused by the entries in front of the first clip.
    const uint32_t bytes = (m_clipCount * 32 + 1) * SECTOR_SIZE;
    std::vector<uint8_t> fat(bytes, 0);
    // The FAT is read first so that the entries before the first clip, the root directory's among
    // them, go back unchanged.
    if (!ReadAt(fatStart, fat.data(), bytes)) {
        return false;
    }
    for (uint32_t i = 0; i < m_clipCount; ++i) {
        const uint32_t first = FIRST_CLIP_CLUSTER + CLIP_CLUSTERS * i;
        for (uint32_t j = 0; j < CLIP_CLUSTERS; ++j) {
            const uint32_t cluster = first + j;
            // Each entry names the next cluster: if a clip starts at cluster 3, entry 3 holds 4,
            // and so on until the clip's last entry ends the chain.
            StoreLe32(fat.data() + cluster * 4, j + 1 < CLIP_CLUSTERS ? cluster + 1 : kFat32EndOfChain);
        }
    }
    return WriteAt(fatStart, fat.data(), bytes);
}

uint64_t CDiskSystem::CreateClipFiles(uint64_t cardSectors, bool create) {
    uint64_t clusters = 0;
    uint32_t s = 0;
    if (!MeasureDataRegion(clusters, s)) {
        return 0;
    }
    m_clusterCount = clusters;
    m_sectorsPerCluster = s;
    const uint64_t data_offset = uint64_t{m_dataStart} * SECTOR_SIZE;
    if (!create) {
        return data_offset;
    }
    // Clip placement and the addresses in ClearClipHeads assume the card's own cluster size, so a
    // volume with another one can be measured but gets no clips.
    if (s != CARD_CLUSTER_SECTORS) {
        return 0;
    }
    // Clusters 2 .. K+1 exist; cluster 2 is the directory, so the clips get the
    // whole 128 MiB spans from cluster 3 on, and the directory holds 256 of them.
    const uint64_t spans = clusters >= 1 ? (clusters - 1) / CLIP_CLUSTERS : 0;
    m_clipCount = static_cast<uint32_t>(std::min<uint64_t>(spans, MAX_CLIP_FILES));
    const uint64_t directory = VBR_START_ADDR + data_offset;
    if (!WriteClipDirectory(directory, cardSectors)) {
        return 0;
    }
    std::array<uint8_t, SECTOR_SIZE> vbr{};
    if (!ReadAt(VBR_START_ADDR, vbr.data(), SECTOR_SIZE)) {
        return 0;
    }
    // Offset 14 of the boot sector holds the number of reserved sectors, and the first FAT follows
    // directly behind them.
    const uint64_t fat_start = VBR_START_ADDR + uint64_t{LoadLe16(vbr.data() + 14)} * SECTOR_SIZE;
    if (!ChainClipFiles(fat_start)) {
        return 0;
    }
    return data_offset;
}

// Zeroes the first sector of each clip, so that no clip starts with bytes the card held before the
// format. It finds the clips through the directory on the card and must therefore run after
// CreateClipFiles.
bool CDiskSystem::ClearClipHeads(uint64_t directory, CardProgressCallback callback, void* context) {
    std::vector<uint8_t> entries(CARD_DIR_BYTES);
    if (!ReadAt(directory, entries.data(), CARD_DIR_BYTES)) {
        return false;
    }
    const std::array<uint8_t, SECTOR_SIZE> zero{};
    double progress = kFormatStartPercent;
    const double step = m_clipCount == 0 ? 0.0 : kClipProgressSpan / m_clipCount;
    for (uint32_t i = 0; i < CARD_DIR_ENTRIES; ++i) {
        const DirFileEntry entry = LoadRecord<DirFileEntry>(std::span(entries).subspan(i * 32, 32));
        const auto first = static_cast<uint8_t>(entry.name[0]);
        if (first == 'D' || first == DIR_ENTRY_DELETED) {
            continue;
        }
        // A free entry ends a FAT directory, so nothing behind it is looked at.
        if (first == DIR_ENTRY_FREE) {
            break;
        }
        // A cluster below the first clip would send the write into the directory itself or, below
        // 2, make the subtraction wrap.
        if (first != 'P' || entry.first_cluster() < FIRST_CLIP_CLUSTER) {
            return false;
        }
        // Cluster numbers start at 2, which is the directory, so cluster 3 begins one cluster
        // length behind it.
        const uint64_t head = directory + uint64_t{entry.first_cluster() - 2} * CARD_CLUSTER_BYTES;
        if (!WriteAt(head, zero.data(), SECTOR_SIZE)) {
            return false;
        }
        // Reported before the step is added: with 256 clips the values run from 5 to 97.
        Report(callback, context, static_cast<int>(progress));
        progress += step;
    }
    return true;
}

// The order matters: the video volume must exist before the clips are laid out, and the clip
// directory before the heads are cleared. A failure on the way leaves the card partly formatted,
// with error at -1.
bool CDiskSystem::FormatCard(std::string_view driveText, std::span<const uint8_t> partitionTemplate,
                             CardProgressCallback callback, void* context, int& error) {
    error = -1;
    // The template must fill whole sectors and must not reach into the first firmware area.
    if (partitionTemplate.empty() || partitionTemplate.size() % SECTOR_SIZE != 0 ||
        partitionTemplate.size() > FIRMWARE_AREA_120M) {
        return false;
    }
    VolumeDiskInfo info;
    const int opened = OpenForWriting(driveText, info);
    if (opened != 0) {
        error = opened == -8 ? -8 : -1;
        return false;
    }
    struct Closer {
        CStoReader& reader;
        ~Closer() { reader.Close(); }
    } closer{*this};

    // The copy travels back onto the new card; without one the format goes on.
    const std::optional<ProgramCopy> program = ProgramCopy::Make();
    Report(callback, context, kFormatStartPercent);

    // Partition 1 keeps the template's own size: it ends where the firmware
    // areas begin.
    if (!WriteAt(0, partitionTemplate.data(), static_cast<uint32_t>(partitionTemplate.size()))) {
        return false;
    }
    if (!FormatFat32Volume(info.sectors, FORMAT_VIDEO_PARTITION, callback, context)) {
        return false;
    }
    const uint64_t data_offset = CreateClipFiles(info.sectors, true);
    if (data_offset == 0) {
        return false;
    }
    const uint64_t directory = VBR_START_ADDR + data_offset;
    if (!ClearClipHeads(directory, callback, context)) {
        return false;
    }
    CardSettingsSector settings{};
    // Read, change, write back: the zone and its mark are set, and the sector's other bytes return
    // as they were.
    if (!ReadAt(directory + SETTINGS_SECTOR_OFFSET, &settings, SECTOR_SIZE)) {
        return false;
    }
    settings.zone_mark = SETTINGS_MARK;
    settings.zone = static_cast<int8_t>(GetUtcOffsetHours());
    if (!WriteAt(directory + SETTINGS_SECTOR_OFFSET, &settings, SECTOR_SIZE)) {
        return false;
    }
    // UploadFirmware puts its header into the first sector of an area, so filling that sector with
    // 0xFF removes the header. The image blocks behind it are left alone.
    std::array<uint8_t, SECTOR_SIZE> erased;
    erased.fill(0xFF);
    if (!WriteAt(FIRMWARE_AREA_120M, erased.data(), SECTOR_SIZE) ||
        !WriteAt(FIRMWARE_AREA_125M, erased.data(), SECTOR_SIZE)) {
        return false;
    }
    // Our writes must reach the card before another descriptor works on partition 1.
    FlushDevice(m_hDevice);
    // mcopy writes partition 1 through a descriptor of its own while ours keeps
    // the disk exclusive.
    if (program && !program->PutOnCard(info.drive.device)) {
        KV_TRACE("CDiskSystem::FormatCard - the program could not be copied to the card\n");
    }
    Report(callback, context, 100);
    EjectDevice(m_hDevice);
    error = 0;
    return true;
}

// Turns the disk into one volume from sector 0, overwriting the start of partition 1. The size
// check is off, so cards of 2 GiB or less are accepted too. Old clip data outside the new boot
// area, FATs and root cluster stays on the card.
bool CDiskSystem::RemoveCardFormat(std::string_view driveText, CardProgressCallback callback, void* context) {
    VolumeDiskInfo info;
    int error = -1;
    if (GetVolumeDiskInfo(driveText, info, false, error, true) == 0) {
        return false;
    }
    // Unmounting comes before the exclusive open, which a mounted partition would block.
    if (!CardLocator::Instance().Unmount(info.drive) ||
        !OpenDevice(info.drive.index, GENERIC_READ | GENERIC_WRITE, true)) {
        return false;
    }
    const bool ok = FormatFat32Volume(info.sectors, FORMAT_WHOLE_CARD, callback, context);
    if (ok) {
        Report(callback, context, 100);
        EjectDevice(m_hDevice);
    }
    Close();
    return ok;
}

}  // namespace qlx
