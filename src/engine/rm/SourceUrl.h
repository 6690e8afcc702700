#pragma once
// The engine owner's source text: "scheme://remainder". A "car2" scheme is the
// source kind of the clip worker's own source; any other text is kind 0.

#include <cstdint>
#include <string>
#include <string_view>

namespace qlx {

inline constexpr int32_t SOURCE_KIND_OTHER = 0;
inline constexpr int32_t SOURCE_KIND_CAR2 = 1;
// The remainder keeps at most this many bytes of UTF-8 (whole characters).
inline constexpr size_t kSourceRemainderMax = 259;

struct ParsedSourceUrl {
    int32_t kind = SOURCE_KIND_OTHER;
    std::string remainder;  // UTF-8
};

// The text's kind and the text after "://" (the whole text when it has none).
ParsedSourceUrl ParseSourceUrlText(std::u16string_view text);

// The text without white space on either side.
std::u16string TrimSourceText(std::u16string_view text);

}  // namespace qlx
