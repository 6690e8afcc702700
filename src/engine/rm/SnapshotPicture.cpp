/*
 * Turns one decoded frame into JPEG bytes in memory. EncodeSnapshotPicture opens an encoder at the
 * frame's size, converts the pixels to the format the encoder was opened with, then encodes into a
 * buffer that is cut to the written length. A step runs only if the one before it succeeded, and a
 * failure gives an empty vector. The encoder and the converted frame live for a single call.
 */
#include "engine/rm/SnapshotPicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "formats/core/FFEncoder.h"
#include "formats/core/FFPtr.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr AVPixelFormat kSnapshotFormat = AV_PIX_FMT_YUVJ422P;
constexpr int kQuantiser = 1;
constexpr int kSnapshotGop = 12;
constexpr AVRational kSnapshotTimeBase = {1, 30};
// The encoder's room: three bytes a pixel, less a small guard.
constexpr size_t kBytesPerPixel = 3;
constexpr int kEncodeGuard = 8;

// Init yields the context, the settings go into it, and Open comes last because a codec takes its
// settings when it is opened.
bool OpenJpegEncoder(FFEncoder& encoder, int width, int height) {
    AVCodecContext* context = encoder.Init(AV_CODEC_ID_MJPEG);
    if (context == nullptr) {
        DebugPrint("RMCtrl::OnSnapShoting Init FFEncoder Failed \n");
        return false;
    }
    // Fixed quality at the finest quantiser; the rest of the context keeps the
    // library's defaults.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the codec reads quality in lambda units, so the quantiser is scaled by
    // FF_QP2LAMBDA: 1 becomes 118.
    context->global_quality = FF_QP2LAMBDA * kQuantiser;
    context->qmin = kQuantiser;
    context->qmax = kQuantiser;
    context->bit_rate = 0;
    context->width = width;
    context->height = height;
    context->pix_fmt = kSnapshotFormat;
    context->gop_size = kSnapshotGop;
    context->time_base = kSnapshotTimeBase;
    if (encoder.Open() != 0) {
        DebugPrint("RMCtrl::OnSnapShoting Open FFEncoder Failed \n");
        return false;
    }
    return true;
}

// The decoded picture converted from its own pixel format, or null.
AvFramePtr ConvertPicture(const AVFrame& decoded, int quality) {
    AvFramePtr picture(av_frame_alloc());
    if (!picture) {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return nullptr;
    }
    // av_frame_get_buffer sizes the planes from these three fields, so they must be set first.
    picture->format = kSnapshotFormat;
    picture->width = decoded.width;
    picture->height = decoded.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return nullptr;
    }
    const SwsContextPtr scaler(sws_getContext(decoded.width, decoded.height,
                                              static_cast<AVPixelFormat>(decoded.format), decoded.width,
                                              decoded.height, kSnapshotFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        DebugPrint("RMCtrl::OnSnapShoting - the picture's format cannot be converted \n");
        return nullptr;
    }
    sws_scale(scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, picture->data, picture->linesize);
    // Fixed-quality encoding takes the quality from the frame as well, so the frame must carry the
    // context's value.
    picture->quality = quality;
    picture->pts = 0;
    return picture;
}

}  // namespace

std::vector<uint8_t> EncodeSnapshotPicture(const AVFrame& decoded) {
    const int width = decoded.width;
    const int height = decoded.height;
    if (width <= 0 || height <= 0 || decoded.data[0] == nullptr) {
        DebugPrint("RMCtrl::OnSnapShoting - no decoded picture \n");
        return {};
    }
    FFEncoder encoder;
    if (!OpenJpegEncoder(encoder, width, height)) {
        return {};
    }
    const AvFramePtr picture = ConvertPicture(decoded, encoder.GetContext()->global_quality);
    if (!picture) {
        return {};
    }
    std::vector<uint8_t> jpeg(static_cast<size_t>(width) * static_cast<size_t>(height) * kBytesPerPixel);
    // A 1920 by 1080 frame gets a buffer of 6,220,800 bytes, of which the encoder is offered
    // 6,220,792.
    const int length = encoder.EncodeVideo(picture.get(), jpeg.data(), static_cast<int>(jpeg.size()) - kEncodeGuard);
    if (length <= 0) {
        DebugPrint("RMCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
        return {};
    }
    jpeg.resize(static_cast<size_t>(length));
    return jpeg;
}

}  // namespace qlx
