#pragma once
// The input of the QuickTime fuzz targets: the bytes of a file, or, for the
// printable seeds, "hex:" followed by them in hex (any other character skipped).
// The file is a memory file (memfd) that a DiskFileIO opens by its /proc path,
// so the containers read it through the same stream as a file on disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qlx::fuzz {

inline std::vector<uint8_t> DecodeInput(const uint8_t* data, size_t size) {
    constexpr char kHexMark[] = "hex:";
    if (size < 4 || std::memcmp(data, kHexMark, 4) != 0) {
        return std::vector<uint8_t>(data, data + size);
    }
    std::vector<uint8_t> bytes;
    int high = -1;
    for (size_t i = 4; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

class MemoryFile {
public:
    explicit MemoryFile(const std::vector<uint8_t>& bytes) : m_fd(memfd_create("qlx-fuzz", MFD_CLOEXEC)) {
        if (m_fd >= 0 && (bytes.empty() || write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))) {
            m_path = "/proc/self/fd/" + std::to_string(m_fd);
        }
    }
    ~MemoryFile() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Empty when the file could not be made.
    const std::string& Path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

}  // namespace qlx::fuzz
