#pragma once
// FileIOInstance over an ordinary file. It can present a deciphered copy of a
// range of the file (the window) in place of the stored bytes: this is how the
// enciphered header of a protected recording is read.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "formats/core/CryptoI.h"
#include "formats/core/FileIOInstance.h"

namespace qlx {

class DiskFileIO : public FileIOInstance {
public:
    DiskFileIO() = default;
    ~DiskFileIO() override;
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    // Closes an open file, then opens the path with the mode as given (plus
    // close-on-exec). 1 on success, 0 on failure.
    int Open(std::u16string_view path, std::u16string_view mode) override;
    // All or nothing: a read past the end gives 0, consuming what was there.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Writes and flushes; the count, or -1 when it did not reach the file.
    int32_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Position(int which) override;
    // Closes the file and drops the cipher and the window; fclose's result
    // (0 when nothing was open).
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

protected:
    // The one call that opens the file (path and mode in UTF-8); tests override it
    // to inject open failures that running as root cannot cause.
    virtual std::FILE* OpenStream(const std::string& path, const std::string& mode);

private:
    struct StreamCloser {
        void operator()(std::FILE* stream) const;
    };

    uint32_t ReadFile(uint8_t* buffer, uint32_t count);
    void FreeWindow();

    std::unique_ptr<std::FILE, StreamCloser> stream_;
    std::unique_ptr<CryptoI> cipher_;
    // While window_ exists, file bytes in [windowStart_, windowStart_ + windowSize_)
    // are served from it.
    std::unique_ptr<uint8_t[]> window_;
    int64_t windowStart_ = 0;
    uint32_t windowSize_ = 0;
};

}  // namespace qlx
