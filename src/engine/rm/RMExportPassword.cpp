/*
 * Keeps one password and hint for the process behind a single lock. Set replaces both texts,
 * Params copies them out for an export job, and Clear or the destructor overwrites them. The flag
 * alone decides whether Params returns anything, so an empty password still counts as set.
 */
#include "engine/rm/RMExportPassword.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "formats/core/CryptoI.h"

namespace qlx {

RMExportPassword& RMExportPassword::Instance() {
    static RMExportPassword block;
    return block;
}

RMExportPassword::~RMExportPassword() {
    WipeLocked();
}

int RMExportPassword::Set(const char* password, const char16_t* hint) {
    if (password == nullptr) {
        return -1;
    }
    const size_t length = ::strnlen(password, kExportPasswordChars);
    // strnlen stops at 64, so a result of 64 means no terminator was found in range; 63 characters
    // still fit with their zero.
    if (length >= kExportPasswordChars) {
        return -1;
    }
    const std::lock_guard lock(m_lock);
    // Wiping first leaves zeros behind the new texts, which terminates them and removes the tail
    // of a longer earlier password.
    WipeLocked();
    m_set = true;
    std::copy_n(password, length, m_password.begin());
    if (hint != nullptr) {
        for (size_t i = 0; i + 1 < kExportHintUnits && hint[i] != 0; ++i) {
            m_hint[i] = hint[i];
        }
    }
    return 0;
}

bool RMExportPassword::IsSet() const {
    const std::lock_guard lock(m_lock);
    return m_set;
}

std::optional<AviEncodeParams> RMExportPassword::Params() const {
    const std::lock_guard lock(m_lock);
    if (!m_set) {
        return std::nullopt;
    }
    AviEncodeParams params;
    params.cipherType = CRYPTO_TYPE_RC5;
    params.password = m_password.data();
    params.hint = m_hint.data();
    return params;
}

std::u16string RMExportPassword::Hint() const {
    const std::lock_guard lock(m_lock);
    return m_hint.data();
}

void RMExportPassword::Clear() {
    const std::lock_guard lock(m_lock);
    WipeLocked();
}

// The caller holds m_lock, except in the destructor. OPENSSL_cleanse is used because a plain
// memset before the end of a lifetime may be optimised away.
void RMExportPassword::WipeLocked() {
    m_set = false;
    OPENSSL_cleanse(m_password.data(), sizeof m_password);
    OPENSSL_cleanse(m_hint.data(), sizeof m_hint);
}

}  // namespace qlx
