/*
 * Turns byte-sized reads and writes on a card file into whole-sector transfers on a device
 * descriptor. Open hands the name to QDiskSystem, which calls back into OpenDevice and SetWindow;
 * Read and Write then work at m_start + m_position. The descriptor has a place of its own, used by
 * ReadDevice and WriteDevice and moved by SeekDevice and SetPointer, while SeekSector sets both.
 * Opening or closing a device drops the cached sector, so it cannot be served for another device.
 */
#include "formats/card/QDiskFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/PathConv.h"

namespace qlx {

namespace {

// 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
uint64_t RoundUpToSector(uint64_t n) {
    return (n + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
}

// Methods other than 1 and 2 count from the start.
int Whence(int method) {
    return method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : SEEK_SET;
}

}  // namespace

QDiskFileIO::QDiskFileIO() : m_system(&QDiskSystem::Instance()) {}

QDiskFileIO::QDiskFileIO(QDiskSystem* system) : m_system(system) {}

QDiskFileIO::~QDiskFileIO() {
    Close();
}

// The mode and the name are checked before the current file is closed, so a bad argument leaves
// that file open.
int QDiskFileIO::Open(std::u16string_view path, std::u16string_view mode) {
    char mode_char = 0;
    if (!mode.empty() && mode.front() == u'w') {
        mode_char = 'w';
    } else if (!mode.empty() && mode.front() == u'r') {
        mode_char = 'r';
    } else {
        return 0;
    }
    const auto name = Utf16ToUtf8(path);
    if (!name || m_system == nullptr) {
        return 0;
    }
    if (IsOpen()) {
        // Close, unlike the CloseDevice inside OpenDevice, also takes this object off the system's
        // list of open files; reopening without it would list the object twice.
        Close();
    }
    return m_system->OpenCardFile(*name, this, mode_char) == 0 ? 1 : 0;
}

bool QDiskFileIO::ReadSectors(void* buffer, uint64_t address, uint32_t count) {
    ++m_deviceReads;
    return ReadAt(m_hDevice, buffer, count, address);
}

uint32_t QDiskFileIO::Read(void* buffer, uint32_t count) {
    if (m_hDevice < 0 || buffer == nullptr || count == 0 || m_position < 0) {
        return 0;
    }
    // Stop at the window's end: the bytes after a file's end belong to other files.
    const uint64_t position = static_cast<uint64_t>(m_position);
    if (position >= m_length) {
        return 0;
    }
    // From here n is what is left in the window, at most count. r is the offset inside the first
    // sector s, and length is the span of whole sectors covering the request. With a
    // sector-aligned start, position 700 and n 100 give r = 188 and one sector; position 500 and n
    // 100 give r = 500 and two.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, m_length - position));
    const uint64_t a = m_start + position;
    const uint32_t r = static_cast<uint32_t>(a % SECTOR_SIZE);
    const uint64_t s = a - r;
    const uint64_t length = RoundUpToSector(static_cast<uint64_t>(r) + n);
    auto* out = static_cast<uint8_t*>(buffer);

    if (m_cacheKey >= 0 && static_cast<uint64_t>(m_cacheKey) == s && r + n <= SECTOR_SIZE) {
        std::memcpy(out, m_cache.data() + r, n);
    } else if (r == 0 && n == length) {
        // Whole aligned sectors go straight into the caller's buffer and leave the cache as it
        // was.
        if (!ReadSectors(out, s, n)) {
            return 0;
        }
    } else if (length == SECTOR_SIZE) {
        // The key is dropped before the read because a failed read may leave m_cache half
        // overwritten.
        m_cacheKey = -1;
        if (!ReadSectors(m_cache.data(), s, SECTOR_SIZE)) {
            return 0;
        }
        m_cacheKey = static_cast<int64_t>(s);
        std::memcpy(out, m_cache.data() + r, n);
    } else {
        // A request that crosses a sector boundary unaligned is read through a temporary buffer,
        // so the caller gets just its own bytes.
        const std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[length]);
        if (!temp || !ReadSectors(temp.get(), s, static_cast<uint32_t>(length))) {
            return 0;
        }
        std::memcpy(out, temp.get() + r, n);
    }
    // Reached after a successful copy or read; a failure leaves the position alone.
    m_position += n;
    return n;
}

// Refuses to write to a drive with mounted volumes, where the file system's own writes could
// collide with these. The mounts are looked up until a check passes, then not again until the
// device is reopened; a refusal keeps the check armed for the next write.
bool QDiskFileIO::WriteAllowed() {
    if (m_checkMounts && m_drive) {
        if (!CardLocator::Instance().MountsOf(*m_drive).empty()) {
            KV_TRACE("QDiskFileIO::WriteDevice - %s is mounted\n", m_drive->device.c_str());
            errno = EBUSY;
            return false;
        }
        m_checkMounts = false;
    }
    return true;
}

// Copies the part of a finished write that overlaps the cached sector. With sector 1024 cached,
// 100 bytes written at 1500 overlap from 1500 to 1536, so 36 bytes go to cache offset 476.
void QDiskFileIO::RefreshCache(const uint8_t* bytes, uint64_t address, uint32_t count) {
    if (m_cacheKey < 0) {
        return;
    }
    const uint64_t key = static_cast<uint64_t>(m_cacheKey);
    const uint64_t begin = std::max(key, address);
    const uint64_t end = std::min(key + SECTOR_SIZE, address + count);
    if (begin < end) {
        std::memcpy(m_cache.data() + (begin - key), bytes + (begin - address), end - begin);
    }
}

// Writes at an absolute device address, whatever the window; Write has checked the bounds before
// calling.
bool QDiskFileIO::WriteAbsolute(const uint8_t* bytes, uint64_t address, uint32_t count) {
    if (!WriteAllowed()) {
        return false;
    }
    const uint32_t r = static_cast<uint32_t>(address % SECTOR_SIZE);
    const uint64_t s = address - r;
    const uint64_t length = RoundUpToSector(static_cast<uint64_t>(r) + count);
    if (r == 0 && count == length) {
        if (!WriteAt(m_hDevice, bytes, count, address)) {
            return false;
        }
    } else {
        // Whole sectors only: read the covering sectors, patch and write them back.
        const std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[length]);
        if (!temp || !ReadSectors(temp.get(), s, static_cast<uint32_t>(length))) {
            return false;
        }
        std::memcpy(temp.get() + r, bytes, count);
        if (!WriteAt(m_hDevice, temp.get(), length, s)) {
            return false;
        }
    }
    // Done after the device accepted the bytes, so the cache does not show data from a refused
    // write.
    RefreshCache(bytes, address, count);
    return true;
}

