/*
 * Keeps a stream in one buffer allocated at construction and never grown. Write advances the
 * position and extends the length, Read stops at that length, and Seek may go beyond it up to the
 * capacity. The members hold 0 <= position_ <= capacity_ and length_ <= capacity_, on which the
 * pointer arithmetic relies. Open and Close reset the stream's state but do not release the
 * buffer.
 */
#include "formats/core/VirtualDiskFileIO.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/DebugLog.h"

namespace qlx {

VirtualDiskFileIO::VirtualDiskFileIO(int64_t capacity)
{
    // The second test matters where size_t is narrower than 64 bits. A capacity of 0 passes and
    // still yields a non-null buffer, so such a stream counts as open.
    if (capacity < 0 || static_cast<uint64_t>(capacity) > std::numeric_limits<size_t>::max()) {
        return;
    }
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]());
    if (buffer_) {
        capacity_ = capacity;
    }
}

int VirtualDiskFileIO::Open(std::u16string_view path, std::u16string_view mode)
{
    path_.clear();
    // A path that is too long is dropped, not cut, and does not affect the result.
    if (!path.empty() && path.size() <= kMaxPathLength) {
        path_.assign(path);
    }
    mode_.assign(mode);
    length_ = 0;
    position_ = 0;
    return buffer_ ? 1 : 0;
}

uint32_t VirtualDiskFileIO::Read(void* buffer, uint32_t count)
{
    KV_TRACE("VirtualDiskFileIO::Read: count %u \n", count);
    // The position can be past the length after a Seek, so this test also keeps the difference
    // below from being negative.
    if (!buffer_ || buffer == nullptr || count == 0 || position_ >= length_) {
        return 0;
    }
    const auto n = static_cast<uint32_t>(std::min<int64_t>(count, length_ - position_));
    std::memcpy(buffer, buffer_.get() + position_, n);
    position_ += n;
    return n;
}

int32_t VirtualDiskFileIO::Write(const void* buffer, uint32_t count)
{
    KV_TRACE("VirtualDiskFileIO::Write: count %u \n", count);
    if (!buffer_ || count == 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return -1;
    }
    // Writes are cut to the room left: with capacity 100 and position 90, a count of 20 stores 10,
    // and a further call returns 0. The int32_t limit keeps the count representable in the return
    // type.
    const int64_t room = capacity_ - position_;
    const auto n = static_cast<uint32_t>(
        std::min<int64_t>({int64_t{count}, room, int64_t{std::numeric_limits<int32_t>::max()}}));
    std::memcpy(buffer_.get() + position_, buffer, n);
    position_ += n;
    // Overwriting earlier bytes must not shorten the stream, hence the max.
    length_ = std::max(length_, position_);
    return static_cast<int32_t>(n);
}

int64_t VirtualDiskFileIO::Seek(int64_t offset, int origin)
{
    KV_TRACE("VirtualDiskFileIO::Seek: offset %lld origin %d \n", static_cast<long long>(offset), origin);
    if (!buffer_) {
        return -1;
    }
    int64_t base = 0;
    switch (origin) {
    case FILEIO_SEEK_SET:
        base = 0;
        break;
    case FILEIO_SEEK_CUR:
        base = position_;
        break;
    case FILEIO_SEEK_END:
        base = length_;
        break;
    default:
        return position_;
    }
    // base is within [0, capacity], so clamping the offset first cannot overflow.
    const int64_t step = std::clamp(offset, -base, capacity_ - base);
    // With capacity 100 and base 40, an offset of 200 becomes 60 and ends at 100; an offset of -50
    // becomes -40 and ends at 0.
    position_ = base + step;
    return position_;
}

int64_t VirtualDiskFileIO::Position(int which)
{
    KV_TRACE("VirtualDiskFileIO::Position: which %d \n", which);
    if (!buffer_) {
        return -1;
    }
    return which == FILEIO_LENGTH ? length_ : position_;
}

int VirtualDiskFileIO::Close()
{
    KV_TRACE("VirtualDiskFileIO::Close\n");
    if (length_ > 0) {
        length_ = 0;
        position_ = 0;
    }
    path_.clear();
    return 0;
}

bool VirtualDiskFileIO::IsOpen() const
{
    // Depends on the buffer alone, so it stays true after Close.
    return buffer_ != nullptr;
}

int64_t VirtualDiskFileIO::Tell() const
{
    KV_TRACE("VirtualDiskFileIO::Tell: position %lld \n", static_cast<long long>(position_));
    return position_;
}

int VirtualDiskFileIO::Error() const
{
    return 0;
}

int VirtualDiskFileIO::Eof() const
{
    // Computed from the position, not latched by a failed read: it is 1 as soon as the last byte
    // has been read. Position 0 never counts as the end, even in an empty stream.
    return position_ >= length_ && position_ != 0 ? 1 : 0;
}

// A memory stream holds no cipher.
bool VirtualDiskFileIO::SetCrypto(int, const char*)
{
    return false;
}

CryptoI* VirtualDiskFileIO::GetCrypto()
{
    return nullptr;
}

uint32_t VirtualDiskFileIO::DecryptRange(uint32_t, uint32_t, uint32_t)
{
    return 0;
}

uint32_t VirtualDiskFileIO::EncryptRange(uint32_t, uint32_t)
{
    return 0;
}

uint8_t* VirtualDiskFileIO::GetCryptoWindow()
{
    return nullptr;
}

}  // namespace qlx
