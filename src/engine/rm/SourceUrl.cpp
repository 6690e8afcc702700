/*
 * Splits source text into a kind and a UTF-8 remainder, and trims white space from text. The two
 * public functions are independent: parsing does not trim, so a space before "car2" makes the kind
 * 0.
 */
#include "engine/rm/SourceUrl.h"

#include "platform/PathConv.h"

namespace qlx {
namespace {

constexpr std::u16string_view kSchemeSeparator = u"://";
constexpr std::u16string_view kCar2Scheme = u"car2";

constexpr bool IsSpace(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x3000;
}

// Cuts UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(std::string text, size_t max) {
    if (text.size() <= max) {
        return text;
    }
    size_t end = max;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its first byte.
    // With max 259 and a three-byte character at 258 to 260, 258 bytes remain.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

}  // namespace

ParsedSourceUrl ParseSourceUrlText(std::u16string_view text) {
    ParsedSourceUrl parsed;
    const size_t separator = text.find(kSchemeSeparator);
    std::u16string_view rest = text;
    if (separator != std::u16string_view::npos) {
        if (text.substr(0, separator) == kCar2Scheme) {
            parsed.kind = SOURCE_KIND_CAR2;
        }
        rest = text.substr(separator + kSchemeSeparator.size());
    }
    // Text that cannot be converted leaves an empty remainder but keeps its kind.
    parsed.remainder = CutUtf8(Utf16ToUtf8(rest).value_or(std::string{}), kSourceRemainderMax);
    return parsed;
}

std::u16string TrimSourceText(std::u16string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsSpace(text[first])) {
        ++first;
    }
    while (last > first && IsSpace(text[last - 1])) {
        --last;
    }
    return std::u16string(text.substr(first, last - first));
}

}  // namespace qlx
