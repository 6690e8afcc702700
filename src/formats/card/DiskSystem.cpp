/*
 * Checks and changes the settings sector of a recorder card, which holds the password field, the
 * time zone and the device settings. The writing operations share one path: OpenSettings resolves
 * a listed drive, unmounts and opens it, tests the volume label and reads the sector; the
 * operation then changes fields in memory, and WriteSettings puts the whole sector back at the
 * address it came from. CheckCardPassword only reads, so it neither unmounts the card nor needs it
 * listed. Each of these operations sets up a DeviceCloser before the device is opened.
 */
#include "formats/card/DiskSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "formats/card/CardDevice.h"
#include "formats/core/Md5.h"
#include "platform/DebugLog.h"
#include "platform/LocalTime.h"

namespace qlx {

namespace {

constexpr size_t kPasswordFieldBytes = sizeof(CardSettingsSector::password);

// Closes the writer's device when an operation leaves, on every path.
class DeviceCloser {
public:
    explicit DeviceCloser(CStoReader& reader) : m_reader(reader) {}
    ~DeviceCloser() { m_reader.Close(); }
    DeviceCloser(const DeviceCloser&) = delete;
    DeviceCloser& operator=(const DeviceCloser&) = delete;

private:
    CStoReader& m_reader;
};

// The stored form of a digest text: its first 16 characters as UTF-16LE.
std::array<uint8_t, kPasswordFieldBytes> PasswordField(const std::u16string& digest) {
    // Starts as zeros, so a short digest leaves zeros behind it. Each character is stored low byte
    // first: "A" gives 41 00 in hex.
    std::array<uint8_t, kPasswordFieldBytes> field{};
    for (size_t i = 0; i < field.size() / 2 && i < digest.size(); ++i) {
        field[2 * i] = static_cast<uint8_t>(digest[i]);
        field[2 * i + 1] = static_cast<uint8_t>(digest[i] >> 8);
    }
    return field;
}

// A field of zeros means that no password is set.
bool FieldIsZero(const CardSettingsSector& sector) {
    return std::all_of(std::begin(sector.password), std::end(sector.password), [](uint8_t b) { return b == 0; });
}

// Whether the stored field holds the digest of the text, in either of the two
// digest forms. A digest that could not be computed matches nothing.
bool FieldMatches(const CardSettingsSector& sector, std::u16string_view text) {
    Cmd5Capi md5;
    md5.Digest(text);
    if (md5.Ok() && std::memcmp(PasswordField(md5.Result()).data(), sector.password, kPasswordFieldBytes) == 0) {
        return true;
    }
    // The second form is computed only when the first does not match.
    md5.DigestInPlace(text);
    return md5.Ok() && std::memcmp(PasswordField(md5.Result()).data(), sector.password, kPasswordFieldBytes) == 0;
}

}  // namespace

int GetUtcOffsetHours() {
    const auto fields = LocalFields(std::time(nullptr));
    if (!fields) {
        return 0;
    }
    // Whole hours toward zero: +5:30 gives 5, -3:30 gives -3.
    return static_cast<int>(fields->tm_gmtoff / 3600);
}

// Returns 1 with error 0, or 0 with error -1 when the text names no usable drive and -8 when the
// card is too small. A card of exactly SMALL_CARD_SECTORS still counts as too small. With -8, info
// is already filled.
int GetVolumeDiskInfo(std::string_view driveText, VolumeDiskInfo& info, bool sizeCheck, int& error, bool write) {
    error = -1;
    // The writers take only drives of the list; an image must be listed.
    CardLocator& locator = CardLocator::Instance();
    const auto drive = write ? locator.ResolveListed(driveText) : locator.Resolve(driveText);
    if (!drive) {
        return 0;
    }
    info.drive = *drive;
    info.sectors = drive->size / SECTOR_SIZE;
    if (sizeCheck && info.sectors <= SMALL_CARD_SECTORS) {
        error = -8;
        return 0;
    }
    error = 0;
    return 1;
}

// The address counts bytes from the start of the device. Each access seeks first, so no call
// depends on where the last one stopped.
bool CDiskSystem::ReadAt(uint64_t address, void* buffer, uint32_t count) {
    return SeekDevice(static_cast<int64_t>(address), FILE_BEGIN) && ReadDevice(buffer, count);
}

bool CDiskSystem::WriteAt(uint64_t address, const void* buffer, uint32_t count) {
    return SeekDevice(static_cast<int64_t>(address), FILE_BEGIN) && WriteDevice(buffer, count);
}

// The unmount has to come before the open, because the kernel refuses an exclusive open while a
// partition is mounted. Returns 0, or the negative code of the step that failed.
int CDiskSystem::OpenForWriting(std::string_view driveText, VolumeDiskInfo& info, int extraFlags) {
    int error = -1;
    if (GetVolumeDiskInfo(driveText, info, true, error, true) == 0) {
        return error;
    }
    if (!CardLocator::Instance().Unmount(info.drive)) {
        KV_TRACE("CDiskSystem - %s stays mounted (errno %d)\n", info.drive.device.c_str(), errno);
        return -1;
    }
    if (!OpenDevice(info.drive.index, GENERIC_READ | GENERIC_WRITE, true, extraFlags)) {
        return -1;
    }
    return 0;
}

bool CDiskSystem::HasRmfsLabel() {
    std::array<uint8_t, SECTOR_SIZE> boot{};
    if (!ReadAt(0, boot.data(), SECTOR_SIZE) || LoadLe16(boot.data() + 510) != BOOT_SIGNATURE) {
        return false;
    }
    // With a zero sector count, the label is looked for in the device's second sector, which
    // replaces the first in the buffer.
    if (LoadLe32(boot.data() + offsetof(FatBpb, total_sectors32)) == 0 &&
        !ReadAt(SECTOR_SIZE, boot.data(), SECTOR_SIZE)) {
        return false;
    }
    // FAT32 has its type text at byte 82 and its label at 71; FAT12 and FAT16 have the label at
    // 43. Only four characters are compared, so a label that goes on after "RMFS" passes too.
    const size_t label = std::memcmp(boot.data() + 82, "FAT32", 5) == 0 ? 71 : 43;
    return std::memcmp(boot.data() + label, "RMFS", 4) == 0;
}

// Every failure becomes -1, including the -8 for a small card. The device may remain open either
// way, so the caller needs a DeviceCloser in place beforehand.
int CDiskSystem::OpenSettings(std::string_view driveText, SettingsAccess& access) {
    if (OpenForWriting(driveText, access.info) != 0) {
        return -1;
    }
    if (!HasRmfsLabel()) {
        KV_TRACE("CDiskSystem - not a recorder card\n");
        return -1;
    }
    const uint64_t data_offset = CreateClipFiles(access.info.sectors, false);
    if (data_offset == 0) {
        return -1;
    }
    access.address = VBR_START_ADDR + data_offset + SETTINGS_SECTOR_OFFSET;
    // The whole sector is loaded, so that fields an operation does not touch go back unchanged.
    if (!ReadAt(access.address, &access.sector, SECTOR_SIZE)) {
        return -1;
    }
    return 0;
}

bool CDiskSystem::WriteSettings(const SettingsAccess& access) {
    return WriteAt(access.address, &access.sector, SECTOR_SIZE);
}

// Returns 0 for a match, -4 for a wrong password, -13 when access is denied, -8 for a small card
// and -1 for other failures. A card without a password accepts any text.
int CDiskSystem::CheckCardPassword(std::string_view driveText, std::u16string_view password) {
    VolumeDiskInfo info;
    int error = -1;
    if (GetVolumeDiskInfo(driveText, info, true, error) == 0) {
        return error;
    }
    const DeviceCloser closer(*this);
    if (!OpenDevice(info.drive.index, GENERIC_READ)) {
        // errno is read before the closer runs, which could change it.
        return IsAccessDenied(errno) ? -13 : -1;
    }
    const uint64_t data_offset = CreateClipFiles(info.sectors, false);
    if (data_offset == 0) {
        return -1;
    }
    CardSettingsSector sector{};
    if (!ReadAt(VBR_START_ADDR + data_offset + SETTINGS_SECTOR_OFFSET, &sector, SECTOR_SIZE)) {
        return -1;
    }
    if (FieldIsZero(sector)) {
        return 0;
    }
    return FieldMatches(sector, password) ? 0 : -4;
}

// A given old password must match a field that is set, or the result is -3. With an empty one the
// field must be zero or hold the digest of the empty text; otherwise the card has a password and
// the result is -2. A failed write gives -12.
int CDiskSystem::ChangeCardPassword(std::string_view driveText, std::u16string_view oldPassword,
                                    std::u16string_view newPassword) {
    const DeviceCloser closer(*this);
    SettingsAccess access;
    if (OpenSettings(driveText, access) != 0) {
        return -1;
    }
    if (!oldPassword.empty()) {
        if (FieldIsZero(access.sector) || !FieldMatches(access.sector, oldPassword)) {
            return -3;
        }
    } else if (!FieldIsZero(access.sector) && !FieldMatches(access.sector, u"")) {
        return -2;
    }
    if (newPassword.empty()) {
        // Removes the password, as FieldIsZero then holds.
        std::memset(access.sector.password, 0, kPasswordFieldBytes);
    } else {
        Cmd5Capi md5;
        // Written in the first digest form only, although FieldMatches accepts both.
        md5.Digest(newPassword);
        if (!md5.Ok()) {
            return -1;
        }
        std::memcpy(access.sector.password, PasswordField(md5.Result()).data(), kPasswordFieldBytes);
    }
    return WriteSettings(access) ? 0 : -12;
}

int CDiskSystem::WriteTimeZone(std::string_view driveText, int8_t zone) {
    const DeviceCloser closer(*this);
    SettingsAccess access;
    if (OpenSettings(driveText, access) != 0) {
        return -1;
    }
    // The sector is written only if the mark or the zone differs, which spares a write when
    // nothing changes.
    if (access.sector.zone_mark != SETTINGS_MARK || access.sector.zone != zone) {
        access.sector.zone_mark = SETTINGS_MARK;
        access.sector.zone = zone;
        if (!WriteSettings(access)) {
            return -1;
        }
    }
    // The cast keeps a negative zone apart from the error code: zone -1 returns 255 and zone -3
    // returns 253.
    return static_cast<uint8_t>(zone);
}

int CDiskSystem::WriteDeviceSetting(std::string_view driveText, uint8_t resolution, uint8_t frameRate,
                                    uint8_t tvOut, uint8_t microphone, uint8_t x, uint8_t y, uint8_t z) {
    const DeviceCloser closer(*this);
    SettingsAccess access;
    if (OpenSettings(driveText, access) != 0) {
        return -1;
    }
    CardSettingsSector& sector = access.sector;
    std::memset(sector.zero, 0, sizeof sector.zero);
    // The two senses as the recorder reads them: 42 and 43 mark choice 0.
    sector.tv_out = tvOut != 0 ? 1 : 0;
    // Choice 0 is stored as 1 and any other choice as 0, the reverse of tv_out and microphone,
    // where a nonzero value gives 1.
    sector.resolution = resolution == 0 ? 1 : 0;
    sector.frame_rate = frameRate == 0 ? 1 : 0;
    sector.microphone = microphone != 0 ? 1 : 0;
    sector.gsensor[0] = x;
    sector.gsensor[1] = y;
    sector.gsensor[2] = z;
    sector.device_mark = SETTINGS_MARK;
    return WriteSettings(access) ? 0 : -1;
}

}  // namespace qlx
