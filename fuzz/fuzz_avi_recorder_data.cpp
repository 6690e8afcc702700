// The recorder's data in AVI files over arbitrary bytes: the trailing-chunk walk
// (with and without the RIFF walk) and the user-data table from the index.

#include <cstddef>
#include <cstdint>

#include "fuzz_avi_input.h"
#include "formats/avi/AVIDec.h"
#include "formats/core/RecorderData.h"

namespace {

void WalkSideData(qlx::AVIDec& reader)
{
    for (uint32_t code : {qlx::kChunkRmh1, qlx::kChunkGps1, qlx::kChunkGsrh, qlx::kChunkGsr1, qlx::kChunkIqdh,
                          qlx::kChunkIqd1, qlx::kChunkCryp}) {
        uint32_t size = 0;
        const qlx::RMDataPtr payload = reader.FindChunk(code, size);
        if (payload && size > 0) {
            // Touch the last byte: the buffer must hold the whole size.
            volatile uint8_t last = payload[size - 1];
            (void)last;
        }
    }
    std::unique_ptr<qlx::UserDataEntry[]> table;
    qlx::RMDataPtr payload;
    uint32_t tableBytes = 0;
    uint32_t payloadBytes = 0;
    if (reader.LoadUserDataTable(table, tableBytes, payload, payloadBytes) == 0 && table) {
        for (uint32_t i = 0; i < tableBytes / sizeof(qlx::UserDataEntry); ++i) {
            const qlx::UserDataEntry& entry = table[i];
            if (entry.length > 0) {
                volatile uint8_t last = payload[entry.offset + entry.length - 1];
                (void)last;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = qlx::fuzz::InputBytes(data, size);
    for (int parse : {0, 1}) {
        qlx::fuzz::FilledStream stream(bytes);
        qlx::AVIDec reader(stream);
        if (reader.Open("fuzz.avi", parse) == 0) {
            WalkSideData(reader);
        }
    }
    return 0;
}
