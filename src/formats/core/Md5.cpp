#include "formats/core/Md5.h"

#include <openssl/evp.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace qlx {

namespace {

constexpr size_t kDigestSize = 16;
constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// The first n bytes of the 2n-byte UTF-16LE form of a text of n characters.
std::vector<uint8_t> CutUtf16Le(std::u16string_view text)
{
    std::vector<uint8_t> bytes(text.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char16_t unit = text[i / 2];
        bytes[i] = static_cast<uint8_t>(i % 2 == 0 ? unit : unit >> 8);
    }
    return bytes;
}

}  // namespace

Cmd5Capi::Cmd5Capi(std::u16string_view text)
{
    Digest(text);
}

const std::u16string& Cmd5Capi::Digest(std::u16string_view text)
{
    const std::vector<uint8_t> bytes = CutUtf16Le(text);
    return Finish(bytes.data(), bytes.size());
}

const std::u16string& Cmd5Capi::DigestInPlace(std::u16string_view text)
{
    if constexpr (std::endian::native == std::endian::little) {
        // In memory the text already is its UTF-16LE form.
        return Finish(text.data(), text.size());
    } else {
        return Digest(text);
    }
}

const std::u16string& Cmd5Capi::Finish(const void* bytes, size_t size)
{
    result_.clear();
    ok_ = false;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    // EVP_Digest reads nothing for an empty input, but wants a valid pointer.
    static constexpr unsigned char kEmpty = 0;
    const void* data = size == 0 ? &kEmpty : bytes;
    if (EVP_Digest(data, size, digest.data(), &digestSize, EVP_md5(), nullptr) != 1
        || digestSize != kDigestSize) {
        return result_;
    }
    result_.reserve(2 * kDigestSize);
    for (size_t i = 0; i < kDigestSize; ++i) {
        result_.push_back(kHexDigits[digest[i] >> 4]);
        result_.push_back(kHexDigits[digest[i] & 0xF]);
    }
    ok_ = true;
    return result_;
}

}  // namespace qlx