int32_t QDiskFileIO::Write(const void* buffer, uint32_t count) {
    if (m_hDevice < 0 || count == 0 || buffer == nullptr) {
        return 0;
    }
    // A write that does not fit is refused whole, not shortened: the window cannot grow, and the
    // bytes behind it belong to other files. The count must also fit the signed result.
    if (m_position < 0 || static_cast<uint64_t>(m_position) + count > m_length ||
        count > static_cast<uint32_t>(INT32_MAX)) {
        return -1;
    }
    if (!WriteAbsolute(static_cast<const uint8_t*>(buffer), GetDiskOffset(), count)) {
        KV_TRACE("QDiskFileIO::WriteDevice - WriteDevice GetLastError= %x\n", static_cast<unsigned>(errno));
        return -1;
    }
    m_position += count;
    return static_cast<int32_t>(count);
}

int64_t QDiskFileIO::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    switch (origin) {
    case FILEIO_SEEK_SET: base = 0; break;
    case FILEIO_SEEK_CUR: base = m_position; break;
    case FILEIO_SEEK_END: base = static_cast<int64_t>(m_length); break;
    default: return -1;
    }
    // Only a positive offset can overflow a base that is not negative. Positions past the window's
    // end are accepted; Read then returns 0 and Write -1.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
        return -1;
    }
    m_position = base + offset;
    return m_position;
}

int64_t QDiskFileIO::Position(int which) {
    if (m_hDevice < 0) {
        return -1;
    }
    return which == FILEIO_LENGTH ? static_cast<int64_t>(m_length) : m_position;
}

int QDiskFileIO::Close() {
    // A second call, or one after CloseDevice, finds no descriptor and does nothing, so the
    // destructor can call this unconditionally.
    if (m_hDevice >= 0) {
        CloseDevice();
        if (m_system != nullptr) {
            m_system->CloseFile(this);
        }
    }
    return 0;
}

int QDiskFileIO::Error() const {
    return errno;
}

bool QDiskFileIO::OpenDevice(int driveNumber, unsigned access) {
    CloseDevice();
    return OpenDrive(CardLocator::Instance().FindByIndex(driveNumber), access, "OpenDevice");
}

bool QDiskFileIO::OpenVolume(std::string_view driveText, unsigned access) {
    CloseDevice();
    return OpenDrive(CardLocator::Instance().Resolve(driveText), access, "OpenVolume");
}

bool QDiskFileIO::OpenDrive(const std::optional<CardDrive>& drive, unsigned access, const char* caller) {
    const bool write = (access & GENERIC_WRITE) != 0;
    const int fd = drive ? CardLocator::Instance().OpenDriveAt(*drive, write, false) : -1;
    if (fd < 0) {
        // Without a drive no system call was made, so errno is set here for callers that inspect
        // it.
        if (!drive) {
            errno = ENOENT;
        }
        KV_TRACE("QDiskFileIO::%s - CreateFile GetLastError= %x\n", caller, static_cast<unsigned>(errno));
        return false;
    }
    m_hDevice = fd;
    m_drive = drive;
    // Image files and read-only opens skip the mount check.
    m_checkMounts = write && !drive->image;
    m_cacheKey = -1;
    return true;
}

