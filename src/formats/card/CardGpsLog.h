#pragma once
// The recorder's 6-byte time stamp {year - 2000, month, day, hour, minute,
// second}, in local time, and the order of GPS log entries.

#include <cstdint>

#include "formats/card/CardLayout.h"

namespace qlx {

// The stamp read as local time (daylight saving left to the C library); -1 when
// the C library cannot represent it.
int64_t UnpackTime6(const uint8_t stamp[6]);
// Seconds since 1970 as a local-time stamp; the year byte wraps outside 2000 to
// 2255 as the recorder's does.
void PackTime6(int64_t seconds, uint8_t stamp[6]);

// a's time is earlier than b's.
bool GpsLogTimeLess(const GPSLOG_LIST& a, const GPSLOG_LIST& b);

}  // namespace qlx
