/*
 * Builds in memory the first sectors of a FAT16 volume: a boot sector, two FATs with their
 * reserved entries, and a root directory holding a volume label. The image starts zeroed, so FAT
 * entries not written here read as free clusters and the other directory slots as unused.
 */
#include <algorithm>
#include <cstring>

#include "formats/card/DiskSystem.h"

namespace qlx {

namespace {

constexpr uint16_t kReserved = 4;
constexpr uint8_t kFats = 2;
constexpr uint16_t kSectorsPerFat = 30;
constexpr uint16_t kRootEntries = 512;
constexpr uint8_t kSectorsPerCluster = 32;
constexpr uint8_t kMedia = 0xF8;
// The root directory follows the reserved sectors and both FATs: 4 + 2 x 30.
constexpr uint32_t kRootSector = kReserved + kFats * kSectorsPerFat;  // 64

// Entries 0 and 1 of a FAT16 table are reserved: these bytes give 0xFFF8, with the media byte low,
// and 0xFFFF.
void WriteFatHead(uint8_t* fat) {
    const uint8_t head[] = {kMedia, 0xFF, 0xFF, 0xFF};
    std::memcpy(fat, head, sizeof head);
}

}  // namespace

std::vector<uint8_t> BuildPartitionTemplate() {
    std::vector<uint8_t> image(PARTITION_TEMPLATE_BYTES, 0);
    FatBootSector boot{};
    boot.bpb.jump[0] = 0xEB;
    boot.bpb.jump[1] = 0x3C;
    boot.bpb.jump[2] = 0x90;
    std::memcpy(boot.bpb.oem, "RMX TECH", 8);
    boot.bpb.bytes_per_sector = SECTOR_SIZE;
    boot.bpb.sectors_per_cluster = kSectorsPerCluster;
    boot.bpb.reserved_sectors = kReserved;
    boot.bpb.fat_count = kFats;
    boot.bpb.root_entries = kRootEntries;
    // Zero here sends readers to the 32-bit count set below.
    boot.bpb.total_sectors16 = 0;
    boot.bpb.media = kMedia;
    boot.bpb.sectors_per_fat16 = kSectorsPerFat;
    boot.bpb.sectors_per_track = 63;
    boot.bpb.heads = 255;
    boot.bpb.hidden_sectors = 0;
    boot.bpb.total_sectors32 = PARTITION_TEMPLATE_SECTORS;
    boot.fat16.drive_number = 0;
    boot.fat16.boot_signature = 0x29;
    boot.fat16.volume_serial = 0;
    // QDiskSystem::IsRmfsVolume looks for RMFS at byte 43 of a FAT16 boot sector, where this label
    // starts.
    std::memcpy(boot.fat16.volume_label, "RMFSFATDISK", 11);
    std::memcpy(boot.fat16.fs_type, "FAT16   ", 8);
    boot.signature = BOOT_SIGNATURE;
    std::memcpy(image.data(), &boot, sizeof boot);

    WriteFatHead(image.data() + kReserved * SECTOR_SIZE);
    // The second FAT, at sector 4 + 30 = 34, must match the first.
    WriteFatHead(image.data() + (kReserved + kSectorsPerFat) * SECTOR_SIZE);

    uint8_t* label = image.data() + kRootSector * SECTOR_SIZE;
    // A directory name is 11 bytes padded with blanks, so the 7-byte label is followed by four;
    // byte 11 is the attribute.
    std::memset(label, ' ', 11);
    std::memcpy(label, "DR_DISK", 7);
    label[11] = ATTR_VOLUME_ID;
    return image;
}

}  // namespace qlx
