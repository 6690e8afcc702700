#pragma once
// The recorder card's on-card records and addresses (byte-exact, little-endian).
//
// Card map, in bytes from the start of the drive: partition 1 (a small FAT16) at
// 0, firmware areas at 120 MiB and 125 MiB, the video partition (FAT32 form) at
// 128 MiB. The video partition's first data cluster D holds the clip directory
// (256 entries), the lock map at D + 0x2000, the video-partition record at
// D + 0x2200 and the settings sector at D + 0x2400; clip files are pre-allocated
// 128 MiB runs of 32 KiB clusters.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qlx {

static_assert(std::endian::native == std::endian::little, "the card records are read in host order");

inline constexpr uint32_t SECTOR_SIZE = 512;
inline constexpr uint64_t VBR_START_ADDR = 0x8000000;         // video partition boot sector
inline constexpr uint64_t VIDEO_PARTITION_SECTOR = 0x40000;   // the same, in sectors
inline constexpr uint16_t BOOT_SIGNATURE = 0xAA55;            // bytes 0x55 0xAA at 510

inline constexpr uint32_t CARD_DIR_ENTRIES = 256;
inline constexpr uint32_t CARD_DIR_BYTES = CARD_DIR_ENTRIES * 32;  // 8 KiB at D
inline constexpr uint64_t LOCK_MAP_OFFSET = 0x2000;                // from D
inline constexpr uint32_t LOCK_MAP_BYTES = 512;
inline constexpr uint64_t VIDEO_RECORD_OFFSET = 0x2200;            // from D
inline constexpr uint64_t SETTINGS_SECTOR_OFFSET = 0x2400;         // from D

inline constexpr uint32_t CARD_CLUSTER_SECTORS = 64;
inline constexpr uint32_t CARD_CLUSTER_BYTES = CARD_CLUSTER_SECTORS * SECTOR_SIZE;  // 32 KiB
inline constexpr uint32_t CLIP_FILE_BYTES = 0x8000000;                               // 128 MiB
inline constexpr uint32_t CLIP_CLUSTERS = CLIP_FILE_BYTES / CARD_CLUSTER_BYTES;      // 4096
inline constexpr uint32_t FIRST_CLIP_CLUSTER = 3;
inline constexpr uint32_t MAX_CLIP_FILES = CARD_DIR_ENTRIES;

inline constexpr uint64_t FIRMWARE_AREA_120M = 0x7800000;
inline constexpr uint64_t FIRMWARE_AREA_125M = 0x7D00000;

// Cards of this many sectors (2 GiB) or fewer are refused by the card tools.
inline constexpr uint64_t SMALL_CARD_SECTORS = 0x400000;

// Directory attribute bits.
inline constexpr uint8_t ATTR_VOLUME_ID = 0x08;
inline constexpr uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t ATTR_ARCHIVE = 0x20;
inline constexpr uint8_t ATTR_DEVICE = 0x80;
inline constexpr uint8_t DIR_ENTRY_FREE = 0x00;
inline constexpr uint8_t DIR_ENTRY_DELETED = 0xE5;

// Lock bits in byte 1 of a lock-map record.
inline constexpr uint8_t LOCK_BIT_USER = 0x02;
inline constexpr uint8_t LOCK_BIT_EVENT = 0x08;

inline uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

#pragma pack(push, 1)

// BIOS parameter block shared by FAT12/16/32 (bytes 0 to 35 of a boot sector).
struct FatBpb {
    uint8_t jump[3];
    char oem[8];
    uint16_t bytes_per_sector;    // 11
    uint8_t sectors_per_cluster;  // 13
    uint16_t reserved_sectors;    // 14
    uint8_t fat_count;            // 16
    uint16_t root_entries;        // 17
    uint16_t total_sectors16;     // 19
    uint8_t media;                // 21
    uint16_t sectors_per_fat16;   // 22
    uint16_t sectors_per_track;   // 24
    uint16_t heads;               // 26
    uint32_t hidden_sectors;      // 28
    uint32_t total_sectors32;     // 32
};
static_assert(sizeof(FatBpb) == 36);

struct Fat16Tail {
    uint8_t drive_number;  // 36
    uint8_t reserved;
    uint8_t boot_signature;  // 38: 0x29
    uint32_t volume_serial;  // 39
    char volume_label[11];   // 43
    char fs_type[8];         // 54
};
static_assert(sizeof(Fat16Tail) == 26);

struct Fat32Tail {
    uint32_t sectors_per_fat32;  // 36
    uint16_t flags;              // 40
    uint16_t version;            // 42
    uint32_t root_cluster;       // 44
    uint16_t fsinfo_sector;      // 48
    uint16_t backup_boot_sector; // 50
    uint8_t reserved[12];
    uint8_t drive_number;    // 64
    uint8_t reserved1;
    uint8_t boot_signature;  // 66
    uint32_t volume_serial;  // 67
    char volume_label[11];   // 71
    char fs_type[8];         // 82 (bytes 88-89 double as the recorder's format number)
};
static_assert(sizeof(Fat32Tail) == 54);

struct FatBootSector {
    FatBpb bpb;
    union {
        Fat16Tail fat16;
        Fat32Tail fat32;
        uint8_t raw[474];
    };
    uint16_t signature;  // 510
};
static_assert(sizeof(FatBootSector) == SECTOR_SIZE);
static_assert(offsetof(FatBootSector, fat16) + offsetof(Fat16Tail, volume_label) == 43);
static_assert(offsetof(FatBootSector, fat16) + offsetof(Fat16Tail, fs_type) == 54);
static_assert(offsetof(FatBootSector, fat32) + offsetof(Fat32Tail, volume_label) == 71);
static_assert(offsetof(FatBootSector, fat32) + offsetof(Fat32Tail, fs_type) == 82);
static_assert(offsetof(FatBootSector, signature) == 510);

