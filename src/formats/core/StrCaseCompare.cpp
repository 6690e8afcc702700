/*
 * Compares in step on unsigned bytes, so values above 127 rank after ASCII; only A to Z are
 * folded.
 */
#include "formats/core/StrCaseCompare.h"

namespace qlx {
namespace {

int Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

}  // namespace

int StrCaseCompare(const char* a, const char* b) noexcept {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const int difference = Lower(*x) - Lower(*y);
        // With no difference, a zero in one text is a zero in both. "ab" against "abc" gives 0 -
        // 99 = -99.
        if (difference != 0 || *x == '\0') {
            return difference;
        }
    }
}

}  // namespace qlx
