/*
 * Opens a recorder card, checks its layout, lists its files and watches for its removal. Init
 * resolves the drive and runs LoadMBR, LoadVBR, IsRmfsVolume and LoadFileEntry in that order,
 * since each relies on sectors the earlier steps left in members. OpenCardFile then finds a name
 * in m_entries and gives the caller's QDiskFileIO its own descriptor and window. A presence
 * thread, started last, probes the card through a separate descriptor, so it does not move
 * m_device's place. Close shuts the listed files and the device and stops the thread.
 */
#include "formats/card/QDiskSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "formats/card/CardDevice.h"
#include "formats/card/CardDirectory.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

namespace qlx {

namespace {

// Five characters are compared, so the blank in "RMFS " counts while the padding after "FAT16"
// does not.
bool TypeIs(const std::array<uint8_t, SECTOR_SIZE>& sector, size_t offset, const char* type) {
    return std::memcmp(sector.data() + offset, type, 5) == 0;
}

bool Signed(const std::array<uint8_t, SECTOR_SIZE>& sector) {
    return LoadLe16(sector.data() + 510) == BOOT_SIGNATURE;
}

// The 8-byte base name a card file name gives: up to 8 bytes before a '.' or a
// zero byte, padded with blanks as in a directory entry.
std::array<char, 8> BaseName(std::string_view name) {
    std::array<char, 8> base;
    base.fill(' ');
    // Bytes beyond the eighth are dropped and case is kept: "AB.MP4" gives AB and six blanks,
    // "RECORDING1.MP4" gives RECORDIN.
    for (size_t i = 0; i < base.size() && i < name.size(); ++i) {
        if (name[i] == '.' || name[i] == '\0') {
            break;
        }
        base[i] = name[i];
    }
    return base;
}

}  // namespace

QDiskSystem& QDiskSystem::Instance() {
    static QDiskSystem system;
    return system;
}

// The base device gets no system, so closing it does not call back into CloseFile.
QDiskSystem::QDiskSystem() : m_device(nullptr) {}

QDiskSystem::~QDiskSystem() {
    Close();
    // A presence thread that closed the card itself has only been asked to stop.
    Stop();
}

// Undoes a partly finished Init: with the device closed and the number at -1, the card counts as
// not open. The presence thread has not been started at this point.
int QDiskSystem::FailInit(int result, const char* trace) {
    KV_TRACE("%s", trace);
    m_device.CloseDevice();
    m_driveNumber = -1;
    return result;
}

// Returns 0, or a code for the step that failed: -1 drive not found, -8 access denied, -2 other
// open errors, -3 sector 0, -4 boot sectors, -5 not an RMFS volume, -6 directory. Modes other than
// CARD_INIT_OPEN read nothing from the card and just start the watch.
int QDiskSystem::Init(std::string_view driveText, int mode) {
    // The thread may outlive a card closed from its callback, so it is tested as well and joined
    // before a new start.
    if (IsOpen() || IsAlive()) {
        Close();
    }
    const std::string text(driveText);
    const auto drive = CardLocator::Instance().Resolve(driveText);
    if (!drive) {
        KV_TRACE("QDiskSystem::Init() - Open drive %s failed \n", text.c_str());
        m_driveNumber = -1;
        return -1;
    }
    m_partition = drive->partition;
    m_cardSize = drive->size;
    // Stays off until the whole card has loaded, because ProbeCard compares against m_mbr.
    m_compareSector0 = false;
    KV_TRACE("QDiskSystem::Init() - Open drive %s , Physical ID %d , Partition ID %d \n", text.c_str(),
             drive->index, drive->partition);

    if (mode == CARD_INIT_OPEN) {
        if (!m_device.OpenDevice(drive->index, GENERIC_READ)) {
            // Saved at once, since the trace call may change errno.
            const int error = errno;
            KV_TRACE("QDiskSystem::Init() - Open Physical ID %d failed \n", drive->index);
            m_driveNumber = -1;
            return IsAccessDenied(error) ? -8 : -2;
        }
        uint64_t size = 0;
        // The size reported by the open device replaces the locator's; if the query fails, the
        // locator's stays.
        if (DeviceSize(m_device.Handle(), size)) {
            m_cardSize = size;
        }
        m_driveNumber = drive->index;
        if (LoadMBR() != 0) {
            return FailInit(-3, "QDiskSystem::Init() - Load MBR failed \n");
        }
        if (LoadVBR() != 0) {
            return FailInit(-4, "QDiskSystem::Init() - Load VBR failed \n");
        }
        if (!IsRmfsVolume()) {
            return FailInit(-5, "QDiskSystem::Init() - Not RM Disk Format \n");
        }
        if (LoadFileEntry() != 0) {
            return FailInit(-6, "QDiskSystem::Init() - Load file entry failed \n");
        }
        m_compareSector0 = true;
    } else {
        m_driveNumber = drive->index;
    }
    // Started last, as the thread reads the drive number, m_mbr and m_compareSector0 set above.
    Start();
    return 0;
}

void QDiskSystem::Close() {
    if (OnPresenceThread()) {
        // The callback's receiver closes the card on the presence thread; the
        // thread ends on its own and a later Close or Init joins it.
        RequestStop();
        return;
    }
    // Covers a card that was not opened or whose Init failed: there is no thread to stop.
    if (m_driveNumber.load() == -1 && !IsAlive()) {
        m_device.CloseDevice();
        return;
    }
    for (const IO_LIST& open : m_openFiles) {
        // CloseDevice and not Close: Close would call CloseFile, which erases from m_openFiles
        // while this loop walks it.
        open.file->CloseDevice();
    }
    m_openFiles.clear();
    m_device.CloseDevice();
    // Cleared before the stop, so a wake in between finds no card and skips the probe.
    m_driveNumber = -1;
    Stop();
}

// A failed read closes the device, while a missing signature leaves it open; Init closes it in
// both cases through FailInit.
int QDiskSystem::LoadMBR() {
    if (!m_device.IsOpen()) {
        return -1;
    }
    if (!m_device.SeekDevice(0, 0) || !m_device.ReadDevice(m_mbr.data(), SECTOR_SIZE)) {
        KV_TRACE("QDiskSystem::LoadMBR() - Read MBR data failed \n");
        m_device.CloseDevice();
        return -1;
    }
    if (!Signed(m_mbr)) {
        KV_TRACE("QDiskSystem::LoadMBR() - Signature !=0xAA55 \n");
        return -1;
    }
    return 0;
}

// Fills m_bootSector1 and m_videoBootSector and sets the type codes that IsRmfsVolume and
// GetDataAreaOffset use to pick field offsets: '1' for the FAT12/16 layout, '3' for the FAT32 one,
// '0' for unknown.
int QDiskSystem::LoadVBR() {
    if (!m_device.IsOpen() || !Signed(m_mbr)) {
        return -1;
    }
    if (!m_device.SeekDevice(0, 0) || !m_device.ReadDevice(m_bootSector1.data(), SECTOR_SIZE)) {
        KV_TRACE("QDiskSystem::LoadVBR() - Read first partition failed 1\n");
        m_device.CloseDevice();
        return -1;
    }
    if (!Signed(m_bootSector1)) {
        KV_TRACE("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
        return -1;
    }
    // A sector 0 without a total-sector count is a partition table; partition 1's
    // boot sector is then sector 1.
    if (LoadLe32(m_bootSector1.data() + offsetof(FatBpb, total_sectors32)) == 0) {
        if (!m_device.SeekDevice(SECTOR_SIZE, 0) || !m_device.ReadDevice(m_bootSector1.data(), SECTOR_SIZE)) {
            KV_TRACE("QDiskSystem::LoadVBR() - Read First Partition Failed 2\n");
            m_device.CloseDevice();
            return -1;
        }
    }
    // The type text sits at byte 54 in a FAT12/16 boot sector and at byte 82 in a FAT32 one, whose
    // extra fields push it back.
    if (TypeIs(m_bootSector1, 54, "FAT12") || TypeIs(m_bootSector1, 54, "FAT16")) {
        m_fsType1 = '1';
    } else if (TypeIs(m_bootSector1, 82, "FAT32")) {
        m_fsType1 = '3';
    } else {
        m_fsType1 = '0';
        KV_TRACE("QDiskSystem::LoadVBR() - Unknown File System Type 1\n");
        return -1;
    }
    // Checked again because the buffer may now hold sector 1 instead of the sector 0 checked
    // above.
    if (!Signed(m_bootSector1)) {
        KV_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-%c\n", m_fsType1);
        return -1;
    }

    if (!m_device.SeekDevice(static_cast<int64_t>(VBR_START_ADDR), 0) ||
        !m_device.ReadDevice(m_videoBootSector.data(), SECTOR_SIZE)) {
        KV_TRACE("QDiskSystem::LoadVBR() - Read Second Partition Failed \n");
        m_device.CloseDevice();
        return -1;
    }
    if (TypeIs(m_videoBootSector, 54, "FAT12") || TypeIs(m_videoBootSector, 54, "FAT16")) {
        m_fsType2 = '1';
    } else if (TypeIs(m_videoBootSector, 82, "FAT32") || TypeIs(m_videoBootSector, 82, "RMFS ") ||
               TypeIs(m_videoBootSector, 82, "RMFAT")) {
        // RMFS and RMFAT volumes are read with the FAT32 field layout.
        m_fsType2 = '3';
    } else {
        m_fsType2 = '0';
        KV_TRACE("QDiskSystem::LoadVBR() - Unknown File System Type 2\n");
        return -1;
    }
    if (!Signed(m_videoBootSector)) {
        KV_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-%c\n", m_fsType2);
        return -1;
    }
    // Card files are located as D + (cluster - 2) x 32 KiB: any other cluster
    // size would put every file at the wrong place.
    if (m_videoBootSector[offsetof(FatBpb, sectors_per_cluster)] != CARD_CLUSTER_SECTORS) {
        KV_TRACE("QDiskSystem::LoadVBR() - Cluster size %u sectors, not %u\n",
                 m_videoBootSector[offsetof(FatBpb, sectors_per_cluster)], CARD_CLUSTER_SECTORS);
        return -1;
    }
    return 0;
}

bool QDiskSystem::IsRmfsVolume() const {
    if (m_driveNumber.load() == -1) {
        return false;
    }
    // The volume label starts at byte 71 in the FAT32 layout and at byte 43 in the FAT12/16 one.
    const size_t label = m_fsType1 == '3' ? 71 : 43;
    return std::memcmp(m_bootSector1.data() + label, "RMFS", 4) == 0;
}

// Bytes from the video boot sector to the end of its FATs, where LoadFileEntry expects the
// directory; 0 means unusable values. Two FATs of 1000 sectors after 32 reserved ones give (2 x
// 1000 + 32) x 512 = 1040384.
uint64_t QDiskSystem::GetDataAreaOffset() const {
    const uint8_t* vbr = m_videoBootSector.data();
    if (LoadLe16(vbr + offsetof(FatBpb, bytes_per_sector)) != SECTOR_SIZE) {
        return 0;
    }
    const uint64_t fats = vbr[offsetof(FatBpb, fat_count)];
    const uint64_t reserved = LoadLe16(vbr + offsetof(FatBpb, reserved_sectors));
    if (m_fsType2 == '1') {
        return (fats * LoadLe16(vbr + offsetof(FatBpb, sectors_per_fat16)) + reserved) * SECTOR_SIZE;
    }
    // Byte 36 holds the 32-bit sectors-per-FAT count of the FAT32 layout; counts above 0xFFFFF are
    // rejected as implausible.
    const uint32_t per_fat = LoadLe32(vbr + 36);
    if (per_fat > 0xFFFFF) {
        return 0;
    }
    return (fats * per_fat + reserved) * SECTOR_SIZE;
}

int QDiskSystem::LoadFileEntry() {
    // Emptied first, so that after a failed load OpenCardFile refuses instead of using the
    // previous card's entries.
    m_entries.clear();
    const uint64_t data_offset = GetDataAreaOffset();
    if (data_offset == 0) {
        KV_TRACE("QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n");
        return -1;
    }
    m_directoryStart = VBR_START_ADDR + data_offset;
    std::vector<uint8_t> directory(CARD_DIR_BYTES);
    if (!m_device.IsOpen() || !ReadAt(m_device.Handle(), directory.data(), directory.size(),
                                      m_directoryStart)) {
        KV_TRACE("QDiskSystem::LoadFileEntry() - Read File Entry Failed \n");
        m_device.CloseDevice();
        return -1;
    }
    std::array<uint8_t, LOCK_MAP_BYTES> lock_map{};
    // Set to 0 when the map cannot be read, which hands the parser an empty span; the files are
    // still listed.
    size_t lock_bytes = lock_map.size();
    if (!ReadAt(m_device.Handle(), lock_map.data(), lock_map.size(), GetLockMapOffset())) {
        // Unknown lock flags read as unlocked.
        KV_TRACE("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n");
        lock_bytes = 0;
    }
    std::vector<DirFileEntry> entries = ParseCardDirectory(directory, std::span(lock_map.data(), lock_bytes));
    m_entries = std::move(entries);
    return 0;
}

int QDiskSystem::OpenCardFile(std::string_view name, QDiskFileIO* file, char mode) {
    if (m_entries.empty() || file == nullptr || (mode != 'r' && mode != 'w')) {
        return -1;
    }
    const std::array<char, 8> base = BaseName(name);
    // The first entry with the base name wins; the extension plays no part.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const DirFileEntry& entry) {
        return std::memcmp(entry.name, base.data(), base.size()) == 0;
    });
    if (it == m_entries.end()) {
        return -1;
    }
    // Cluster 2 is the directory; a window must lie on the card.
    const uint32_t cluster = it->first_cluster();
    if (cluster < FIRST_CLIP_CLUSTER) {
        KV_TRACE("QDiskSystem::OpenCardFile - %.8s first cluster %u\n", it->name, cluster);
        return -1;
    }
    // Cluster numbers start at 2, so cluster 10 lies 8 x 32 KiB = 262144 bytes after the
    // directory's start.
    const uint64_t start = m_directoryStart + static_cast<uint64_t>(cluster - 2) * CARD_CLUSTER_BYTES;
    // A card size of 0 means unknown and skips this check.
    if (m_cardSize != 0 && start + it->file_size > m_cardSize) {
        KV_TRACE("QDiskSystem::OpenCardFile - %.8s passes the end of the card\n", it->name);
        return -1;
    }
    if (!file->OpenDevice(m_driveNumber.load(), mode == 'w' ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ)) {
        return -1;
    }
    // The window follows the open, and the file is listed last, so a failed open leaves nothing
    // for Close to visit.
    file->SetWindow(start, it->file_size);
    m_openFiles.push_back({file, mode});
    return 0;
}

