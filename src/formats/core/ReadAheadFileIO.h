#pragma once
// A read-only view of an open stream that serves small reads from blocks it
// read ahead. A walk of many small reads at scattered offsets (the boxes of a
// movie) then costs a stream read per block instead of a seek (a system call on
// a plain file) per read. The view lives no longer than one walk: it keeps the
// stream's length and bytes as they were when it read them.
//
// Reads are all or nothing, as the stream's: a read past the end gives 0 and
// leaves the position at the end. The view's position is its own; the stream's
// is left where the view's last stream read put it. Writing and the cipher
// calls are refused; Open and Close leave the stream alone.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/core/FileIOInstance.h"

namespace qlx {

class ReadAheadFileIO final : public FileIOInstance {
public:
    // Bytes read ahead at a time, from a block boundary of kBlockAlign bytes;
    // larger reads go to the stream as they are.
    static constexpr int64_t kBlockBytes = 16 * 1024;
    static constexpr int64_t kBlockAlign = 4 * 1024;

    // The stream is open for reading; the view starts at its position.
    explicit ReadAheadFileIO(FileIOInstance& stream);
    // The same with the stream's length known (-1: not open).
    ReadAheadFileIO(FileIOInstance& stream, int64_t length);
    ~ReadAheadFileIO() override = default;
    ReadAheadFileIO(const ReadAheadFileIO&) = delete;
    ReadAheadFileIO& operator=(const ReadAheadFileIO&) = delete;

    int Open(std::u16string_view path, std::u16string_view mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* buffer, uint32_t count) override;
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

private:
    struct Block {
        int64_t start = 0;
        std::vector<uint8_t> bytes;
    };

    // The block that holds [at, at + count), or null.
    const Block* Holding(int64_t at, int64_t count);
    // Reads it in place of the block used less recently; null when the range
    // does not fit a block or the stream fails.
    const Block* Fill(int64_t at, int64_t count);

    FileIOInstance& m_stream;
    int64_t m_length = -1;  // -1: the stream is not open
    int64_t m_position = 0;
    bool m_eof = false;
    // Two blocks: a walk goes back and forth between the head of a file and its
    // movie box.
    std::array<Block, 2> m_blocks;
    size_t m_older = 0;
};

}  // namespace qlx
