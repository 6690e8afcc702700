#pragma once
// Four-character codes as the RIFF family stores them: the four bytes in file
// order, read as one little-endian 32-bit word.

#include <cstdint>
#include <string>

namespace qlx {

constexpr uint32_t FourCC(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// The code as text for traces; bytes outside printable ASCII become '.'.
inline std::string FourCCText(uint32_t code)
{
    std::string text(4, '.');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) {
            text[static_cast<size_t>(i)] = c;
        }
    }
    return text;
}

}  // namespace qlx
