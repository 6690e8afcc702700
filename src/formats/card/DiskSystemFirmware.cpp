// Firmware upload into the card's firmware areas at 120 MiB and 125 MiB.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "formats/card/DiskSystem.h"
#include "platform/DebugLog.h"

namespace qlx {

namespace {

constexpr uint32_t kTarget120 = 120;
constexpr uint32_t kTarget125 = 125;
constexpr uint64_t kMiB = 1 << 20;

// The recorder's boot images carry this head. It is only a name: nothing proves
// that an image comes from the recorder's maker.
bool IsBootImage(std::span<const uint8_t> image) {
    return image.size() >= 6 && std::memcmp(image.data(), "RMBOOT", 6) == 0;
}

bool CheckWordMatches(std::span<const uint8_t> image, uint32_t checkWord) {
    return image.size() >= FIRMWARE_CHECK_WORD_OFFSET + 4 &&
           LoadLe32(image.data() + FIRMWARE_CHECK_WORD_OFFSET) == checkWord;
}

// The area an image goes to, or 0 when the target or the image's size is refused.
uint64_t FirmwareArea(std::span<const uint8_t> image, uint32_t target) {
    uint64_t area = 0;
    if (target == 0) {
        const bool first = image.size() > FIRMWARE_AREA_SELECT_OFFSET + 4 &&
                           LoadLe32(image.data() + FIRMWARE_AREA_SELECT_OFFSET) != 0;
        area = first ? FIRMWARE_AREA_120M : FIRMWARE_AREA_125M;
    } else if (target == kTarget120 || target == kTarget125) {
        area = target * kMiB;
    } else {
        return 0;
    }
    // The image must end before the next area (125 MiB) or the video partition.
    const uint32_t limit = area == FIRMWARE_AREA_120M ? FIRMWARE_MAX_BYTES_120M : FIRMWARE_MAX_BYTES_125M;
    return image.size() <= limit ? area : 0;
}

}  // namespace

int CDiskSystem::UploadFirmware(std::string_view driveText, std::span<const uint8_t> image, uint32_t checksum,
                                uint32_t checkWord, uint32_t target) {
    VolumeDiskInfo info;
    int error = -1;
    if (GetVolumeDiskInfo(driveText, info, true, error) == 0) {
        return -1;
    }
    if (image.empty() || (!CheckWordMatches(image, checkWord) && !IsBootImage(image))) {
        return -5;
    }
    const uint64_t area = FirmwareArea(image, target);
    if (area == 0) {
        return -5;
    }
    struct Closer {
        CStoReader& reader;
        ~Closer() { reader.Close(); }
    } closer{*this};
    if (OpenForWriting(driveText, info) != 0) {
        return -1;
    }
    if (!HasRmfsLabel()) {
        return -7;
    }
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[FIRMWARE_BLOCK_BYTES]);
    if (!block) {
        return -6;
    }
    FirmwareHeader header{};
    header.checksum = checksum;
    header.size = static_cast<uint32_t>(image.size());
    if (!WriteAt(area, &header, SECTOR_SIZE)) {
        return -1;
    }
    uint64_t address = area + SECTOR_SIZE;
    for (size_t done = 0; done < image.size(); done += FIRMWARE_BLOCK_BYTES) {
        const size_t n = std::min<size_t>(FIRMWARE_BLOCK_BYTES, image.size() - done);
        std::memset(block.get(), 0, FIRMWARE_BLOCK_BYTES);
        std::memcpy(block.get(), image.data() + done, n);
        if (!WriteAt(address, block.get(), FIRMWARE_BLOCK_BYTES)) {
            KV_TRACE("CDiskSystem::UploadFirmware - write at %llx failed\n", static_cast<unsigned long long>(address));
            return -1;
        }
        address += FIRMWARE_BLOCK_BYTES;
    }
    FlushDevice(m_hDevice);
    Close();
    WriteTimeZone(driveText, static_cast<int8_t>(GetUtcOffsetHours()));
    return 0;
}

}  // namespace qlx
