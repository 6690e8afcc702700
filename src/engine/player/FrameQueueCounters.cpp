/*
 * Builds the shared counters on first use, thread-safely.
 */
#include "engine/player/FrameQueueCounters.h"

namespace qlx {

FrameQueueCounters& SharedFrameQueueCounters() noexcept {
    static FrameQueueCounters counters;
    return counters;
}

}  // namespace qlx
