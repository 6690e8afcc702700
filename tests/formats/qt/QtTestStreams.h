#pragma once
// Streams of the QuickTime tests: one that stores the first KiB enciphered (XOR),
// and one that records what the library asks of it.

#include <cstdint>
#include <vector>

#include "formats/core/DiskFileIO.h"

namespace qlx::qttest {

// Stores the bytes of [0, kScrambledBytes) XORed with kKey and gives them back
// plain, as a deciphering stream would: the file on disk is no movie any more.
class XorStream : public DiskFileIO {
public:
    static constexpr int64_t kScrambledBytes = 1024;
    static constexpr uint8_t kKey = 0x5A;

    uint32_t Read(void* buffer, uint32_t count) override {
        const int64_t at = Tell();
        const uint32_t done = DiskFileIO::Read(buffer, count);
        if (done == count) {
            Scramble(static_cast<uint8_t*>(buffer), at, count);
        }
        return done;
    }
    int32_t Write(const void* buffer, uint32_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        std::vector<uint8_t> copy(bytes, bytes + count);
        Scramble(copy.data(), Tell(), count);
        return DiskFileIO::Write(copy.data(), count);
    }

    static void Scramble(uint8_t* bytes, int64_t at, uint32_t count) {
        for (int64_t i = 0; i < count && at + i < kScrambledBytes; ++i) {
            bytes[i] ^= kKey;
        }
    }
};

// Counts opens, reads and closes and records every write.
class CountingStream : public DiskFileIO {
public:
    struct WriteCall {
        int64_t position;
        uint32_t size;
    };

    int Open(std::u16string_view path, std::u16string_view mode) override {
        ++opens;
        return DiskFileIO::Open(path, mode);
    }
    uint32_t Read(void* buffer, uint32_t count) override {
        ++reads;
        return DiskFileIO::Read(buffer, count);
    }
    int32_t Write(const void* buffer, uint32_t count) override {
        writes.push_back({Tell(), count});
        return DiskFileIO::Write(buffer, count);
    }
    int Close() override {
        ++closes;
        return DiskFileIO::Close();
    }

    int opens = 0;
    int reads = 0;
    int closes = 0;
    std::vector<WriteCall> writes;
};

}  // namespace qlx::qttest
