/*
 * Ties each library object to a unique_ptr with a stateless deleter, so ownership can move but not
 * be copied, and reset or destruction frees the object once.
 */
#pragma once
// Owning pointers for libavcodec / libavutil / libswscale objects, each freed
// with the library's own function.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace qlx {

struct AvCodecContextDeleter {
    // The library wants the pointer's address and nulls it; here that is only the local parameter.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsContextDeleter {
    // Takes the pointer itself, unlike the three above.
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

}  // namespace qlx
