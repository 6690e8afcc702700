#pragma once
// _GpsValEntry: the GPS record of one sample or of the frame now shown. The
// player keeps a list of them per file; the video output posts one with each
// WM_KV_GPS_UPDATE as the message's payload (the message owns its copy, so a
// post that is never delivered frees it).

#include <cstdint>

namespace qlx {

struct _GpsValEntry {
    int32_t index = 0;     // sample index (the frame number for a posted record)
    uint8_t valid = 0;     // 1: a fix; else the values carry nothing
    double latitude = 0;   // degrees, negative south
    double longitude = 0;  // degrees, negative west
    double speed = 0;      // km/h
    double heading = 0;    // degrees
};

}  // namespace qlx