// A file that is not listed is ignored and also gives 0.
int QDiskSystem::CloseFile(QDiskFileIO* file) {
    const auto it = std::find_if(m_openFiles.begin(), m_openFiles.end(),
                                 [file](const IO_LIST& open) { return open.file == file; });
    if (it != m_openFiles.end()) {
        m_openFiles.erase(it);
    }
    return 0;
}

// Reads the sector afresh, so it does not depend on LoadVBR having run. It moves the shared
// device's place and closes the device when the read fails.
bool QDiskSystem::CheckFormatNumber(uint16_t number) {
    if (!m_device.IsOpen()) {
        return false;
    }
    std::array<uint8_t, SECTOR_SIZE> vbr{};
    if (!m_device.SeekDevice(static_cast<int64_t>(VBR_START_ADDR), 0) ||
        !m_device.ReadDevice(vbr.data(), SECTOR_SIZE)) {
        KV_TRACE("QDiskSystem::CheckRM928Format() - Read VBR_START_ADDR failed\n");
        m_device.CloseDevice();
        return false;
    }
    return LoadLe16(vbr.data() + VBR_FORMAT_NUMBER_OFFSET) == number;
}

bool QDiskSystem::CheckRM928Format() {
    return CheckFormatNumber(928);
}

bool QDiskSystem::CheckRM690Format() {
    return CheckFormatNumber(690);
}