// The recorder's 16-bit format number at byte 88 of the video boot sector.
inline constexpr size_t VBR_FORMAT_NUMBER_OFFSET = 88;

// FSInfo sector of a FAT32 volume.
struct FsInfoSector {
    uint32_t lead_signature;  // 0x41615252
    uint8_t reserved[480];
    uint32_t struct_signature;  // 484: 0x61417272
    uint32_t free_count;        // 488
    uint32_t next_free;         // 492
    uint8_t reserved2[14];
    uint16_t signature;  // 510
};
static_assert(sizeof(FsInfoSector) == SECTOR_SIZE);
inline constexpr uint32_t FSINFO_LEAD_SIGNATURE = 0x41615252;
inline constexpr uint32_t FSINFO_STRUCT_SIGNATURE = 0x61417272;

// A card directory entry as handed out: the FAT short entry with the lock flags
// in place of the attribute, the ordinal in byte 12 and lock-map byte 0 in place
// of the write date.
struct DirFileEntry {
    char name[8];
    char ext[3];
    uint8_t lock_flags;  // 11 (the attribute on the card)
    uint8_t ordinal;     // 12: index of the entry's lock-map record
    uint8_t create_tenths;
    uint16_t create_time;
    uint16_t create_date;
    uint16_t access_date;
    uint16_t first_cluster_high;  // 20
    uint16_t write_time;          // 22
    uint16_t lock_byte0;          // 24 (the write date on the card)
    uint16_t first_cluster_low;   // 26
    uint32_t file_size;           // 28

    uint8_t attribute() const { return lock_flags; }
    uint32_t first_cluster() const {
        return (static_cast<uint32_t>(first_cluster_high) << 16) | first_cluster_low;
    }
};
static_assert(sizeof(DirFileEntry) == 32);
static_assert(offsetof(DirFileEntry, first_cluster_high) == 20);
static_assert(offsetof(DirFileEntry, lock_byte0) == 24);
static_assert(offsetof(DirFileEntry, file_size) == 28);

struct LockMapRecord {
    uint8_t value;  // byte 0
    uint8_t flags;  // byte 1: LOCK_BIT_USER, LOCK_BIT_EVENT
};
static_assert(sizeof(LockMapRecord) == 2);

// The settings sector at D + 0x2400.
struct CardSettingsSector {
    uint8_t password[32];  // first 16 digest digits, UTF-16LE; all zero = none
    uint8_t zero[7];       // 32
    uint8_t tv_out;        // 39
    uint8_t zone_mark;     // 40: 'U' when the zone is set
    int8_t zone;           // 41: hours from UTC
    uint8_t resolution;    // 42: 1 for resolution choice 0
    uint8_t frame_rate;    // 43: 1 for frame-rate choice 0
    uint8_t microphone;    // 44
    uint8_t gsensor[3];    // 45: X, Y, Z levels
    uint8_t device_mark;   // 48: 'U' when the device settings were written
    uint8_t rest[463];
};
static_assert(sizeof(CardSettingsSector) == SECTOR_SIZE);
static_assert(offsetof(CardSettingsSector, tv_out) == 39);
static_assert(offsetof(CardSettingsSector, zone) == 41);
static_assert(offsetof(CardSettingsSector, device_mark) == 48);
inline constexpr uint8_t SETTINGS_MARK = 'U';

// The video-partition record at D + 0x2200.
struct VideoPartitionRecord {
    char tag[2];         // "RM"
    uint32_t sectors;    // card sectors - 0x40000
    uint8_t trailer[2];  // 0xAA 0x55
    uint8_t rest[504];
};
static_assert(sizeof(VideoPartitionRecord) == SECTOR_SIZE);

// The head sector written before a firmware image.
struct FirmwareHeader {
    uint32_t checksum;
    uint32_t size;
    uint8_t rest[504];
};
static_assert(sizeof(FirmwareHeader) == SECTOR_SIZE);

// GPS log file: "GPSL", 28 bytes, then 16380 {offset, length} pairs filling the
// first 128 KiB; a record lies at its pair's offset + 0x20000.
struct GpsLogPair {
    uint32_t offset;
    uint32_t length;  // 0: unused
};
static_assert(sizeof(GpsLogPair) == 8);
inline constexpr uint32_t GPS_LOG_HEAD_BYTES = 0x20000;
inline constexpr uint32_t GPS_LOG_TABLE_OFFSET = 32;
inline constexpr uint32_t GPS_LOG_PAIRS = 16380;
inline constexpr uint32_t GPS_RECORD_BYTES = 32;
inline constexpr size_t GPS_RECORD_STATUS = 2;  // 'A' = valid fix
inline constexpr size_t GPS_RECORD_TIME = 23;   // 6-byte recorder time stamp
static_assert(GPS_LOG_TABLE_OFFSET + GPS_LOG_PAIRS * sizeof(GpsLogPair) == GPS_LOG_HEAD_BYTES);

// One valid GPS log record, as listed.
struct GPSLOG_LIST {
    uint8_t time[6];  // the recorder's time stamp
    uint32_t offset;  // file offset of the record (pair offset + 0x20000)
    uint32_t length;  // the pair's length
};
static_assert(sizeof(GPSLOG_LIST) == 14);

#pragma pack(pop)

// Copies a record out of raw bytes; bytes missing at the end read as zero.
template <typename Record>
Record LoadRecord(std::span<const uint8_t> bytes) {
    Record record;
    std::memset(&record, 0, sizeof(Record));
    std::memcpy(&record, bytes.data(), bytes.size() < sizeof(Record) ? bytes.size() : sizeof(Record));
    return record;
}

}  // namespace qlx
