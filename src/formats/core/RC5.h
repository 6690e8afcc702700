#pragma once
// RC5 with 32-bit words (RC5-32/r/b), ECB on 8-byte blocks whose two words are
// little-endian.
//
// Rc5Core is the published cipher: it takes the key bytes and the key word count,
// so published vectors run through the same rounds. RC5 is the recorder's cipher
// on top of it: 8 rounds, and two key rules of its own that enciphered files depend
// on (see RC5::KeyBytes and RC5::KeyWordCount).
//
// Enciphering only the first bytes of a file, block by block, hides its header;
// it does not protect the rest of the recording.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/core/CryptoI.h"

namespace qlx {

template <int Rounds>
class Rc5Core {
public:
    static_assert(Rounds >= 0 && Rounds <= 255);
    static constexpr int kWordBits = 32;
    static constexpr int kTableSize = 2 * (Rounds + 1);
    static constexpr uint32_t P = 0xB7E15163u;
    static constexpr uint32_t Q = 0x9E3779B9u;
    static constexpr size_t kBlockSize = 8;

    // Expands a key of key.size() bytes loaded into `words` words. False (and the
    // table unchanged) when there is no word or the bytes do not fit the words.
    bool Schedule(std::span<const uint8_t> key, size_t words)
    {
        if (words == 0 || key.size() > words * 4) {
            return false;
        }
        std::vector<uint32_t> l(words, 0);
        for (size_t i = key.size(); i-- > 0;) {
            l[i / 4] = std::rotl(l[i / 4], 8) + key[i];
        }
        s_[0] = P;
        for (int i = 1; i < kTableSize; ++i) {
            s_[i] = s_[i - 1] + Q;
        }
        uint32_t a = 0;
        uint32_t b = 0;
        size_t i = 0;
        size_t j = 0;
        const size_t steps = 3 * std::max<size_t>(kTableSize, words);
        for (size_t k = 0; k < steps; ++k) {
            a = s_[i] = std::rotl(s_[i] + a + b, 3);
            b = l[j] = std::rotl(l[j] + a + b, static_cast<int>((a + b) % kWordBits));
            i = (i + 1) % kTableSize;
            j = (j + 1) % words;
        }
        return true;
    }

    void EncryptBlock(uint32_t& a, uint32_t& b) const
    {
        a += s_[0];
        b += s_[1];
        for (int i = 1; i <= Rounds; ++i) {
            a = std::rotl(a ^ b, static_cast<int>(b % kWordBits)) + s_[2 * i];
            b = std::rotl(b ^ a, static_cast<int>(a % kWordBits)) + s_[2 * i + 1];
        }
    }

    void DecryptBlock(uint32_t& a, uint32_t& b) const
    {
        for (int i = Rounds; i >= 1; --i) {
            b = std::rotr(b - s_[2 * i + 1], static_cast<int>(a % kWordBits)) ^ a;
            a = std::rotr(a - s_[2 * i], static_cast<int>(b % kWordBits)) ^ b;
        }
        b -= s_[1];
        a -= s_[0];
    }

    // One 8-byte block; in and out may be the same bytes.
    void EncryptBytes(const uint8_t* in, uint8_t* out) const
    {
        uint32_t a = LoadWord(in);
        uint32_t b = LoadWord(in + 4);
        EncryptBlock(a, b);
        StoreWord(a, out);
        StoreWord(b, out + 4);
    }

    void DecryptBytes(const uint8_t* in, uint8_t* out) const
    {
        uint32_t a = LoadWord(in);
        uint32_t b = LoadWord(in + 4);
        DecryptBlock(a, b);
        StoreWord(a, out);
        StoreWord(b, out + 4);
    }

private:
    static uint32_t LoadWord(const uint8_t* p)
    {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }

    static void StoreWord(uint32_t w, uint8_t* p)
    {
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
        p[2] = static_cast<uint8_t>(w >> 16);
        p[3] = static_cast<uint8_t>(w >> 24);
    }

    std::array<uint32_t, kTableSize> s_{};
};

class RC5 : public CryptoI {
public:
    static constexpr int kRounds = 8;
    static constexpr int kTableSize = Rc5Core<kRounds>::kTableSize;
    // Longest key text the cipher keeps.
    static constexpr size_t kMaxKeyText = 143;

    RC5() = default;

    // Refuses null, the empty text (it has no key word) and texts longer than
    // kMaxKeyText; a refused text leaves the cipher as it was.
    bool SetKey(const char* text) override;
    const char* GetKey() const override;
    bool ReKey() override;
    uint32_t Encrypt(const void* source, uint32_t length, void* destination) override;
    uint32_t Decrypt(const void* source, uint32_t length, void* destination) override;
    int GetType() const override { return CRYPTO_TYPE_RC5; }

    // One block of two words; false when not keyed.
    bool EncryptBlock(const uint32_t in[2], uint32_t out[2]) const;
    bool DecryptBlock(const uint32_t in[2], uint32_t out[2]) const;

    bool IsKeyed() const { return keyed_; }

    // The recorder's key rules. The key bytes are the text from its second
    // character on, including the terminating zero: K[i] = T[i + 1], b bytes for a
    // text of b characters, so the first character never counts.
    static std::vector<uint8_t> KeyBytes(std::string_view text);
    // c = b / 4 + 1, except b / 4 when 32 divides b (8 characters use 3 words).
    static size_t KeyWordCount(size_t keyLength);

private:
    bool Schedule();

    Rc5Core<kRounds> core_;
    std::string keyText_;
    std::vector<uint8_t> key_;
    size_t keyWords_ = 0;
    bool keyed_ = false;
};

}  // namespace qlx
