#include "formats/core/ReadAheadFileIO.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qlx {

ReadAheadFileIO::ReadAheadFileIO(FileIOInstance& stream)
    : ReadAheadFileIO(stream, stream.Position(FILEIO_LENGTH)) {}

ReadAheadFileIO::ReadAheadFileIO(FileIOInstance& stream, int64_t length)
    : stream_(stream), length_(std::max<int64_t>(length, -1)), position_(std::max<int64_t>(stream.Tell(), 0)) {}

int ReadAheadFileIO::Open(std::u16string_view /*path*/, std::u16string_view /*mode*/) { return 0; }

uint32_t ReadAheadFileIO::Read(void* buffer, uint32_t count) {
    if (length_ < 0 || buffer == nullptr || count == 0) {
        return 0;
    }
    if (count > length_ - std::min(position_, length_)) {
        position_ = std::max(position_, length_);
        eof_ = true;
        return 0;
    }
    const Block* block = Holding(position_, count);
    if (block == nullptr) {
        block = Fill(position_, count);
    }
    if (block != nullptr) {
        std::memcpy(buffer, block->bytes.data() + (position_ - block->start), count);
    } else if (stream_.Seek(position_, FILEIO_SEEK_SET) != position_ || stream_.Read(buffer, count) != count) {
        // Too large for a block, or the block failed: the stream reads it itself.
        return 0;
    }
    position_ += count;
    return count;
}

const ReadAheadFileIO::Block* ReadAheadFileIO::Holding(int64_t at, int64_t count) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const Block& block = blocks_[i];
        if (at >= block.start && at + count <= block.start + static_cast<int64_t>(block.bytes.size())) {
            older_ = 1 - i;
            return &block;
        }
    }
    return nullptr;
}

const ReadAheadFileIO::Block* ReadAheadFileIO::Fill(int64_t at, int64_t count) {
    const int64_t start = at - at % kBlockAlign;
    const int64_t size = std::min(kBlockBytes, length_ - start);
    if (at + count > start + size) {
        return nullptr;
    }
    Block& block = blocks_[older_];
    block.bytes.resize(static_cast<size_t>(size));
    if (stream_.Seek(start, FILEIO_SEEK_SET) != start ||
        stream_.Read(block.bytes.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size)) {
        block.bytes.clear();
        return nullptr;
    }
    block.start = start;
    older_ = 1 - older_;
    return &block;
}

int32_t ReadAheadFileIO::Write(const void* /*buffer*/, uint32_t count) { return count == 0 ? 0 : -1; }

int64_t ReadAheadFileIO::Seek(int64_t offset, int origin) {
    if (length_ < 0) {
        return -1;
    }
    int64_t base = 0;
    if (origin == FILEIO_SEEK_CUR) {
        base = position_;
    } else if (origin == FILEIO_SEEK_END) {
        base = length_;
    } else if (origin != FILEIO_SEEK_SET) {
        return -1;
    }
    if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base) {
        return -1;
    }
    position_ = base + offset;
    eof_ = false;
    return position_;
}

int64_t ReadAheadFileIO::Position(int which) {
    if (length_ < 0) {
        return -1;
    }
    return which == FILEIO_LENGTH ? length_ : position_;
}

int ReadAheadFileIO::Close() { return 0; }

bool ReadAheadFileIO::IsOpen() const { return length_ >= 0; }

int64_t ReadAheadFileIO::Tell() const { return length_ < 0 ? -1 : position_; }

int ReadAheadFileIO::Error() const { return stream_.Error(); }

int ReadAheadFileIO::Eof() const { return eof_ ? 1 : 0; }

bool ReadAheadFileIO::SetCrypto(int /*type*/, const char* /*key*/) { return false; }

CryptoI* ReadAheadFileIO::GetCrypto() { return nullptr; }

uint32_t ReadAheadFileIO::DecryptRange(uint32_t /*start*/, uint32_t /*length*/, uint32_t /*skip*/) { return 0; }

uint32_t ReadAheadFileIO::EncryptRange(uint32_t /*start*/, uint32_t /*length*/) { return 0; }

uint8_t* ReadAheadFileIO::GetCryptoWindow() { return nullptr; }

}  // namespace qlx
