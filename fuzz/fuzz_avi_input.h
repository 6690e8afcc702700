#pragma once
// Shared by the AVI fuzz targets: the input as file bytes, and a memory stream
// that keeps them across the reader's open.
//
// The seed corpora are text: an input that starts with "#hex" is read as the hex
// digits that follow (anything else in it is passed over), so that the seeds stay
// printable while libFuzzer's own inputs are taken as they stand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/core/VirtualDiskFileIO.h"

namespace qlx::fuzz {

inline std::vector<uint8_t> InputBytes(const uint8_t* data, size_t size)
{
    constexpr std::string_view kMagic = "#hex";
    if (size < kMagic.size() || std::memcmp(data, kMagic.data(), kMagic.size()) != 0) {
        return std::vector<uint8_t>(data, data + size);
    }
    std::vector<uint8_t> bytes;
    int high = -1;
    for (size_t i = kMagic.size(); i < size; ++i) {
        const uint8_t c = data[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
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

// A memory stream whose Open rewinds instead of emptying it.
class FilledStream : public VirtualDiskFileIO {
public:
    explicit FilledStream(const std::vector<uint8_t>& bytes) : VirtualDiskFileIO(static_cast<int64_t>(bytes.size()))
    {
        VirtualDiskFileIO::Open(u"fuzz.avi", u"wb");
        if (!bytes.empty()) {
            Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
    }
    int Open(std::u16string_view, std::u16string_view) override
    {
        Seek(0, FILEIO_SEEK_SET);
        return IsOpen() ? 1 : 0;
    }
    int Close() override { return 0; }
};

}  // namespace qlx::fuzz
