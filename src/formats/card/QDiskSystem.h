#pragma once
// QDiskSystem: the recorder card's file system. It opens the card read-only,
// checks its layout (partition 1 labelled "RMFS...", the video partition at
// 128 MiB), keeps the clip directory with the lock flags, opens card files as
// QDiskFileIO windows, reads the GPS log and watches with a thread whether the
// card is still there.
//
// One object serves the process (Instance); tests make their own. The directory
// and the open-file list take no lock: callers keep Init, Close, LoadFileEntry
// and the opening and closing of card files on one thread at a time. The
// presence thread reads only the drive number and the callback (atomics) and
// uses a descriptor of its own; Close joins it before returning, so nothing the
// callback reaches may die before Close.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/card/CardLayout.h"
#include "formats/card/CardLocator.h"
#include "formats/card/QDiskFileIO.h"
#include "formats/core/PaxThread.h"

namespace qlx {

// Card event codes of the callback.
inline constexpr int32_t CARD_EVENT_REMOVED = 1;

// Called on the presence thread with a card event code.
using CardEventCallback = void (*)(int32_t code);

// Init modes.
inline constexpr int CARD_INIT_WATCH = 0;  // watch the drive's presence only
inline constexpr int CARD_INIT_OPEN = 1;   // open and read the card

// An open card file and its mode character ('r' or 'w').
struct IO_LIST {
    QDiskFileIO* file;
    char mode;
};

// How often the presence thread wakes, and on which wake it probes the card.
inline constexpr uint32_t kPresenceWakeMs = 100;
inline constexpr uint32_t kPresenceProbeEvery = 16;

class QDiskSystem : public PaxThread<QDiskSystem> {
public:
    static QDiskSystem& Instance();

    QDiskSystem();
    ~QDiskSystem() override;

    // Opens the card the drive text names (an image file, a device node, a mount
    // point or a folder on it). Mode CARD_INIT_OPEN reads and checks the card;
    // CARD_INIT_WATCH only starts the presence watch. 0 opened; -1 no such card
    // drive; -2 the drive does not open; -8 access denied; -3 sector 0 unreadable
    // or unsigned; -4 a boot sector unreadable, unsigned, of an unknown type, or a
    // video partition whose clusters are not 32 KiB; -5 partition 1 not labelled
    // "RMFS..."; -6 no data region or no readable directory.
    int Init(std::string_view driveText, int mode);
    // Closes the open card files and the card and stops the presence thread
    // (joined; on the presence thread itself it only asks it to stop).
    void Close();
    bool IsOpen() const { return m_driveNumber.load() != -1; }
    int GetPhysicalDriveId() const { return m_driveNumber.load(); }
    int GetPartitionId() const { return m_partition; }

    const std::vector<DirFileEntry>& GetFileEntries() const { return m_entries; }
    // The card's size in bytes (0 when unknown).
    uint64_t CardSize() const { return m_cardSize; }
    // Re-reads the directory and the lock map; 0 or -1.
    int LoadFileEntry();
    // Directory start D: the video partition's first data cluster.
    uint64_t GetDirectoryStart() const { return m_directoryStart; }
    uint64_t GetLockMapOffset() const { return m_directoryStart + LOCK_MAP_OFFSET; }
    void SetEventCallback(CardEventCallback callback) { m_callback.store(callback); }

    // Opens the card file whose base name (up to 8 bytes, before a '.') the name
    // gives into file, for reading ('r') or reading and writing ('w'); 0 or -1.
    int OpenCardFile(std::string_view name, QDiskFileIO* file, char mode);
    // Takes the file off the open-file list; 0.
    int CloseFile(QDiskFileIO* file);

    // The card's valid GPS log records, sorted by time (empty without a log).
    std::vector<GPSLOG_LIST> LoadGpsLog();

    // The recorder's format number at byte 88 of the video boot sector.
    bool CheckRM928Format();
    bool CheckRM690Format();

    const std::array<uint8_t, SECTOR_SIZE>& Sector0() const { return m_mbr; }
    char PartitionType() const { return m_fsType1; }
    char VideoPartitionType() const { return m_fsType2; }

private:
    int Run(PaxThread<QDiskSystem>* self) override;

    int LoadMBR();
    int LoadVBR();
    bool IsRmfsVolume() const;
    uint64_t GetDataAreaOffset() const;
    bool CheckFormatNumber(uint16_t number);
    int FailInit(int result, const char* trace);
    bool ProbeCard();
    bool OnPresenceThread() const;
    bool ReadCardFileHead(const DirFileEntry& entry, QDiskFileIO& file, std::vector<uint8_t>& head);

    QDiskFileIO m_device;  // the card, read-only
    std::array<uint8_t, SECTOR_SIZE> m_mbr{};
    std::array<uint8_t, SECTOR_SIZE> m_bootSector1{};
    std::array<uint8_t, SECTOR_SIZE> m_videoBootSector{};
    char m_fsType1 = '0';
    char m_fsType2 = '0';
    std::vector<DirFileEntry> m_entries;
    std::atomic<int> m_driveNumber{-1};
    int m_partition = -1;
    uint64_t m_directoryStart = 0;
    uint64_t m_cardSize = 0;
    std::vector<IO_LIST> m_openFiles;
    std::atomic<CardEventCallback> m_callback{nullptr};
    // Set before the presence thread starts: compare sector 0 with m_mbr.
    bool m_compareSector0 = false;
    std::atomic<std::thread::id> m_monitorThread{};
};

// A cylinder-head-sector geometry by card size; false for a card too large.
bool ComputeChsGeometry(uint64_t sectors, uint16_t& cylinders, uint8_t& heads, uint8_t& sectorsPerTrack);

}  // namespace qlx
