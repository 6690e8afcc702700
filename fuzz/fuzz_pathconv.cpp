// UTF-8 and UTF-16 names from anywhere: a conversion either refuses or gives a
// text that converts back to the same units.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/PathConv.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto utf16 = qlx::Utf8ToUtf16(bytes)) {
        Check(qlx::Utf16ToUtf8(*utf16) == std::string(bytes));
    }
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    if (const auto utf8 = qlx::Utf16ToUtf8(units)) {
        Check(qlx::Utf8ToUtf16(*utf8) == units);
        const auto path = qlx::PathFromUtf16(units);
        Check(path.has_value() == (units.find(u'\0') == std::u16string::npos));
    }
    return 0;
}
