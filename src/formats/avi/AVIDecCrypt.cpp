// AVIDec: opening a password-enciphered recording.
//
// The file's "RIFF" marker is shifted by u = 4n + 1 (n < 8); the 64n bytes from
// offset 8 are enciphered, and their plain text begins with "AVI LIST", by which a
// password is tested. The matching password is remembered for the path, and the
// file is then read through a deciphered window of the stream. Passwords and
// hints never go to traces.

#include <cstring>
#include <optional>
#include <string>

#include "formats/avi/AVIDec.h"
#include "formats/avi/AVIEnc.h"
#include "formats/avi/AviBytes.h"
#include "formats/avi/AviContext.h"
#include "formats/core/CryptoI.h"
#include "formats/core/EventCallbackRegistry.h"
#include "formats/core/PasswordList.h"
#include "formats/core/RecorderData.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr uint8_t kRiffText[4] = {'R', 'I', 'F', 'F'};
constexpr char kKnownPlainText[8] = {'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};
constexpr uint8_t kShiftReservedBits = 0xE0;
constexpr uint8_t kShiftTypeBits = 0x03;
// The callback is asked at most this many times, and each answer is tried.
constexpr int kMaxPasswordRequests = 4;
// Longest answer text taken from the callback.
constexpr size_t kMaxAnswerLength = 4096;
// The hint's place in the "cryp" payload.
constexpr uint32_t kHintOffset = 20;

}  // namespace

bool AVIDec::PasswordMatches(const std::string& password, const uint8_t (&block)[8])
{
    CryptoI* cipher = m_stream.GetCrypto();
    uint8_t plain[sizeof block];
    return cipher != nullptr && cipher->SetKey(password.c_str()) &&
           cipher->Decrypt(block, sizeof block, plain) == sizeof block &&
           std::memcmp(plain, kKnownPlainText, sizeof plain) == 0;
}

std::optional<std::u16string> AVIDec::FindHint()
{
    uint32_t size = 0;
    const RMDataPtr cryp = FindChunk(kChunkCryp, size);
    if (!cryp || size < kAviCrypSize) {
        return std::nullopt;
    }
    // At most 128 units, to the first zero; bounded by the payload.
    std::u16string hint;
    for (uint32_t i = 0; i < kAviHintUnits; ++i) {
        const uint8_t* unit = cryp.get() + kHintOffset + 2 * i;
        const auto c = static_cast<char16_t>(unit[0] | unit[1] << 8);
        if (c == 0) {
            break;
        }
        hint.push_back(c);
    }
    return hint;
}

int AVIDec::OpenEnciphered(const std::u16string& path, const uint8_t (&head)[12])
{
    const auto shift = static_cast<uint8_t>(head[0] - kRiffText[0]);
    for (int i = 1; i < 4; ++i) {
        if (static_cast<uint8_t>(head[i] - kRiffText[i]) != shift) {
            return -1;
        }
    }
    if ((shift & kShiftReservedBits) != 0 || (shift & kShiftTypeBits) != CRYPTO_TYPE_RC5) {
        return -1;
    }
    const int type = shift & kShiftTypeBits;
    const uint32_t enciphered = kAviEncipheredUnit * ((shift >> 2) & 7);
    uint8_t block[8];
    if (!ReadAt(kAviTestBlockOffset, block, sizeof block)) {
        return -1;
    }
    if (!m_stream.SetCrypto(type, nullptr) || m_stream.GetCrypto() == nullptr) {
        return -1;
    }
    const std::optional<std::string> stored = FindFilePassword(path);
    std::optional<std::string> candidate = stored;
    if (!stored) {
        for (const std::string& password : StoredFilePasswords()) {
            if (PasswordMatches(password, block)) {
                StoreFilePassword(path, password);
                candidate = password;
                break;
            }
        }
    }
    const std::optional<EventCBInfo> ask = FindEventCallback(ENGINE_EVENT_ASK_PASSWORD);
    const std::optional<std::u16string> hint = FindHint();
    int requests = 0;
    while (!candidate || !PasswordMatches(*candidate, block)) {
        if (!ask || ask->callback == nullptr || requests >= kMaxPasswordRequests) {
            return -1;
        }
        RecordingPasswordRequest request{path, std::nullopt};
        if (hint) {
            request.hint = std::u16string_view(*hint);
        }
        const uintptr_t answer = ask->callback(ENGINE_EVENT_ASK_PASSWORD, &request, ask->user);
        ++requests;
        if (answer == 0) {
            return -1;
        }
        const auto* text = reinterpret_cast<const char*>(answer);
        candidate = std::string(text, strnlen(text, kMaxAnswerLength));
    }
    if (candidate != stored) {
        StoreFilePassword(path, *candidate);
    }
    if (!m_stream.SetCrypto(type, candidate->c_str())) {
        return -1;
    }
    // Nothing deciphered (n = 0) is no failure; a missing window is.
    m_stream.DecryptRange(0, enciphered, kAviTestBlockOffset);
    uint8_t* window = m_stream.GetCryptoWindow();
    if (window == nullptr) {
        KV_TRACE("AVIDec::avi_open_read - deciphering the header failed \n");
        return -1;
    }
    std::memcpy(window, kRiffText, sizeof kRiffText);
    std::memcpy(window + 4, head + 4, 4);
    return 0;
}

}  // namespace qlx
