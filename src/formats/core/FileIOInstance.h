#pragma once
// The byte stream every container reads and writes through: a plain file with an
// optional deciphered window, a memory buffer, or a file window on the raw card.
//
// Positions and offsets are signed 64-bit, counts 32-bit. Paths and mode texts are
// UTF-16 ("rb", "wb", "rb+", "wb+", "r+b", "w+b"). No operation throws.

#include <cstdint>
#include <string_view>

namespace qlx {

class CryptoI;

// Seek origins.
inline constexpr int FILEIO_SEEK_SET = 0;
inline constexpr int FILEIO_SEEK_CUR = 1;
inline constexpr int FILEIO_SEEK_END = 2;
// Position(FILEIO_LENGTH) gives the stream's length; any other value the position.
inline constexpr int FILEIO_LENGTH = 2;

class FileIOInstance {
public:
    // Virtual so that a stream can be destroyed through its interface.
    virtual ~FileIOInstance() = default;

    // Nonzero on success, 0 on failure.
    virtual int Open(std::u16string_view path, std::u16string_view mode) = 0;
    // The count on success, 0 on failure.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // The count on success, -1 on failure, 0 when not open or count is 0.
    virtual int32_t Write(const void* buffer, uint32_t count) = 0;
    // The new position, or -1.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // The length when which is FILEIO_LENGTH, else the position; -1 when not open.
    virtual int64_t Position(int which) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual int64_t Tell() const = 0;
    virtual int Error() const = 0;
    virtual int Eof() const = 0;
    // Cipher type (CRYPTO_TYPE_RC5) and an 8-bit key text or null.
    virtual bool SetCrypto(int type, const char* key) = 0;
    virtual CryptoI* GetCrypto() = 0;
    // Deciphers length bytes at start + skip into a window [start, start + skip +
    // length) whose first skip bytes the caller fills; bytes deciphered, 0 on failure.
    virtual uint32_t DecryptRange(uint32_t start, uint32_t length, uint32_t skip) = 0;
    // Enciphers length bytes at start in place in the file; bytes written, 0 on failure.
    virtual uint32_t EncryptRange(uint32_t start, uint32_t length) = 0;
    // The window's buffer, or null.
    virtual uint8_t* GetCryptoWindow() = 0;

protected:
    FileIOInstance() = default;
    FileIOInstance(const FileIOInstance&) = default;
    FileIOInstance& operator=(const FileIOInstance&) = default;
};

}  // namespace qlx
