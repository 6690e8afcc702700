/*
 * Holds one descriptor, for a card drive or a plain file, and reads, writes and seeks on it.
 * OpenDevice and OpenVolume look the drive up and hand it to AdoptDrive, while OpenFile opens a
 * path directly. Reads and writes start at the descriptor's current position, so callers place it
 * first with SeekDevice or SetPointer. A drive opened for shared writing is checked for mounts
 * before its first write.
 */
#include "formats/card/StoReader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "formats/card/CardLayout.h"
#include "platform/DebugLog.h"

namespace qlx {

CStoReader::~CStoReader() {
    Close();
}

bool CStoReader::AdoptDrive(const CardDrive& drive, unsigned access, bool exclusive, int extraFlags) {
    // The old descriptor goes first, so a failed open leaves the reader closed.
    Close();
    const bool write = (access & GENERIC_WRITE) != 0;
    const int fd = CardLocator::Instance().OpenDriveAt(drive, write, exclusive, extraFlags);
    if (fd < 0) {
        KV_TRACE("CStoReader::OpenDevice - open %s errno= %d\n", drive.device.c_str(), errno);
        return false;
    }
    m_hDevice = fd;
    m_drive = drive;
    // Only a shared, writable open of a real drive needs the mount check; exclusive opens and
    // image files skip it.
    m_checkMounts = write && !exclusive && !drive.image;
    return true;
}

// An unknown number fails with ENOENT before AdoptDrive runs, so whatever was open stays open.
bool CStoReader::OpenDevice(int driveNumber, unsigned access, bool exclusive, int extraFlags) {
    const auto drive = CardLocator::Instance().FindByIndex(driveNumber);
    if (!drive) {
        errno = ENOENT;
        return false;
    }
    return AdoptDrive(*drive, access, exclusive, extraFlags);
}

bool CStoReader::OpenVolume(std::string_view driveText, unsigned access) {
    const auto drive = CardLocator::Instance().Resolve(driveText);
    if (!drive) {
        errno = ENOENT;
        return false;
    }
    return AdoptDrive(*drive, access, false, 0);
}

bool CStoReader::OpenFile(const std::filesystem::path& path, unsigned access) {
    Close();
    const bool write = (access & GENERIC_WRITE) != 0;
    // Writing creates a missing file, readable and writable by its owner only, but does not
    // truncate an existing one.
    const int flags = O_CLOEXEC | (write ? O_RDWR | O_CREAT : O_RDONLY);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        return false;
    }
    m_hDevice = fd;
    m_drive.reset();
    m_checkMounts = false;
    return true;
}

// Can be called repeatedly: the descriptor is flushed and closed once, then marked -1.
void CStoReader::Close() {
    if (m_hDevice >= 0) {
        FlushDevice(m_hDevice);
        ::close(m_hDevice);
        m_hDevice = -1;
    }
    m_drive.reset();
    m_checkMounts = false;
}

bool CStoReader::ReadDevice(void* buffer, uint32_t count) {
    if (m_hDevice < 0) {
        errno = EBADF;
        return false;
    }
    return ReadFull(m_hDevice, buffer, count);
}

bool CStoReader::WriteDevice(const void* buffer, uint32_t count) {
    if (m_hDevice < 0) {
        KV_TRACE("m_hDevice == INVALID_HANDLE_VALUE\n");
        errno = EBADF;
        return false;
    }
    if (m_checkMounts) {
        // m_drive is set here, because AdoptDrive sets it together with the flag and Close clears
        // both.
        if (!CardLocator::Instance().MountsOf(*m_drive).empty()) {
            KV_TRACE("CStoReader::WriteDevice - %s is mounted\n", m_drive->device.c_str());
            errno = EBUSY;
            return false;
        }
        // Cleared only once no mount is found. A refused write leaves the flag set, so the next
        // attempt looks again and can succeed after an unmount.
        m_checkMounts = false;
    }
    if (!WriteFull(m_hDevice, buffer, count)) {
        KV_TRACE("WriteDevice GetLastError= %x\n", static_cast<unsigned>(errno));
        return false;
    }
    // Counts successful calls, not bytes.
    ++m_writes;
    return true;
}

bool CStoReader::SeekDevice(int64_t position, int method, int64_t* newPosition) {
    uint64_t size = 0;
    if (!DeviceSize(m_hDevice, size)) {
        return false;
    }
    // The sign is tested before the cast, which would turn a negative position into a huge one. A
    // position equal to the size is accepted.
    if (position < 0 || static_cast<uint64_t>(position) > size) {
        errno = EINVAL;
        return false;
    }
    // A sector-minded caller that passes an unaligned address has a wrong address;
    // moving it to the sector start would read or overwrite the wrong bytes.
    if (position % SECTOR_SIZE != 0) {
        KV_TRACE("address = %llx not sector aligned\n", static_cast<unsigned long long>(position));
        errno = EINVAL;
        return false;
    }
    // A method other than FILE_CURRENT or FILE_END counts from the start.
    const int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    const off_t result = ::lseek(m_hDevice, static_cast<off_t>(position), whence);
    if (result < 0) {
        KV_TRACE("address = %llx error=%x\n", static_cast<unsigned long long>(position),
                 static_cast<unsigned>(errno));
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = result;
    }
    return true;
}

// Unlike SeekDevice, this checks neither size nor alignment, so it takes negative relative moves
// and odd byte positions. newPosition may be null.
bool CStoReader::SetPointer(int64_t position, int method, int64_t* newPosition) {
    const int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    const off_t result = ::lseek(m_hDevice, static_cast<off_t>(position), whence);
    if (result < 0) {
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = result;
    }
    return true;
}

std::string GetSystemErrorText(int error) {
    char buffer[256];
    // The returned string owns its text, so it outlives the local buffer.
    return ErrorText(error, buffer, sizeof buffer);
}

}  // namespace qlx
