/*
 * Ciphers buffers with RC5 under a text key, in whole blocks. The key text is kept, and Schedule
 * derives key bytes, word count and round table from it, which the block calls then read. Until a
 * key has been scheduled, those calls refuse. No state passes from one block to the next, so a
 * buffer may be ciphered in pieces that start on block boundaries.
 */
#include "formats/core/RC5.h"

#include <cstring>

namespace qlx {

namespace {

constexpr size_t kBlockSize = Rc5Core<RC5::kRounds>::kBlockSize;
// Key lengths that are a multiple of this many bytes take exactly length / 4 words.
constexpr size_t kWholeWordsLength = 32;

}  // namespace

std::vector<uint8_t> RC5::KeyBytes(std::string_view text)
{
    // T[1] .. T[b - 1] and then T[b], the terminating zero.
    std::vector<uint8_t> key(text.size(), 0);
    // "ABCD" gives 'B', 'C', 'D', 0: the last byte keeps its initial zero. Writing the bound as i
    // + 1 avoids size() - 1, which would wrap for an empty text.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        key[i] = static_cast<uint8_t>(text[i + 1]);
    }
    return key;
}

size_t RC5::KeyWordCount(size_t keyLength)
{
    // 4 bytes take 2 words, 32 take 8 and 36 take 10. The extra word holds no key bytes but still
    // changes the round table.
    if (keyLength % kWholeWordsLength == 0) {
        return keyLength / 4;
    }
    return keyLength / 4 + 1;
}

bool RC5::SetKey(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    const size_t length = std::strlen(text);
    // An empty text has no key word, and the stored copy holds kMaxKeyText at most.
    if (length == 0 || length > kMaxKeyText) {
        return false;
    }
    keyText_.assign(text, length);
    return Schedule();
}

const char* RC5::GetKey() const
{
    return keyText_.c_str();
}

bool RC5::ReKey()
{
    if (!keyed_) {
        return false;
    }
    return Schedule();
}

bool RC5::Schedule()
{
    key_ = KeyBytes(keyText_);
    keyWords_ = KeyWordCount(key_.size());
    // After SetKey the count is at least 1 and its words hold all the bytes, so both conditions of
    // the core are met.
    keyed_ = core_.Schedule(key_, keyWords_);
    return keyed_;
}

uint32_t RC5::Encrypt(const void* source, uint32_t length, void* destination)
{
    if (!keyed_ || length < kBlockSize || source == nullptr || destination == nullptr) {
        return 0;
    }
    // Whole blocks only: a tail under one block is left as it is.
    const uint32_t done = length - length % kBlockSize;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t offset = 0; offset < done; offset += kBlockSize) {
        core_.EncryptBytes(in + offset, out + offset);
    }
    return done;
}

uint32_t RC5::Decrypt(const void* source, uint32_t length, void* destination)
{
    if (!keyed_ || length < kBlockSize || source == nullptr || destination == nullptr) {
        return 0;
    }
    // Rounds as Encrypt does, so the same length covers the same blocks: 20 gives 16.
    const uint32_t done = length - length % kBlockSize;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t offset = 0; offset < done; offset += kBlockSize) {
        core_.DecryptBytes(in + offset, out + offset);
    }
    return done;
}

bool RC5::EncryptBlock(const uint32_t in[2], uint32_t out[2]) const
{
    if (!keyed_) {
        return false;
    }
    // Working on copies lets in and out be the same array. The words are taken as values, without
    // the byte loading of Decrypt.
    uint32_t a = in[0];
    uint32_t b = in[1];
    core_.EncryptBlock(a, b);
    out[0] = a;
    out[1] = b;
    return true;
}

bool RC5::DecryptBlock(const uint32_t in[2], uint32_t out[2]) const
{
    if (!keyed_) {
        return false;
    }
    uint32_t a = in[0];
    uint32_t b = in[1];
    core_.DecryptBlock(a, b);
    out[0] = a;
    out[1] = b;
    return true;
}

}  // namespace qlx
