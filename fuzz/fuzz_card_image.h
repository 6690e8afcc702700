#pragma once
// A recorder card image for the card fuzz targets: a sparse temporary file laid
// out once by our own formatter, into which each input is patched and out of
// which the patch is taken again. Removed at process exit.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/card/CardLayout.h"
#include "formats/card/CardLocator.h"
#include "formats/card/DiskSystem.h"

namespace qlx::fuzz {

class CardFuzzImage {
public:
    static constexpr uint64_t kBytes = 140ull << 20;

    static CardFuzzImage& Instance() {
        static CardFuzzImage image;
        return image;
    }

    const std::string& Path() const { return m_path; }
    uint64_t Directory() const { return m_directory; }
    bool Ready() const { return m_directory != 0; }

    // Writes bytes at offset, keeping what was there for Restore.
    void Patch(uint64_t offset, std::span<const uint8_t> bytes) {
        if (bytes.empty() || offset + bytes.size() > kBytes) {
            return;
        }
        Saved saved{offset, std::vector<uint8_t>(bytes.size())};
        if (::pread(m_fd, saved.bytes.data(), saved.bytes.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(saved.bytes.size())) {
            return;
        }
        if (::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
            static_cast<ssize_t>(bytes.size())) {
            m_saved.push_back(std::move(saved));
        }
    }

    // Puts back every patch, newest first, and the image's size.
    void Restore() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            (void)!::pwrite(m_fd, it->bytes.data(), it->bytes.size(), static_cast<off_t>(it->offset));
        }
        m_saved.clear();
        (void)!::ftruncate(m_fd, static_cast<off_t>(kBytes));
    }

private:
    struct Saved {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };

    CardFuzzImage() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx-fuzz-card-XXXXXX").string();
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(kBytes)) != 0) {
            return;
        }
        m_path = pattern;
        const std::vector<uint8_t> partition = BuildPartitionTemplate();
        if (::pwrite(m_fd, partition.data(), partition.size(), 0) != static_cast<ssize_t>(partition.size())) {
            return;
        }
        const auto drive = CardLocator::Instance().Resolve(m_path);
        CDiskSystem writer;
        if (!drive || !writer.OpenDevice(drive->index, GENERIC_READ | GENERIC_WRITE) ||
            !writer.FormatFat32Volume(kBytes / SECTOR_SIZE, FORMAT_VIDEO_PARTITION, nullptr, nullptr)) {
            return;
        }
        const uint64_t data = writer.CreateClipFiles(kBytes / SECTOR_SIZE, true);
        if (data != 0) {
            m_directory = VBR_START_ADDR + data;
        }
    }
    ~CardFuzzImage() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    int m_fd = -1;
    std::string m_path;
    uint64_t m_directory = 0;
    std::vector<Saved> m_saved;
};

}  // namespace qlx::fuzz
