/*
 * Makes a thumbnail in one pass: read frame 0, open a decoder for its codec, decode one picture,
 * scale it to BGRA. Each step needs the result of the one before, and a failure in any of them
 * ends the call with -1 and an empty image. The decoder, the frame and the packet bytes live in
 * DecodeFirstFrame, so the picture is scaled before they go.
 */
#include "engine/media/FirstFrame.h"

#include <climits>
#include <cstring>

#include "engine/player/FrameDescriptor.h"
#include "formats/core/FFCodec.h"
#include "formats/core/FFDecoder.h"
#include "formats/core/FFPtr.h"
#include "formats/core/MediaDecoderInstance.h"
#include "formats/core/MediaFormat.h"
#include "formats/core/MediaFrame.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qlx {
namespace {

constexpr int kBgraBytes = 4;
// The decoder's own copy of a codec configuration ("avcC") is bounded.
constexpr uint32_t kMaxConfigBytes = 1u << 20;

bool OpenDecoderFor(FFDecoder& decoder, const MediaVideoFrame& frame) {
    // A codec other than H.264 and motion JPEG leaves record at 0.
    const int record = frame.format.codecId == MEDIA_VIDEO_H264 ? ft_h264
                       : frame.format.codecId == MEDIA_VIDEO_MJPEG || frame.format.codecId == MEDIA_VIDEO_JPEG
                           ? ft_mjpeg
                           : 0;
    const AVCodecID id = CodecIdFromRecord(record);
    AVCodecContext* context = id == AV_CODEC_ID_NONE ? nullptr : decoder.Init(id);
    if (context == nullptr) return false;
    // The configuration goes in between Init and Open, because FFmpeg decoders read extradata when
    // they are opened. A missing or oversized one is left out and the decoder is opened without
    // it.
    if (frame.config != nullptr && frame.configSize > 0 && frame.configSize <= kMaxConfigBytes) {
        // The context frees it; the decoder reads up to the padding past the end.
        context->extradata = static_cast<uint8_t*>(av_mallocz(frame.configSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata == nullptr) return false;
        std::memcpy(context->extradata, frame.config, frame.configSize);
        context->extradata_size = static_cast<int>(frame.configSize);
    }
    return decoder.Open() == 0;
}

const AVFrame* DecodeOne(FFDecoder& decoder, const MediaVideoFrame& frame, std::vector<uint8_t>& packetBytes) {
    // The upper limit keeps the size plus padding within int, the type of the packet's size.
    if (frame.data == nullptr || frame.size == 0 || frame.size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) {
        return nullptr;
    }
    // FFmpeg may read past the end of a packet, so the data are copied into a buffer with zeroed
    // padding behind them.
    packetBytes.assign(frame.data, frame.data + frame.size);
    packetBytes.resize(frame.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* packet = decoder.GetPacket();
    packet->data = packetBytes.data();
    packet->size = static_cast<int>(frame.size);
    const AVFrame* picture = decoder.DecodeVideo(packet);
    // The packet comes from the decoder but the bytes belong to the caller's vector, so the packet
    // must not keep pointing at them.
    packet->data = nullptr;
    packet->size = 0;
    // A decoder that holds the picture back gives it on the drain.
    if (picture == nullptr) picture = decoder.DecodeVideo(nullptr);
    return picture != nullptr && picture->width > 0 && picture->height > 0 ? picture : nullptr;
}

bool ScaleToBgra(const AVFrame& picture, int width, int height, std::vector<uint8_t>& bgra) {
    const SwsContextPtr scaler(sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                              width, height, AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) return false;
    // Rows follow each other without gaps: a width of 160 gives a stride of 640 bytes.
    bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * kBgraBytes, 0);
    uint8_t* destination[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * kBgraBytes, 0, 0, 0};
    // sws_scale returns the number of rows written; fewer than height counts as a failure.
    return sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, destination, strides) == height;
}

}  // namespace

int DecodeFirstFrame(MediaDecoderInstance& reader, int width, int height, std::vector<uint8_t>& bgra) {
    bgra.clear();
    // Tested before the reader is touched. The limit also bounds the image at 4096 x 4096 x 4 =
    // 67,108,864 bytes.
    if (width < 1 || height < 1 || width > kFirstFrameMaxSide || height > kFirstFrameMaxSide) return -1;
    MediaVideoFrame* slot = nullptr;
    const bool read = reader.ReadVideoFrame(&slot, 0) != nullptr;
    // The slot holds the record the reader made, also when the read failed.
    const MediaVideoFramePtr frame(slot);
    if (!read || !frame) return -1;
    FFDecoder decoder;
    std::vector<uint8_t> packetBytes;
    if (!OpenDecoderFor(decoder, *frame)) return -1;
    const AVFrame* picture = DecodeOne(decoder, *frame, packetBytes);
    if (picture == nullptr || !ScaleToBgra(*picture, width, height, bgra)) {
        bgra.clear();
        return -1;
    }
    return 0;
}

}  // namespace qlx
