/*
 * Serves reads of an open stream from two cached blocks and falls back to the stream for ranges
 * that a block cannot supply. Read checks the range against the length taken at construction,
 * looks for it with Holding, then loads it with Fill. Seek only moves the view's own position, so
 * the stream is positioned anew before each stream read.
 */
#include "formats/core/ReadAheadFileIO.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qlx {

ReadAheadFileIO::ReadAheadFileIO(FileIOInstance& stream)
    : ReadAheadFileIO(stream, stream.Position(FILEIO_LENGTH)) {}

// Any negative length becomes -1, the one mark for not open, and a negative stream position
// becomes 0.
ReadAheadFileIO::ReadAheadFileIO(FileIOInstance& stream, int64_t length)
    : m_stream(stream), m_length(std::max<int64_t>(length, -1)), m_position(std::max<int64_t>(stream.Tell(), 0)) {}

int ReadAheadFileIO::Open(std::u16string_view /*path*/, std::u16string_view /*mode*/) { return 0; }

uint32_t ReadAheadFileIO::Read(void* buffer, uint32_t count) {
    if (m_length < 0 || buffer == nullptr || count == 0) {
        return 0;
    }
    // Seek may have put the position past the end; the inner min then makes the remainder 0
    // instead of negative. With length 100 and position 90, a count of 20 exceeds 10, so the
    // position moves to 100 and nothing is copied.
    if (count > m_length - std::min(m_position, m_length)) {
        m_position = std::max(m_position, m_length);
        m_eof = true;
        return 0;
    }
    const Block* block = Holding(m_position, count);
    if (block == nullptr) {
        block = Fill(m_position, count);
    }
    if (block != nullptr) {
        std::memcpy(buffer, block->bytes.data() + (m_position - block->start), count);
    } else if (m_stream.Seek(m_position, FILEIO_SEEK_SET) != m_position || m_stream.Read(buffer, count) != count) {
        // Too large for a block, or the block failed: the stream reads it itself.
        return 0;
    }
    m_position += count;
    return count;
}

const ReadAheadFileIO::Block* ReadAheadFileIO::Holding(int64_t at, int64_t count) {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const Block& block = m_blocks[i];
        if (at >= block.start && at + count <= block.start + static_cast<int64_t>(block.bytes.size())) {
            // A hit makes the other block the next one to be replaced.
            m_older = 1 - i;
            return &block;
        }
    }
    return nullptr;
}

const ReadAheadFileIO::Block* ReadAheadFileIO::Fill(int64_t at, int64_t count) {
    // Aligning down loses at most 4095 bytes of the block, so reads of up to 12289 bytes fit. For
    // at = 5000 the block starts at 4096 and ends at 20480, or at the stream's end if that comes
    // first.
    const int64_t start = at - at % kBlockAlign;
    const int64_t size = std::min(kBlockBytes, m_length - start);
    if (at + count > start + size) {
        return nullptr;
    }
    Block& block = m_blocks[m_older];
    block.bytes.resize(static_cast<size_t>(size));
    if (m_stream.Seek(start, FILEIO_SEEK_SET) != start ||
        m_stream.Read(block.bytes.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size)) {
        // The old bytes may be partly overwritten by now. An empty block matches no range in
        // Holding, and m_older stays, so this slot is filled next.
        block.bytes.clear();
        return nullptr;
    }
    block.start = start;
    m_older = 1 - m_older;
    return &block;
}

int32_t ReadAheadFileIO::Write(const void* /*buffer*/, uint32_t count) { return count == 0 ? 0 : -1; }

int64_t ReadAheadFileIO::Seek(int64_t offset, int origin) {
    if (m_length < 0) {
        return -1;
    }
    int64_t base = 0;
    if (origin == FILEIO_SEEK_CUR) {
        base = m_position;
    } else if (origin == FILEIO_SEEK_END) {
        base = m_length;
    } else if (origin != FILEIO_SEEK_SET) {
        return -1;
    }
    // base is not negative here, so neither comparison overflows. Targets before 0 are refused,
    // while those past the end are accepted and make the next nonempty Read fail.
    if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base) {
        return -1;
    }
    m_position = base + offset;
    m_eof = false;
    return m_position;
}

int64_t ReadAheadFileIO::Position(int which) {
    if (m_length < 0) {
        return -1;
    }
    return which == FILEIO_LENGTH ? m_length : m_position;
}

int ReadAheadFileIO::Close() { return 0; }

bool ReadAheadFileIO::IsOpen() const { return m_length >= 0; }

int64_t ReadAheadFileIO::Tell() const { return m_length < 0 ? -1 : m_position; }

int ReadAheadFileIO::Error() const { return m_stream.Error(); }

int ReadAheadFileIO::Eof() const { return m_eof ? 1 : 0; }

bool ReadAheadFileIO::SetCrypto(int /*type*/, const char* /*key*/) { return false; }

CryptoI* ReadAheadFileIO::GetCrypto() { return nullptr; }

uint32_t ReadAheadFileIO::DecryptRange(uint32_t /*start*/, uint32_t /*length*/, uint32_t /*skip*/) { return 0; }

uint32_t ReadAheadFileIO::EncryptRange(uint32_t /*start*/, uint32_t /*length*/) { return 0; }

uint8_t* ReadAheadFileIO::GetCryptoWindow() { return nullptr; }

}  // namespace qlx
