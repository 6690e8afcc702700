#pragma once
// The G-sensor values a recording's first user record carries:
// "GX0512,GY-256,GZ1024,GP2" gives the three axes in 1/512 G and the z polarity.

#include <cstdint>
#include <optional>
#include <span>

namespace qlx::ui {

struct GSensorUserValues {
    // -1.0 on all three when a tag or a number is missing.
    double x = -1.0;
    double y = -1.0;
    double z = -1.0;
    // The polarity flag ("GP" at bytes 21-22): byte 23 is '2'; none without the tag.
    std::optional<int> gpsFlag;
};

// Reads only the bytes the record holds: the tags need 16 bytes, the numbers
// 20, the polarity 24. Each number is a sign and digits within its 4 bytes.
GSensorUserValues ParseGSensorUserValues(std::span<const uint8_t> record);

}  // namespace qlx::ui
