#pragma once
// Descriptor-level helpers shared by the raw card readers and writers: whole
// reads and writes, the size of a block device or image file, flushing.
//
// Every helper keeps errno of the failing call, so that callers can tell an
// access-denied open (EACCES, EPERM) from a missing card.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace qlx {

// Desired access, as the device openers take it.
inline constexpr unsigned GENERIC_READ = 0x80000000u;
inline constexpr unsigned GENERIC_WRITE = 0x40000000u;

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor (keeping errno) and takes fd.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// True when the error code means the caller lacks the rights (EACCES, EPERM).
bool IsAccessDenied(int error);

// Size in bytes of the open block device or file; false when it cannot be told.
bool DeviceSize(int fd, uint64_t& size);
// True when fd is a block device.
bool IsBlockDevice(int fd);

// pread/pwrite of exactly count bytes at offset, retrying interrupted and
// partial transfers; false on an error or a short transfer (errno EIO for
// the end of the device).
bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset);
bool WriteAt(int fd, const void* buffer, size_t count, uint64_t offset);

// read/write of exactly count bytes at the descriptor's own place.
bool ReadFull(int fd, void* buffer, size_t count);
bool WriteFull(int fd, const void* buffer, size_t count);

// Pushes written data to the medium (fdatasync).
bool FlushDevice(int fd);
// Flushes and, for a block device, drops its buffer cache, so that the card can
// be pulled: the stand-in for ejecting the media.
bool EjectDevice(int fd);

// System error text of an error code (strerror_r).
const char* ErrorText(int error, char* buffer, size_t size);

}  // namespace qlx
