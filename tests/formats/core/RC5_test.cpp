// RC5 against published vectors, and the recorder's key rules on top of it.

#include "formats/core/RC5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/core/CryptoFactory.h"

namespace qlx {
namespace {

// Takes two digits at a time and drops an odd last one. std::stoul throws if a pair doesn't start
// with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes the high half of each byte first and uses lower case, which the expected strings have to
// match.
std::string ToHex(const uint8_t* bytes, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0xF]);
    }
    return hex;
}

// Key and texts are hex strings. The texts are one block of 8 bytes, while the key length varies.
struct CoreVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Runs the bare cipher in both directions, without the key rules that RC5 adds on top.
template <int Rounds>
void CheckCoreVectors(const std::vector<CoreVector>& vectors)
{
    for (const CoreVector& v : vectors) {
        SCOPED_TRACE(v.key);
        const std::vector<uint8_t> key = FromHex(v.key);
        Rc5Core<Rounds> core;
        // Rounds the key length up to 32-bit words with at least one word: 16 bytes give 4 and a
        // single byte gives 1. RC5::KeyWordCount counts differently for short keys.
        ASSERT_TRUE(core.Schedule(key, std::max<size_t>(1, (key.size() + 3) / 4)));
        std::vector<uint8_t> block = FromHex(v.plain);
        // Source and destination are the same, so the cipher must read the block before it writes
        // it.
        core.EncryptBytes(block.data(), block.data());
        EXPECT_EQ(ToHex(block.data(), block.size()), v.cipher);
        core.DecryptBytes(block.data(), block.data());
        EXPECT_EQ(ToHex(block.data(), block.size()), v.plain);
    }
}