// The id is set while Run is active; otherwise it is the empty id, which equals no running
// thread's.
bool QDiskSystem::OnPresenceThread() const {
    return m_monitorThread.load() == std::this_thread::get_id();
}

// True while the same card seems present. After an Init that did not load the card, any readable
// medium in the drive passes.
bool QDiskSystem::ProbeCard() {
    CardLocator& locator = CardLocator::Instance();
    const auto drive = locator.FindByIndex(m_driveNumber.load());
    if (!drive) {
        return false;
    }
    UniqueFd fd(locator.OpenDriveAt(*drive, false, false));
    if (!fd.valid()) {
        // A user cannot open the raw drive of a volume he watches: the kernel's
        // size of the disk tells whether the medium is still there.
        return IsAccessDenied(errno) && locator.SysfsSize(*drive) != 0;
    }
    std::array<uint8_t, SECTOR_SIZE> sector{};
    if (!ReadAt(fd.get(), sector.data(), sector.size(), 0)) {
        return false;
    }
    // Another card in the slot is a removal of this one.
    return !m_compareSector0 || sector == m_mbr;
}

int QDiskSystem::Run(PaxThread<QDiskSystem>* /*self*/) {
    // Recorded before any callback can run, so that a Close made from the callback is recognised
    // and does not wait for its own thread.
    m_monitorThread = std::this_thread::get_id();
    uint32_t wakes = 0;
    constexpr uint32_t kSlices = 10;
    while (!IsStopRequested()) {
        // The wait is cut into ten slices so that a stop request is noticed within about a tenth
        // of the wake time.
        for (uint32_t i = 0; i < kSlices && !IsStopRequested(); ++i) {
            SleepMs(kPresenceWakeMs / kSlices);
        }
        if (IsStopRequested()) {
            break;
        }
        // The card is probed once in kPresenceProbeEvery wakes; the others just count.
        if (++wakes < kPresenceProbeEvery) {
            continue;
        }
        wakes = 0;
        if (m_driveNumber.load() == -1) {
            continue;
        }
        if (!ProbeCard()) {
            // Loaded once into a local, so a callback cleared by another thread between the test
            // and the call cannot lead to a null call.
            if (const CardEventCallback callback = m_callback.load()) {
                callback(CARD_EVENT_REMOVED);
            }
            // One failed probe ends the watch, so a removal is reported at most once per start.
            break;
        }
    }
    m_monitorThread = std::thread::id{};
    return 0;
}

