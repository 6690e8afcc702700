/*
 * Reads and changes attribute bits through one open descriptor per call, so the file system check
 * and the access that follows concern the same file even if the name is replaced meanwhile. The
 * file system type picks the path: FAT volumes go through the driver's ioctl calls, others through
 * the permission bits and the name. Descriptor closes the file on every return.
 */
#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qlx {
namespace {

constexpr mode_t kWriteRights = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr uint32_t kSettableFatBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// An open descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor number twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

Descriptor OpenForAttributes(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang. Read access is enough,
    // since fchmod depends on ownership and not on the open mode.
    return Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

bool IsFat(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && info.f_type == MSDOS_SUPER_MAGIC;
}

// A regular file ".a.avi" with mode 0444 gives 0x01 | 0x02 | 0x20 = 0x23.
uint32_t DerivedAttributes(const std::filesystem::path& path, const struct stat& info) {
    uint32_t attributes = 0;
    if ((info.st_mode & kWriteRights) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    const std::string name = path.filename().native();
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (S_ISDIR(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    return attributes;
}

}  // namespace

bool IsOnFatVolume(const std::filesystem::path& path) {
    const Descriptor fd = OpenForAttributes(path);
    return fd.IsOpen() && IsFat(fd.Get());
}

std::optional<uint32_t> ReadFileAttributes(const std::filesystem::path& path) {
    const Descriptor fd = OpenForAttributes(path);
    if (!fd.IsOpen()) {
        return std::nullopt;
    }
    // If the ioctl fails, the bits are derived as on any other file system.
    if (IsFat(fd.Get())) {
        uint32_t attributes = 0;
        if (::ioctl(fd.Get(), FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0) {
            return attributes;
        }
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return std::nullopt;
    }
    return DerivedAttributes(path, info);
}

bool WriteFileAttributes(const std::filesystem::path& path, uint32_t attributes) {
    const Descriptor fd = OpenForAttributes(path);
    if (!fd.IsOpen()) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return false;
    }
    if (IsFat(fd.Get())) {
        uint32_t fatBits = attributes & kSettableFatBits;
        if (S_ISDIR(info.st_mode)) {
            fatBits |= FILE_ATTRIBUTE_DIRECTORY;  // the driver refuses to change it
        }
        return ::ioctl(fd.Get(), FAT_IOCTL_SET_ATTRIBUTES, &fatBits) == 0;
    }
    // Mode 0664 becomes 0444 when made read-only and 0644 when released, so the group's write
    // right does not come back. A file with some write right left is not changed by a release.
    mode_t mode = info.st_mode & 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        mode &= ~kWriteRights;
    } else if ((mode & kWriteRights) == 0) {
        mode |= S_IWUSR;
    }
    // An unchanged mode skips fchmod, so the call also succeeds on a file the caller does not own.
    return mode == (info.st_mode & 07777) || ::fchmod(fd.Get(), mode) == 0;
}

}  // namespace qlx
