#include "formats/core/EngineClock.h"

#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace qlx {

uint64_t GetTickCountNs() noexcept {
    return MonotonicNs();
}

int GetLocalTimeval(int64_t& seconds, int64_t& microseconds) noexcept {
    const WallClock now = WallClockNow();
    seconds = now.seconds;
    // Through the local fields and back, as the recorder's times are local.
    if (const auto fields = LocalFields(now.seconds)) {
        if (const auto local = LocalFieldsToTime(*fields)) {
            seconds = *local;
        }
    }
    microseconds = static_cast<int64_t>(now.milliseconds) * 1000;
    return 0;
}

}  // namespace qlx
