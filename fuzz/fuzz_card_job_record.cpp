// Card job records from anywhere: a text either is refused or parses to a record
// whose written form parses back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/card/CardJob.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qlx::cardjob;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto record = ParseRecord(text)) {
        const auto again = ParseRecord(FormatRecord(*record));
        Check(again.has_value());
        Check(again->kind == record->kind && again->state == record->state && again->volume == record->volume &&
              again->identity == record->identity && again->drive_text == record->drive_text &&
              again->start_folder == record->start_folder && again->id == record->id &&
              again->error == record->error);
    }
    return 0;
}
