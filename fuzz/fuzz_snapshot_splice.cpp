// A snapshot file as the EXIF writer walks it: arbitrary bytes give either no
// result or a JPEG that starts with SOI and the block, one byte longer by the
// block's segment at most, and never read past the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/window/JpegSegments.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto out = qlx::ui::SpliceExif(std::span<const uint8_t>(data, size), block);
    if (!out) return 0;
    Check(out->size() >= 6 + block.size());
    Check((*out)[0] == 0xFF && (*out)[1] == 0xD8 && (*out)[2] == 0xFF && (*out)[3] == 0xE1);
    Check(out->size() <= size + 4 + block.size());
    return 0;
}