// Picks the first row whose bound is not below the sector count, then divides. For 1000000 sectors
// that is the 1048576 row: 1000000 / 16 / 63 gives 992 cylinders. Counts above the last bound,
// 67108864, return false with the outputs untouched.
bool ComputeChsGeometry(uint64_t sectors, uint16_t& cylinders, uint8_t& heads, uint8_t& sectorsPerTrack) {
    struct Row {
        uint64_t bound;
        uint8_t sectors_per_track;
        uint8_t heads;
    };
    static constexpr Row kRows[] = {
        {4096, 16, 2},       {32768, 16, 4},     {65536, 16, 8},     {131072, 32, 8},   {524288, 32, 16},
        {1048576, 63, 16},   {2097152, 63, 33},  {4194304, 63, 66},  {8388608, 63, 132}, {67108864, 32, 128},
    };
    if (sectors >= (uint64_t{1} << 32)) {
        return false;
    }
    for (const Row& row : kRows) {
        if (sectors <= row.bound) {
            heads = row.heads;
            sectorsPerTrack = row.sectors_per_track;
            // Remainders are dropped, so the geometry may cover slightly fewer sectors than given.
            // The largest result, 67108864 / 128 / 32 = 16384, fits 16 bits.
            cylinders = static_cast<uint16_t>(sectors / row.heads / row.sectors_per_track);
            return true;
        }
    }
    return false;
}

}  // namespace qlx
