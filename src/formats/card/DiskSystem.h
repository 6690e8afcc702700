#pragma once
// CDiskSystem: the card writer. It reads and writes the card's settings sector
// (password digest, time zone, device settings) and holds the card tools:
// format, back to one plain FAT32 volume, firmware upload, speed test.
//
// Every operation is self-contained: it finds the drive through the card locator,
// opens it, does its work and closes it before returning. Operations that write
// first unmount every partition of the disk (the operation fails when a mount
// stays) and then hold the disk exclusively (O_EXCL on a block device) through
// all their writes. The password check only reads.
//
// The card password is advisory: the digest covers only the first n bytes of the
// password's UTF-16LE form (the stored card format), so "abcd" and "abzz" open
// the same card, and anyone with the card can read its clips. Passwords and
// digests are never logged.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/card/CardLayout.h"
#include "formats/card/CardLocator.h"
#include "formats/card/StoReader.h"

namespace qlx {

// Progress of the card tools, 1 to 100, on the caller's thread.
using CardProgressCallback = void (*)(void* context, int percent);

// Format modes of FormatFat32Volume.
inline constexpr int FORMAT_WHOLE_CARD = 1;
inline constexpr int FORMAT_VIDEO_PARTITION = 2;

// The partition-1 template (96 sectors) the formatter writes at byte 0.
inline constexpr uint32_t PARTITION_TEMPLATE_BYTES = 49152;
inline constexpr uint32_t PARTITION_TEMPLATE_SECTORS = 245760;

// Firmware images: written in blocks of this size after a header sector; the
// largest image that fits before the next area, for each target.
inline constexpr uint32_t FIRMWARE_BLOCK_BYTES = 102400;
inline constexpr uint32_t FIRMWARE_MAX_BYTES_120M = 51 * FIRMWARE_BLOCK_BYTES;  // 5,222,400
inline constexpr uint32_t FIRMWARE_MAX_BYTES_125M = 30 * FIRMWARE_BLOCK_BYTES;  // 3,072,000
inline constexpr uint32_t FIRMWARE_CHECK_WORD_OFFSET = 0xFFC;
inline constexpr uint32_t FIRMWARE_AREA_SELECT_OFFSET = 0xA81F8;

// Speed test: 10 reads of 64 KiB, then 2000 rounds of read and write back.
inline constexpr uint32_t SPEED_TEST_BLOCK_BYTES = 65536;
inline constexpr uint32_t SPEED_TEST_READS = 10;
inline constexpr uint32_t SPEED_TEST_ROUNDS = 2000;

// Builds the partition-1 template: a FAT16 boot sector labelled "RMFSFATDISK"
// for 245,760 sectors, two FATs and a root directory holding the volume label
// "DR_DISK".
std::vector<uint8_t> BuildPartitionTemplate();

// The computer's offset of local time from UTC in whole hours (truncated).
int GetUtcOffsetHours();

struct VolumeDiskInfo {
    CardDrive drive;
    uint64_t sectors = 0;
};

// Finds the card drive a drive text names. With the size check a card of 2 GiB
// or less is refused with error -8; any other failure gives -1. 1 found, 0 not.
// A writer (write) takes only a drive of the locator's list: an image must be listed.
int GetVolumeDiskInfo(std::string_view driveText, VolumeDiskInfo& info, bool sizeCheck, int& error, bool write = false);

class CDiskSystem : public CStoReader {
public:
    CDiskSystem() = default;
    ~CDiskSystem() override = default;

    // 0 accepted (also for a card without a password); -4 wrong password; -13
    // access denied; -8 card of 2 GiB or less; -1 any other failure.
    int CheckCardPassword(std::string_view driveText, std::u16string_view password);
    // 0 done; -3 (old password given) or -2 (none given) the old password does not
    // match; -12 the sector write failed; -1 any other failure, nothing written.
    int ChangeCardPassword(std::string_view driveText, std::u16string_view oldPassword,
                           std::u16string_view newPassword);
    // Writes the zone when the card holds another one. The zone byte (0 to 255)
    // on success, -1 on failure.
    int WriteTimeZone(std::string_view driveText, int8_t zone);
    // 0 done, -1 on any failure (nothing written unless the sector write itself failed).
    int WriteDeviceSetting(std::string_view driveText, uint8_t resolution, uint8_t frameRate, uint8_t tvOut,
                           uint8_t microphone, uint8_t x, uint8_t y, uint8_t z);

