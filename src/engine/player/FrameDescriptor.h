#pragma once
// _frame_t: the descriptor of one compressed frame that the media player hands
// to the outputs and that the frame queues copy. Its data lies in the data area
// of a channel's queue; the descriptor never owns it.

#include <cstdint>

namespace qlx {

// _frame_t::ftype. The descriptor's own numbering, not libavcodec's codec ids:
// the video output maps them to AV_CODEC_ID_* where it opens its decoder.
enum FrameType : int32_t {
    ft_none = 0,
    ft_mjpeg = 8,
    ft_h264 = 28,
    ft_imaadpcm = 48,
};

inline constexpr bool IsVideoFrameType(int32_t ftype) noexcept {
    return ftype == ft_mjpeg || ftype == ft_h264;
}

// _frame_t::gpsState.
enum FrameGpsState : int32_t {
    FRAME_GPS_NONE = 0,   // no GPS value for this frame yet
    FRAME_GPS_FIX = 1,
    FRAME_GPS_NO_FIX = 2,
    FRAME_GPS_CLEAR = 3,
};

struct _frame_t {
    uint8_t* data = nullptr;
    uint32_t fsize = 0;
    int32_t ftype = ft_none;
    uint32_t reserved = 0;
    int32_t speed = 0;        // the engine owner's speed code
    int64_t time = 0;         // video: seconds since 1970; audio: nanoseconds
    uint32_t reserved2 = 0;
    uint8_t reserved3 = 0;
    int32_t gpsState = FRAME_GPS_NONE;
    int32_t position = 0;     // frame number in its file
    double latitude = 0;
    double longitude = 0;
    double speedKmh = 0;
    double heading = 0;
    uint16_t reserved4 = 0;
    uint32_t extraSize = 0;   // codec configuration
    const uint8_t* extraData = nullptr;
};

}  // namespace qlx