TEST(Rc5Core, PublishedVectorsOf12Rounds)
{
    // RC5-32/12/16, the cipher's original paper: each cipher text is the next plain text.
    CheckCoreVectors<12>({
        {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
        {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
        {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
        {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
        {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
    });
}

TEST(Rc5Core, Rfc2040VectorsOf8Rounds)
{
    // RFC 2040 section 9, RC5-32/8; one CBC block with IV 0 is ECB. The last is the
    // RFC's IV 0102030405060708 over 1020304050607080, folded into the plain text.
    CheckCoreVectors<8>({
        {"00000000", "0000000000000000", "dcfe098577eca5ff"},
        {"01020304", "ffffffffffffffff", "8285e7c1b5bc7402"},
        {"00", "1122334455667788", "9646fb77638f9ca8"},
    });
}

// Five key bytes need two 32-bit words. With one word or none the schedule is refused instead of
// cutting the key.
TEST(Rc5Core, ScheduleRefusesKeysThatDoNotFitTheWords)
{
    Rc5Core<8> core;
    const std::array<uint8_t, 5> key{};
    EXPECT_FALSE(core.Schedule(key, 0));
    EXPECT_FALSE(core.Schedule(key, 1));
    EXPECT_TRUE(core.Schedule(key, 2));
}

// Each call uses a new RC5, so no key carries over. The plain text must be a multiple of 8 bytes,
// or the count returned by Encrypt would fall short of its size.
std::string EncipherText(const char* key, const std::string& plain)
{
    RC5 rc5;
    // The EXPECT form is needed because ASSERT macros can only be used in functions that return
    // void.
    EXPECT_TRUE(rc5.SetKey(key));
    std::vector<uint8_t> out(plain.size());
    EXPECT_EQ(rc5.Encrypt(plain.data(), static_cast<uint32_t>(plain.size()), out.data()), plain.size());
    return ToHex(out.data(), out.size());
}

// Shows how a text becomes a key. The one-character cases give the same cipher text as the 8-round
// vector for key 00, which ties RC5 to Rc5Core<8>. "Xbcdefgh" matches "abcdefgh" because only the
// first character differs.
TEST(RC5, RecorderKeyRules)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // A one-character text is the key byte 00 (its first character never counts);
    // "abcdefgh" is the key "bcdefgh\0" in three words.
    const Case cases[] = {
        {"x", "\x11\x22\x33\x44\x55\x66\x77\x88", "9646fb77638f9ca8"},
        {"A", "\x11\x22\x33\x44\x55\x66\x77\x88", "9646fb77638f9ca8"},
        {"7", "\x11\x22\x33\x44\x55\x66\x77\x88", "9646fb77638f9ca8"},
        {"abcdefgh", "AVI LIST", "f5f089400fd0fec7"},
        {"Xbcdefgh", "AVI LIST", "f5f089400fd0fec7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EncipherText(c.key, c.plain), c.cipher);
    }
    // The last character does count, so changing h to i has to change the cipher text.
    EXPECT_NE(EncipherText("abcdefgi", "AVI LIST"), "f5f089400fd0fec7");
}

TEST(RC5, KeyBytesAndWordCount)
{
    // The key is as long as the text: the first character goes out and a zero byte comes in at the
    // end.
    EXPECT_EQ(RC5::KeyBytes("abcdefgh"), (std::vector<uint8_t>{'b', 'c', 'd', 'e', 'f', 'g', 'h', 0}));
    EXPECT_EQ(RC5::KeyBytes("x"), std::vector<uint8_t>{0});
    // Pairs of key length and word count. Below 32 bytes the count is length / 4 + 1, so 4 gives 2
    // and 8 gives 3. From 32 on it is the length divided by 4 and rounded up, so 32 gives 8 and 33
    // gives 9.
    const std::pair<size_t, size_t> words[] = {
        {1, 1}, {3, 1}, {4, 2}, {8, 3}, {31, 8}, {32, 8}, {33, 9}, {64, 16}, {143, 36},
    };
    for (const auto& [length, count] : words) {
        EXPECT_EQ(RC5::KeyWordCount(length), count) << "b = " << length;
    }
}

TEST(RC5, SetKeyAcceptsOneTo143Characters)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    // Covers both ends of the accepted range, and the lengths 31 to 33 around the change in the
    // word count rule.
    const Case cases[] = {
        {"", false},
        {"a", true},
        {std::string(31, 'k'), true},
        {std::string(32, 'k'), true},
        {std::string(33, 'k'), true},
        {std::string(RC5::kMaxKeyText, 'k'), true},
        {std::string(RC5::kMaxKeyText + 1, 'k'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        RC5 rc5;
        EXPECT_EQ(rc5.SetKey(c.text.c_str()), c.accepted);
        EXPECT_EQ(rc5.IsKeyed(), c.accepted);
        // GetKey returns the text as it was given, including the first character that the cipher
        // ignores, and an empty text after a refusal.
        EXPECT_EQ(std::string(rc5.GetKey()), c.accepted ? c.text : "");
    }
    RC5 rc5;
    EXPECT_FALSE(rc5.SetKey(nullptr));
    EXPECT_FALSE(rc5.IsKeyed());
}

// A refused SetKey must leave both the stored text and the working schedule alone, so the check
// covers GetKey and an encryption.
TEST(RC5, RefusedKeyKeepsThePreviousOne)
{
    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("abcdefgh"));
    EXPECT_FALSE(rc5.SetKey(""));
    EXPECT_FALSE(rc5.SetKey(std::string(RC5::kMaxKeyText + 1, 'k').c_str()));
    EXPECT_STREQ(rc5.GetKey(), "abcdefgh");
    uint8_t block[8];
    ASSERT_EQ(rc5.Encrypt("AVI LIST", 8, block), 8u);
    EXPECT_EQ(ToHex(block, 8), "f5f089400fd0fec7");
}

TEST(RC5, ProcessesWholeBlocksOnly)
{
    RC5 unkeyed;
    uint8_t out[16] = {};
    // Without a key nothing is processed, which the callers see as a count of 0.
    EXPECT_EQ(unkeyed.Encrypt("AVI LIST", 8, out), 0u);
    EXPECT_EQ(unkeyed.Decrypt("AVI LIST", 8, out), 0u);
    EXPECT_FALSE(unkeyed.ReKey());

    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("abcdefgh"));
    // Seven bytes are less than one block, so there is nothing to do even with a key set.
    EXPECT_EQ(rc5.Encrypt("AVI LIS", 7, out), 0u);
    EXPECT_EQ(rc5.Decrypt("AVI LIS", 7, out), 0u);

    // A 12-byte call does one block and leaves the 4-byte tail alone.
    uint8_t data[12] = {'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T', 1, 2, 3, 4};
    // The result is the number of bytes processed, 8 of 12, so a caller has to deal with the rest
    // itself.
    EXPECT_EQ(rc5.Encrypt(data, sizeof data, data), 8u);
    EXPECT_EQ(ToHex(data, sizeof data), "f5f089400fd0fec701020304");
    EXPECT_EQ(rc5.Decrypt(data, sizeof data, data), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 8), "AVI LIST");
}

TEST(RC5, RoundTripOfSeveralBlocksAndReKey)
{
    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("secret password"));
    // 320 bytes are 40 blocks.
    std::vector<uint8_t> plain(320);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> sealed(plain.size());
    ASSERT_EQ(rc5.Encrypt(plain.data(), 320, sealed.data()), 320u);
    // ECB: each block on its own, so equal blocks give equal cipher blocks.
    uint8_t first[8];
    // Encrypting the first block again after 40 others gives the same bytes, so no state passes
    // from one call to the next.
    ASSERT_EQ(rc5.Encrypt(plain.data(), 8, first), 8u);
    EXPECT_TRUE(std::equal(first, first + 8, sealed.begin()));
    // What was sealed before ReKey has to open after it, so the call must keep the key in force.
    ASSERT_TRUE(rc5.ReKey());
    std::vector<uint8_t> opened(plain.size());
    ASSERT_EQ(rc5.Decrypt(sealed.data(), 320, opened.data()), 320u);
    EXPECT_EQ(opened, plain);
}

TEST(RC5, BlockOperationsMatchTheByteForm)
{
    RC5 rc5;
    // The first character is in the lowest byte: 41 56 49 20 becomes 0x20495641.
    const uint32_t in[2] = {0x20495641, 0x5453494c};  // "AVI LIST", little-endian words
    uint32_t out[2] = {};
    // The block forms report a missing key with false, where the byte forms return 0.
    EXPECT_FALSE(rc5.EncryptBlock(in, out));
    EXPECT_FALSE(rc5.DecryptBlock(in, out));
    ASSERT_TRUE(rc5.SetKey("abcdefgh"));
    ASSERT_TRUE(rc5.EncryptBlock(in, out));
    // These are the first four bytes of f5f089400fd0fec7, read as a little-endian word.
    EXPECT_EQ(out[0], 0x4089f0f5u);
    EXPECT_EQ(out[1], 0xc7fed00fu);
    uint32_t back[2] = {};
    ASSERT_TRUE(rc5.DecryptBlock(out, back));
    EXPECT_EQ(back[0], in[0]);
    EXPECT_EQ(back[1], in[1]);
}

// A cipher that does nothing and reports type 2, which gives DestroyCrypto a valid object of a
// type it has to turn down.
class OtherCipher : public CryptoI {
public:
    bool SetKey(const char*) override { return false; }
    const char* GetKey() const override { return ""; }
    bool ReKey() override { return false; }
    uint32_t Encrypt(const void*, uint32_t, void*) override { return 0; }
    uint32_t Decrypt(const void*, uint32_t, void*) override { return 0; }
    int GetType() const override { return 2; }
};

TEST(CryptoFactory, CreatesRc5OnlyForItsType)
{
    const auto cipher = CreateCrypto(CRYPTO_TYPE_RC5);
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(cipher->GetType(), CRYPTO_TYPE_RC5);
    // A new cipher has no key yet, so its text is empty and Encrypt below processes nothing.
    EXPECT_STREQ(cipher->GetKey(), "");
    uint8_t out[8];
    EXPECT_EQ(cipher->Encrypt("AVI LIST", 8, out), 0u);
    // Other types give a null pointer, so callers have to check the result before using it.
    for (int type : {0, 2, 3, 5, -1}) {
        EXPECT_EQ(CreateCrypto(type), nullptr) << type;
    }
}

// The result tells whether the object was of a known type. Null and the type 2 stub give false.
TEST(CryptoFactory, DestroyCryptoKnowsItsOwnCiphers)
{
    EXPECT_FALSE(DestroyCrypto(nullptr));
    EXPECT_TRUE(DestroyCrypto(CreateCrypto(CRYPTO_TYPE_RC5)));
    EXPECT_FALSE(DestroyCrypto(std::make_unique<OtherCipher>()));
}

TEST(CryptoFactory, RandomAlnumStringWritesLettersAndDigitsOnly)
{
    // One character more than is handed over, so a write past the end of the span would be
    // noticed.
    std::array<char, 65> buffer;
    // 0x7f is neither a letter nor a digit, so a place left unwritten fails the check below.
    buffer.fill('\x7f');
    RandomAlnumString(std::span(buffer.data(), 64));
    // No terminating zero is added behind the span.
    EXPECT_EQ(buffer[64], '\x7f');
    for (size_t i = 0; i < 64; ++i) {
        // The cast is needed because std::isalnum is undefined for negative values other than EOF,
        // and char may be signed.
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(buffer[i]))) << i;
    }
    // An empty span must be accepted as well.
    RandomAlnumString({});
}

}  // namespace
}  // namespace qlx
