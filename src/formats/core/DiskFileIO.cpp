/*
 * Reads and writes a file through a C stream and can lay an in-memory copy of one range, the
 * window, over the stored bytes. SetCrypto has to supply a keyed cipher before DecryptRange or
 * EncryptRange can process data; once a window exists, Read takes the overlapping part from it and
 * the rest from the stream. The stream's position serves both sources, so Read also moves it past
 * bytes that came from memory.
 */
#include "formats/core/DiskFileIO.h"

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "formats/core/CryptoFactory.h"
#include "platform/PathConv.h"

namespace qlx {

namespace {

// Ciphers work on whole blocks of this size.
constexpr uint32_t kCipherBlockSize = 8;

// Rounds down to the cipher's block: 20 gives 16, and 7 gives 0.
uint32_t WholeBlocks(uint32_t length)
{
    return length - length % kCipherBlockSize;
}

// Appended to every mode: no descriptor of ours leaks into a child process.
constexpr char kCloseOnExec[] = "e";

int ToWhence(int origin)
{
    switch (origin) {
    case FILEIO_SEEK_SET:
        return SEEK_SET;
    case FILEIO_SEEK_CUR:
        return SEEK_CUR;
    case FILEIO_SEEK_END:
        return SEEK_END;
    default:
        return -1;
    }
}

}  // namespace

void DiskFileIO::StreamCloser::operator()(std::FILE* stream) const
{
    std::fclose(stream);
}

DiskFileIO::~DiskFileIO()
{
    Close();
}

std::FILE* DiskFileIO::OpenStream(const std::string& path, const std::string& mode)
{
    return std::fopen(path.c_str(), mode.c_str());
}

int DiskFileIO::Open(std::u16string_view path, std::u16string_view mode)
{
    if (stream_) {
        Close();
    }
    const std::optional<std::string> utf8Path = Utf16ToUtf8(path);
    const std::optional<std::string> utf8Mode = Utf16ToUtf8(mode);
    // An embedded zero would end the text early at c_str() and open a different path, so such
    // input is refused.
    if (!utf8Path || !utf8Mode || utf8Path->empty() || utf8Mode->empty()
        || utf8Path->find('\0') != std::string::npos || utf8Mode->find('\0') != std::string::npos) {
        return 0;
    }
    stream_.reset(OpenStream(*utf8Path, *utf8Mode + kCloseOnExec));
    return stream_ ? 1 : 0;
}

bool DiskFileIO::IsOpen() const
{
    return stream_ != nullptr;
}

uint32_t DiskFileIO::ReadFile(uint8_t* buffer, uint32_t count)
{
    if (count == 0) {
        return 0;
    }
    // Asks for one item of count bytes, so fread answers 1 or 0 and a short read counts as
    // failure.
    return std::fread(buffer, count, 1, stream_.get()) == 1 ? count : 0;
}

uint32_t DiskFileIO::Read(void* buffer, uint32_t count)
{
    if (!stream_ || buffer == nullptr || count == 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t p = Tell();
    if (p < 0) {
        return 0;
    }
    const int64_t end = p + count;
    const int64_t windowEnd = windowStart_ + windowSize_;
    if (!window_ || end <= windowStart_ || p >= windowEnd) {
        return ReadFile(out, count);
    }
    // The read overlaps the window: the file before it, the window, the file after it.
    const int64_t windowFrom = std::max(p, windowStart_);
    const int64_t windowTo = std::min(end, windowEnd);
    // For a window over [100, 150), a read of 80 bytes at 90 has end 170: 10 bytes come from the
    // file, 50 from the window and 20 from the file again.
    const auto before = static_cast<uint32_t>(windowFrom - p);
    const auto inside = static_cast<uint32_t>(windowTo - windowFrom);
    const auto after = static_cast<uint32_t>(end - windowTo);
    if (before > 0 && ReadFile(out, before) != before) {
        return 0;
    }
    std::memcpy(out + before, window_.get() + (windowFrom - windowStart_), inside);
    // Copying from memory did not move the stream. This seek puts it behind the window part, where
    // the tail read or the caller's next read has to begin.
    if (Seek(windowTo, FILEIO_SEEK_SET) != windowTo) {
        return 0;
    }
    if (after > 0 && ReadFile(out + before + inside, after) != after) {
        return 0;
    }
    return count;
}

int32_t DiskFileIO::Write(const void* buffer, uint32_t count)
{
    if (!stream_ || count == 0) {
        return 0;
    }
    // The result is a signed 32-bit count, so a larger request could not be reported back.
    if (buffer == nullptr || count > static_cast<uint32_t>(INT32_MAX)) {
        return -1;
    }
    if (std::fwrite(buffer, count, 1, stream_.get()) != 1) {
        return -1;
    }
    // A write that did not reach the file is not reported as done.
    if (std::fflush(stream_.get()) != 0) {
        return -1;
    }
    return static_cast<int32_t>(count);
}

int64_t DiskFileIO::Seek(int64_t offset, int origin)
{
    const int whence = ToWhence(origin);
    if (!stream_ || whence < 0) {
        return -1;
    }
    if (fseeko(stream_.get(), static_cast<off_t>(offset), whence) != 0) {
        return -1;
    }
    return Tell();
}

int64_t DiskFileIO::Position(int which)
{
    if (!stream_) {
        return -1;
    }
    if (which != FILEIO_LENGTH) {
        return Tell();
    }
    // The length is found by seeking to the end, so the old position must be restored; if that
    // fails the answer is -1, even when the length was obtained.
    const int64_t here = Tell();
    const int64_t length = Seek(0, FILEIO_SEEK_END);
    if (here < 0 || Seek(here, FILEIO_SEEK_SET) != here) {
        return -1;
    }
    return length;
}

int DiskFileIO::Close()
{
    int result = 0;
    if (stream_) {
        // Released first so that StreamCloser does not close it a second time, and because the
        // closer would discard the fclose result returned here.
        std::FILE* stream = stream_.release();
        std::fflush(stream);
        result = std::fclose(stream);
    }
    cipher_.reset();
    FreeWindow();
    return result;
}

int64_t DiskFileIO::Tell() const
{
    if (!stream_) {
        return -1;
    }
    return ftello(stream_.get());
}

int DiskFileIO::Error() const
{
    return stream_ ? std::ferror(stream_.get()) : 0;
}

int DiskFileIO::Eof() const
{
    return stream_ ? std::feof(stream_.get()) : 0;
}

bool DiskFileIO::SetCrypto(int type, const char* key)
{
    // A cipher of the same type is kept together with its key, so a null key leaves it keyed.
    // Changing the type replaces the cipher, and the key is gone.
    if (!cipher_ || cipher_->GetType() != type) {
        cipher_ = CreateCrypto(type);
    }
    if (!cipher_) {
        return false;
    }
    if (key == nullptr) {
        return true;
    }
    return cipher_->SetKey(key);
}

CryptoI* DiskFileIO::GetCrypto()
{
    return cipher_.get();
}

uint8_t* DiskFileIO::GetCryptoWindow()
{
    return window_.get();
}

void DiskFileIO::FreeWindow()
{
    window_.reset();
}

uint32_t DiskFileIO::DecryptRange(uint32_t start, uint32_t length, uint32_t skip)
{
    if (!cipher_) {
        return 0;
    }
    FreeWindow();
    windowStart_ = start;
    windowSize_ = length;
    // With start 100, length 50 and skip 10, file bytes 110 to 159 land at window offset 10 and
    // the window covers [100, 160). Its first 10 bytes stay zero from the allocation, and Read
    // returns those zeros for positions 100 to 109.
    const uint64_t size = uint64_t{length} + skip;
    const int64_t from = int64_t{start} + skip;
    // The size comes from the file's header: bound it by what the file holds.
    if (size > UINT32_MAX || !stream_ || (length > 0 && from + length > Position(FILEIO_LENGTH))) {
        return 0;
    }
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[size]());
    if (!window) {
        return 0;
    }
    if (Seek(from, FILEIO_SEEK_SET) != from || (length > 0 && ReadFile(window.get() + skip, length) != length)) {
        return 0;
    }
    if (!cipher_->ReKey() && length > 0) {
        return 0;
    }
    // Deciphered in place, so a tail under one block keeps its stored bytes.
    const uint32_t done = cipher_->Decrypt(window.get() + skip, length, window.get() + skip);
    if (done != WholeBlocks(length)) {
        return 0;
    }
    // Installed only after every step succeeded. After an earlier return window_ is null, and Read
    // goes to the stored bytes.
    window_ = std::move(window);
    windowSize_ = static_cast<uint32_t>(size);
    return done;
}

uint32_t DiskFileIO::EncryptRange(uint32_t start, uint32_t length)
{
    if (!cipher_) {
        return 0;
    }
    FreeWindow();
    windowStart_ = start;
    windowSize_ = length;
    if (!stream_ || (length > 0 && int64_t{start} + length > Position(FILEIO_LENGTH))) {
        return 0;
    }
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[length]());
    if (!window) {
        return 0;
    }
    if (Seek(start, FILEIO_SEEK_SET) != start || (length > 0 && ReadFile(window.get(), length) != length)) {
        return 0;
    }
    // An unkeyed cipher must not write the bytes back as if they were enciphered.
    if (!cipher_->ReKey() && length > 0) {
        return 0;
    }
    // Enciphering happens in memory, and the file is first written below, so a failure up to this
    // point leaves it unchanged.
    if (cipher_->Encrypt(window.get(), length, window.get()) != WholeBlocks(length)) {
        return 0;
    }
    // Reading moved the stream to the end of the range, so it has to go back to start before the
    // bytes are written over the old ones.
    if (Seek(start, FILEIO_SEEK_SET) != start || Write(window.get(), length) != static_cast<int32_t>(length)) {
        return 0;
    }
    window_ = std::move(window);
    // Counts a tail under one block too: length 20 returns 20 here, while DecryptRange returns 16.
    return length;
}

}  // namespace qlx
