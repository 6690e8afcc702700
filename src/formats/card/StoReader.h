#pragma once
// CStoReader: one descriptor on a raw storage object (a card drive, or a file)
// with sector-minded read, write and seek. The card writer is one; the clip
// worker carries one. Callers open, position, move whole sectors and close within
// one operation; nothing is cached.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/card/CardDevice.h"
#include "formats/card/CardLocator.h"

namespace qlx {

// Move methods of SeekDevice / SetPointer.
inline constexpr int FILE_BEGIN = 0;
inline constexpr int FILE_CURRENT = 1;
inline constexpr int FILE_END = 2;

class CStoReader {
public:
    CStoReader() = default;
    virtual ~CStoReader();
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;

    // Opens drive number driveNumber (a card locator index) with the access
    // (GENERIC_READ, GENERIC_READ | GENERIC_WRITE). exclusive passes O_EXCL to a
    // block device: the card tools use it after unmounting. Writes to a disk that
    // has a mounted partition are refused until it is unmounted.
    // extraFlags are further open(2) flags (O_DIRECT).
    bool OpenDevice(int driveNumber, unsigned access, bool exclusive = false, int extraFlags = 0);
    // The same for the drive a drive text names.
    bool OpenVolume(std::string_view driveText, unsigned access);
    // A plain file; created when the access includes writing.
    bool OpenFile(const std::filesystem::path& path, unsigned access);
    // Flushes and closes when open.
    void Close();
    bool IsOpen() const { return m_hDevice >= 0; }

    // One whole transfer at the descriptor's place; false when any byte is missing.
    bool ReadDevice(void* buffer, uint32_t count);
    bool WriteDevice(const void* buffer, uint32_t count);
    // Checked seek: the device size is asked each time; a negative position, one
    // beyond the size, or one that is not a multiple of 512 gives false without
    // moving. The size itself is accepted.
    bool SeekDevice(int64_t position, int method, int64_t* newPosition = nullptr);
    // Plain lseek.
    bool SetPointer(int64_t position, int method, int64_t* newPosition = nullptr);
    int* GetHandlePtr() { return &m_hDevice; }

    // Successful WriteDevice calls so far (tests prove "nothing written").
    uint64_t WriteCount() const { return m_writes; }

    // The drive opened by OpenDevice / OpenVolume (nothing for a plain file).
    const std::optional<CardDrive>& Drive() const { return m_drive; }

protected:
    int m_hDevice = -1;

private:
    bool AdoptDrive(const CardDrive& drive, unsigned access, bool exclusive, int extraFlags);

    std::optional<CardDrive> m_drive;
    // Set while a disk opened for writing may still be mounted.
    bool m_checkMounts = false;
    uint64_t m_writes = 0;
};

// The system's text for an error code.
std::string GetSystemErrorText(int error);

}  // namespace qlx
