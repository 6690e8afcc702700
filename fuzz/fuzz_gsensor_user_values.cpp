// A recording's first user record as the G-sensor readout reads it: arbitrary
// bytes give three values that are either all -1 or each a 4-digit count / 512.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/window/GSensorUserValues.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool InRange(double v) {
    return v >= -999 / 512.0 && v <= 9999 / 512.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto values = qlx::ui::ParseGSensorUserValues(std::span<const uint8_t>(data, size));
    const bool none = values.x == -1.0 && values.y == -1.0 && values.z == -1.0;
    Check(none || (size >= 20 && InRange(values.x) && InRange(values.y) && InRange(values.z)));
    Check(!values.gpsFlag || (size >= 24 && (*values.gpsFlag == 0 || *values.gpsFlag == 1)));
    return 0;
}
