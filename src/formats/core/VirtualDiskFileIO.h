#pragma once
// FileIOInstance over a memory buffer of fixed capacity: the memory stream of tests
// and fuzz targets. It has no cipher; its cipher operations do nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/core/FileIOInstance.h"

namespace qlx {

class VirtualDiskFileIO : public FileIOInstance {
public:
    // Paths of 1 to this many characters are kept by Open.
    static constexpr size_t kMaxPathLength = 1023;

    // Allocates the buffer; a negative capacity or a failed allocation leaves the
    // stream without one (IsOpen false, every operation its not-open result).
    explicit VirtualDiskFileIO(int64_t capacity);
    ~VirtualDiskFileIO() override = default;
    VirtualDiskFileIO(const VirtualDiskFileIO&) = delete;
    VirtualDiskFileIO& operator=(const VirtualDiskFileIO&) = delete;

    // Empties the stream (length and position 0); nonzero when the buffer exists.
    int Open(std::u16string_view path, std::u16string_view mode) override;
    // Up to count bytes of what was written, from the position.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Up to the capacity; the bytes written.
    int32_t Write(const void* buffer, uint32_t count) override;
    // Clamped to [0, capacity]; an unknown origin leaves the position.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Position(int which) override;
    int Close() override;
    bool IsOpen() const override;
    int64_t Tell() const override;
    int Error() const override;
    int Eof() const override;
    bool SetCrypto(int type, const char* key) override;
    CryptoI* GetCrypto() override;
    uint32_t DecryptRange(uint32_t start, uint32_t length, uint32_t skip) override;
    uint32_t EncryptRange(uint32_t start, uint32_t length) override;
    uint8_t* GetCryptoWindow() override;

    int64_t Capacity() const { return capacity_; }
    const std::u16string& GetPath() const { return path_; }
    const std::u16string& GetMode() const { return mode_; }

private:
    std::unique_ptr<uint8_t[]> buffer_;
    std::u16string path_;
    int64_t capacity_ = 0;
    int64_t length_ = 0;
    int64_t position_ = 0;
    std::u16string mode_;
};

}  // namespace qlx