bool QDiskFileIO::OpenFile(const char* path, unsigned access) {
    CloseDevice();
    const bool write = (access & GENERIC_WRITE) != 0;
    // Opening for writing creates a missing file but keeps the contents of an existing one.
    const int fd = ::open(path, O_CLOEXEC | (write ? O_RDWR | O_CREAT : O_RDONLY), 0600);
    if (fd < 0) {
        KV_TRACE("QDiskFileIO::OpenFile - CreateFile GetLastError= %x\n", static_cast<unsigned>(errno));
        return false;
    }
    m_hDevice = fd;
    // With no drive recorded, WriteAllowed has nothing to check for a plain file.
    m_drive.reset();
    m_checkMounts = false;
    m_cacheKey = -1;
    return true;
}

// The window and the position keep their values; OpenCardFile sets a new window after each
// successful open.
void QDiskFileIO::CloseDevice() {
    if (m_hDevice >= 0) {
        // Flushed while the descriptor is still valid.
        FlushDevice(m_hDevice);
        ::close(m_hDevice);
        m_hDevice = -1;
    }
    m_drive.reset();
    m_checkMounts = false;
    m_cacheKey = -1;
}

// Reads at the descriptor's own place, bypassing both the window and the cache.
bool QDiskFileIO::ReadDevice(void* buffer, uint32_t count) {
    if (m_hDevice < 0) {
        errno = EBADF;
        return false;
    }
    ++m_deviceReads;
    if (!ReadFull(m_hDevice, buffer, count)) {
        KV_TRACE("QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n", static_cast<unsigned>(errno));
        return false;
    }
    return true;
}

bool QDiskFileIO::WriteDevice(const void* buffer, uint32_t count) {
    if (m_hDevice < 0) {
        KV_TRACE("QDiskFileIO::WriteDevice - m_hDevice == INVALID_HANDLE_VALUE\n");
        errno = EBADF;
        return false;
    }
    // Taken before the write moves the descriptor; RefreshCache needs the address where the bytes
    // went.
    const off_t place = ::lseek(m_hDevice, 0, SEEK_CUR);
    if (!WriteAllowed() || !WriteFull(m_hDevice, buffer, count)) {
        KV_TRACE("QDiskFileIO::WriteDevice - WriteDevice GetLastError= %x\n", static_cast<unsigned>(errno));
        return false;
    }
    if (place >= 0) {
        RefreshCache(static_cast<const uint8_t*>(buffer), static_cast<uint64_t>(place), count);
    }
    return true;
}

bool QDiskFileIO::SeekDevice(int64_t address, int method, int64_t* newPosition) {
    // The given address itself must be a multiple of 512, even when it is relative to the current
    // place or the end.
    if (address % SECTOR_SIZE != 0) {
        KV_TRACE("QDiskFileIO::SeekDevice - address = %llx not sector aligned\n",
                 static_cast<unsigned long long>(address));
        errno = EINVAL;
        return false;
    }
    const off_t result = ::lseek(m_hDevice, static_cast<off_t>(address), Whence(method));
    if (result < 0) {
        KV_TRACE("QDiskFileIO::SeekDevice - address = %llx error=%x\n", static_cast<unsigned long long>(address),
                 static_cast<unsigned>(errno));
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = result;
    }
    return true;
}

// SeekDevice without the alignment rule.
bool QDiskFileIO::SetPointer(int64_t address, int method, int64_t* newPosition) {
    const off_t result = ::lseek(m_hDevice, static_cast<off_t>(address), Whence(method));
    if (result < 0) {
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = result;
    }
    return true;
}

void QDiskFileIO::SetWindow(uint64_t start, uint64_t length) {
    m_start = start;
    m_length = length;
    m_position = 0;
}

// The method is ignored. With a window at 32768, offset 1024 is accepted and 100 is refused.
int QDiskFileIO::SeekSector(int64_t offset, int /*method*/) {
    // Callers pass the method that counts from the start of the device.
    const int64_t address = static_cast<int64_t>(m_start) + offset;
    if (offset < 0 || address % SECTOR_SIZE != 0) {
        return 0;
    }
    if (::lseek(m_hDevice, static_cast<off_t>(address), SEEK_SET) < 0) {
        return 0;
    }
    // Set after the descriptor has moved, so that a failed seek leaves both places unchanged.
    m_position = offset;
    return 1;
}

}  // namespace qlx
