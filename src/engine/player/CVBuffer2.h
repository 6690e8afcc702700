#pragma once
// The video queue of one channel.

#include "engine/player/CBuffer2.h"

namespace qlx {

inline constexpr int32_t kVideoQueueMaxCount = 3600;

class CVBuffer2 final : public CBuffer2 {
public:
    explicit CVBuffer2(FrameQueueCounters& counters = SharedFrameQueueCounters());

    bool Reset(_frame_t* out) override;
    bool Open(_frame_t* out) override;
    // False when the queue is closed, the descriptor is no video frame or the
    // queue already holds the maximum count.
    bool Put(_frame_t* frame) override;
    bool Get(_frame_t* out) override;
    uint8_t* GetBase() override;

    void SetMaxCount(int32_t count);
    int32_t GetMaxCount();

private:
    int32_t m_maxCount = kVideoQueueMaxCount;
};

}  // namespace qlx
