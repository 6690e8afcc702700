#include "formats/core/FFDecoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace qlx {
namespace {

// Pictures laid over a caller's buffer are packed: no row padding.
constexpr int kPackedAlignment = 1;

}  // namespace

FFDecoder::FFDecoder() : m_picture(av_frame_alloc()), m_packet(av_packet_alloc()) {}

FFDecoder::~FFDecoder() { Close(); }

AVCodecContext* FFDecoder::Init(AVCodecID id) {
    Close();
    m_codec = avcodec_find_decoder(id);
    if (m_codec == nullptr) return nullptr;
    m_context.reset(avcodec_alloc_context3(m_codec));
    if (!m_context) {
        m_codec = nullptr;
        return nullptr;
    }
    // One picture out per access unit: the recorder's streams have no B-frames,
    // and frame threads would hold pictures back.
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->thread_count = 1;
    return m_context.get();
}

int FFDecoder::Open() {
    if (m_codec == nullptr || !m_context || m_opened) return m_opened ? 0 : -1;
    if (avcodec_open2(m_context.get(), m_codec, nullptr) < 0) return -1;
    m_opened = true;
    m_draining = false;
    if (!m_frame) m_frame.reset(av_frame_alloc());
    return m_frame ? 0 : -1;
}

AVFrame* FFDecoder::DecodeVideo(AVPacket* packet) {
    if (!m_opened || !m_frame) return nullptr;
    const bool drain = packet == nullptr || packet->data == nullptr || packet->size <= 0;
    if (!drain) {
        if (m_draining) {
            // A new packet after a drain starts the stream again.
            avcodec_flush_buffers(m_context.get());
            m_draining = false;
        }
        const int sent = avcodec_send_packet(m_context.get(), packet);
        if (sent == AVERROR(EAGAIN)) {
            // The decoder still holds a picture: hand that one out, then queue the packet.
            if (avcodec_receive_frame(m_context.get(), m_frame.get()) < 0) return nullptr;
            // Should the decoder refuse it again, this packet is lost; the picture is still good.
            avcodec_send_packet(m_context.get(), packet);
            return m_frame.get();
        }
        if (sent < 0) return nullptr;
    } else if (!m_draining) {
        if (avcodec_send_packet(m_context.get(), nullptr) < 0) return nullptr;
        m_draining = true;
    }
    return avcodec_receive_frame(m_context.get(), m_frame.get()) == 0 ? m_frame.get() : nullptr;
}

AVFrame* FFDecoder::FillPicture(uint8_t* buffer, int width, int height) {
    if (!m_context || !m_picture || buffer == nullptr) return nullptr;
    const int size = av_image_fill_arrays(m_picture->data, m_picture->linesize, buffer, m_context->pix_fmt, width,
                                          height, kPackedAlignment);
    if (size < 0) return nullptr;
    m_picture->width = width;
    m_picture->height = height;
    m_picture->format = m_context->pix_fmt;
    return m_picture.get();
}

void FFDecoder::Close() {
    m_context.reset();
    m_frame.reset();
    m_codec = nullptr;
    m_opened = false;
    m_draining = false;
}

}  // namespace qlx
