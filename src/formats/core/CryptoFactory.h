#pragma once
// Makes and destroys ciphers by their stored type code.

#include <cstddef>
#include <memory>
#include <span>

#include "formats/core/CryptoI.h"

namespace qlx {

// A new unkeyed cipher of the type (CRYPTO_TYPE_RC5), or null for any other type.
std::unique_ptr<CryptoI> CreateCrypto(int type);

// False for null; true when the cipher was one this factory makes. The cipher is
// destroyed either way.
bool DestroyCrypto(std::unique_ptr<CryptoI> cipher);

// Fills the bytes with letters and digits drawn at random ("0"-"9", "a"-"z",
// "A"-"Z" for 0 to 61). Writes no terminator.
void RandomAlnumString(std::span<char> buffer);

}  // namespace qlx
