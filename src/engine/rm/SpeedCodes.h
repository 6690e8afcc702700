#pragma once
// The speed steps: the user interface's speed index 0 to 8 (4 normal, 0 the
// fastest, 8 the slowest), the engine owner's speed code 1 to 9 that the player
// copies into every frame (1 normal, 2 to 5 two to five times, 6 to 9 one half
// to one fifth), and the text the owner draws for a code.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qlx {

inline constexpr int32_t kSpeedIndexCount = 9;
inline constexpr int32_t kNormalSpeedIndex = 4;

inline constexpr std::array<int32_t, kSpeedIndexCount> kSpeedCodeOfIndex = {9, 8, 7, 6, 1, 2, 3, 4, 5};

inline constexpr std::array<std::u16string_view, 10> kSpeedTexts = {
    u"X0", u"X1", u"X2", u"X3", u"X4", u"X5", u"X1/2", u"X1/3", u"X1/4", u"X1/5"};

// The speed code of an index, none outside 0 to 8.
constexpr std::optional<int32_t> SpeedCodeOfIndex(int32_t index) noexcept {
    if (index < 0 || index >= kSpeedIndexCount) {
        return std::nullopt;
    }
    return kSpeedCodeOfIndex[static_cast<size_t>(index)];
}

// Whether the owner draws a speed text for the code (the codes off normal speed).
constexpr bool IsSpeedTextCode(int32_t code) noexcept {
    return code >= 2 && code <= 9;
}

}  // namespace qlx
