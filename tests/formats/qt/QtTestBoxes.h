#pragma once
// Builders of crafted QuickTime files for the tests: big-endian words, texts and
// boxes, joined.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qlx::qttest {

using Bytes = std::vector<uint8_t>;

inline Bytes Be32(uint64_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

inline Bytes Box(const char* type, const Bytes& payload) { return Cat({Be32(8 + payload.size()), Text(type), payload}); }

}  // namespace qlx::qttest
