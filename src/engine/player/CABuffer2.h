#pragma once
// The audio queue of one channel. At the slow speeds each audio frame is handed
// out several times (speed codes 6 to 9: 2 to 5 times), so that the sound keeps
// up with the slowed picture.

#include "engine/player/CBuffer2.h"

namespace qlx {

inline constexpr int32_t kAudioQueueMaxCount = 120;

class CABuffer2 final : public CBuffer2 {
public:
    // Clears the shared audio count, as every queue construction does.
    explicit CABuffer2(FrameQueueCounters& counters = SharedFrameQueueCounters());

    bool Reset(_frame_t* out) override;
    bool Open(_frame_t* out) override;
    // False when the queue is closed or already holds kAudioQueueMaxCount frames.
    // A queued frame's fsize is set to 0 in the caller's descriptor.
    bool Put(_frame_t* frame) override;
    // out's speed code on entry is that of the frame the caller got before.
    bool Get(_frame_t* out) override;
    uint8_t* GetBase() override;

private:
    // Whether the first frame leaves the queue on this Get.
    bool TakesFirst(int32_t previousSpeedCode);
};

}  // namespace qlx
