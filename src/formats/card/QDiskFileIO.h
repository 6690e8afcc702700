#pragma once
// QDiskFileIO: the byte stream of one file on the recorder card, a window
// {start, length} on the raw drive found through the card's directory by
// QDiskSystem. It is also the base through which QDiskSystem reads sectors.
//
// Device access is in whole 512-byte sectors. Reads stop at the window's end;
// requests inside one sector are served from a one-sector cache. Writes go to
// start + position, stay inside the window and keep the cache current. A file
// opened with mode "r" holds a read-only descriptor.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/card/CardDevice.h"
#include "formats/card/CardLayout.h"
#include "formats/card/CardLocator.h"
#include "formats/core/FileIOInstance.h"

namespace qlx {

class QDiskSystem;

class QDiskFileIO : public FileIOInstance {
public:
    // A card file of the process's card file system.
    QDiskFileIO();
    // A card file of the given card file system.
    explicit QDiskFileIO(QDiskSystem* system);
    ~QDiskFileIO() override;
    QDiskFileIO(const QDiskFileIO&) = delete;
    QDiskFileIO& operator=(const QDiskFileIO&) = delete;

    // Opens the card file whose base name the path gives; a mode starting with 'r'
    // reads, 'w' reads and writes, any other fails without touching the card.
    // Nonzero on success.
    int Open(std::u16string_view path, std::u16string_view mode) override;
    // The bytes read (fewer than count at the window's end), 0 on failure.
    uint32_t Read(void* buffer, uint32_t count) override;
    // count, or -1 when the bytes would pass the window's end or the write fails.
    int32_t Write(const void* buffer, uint32_t count) override;
    // Origins 0, 1, 2 from the start, the position and the window's end; the new
    // position, or -1 (position unchanged) for a negative one.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Position(int which) override;
    int Close() override;
    bool IsOpen() const override { return m_hDevice >= 0; }
    int64_t Tell() const override { return m_position; }
    int Error() const override;
    int Eof() const override { return 0; }
    bool SetCrypto(int, const char*) override { return false; }
    CryptoI* GetCrypto() override { return nullptr; }
    uint32_t DecryptRange(uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t EncryptRange(uint32_t, uint32_t) override { return 0; }
    uint8_t* GetCryptoWindow() override { return nullptr; }

    // Device operations, used by QDiskSystem and the clip worker.
    bool OpenDevice(int driveNumber, unsigned access);
    bool OpenVolume(std::string_view driveText, unsigned access);
    // The shared tail of the two opens: the drive found (or not) by either.
    bool OpenDrive(const std::optional<CardDrive>& drive, unsigned access, const char* caller);
    bool OpenFile(const char* path, unsigned access);
    void CloseDevice();
    bool ReadDevice(void* buffer, uint32_t count);
    bool WriteDevice(const void* buffer, uint32_t count);
    // Sets the device's place; an address that is not a multiple of 512 is refused.
    bool SeekDevice(int64_t address, int method, int64_t* newPosition = nullptr);
    bool SetPointer(int64_t address, int method, int64_t* newPosition = nullptr);
    void SetWindow(uint64_t start, uint64_t length);
    uint64_t GetDiskOffset() const { return m_start + static_cast<uint64_t>(m_position); }
    uint64_t WindowStart() const { return m_start; }
    // Position = offset and the device's place = start + offset, when that is a
    // multiple of 512; 1 then, else 0 with nothing changed.
    int SeekSector(int64_t offset, int method);

    int Handle() const { return m_hDevice; }
    // Device reads done so far (the sector cache saves them).
    uint64_t DeviceReadCount() const { return m_deviceReads; }
    QDiskSystem* System() const { return m_system; }

private:
    bool ReadSectors(void* buffer, uint64_t address, uint32_t count);
    bool WriteAbsolute(const uint8_t* bytes, uint64_t address, uint32_t count);
    bool WriteAllowed();
    void RefreshCache(const uint8_t* bytes, uint64_t address, uint32_t count);

    QDiskSystem* m_system;
    int m_hDevice = -1;
    uint64_t m_start = 0;
    int64_t m_position = 0;
    uint64_t m_length = 0;
    std::array<uint8_t, SECTOR_SIZE> m_cache{};
    int64_t m_cacheKey = -1;
    std::optional<CardDrive> m_drive;
    bool m_checkMounts = false;
    uint64_t m_deviceReads = 0;
};

}  // namespace qlx
