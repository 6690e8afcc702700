#pragma once
// MD5 digest of a text as the card password check stores it.
//
// The input is the text's UTF-16LE form cut to as many bytes as the text has
// characters: "abc" hashes the bytes 61 00 62. That is the stored card format, so
// texts that share their first n bytes share a digest ("abcd" and "abzz").
// The result is 32 lower-case hex digits. A failure leaves the result empty and
// Ok() false: it is never a digest-like text and must not be compared.

#include <string>
#include <string_view>

namespace qlx {

class Cmd5Capi {
public:
    Cmd5Capi() = default;
    explicit Cmd5Capi(std::u16string_view text);
    virtual ~Cmd5Capi() = default;

    // Copies the input bytes into a buffer of its own and hashes them.
    const std::u16string& Digest(std::u16string_view text);
    // The same digest, hashing the text's own storage without the copy.
    const std::u16string& DigestInPlace(std::u16string_view text);

    // True when the last digest succeeded (the result then has 32 characters).
    bool Ok() const { return ok_; }
    const std::u16string& Result() const { return result_; }

private:
    const std::u16string& Finish(const void* bytes, size_t size);

    std::u16string result_;
    bool ok_ = false;
};

}  // namespace qlx
