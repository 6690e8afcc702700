// A G-sensor event threshold as its edit hands it over (typed or pasted, UTF-8):
// a level it accepts lies in [0.01, 2.00] and reads back from its own text.

#include "dialogs/EventLevels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<double> level = qlx::ui::ParseThreshold(text);
    if (!level) {
        return 0;
    }
    if (*level < qlx::ui::kThresholdLow || *level > qlx::ui::kThresholdHigh ||
        qlx::ui::ParseThreshold(qlx::ui::FormatThreshold(*level)) != level) {
        std::abort();
    }
    return 0;
}
