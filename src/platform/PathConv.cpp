/*
 * Converts text by decoding one code point at a time and encoding it in the other form, giving up
 * at the first malformed unit so that no partial text gets out. The path functions add only what a
 * file name needs on top of the text conversions. Both decoders let through only scalar values,
 * which the encoding steps rely on because they do no checks themselves.
 */
#include "platform/PathConv.h"

#include <cstdint>

namespace qlx {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;

bool IsSurrogate(char32_t c) { return c >= kSurrogateFirst && c <= kSurrogateLast; }

// The lead byte carries the length and the top bits, and each following byte carries six more.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i], advancing i; false when it is not a
// shortest-form encoding of a scalar value.
bool NextUtf8(std::string_view text, std::size_t& i, char32_t& c) {
    const auto lead = static_cast<uint8_t>(text[i]);
    std::size_t length = 0;
    // The smallest value that needs this length. The bytes C0 80 decode to 0, which is below 0x80,
    // so this overlong form is refused at the end.
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07;
    } else {
        return false;
    }
    // Since i is inside the text, the subtraction cannot wrap, and the loop below can read all the
    // following bytes.
    if (text.size() - i < length) {
        return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > kMaxCodePoint || IsSurrogate(c)) {
        return false;
    }
    // The index moves only on success; on failure it still points at the bad sequence's lead byte.
    i += length;
    return true;
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsSurrogate(c)) {
            // A pair must begin with a high surrogate and have a unit after it.
            if (c >= kLowSurrogateFirst || i + 1 >= text.size()) {
                return std::nullopt;
            }
            const char32_t low = text[i + 1];
            if (low < kLowSurrogateFirst || low > kSurrogateLast) {
                return std::nullopt;
            }
            // Each half holds ten bits of the value above 0x10000: D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600. The extra step of i then skips the low half.
            c = 0x10000 + ((c - kSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, as no UTF-8 sequence yields more UTF-16 units than it has
    // bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        if (!NextUtf8(text, i, c)) {
            return std::nullopt;
        }
        if (c >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and
            // lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(kSurrogateFirst + (c >> 10));
            out += static_cast<char16_t>(kLowSurrogateFirst + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::optional<std::filesystem::path> PathFromUtf16(std::u16string_view path) {
    // A zero inside would cut the name short at the system's interface.
    if (path.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    auto bytes = Utf16ToUtf8(path);
    if (!bytes) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(*bytes));
}

std::optional<std::u16string> PathToUtf16(const std::filesystem::path& path) {
    return Utf8ToUtf16(path.native());
}

}  // namespace qlx
