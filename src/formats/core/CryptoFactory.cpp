/*
 * Turns a stored type code into a cipher object, checks the type of one handed back for
 * destruction, and fills buffers with random text.
 */
#include "formats/core/CryptoFactory.h"

#include <random>
#include <string_view>

#include "formats/core/RC5.h"

namespace qlx {

namespace {

constexpr std::string_view kAlnum = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::unique_ptr<CryptoI> CreateCrypto(int type)
{
    if (type == CRYPTO_TYPE_RC5) {
        return std::make_unique<RC5>();
    }
    return nullptr;
}

bool DestroyCrypto(std::unique_ptr<CryptoI> cipher)
{
    return cipher != nullptr && cipher->GetType() == CRYPTO_TYPE_RC5;
}

void RandomAlnumString(std::span<char> buffer)
{
    std::random_device device;
    // The distribution includes both ends, hence size minus one.
    std::uniform_int_distribution<size_t> pick(0, kAlnum.size() - 1);
    for (char& c : buffer) {
        c = kAlnum[pick(device)];
    }
}

}  // namespace qlx
