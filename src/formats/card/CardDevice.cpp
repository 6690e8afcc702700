/*
 * Wraps the system calls on a device or image descriptor so that callers get a plain true or false
 * and can read the reason from errno. The four transfer functions hand a small lambda to one loop,
 * TransferAll, which repeats the call until the full count has moved. EjectDevice builds on
 * FlushDevice and IsBlockDevice.
 */
#include "formats/card/CardDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx {

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        // close may overwrite errno, and this often runs in a destructor after a failed call whose
        // error the caller still wants. The new fd must not be the one already held, as that one
        // is closed here.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

bool IsAccessDenied(int error) {
    return error == EACCES || error == EPERM;
}

bool IsBlockDevice(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
}

bool DeviceSize(int fd, uint64_t& size) {
    struct stat st {};
    // A negative fd makes no system call, so errno still tells why the open failed.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        // Linux reports st_size as 0 for a block device, so its size has to come from the driver.
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            return false;
        }
        size = bytes;
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    // fstat succeeded, so no call has set an error for this case.
    errno = ENODEV;
    return false;
}

namespace {

// transfer(done) moves bytes from position done onward and returns how many it moved. For a count
// of 512 whose first call moves 200, the second starts at 200 and asks for 312. A count of 0
// succeeds without a call.
template <typename Transfer>
bool TransferAll(Transfer transfer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = transfer(done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            // A return of 0 is not an error to the system and leaves errno alone, so the end of
            // the device gets a code of its own.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Buffer and offset advance together by done, and the descriptor's own position stays where it
    // was.
    return TransferAll(
        [&](size_t done) { return ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done)); },
        count);
}

bool WriteAt(int fd, const void* buffer, size_t count, uint64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return TransferAll(
        [&](size_t done) { return ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done)); },
        count);
}

bool ReadFull(int fd, void* buffer, size_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Here done moves only the buffer, as the descriptor advances by itself. After a failure it
    // stands behind the bytes already moved.
    return TransferAll([&](size_t done) { return ::read(fd, bytes + done, count - done); }, count);
}

bool WriteFull(int fd, const void* buffer, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return TransferAll([&](size_t done) { return ::write(fd, bytes + done, count - done); }, count);
}

bool FlushDevice(int fd) {
    if (fd < 0) {
        return false;
    }
    // A descriptor open for reading only has nothing to push.
    return ::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == EBADF;
}

bool EjectDevice(int fd) {
    if (!FlushDevice(fd)) {
        return false;
    }
    // Dropping the buffer cache needs the rights of a raw-drive operation; without
    // them the data is still on the medium after the flush.
    if (IsBlockDevice(fd)) {
        (void)::ioctl(fd, BLKFLSBUF, 0);
    }
    return true;
}

const char* ErrorText(int error, char* buffer, size_t size) {
    // GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, size);
}

}  // namespace qlx
