// The card GPS log reader: the input is the log file's head and records on a
// laid-out card; the valid records come back sorted, each inside the card.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_card_image.h"
#include "formats/card/CardDirectory.h"
#include "formats/card/CardGpsLog.h"
#include "formats/card/QDiskSystem.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr uint32_t kLogCluster = 100;
constexpr size_t kMaxLog = 2 * qlx::GPS_LOG_HEAD_BYTES;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qlx;
    const std::span<const uint8_t> input(data, std::min(size, kMaxLog));
    std::vector<uint8_t> head(GPS_LOG_HEAD_BYTES, 0);
    std::copy_n(input.begin(), std::min<size_t>(input.size(), head.size()), head.begin());
    for (const GpsLogRecordRef& ref : ParseGpsLogTable(head, 0)) {
        Check(ref.offset >= GPS_LOG_HEAD_BYTES && ref.offset <= UINT32_MAX && ref.length != 0);
    }

    fuzz::CardFuzzImage& image = fuzz::CardFuzzImage::Instance();
    if (!image.Ready()) {
        return 0;
    }
    // One directory entry for the log, its size from the input's length.
    uint8_t entry[32] = {'G', 'P', 'S', 'L', 'O', 'G', ' ', ' ', 'B', 'I', 'N', ATTR_ARCHIVE};
    StoreLe16(entry + 26, kLogCluster);
    StoreLe32(entry + 28, static_cast<uint32_t>(input.size()));
    image.Patch(image.Directory(), entry);
    const uint64_t start = image.Directory() + uint64_t{kLogCluster - 2} * CARD_CLUSTER_BYTES;
    image.Patch(start, input);
    {
        QDiskSystem system;
        if (system.Init(image.Path(), CARD_INIT_OPEN) == 0) {
            const std::vector<GPSLOG_LIST> log = system.LoadGpsLog();
            int64_t previous = INT64_MIN;
            for (const GPSLOG_LIST& item : log) {
                Check(start + item.offset + GPS_RECORD_BYTES <= fuzz::CardFuzzImage::kBytes);
                const int64_t time = UnpackTime6(item.time);
                Check(time >= previous);
                previous = time;
            }
            system.Close();
        }
    }
    image.Restore();
    return 0;
}
