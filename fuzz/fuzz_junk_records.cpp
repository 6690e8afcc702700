// The walk of a JUNK chunk's record area: the input's first three bytes are the
// video frames counted before the chunk (16-bit) and the frame rate, the rest is
// the record area, walked twice as two chunks of one file would be.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/media/JunkRecordWalk.h"
#include "fuzz_avi_input.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const std::vector<uint8_t> bytes = qlx::fuzz::InputBytes(input, inputSize);
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 3) {
        return 0;
    }
    const int64_t frames = data[0] | data[1] << 8;
    const int64_t rate = data[2];
    const std::span<const uint8_t> area(data + 3, size - 3);
    qlx::JunkRecords records;
    for (int chunk = 0; chunk < 2; ++chunk) {
        const size_t gpsBefore = records.gps.size();
        const size_t gsensorBefore = records.gsensor.size();
        qlx::TakeJunkRecords(area, records);
        qlx::GiveJunkTimeIndexes(records.gps, gpsBefore, frames * (chunk + 1), rate);
        qlx::GiveJunkTimeIndexes(records.gsensor, gsensorBefore, frames * (chunk + 1), rate);
    }
    Check(records.gps.size() <= qlx::kJunkMaxRecords && records.gsensor.size() <= qlx::kJunkMaxRecords);
    // Each record of the area needs its 8-byte head.
    Check((records.gps.size() + records.gsensor.size()) * 8 <= 2 * area.size());
    for (const auto& record : records.gps) {
        const int index = record[0] << 8 | record[1];
        Check(index >= 0 && index <= 2 * frames + rate);
    }
    return 0;
}