    // Writes the recorder's card layout. error: -8 for a card of 2 GiB or less, 0
    // after success, -1 otherwise.
    bool FormatCard(std::string_view driveText, std::span<const uint8_t> partitionTemplate,
                    CardProgressCallback callback, void* context, int& error);
    // Makes the card one plain FAT32 volume of 4 KiB clusters.
    bool RemoveCardFormat(std::string_view driveText, CardProgressCallback callback, void* context);
    // Writes a firmware image into the area of target (0 automatic, 120 or 125
    // MiB). 0 done; -1 card not found, busy or a write failed; -5 image refused;
    // -6 out of memory; -7 not a recorder card.
    int UploadFirmware(std::string_view driveText, std::span<const uint8_t> image, uint32_t checksum,
                       uint32_t checkWord, uint32_t target);
    // Times reads and writes in the card's last 128 MiB and shows the rates in a
    // message box; the data is left as it was. 0 done, -1 failure.
    int RunSpeedTest(std::string_view driveText, CardProgressCallback callback, void* context);

    // Formats the video partition (FORMAT_VIDEO_PARTITION) or the whole card
    // (FORMAT_WHOLE_CARD) of the open device as FAT32.
    bool FormatFat32Volume(uint64_t cardSectors, int mode, CardProgressCallback callback, void* context);
    // Measures (create false) or also writes (create true) the clip files of the
    // open device's video partition: the byte offset of its data region in the
    // partition, 0 on failure.
    uint64_t CreateClipFiles(uint64_t cardSectors, bool create);
    // The geometry the FAT32 format uses, stored in the fields below.
    bool ComputeFormatGeometry(uint64_t sectors, uint16_t& cylinders, uint8_t& heads, uint8_t& sectorsPerTrack);

    uint32_t ClipCount() const { return m_clipCount; }
    uint32_t DataStart() const { return m_dataStart; }
    uint8_t Heads() const { return m_heads; }
    uint8_t SectorsPerTrack() const { return m_sectorsPerTrack; }
    uint16_t Cylinders() const { return m_cylinders; }

private:
    struct SettingsAccess {
        VolumeDiskInfo info;
        uint64_t address = 0;  // of the settings sector
        CardSettingsSector sector{};
    };

    int OpenForWriting(std::string_view driveText, VolumeDiskInfo& info, int extraFlags = 0);
    int OpenSettings(std::string_view driveText, SettingsAccess& access);
    bool WriteSettings(const SettingsAccess& access);
    bool HasRmfsLabel();
    bool ReadAt(uint64_t address, void* buffer, uint32_t count);
    bool WriteAt(uint64_t address, const void* buffer, uint32_t count);
    bool MeasureDataRegion(uint64_t& clusters, uint32_t& sectorsPerCluster);
    bool WriteClipDirectory(uint64_t directory, uint64_t cardSectors);
    bool ChainClipFiles(uint64_t fatStart);
    bool ClearClipHeads(uint64_t directory, CardProgressCallback callback, void* context);
    bool WriteSpeedTestPhases(uint64_t start, CardProgressCallback callback, void* context, uint64_t& readUs,
                              uint64_t& writeUs);

    uint32_t m_clipCount = 0;
    uint8_t m_heads = 0;
    uint8_t m_sectorsPerTrack = 0;
    uint16_t m_cylinders = 0;
    uint32_t m_dataStart = 0;
    uint64_t m_clusterCount = 0;
    uint32_t m_sectorsPerCluster = 0;
};

}  // namespace qlx
