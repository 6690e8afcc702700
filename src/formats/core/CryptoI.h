#pragma once
// Cipher interface of enciphered recordings and the stream's deciphered window.

#include <cstdint>

namespace qlx {

// Cipher type codes as stored in enciphered files (marker byte & 3, "cryp" chunk).
inline constexpr int CRYPTO_TYPE_RC5 = 1;

class CryptoI {
public:
    virtual ~CryptoI() = default;

    // Runs the key schedule from a zero-terminated 8-bit text; false for null or a
    // text the cipher refuses (the cipher then stays as it was).
    virtual bool SetKey(const char* text) = 0;
    // The stored key text; empty when unkeyed.
    virtual const char* GetKey() const = 0;
    // When keyed, runs the key schedule again from the stored text.
    virtual bool ReKey() = 0;
    // Whole 8-byte blocks from source to destination (which may be the source);
    // the bytes done, 0 when unkeyed or when length is below one block.
    virtual uint32_t Encrypt(const void* source, uint32_t length, void* destination) = 0;
    virtual uint32_t Decrypt(const void* source, uint32_t length, void* destination) = 0;
    virtual int GetType() const = 0;
};

}  // namespace qlx
