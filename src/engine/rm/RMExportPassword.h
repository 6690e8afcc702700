#pragma once
// The export password block of the process: the password (8-bit text) and the
// hint (UTF-16) that the next export of card clips to AVI files enciphers its
// files with. RMSetExportPassword fills it; the engine owner hands it to the
// export job it starts and then clears it, wiping both texts, so no password
// stays in memory after the job took its copy.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "formats/avi/AVIEnc.h"

namespace qlx {

inline constexpr size_t kExportPasswordChars = 64;  // with the terminating zero
inline constexpr size_t kExportHintUnits = 128;     // with the terminating zero

class RMExportPassword {
public:
    static RMExportPassword& Instance();

    // 0, or -1 (nothing changed) for a null password or one longer than 63
    // characters. A null hint stores an empty one; a longer one keeps 127 units.
    int Set(const char* password, const char16_t* hint);
    bool IsSet() const;
    // The writer's parameters of the block when its flag is set.
    std::optional<AviEncodeParams> Params() const;
    std::u16string Hint() const;
    // Clears the flag and wipes the texts.
    void Clear();

    RMExportPassword(const RMExportPassword&) = delete;
    RMExportPassword& operator=(const RMExportPassword&) = delete;

private:
    RMExportPassword() = default;
    ~RMExportPassword();
    void WipeLocked();

    mutable std::mutex m_lock;
    bool m_set = false;
    std::array<char, kExportPasswordChars> m_password{};
    std::array<char16_t, kExportHintUnits> m_hint{};
};

}  // namespace qlx
