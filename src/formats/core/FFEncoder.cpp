/*
 * Turns pictures into compressed packets and copies each one into the caller's buffer. Init must
 * come before Open, and EncodeVideo refuses to work until the codec is open. Close drops the
 * context and frame, while the packet made in the constructor serves later sessions too.
 */
#include "formats/core/FFEncoder.h"

#include <cstring>

namespace qlx {

FFEncoder::FFEncoder() : m_packet(av_packet_alloc()) {}

FFEncoder::~FFEncoder() { Close(); }

AVCodecContext* FFEncoder::Init(AVCodecID id) {
    Close();
    m_codec = avcodec_find_encoder(id);
    if (m_codec == nullptr) return nullptr;
    m_context.reset(avcodec_alloc_context3(m_codec));
    if (!m_context) {
        m_codec = nullptr;
        return nullptr;
    }
    return m_context.get();
}

int FFEncoder::Open() {
    // An encoder that is already open reports 0 again and is not opened twice.
    if (m_codec == nullptr || !m_context || m_opened) return m_opened ? 0 : -1;
    if (avcodec_open2(m_context.get(), m_codec, nullptr) < 0) return -1;
    m_opened = true;
    if (!m_frame) m_frame.reset(av_frame_alloc());
    return m_frame && m_packet ? 0 : -1;
}

int FFEncoder::EncodeVideo(AVFrame* picture, uint8_t* output, int size) {
    if (!m_opened || !m_packet) return AVERROR(EINVAL);
    if (picture != nullptr) {
        if (picture->width <= 0) picture->width = m_context->width;
        if (picture->height <= 0) picture->height = m_context->height;
        if (picture->format < 0) picture->format = m_context->pix_fmt;
    }
    const int sent = avcodec_send_frame(m_context.get(), picture);
    // A full queue (EAGAIN) or a drain already begun (EOF) does not end the call, as a finished
    // packet may still be waiting.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) return sent;
    const int received = avcodec_receive_packet(m_context.get(), m_packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return 0;
    if (received < 0) return received;
    const int bytes = m_packet->size;
    const bool fits = output != nullptr && bytes <= size;
    if (fits) std::memcpy(output, m_packet->data, static_cast<size_t>(bytes));
    // Released even when the packet did not fit, so that packet is dropped and cannot be fetched
    // again.
    av_packet_unref(m_packet.get());
    return fits ? bytes : AVERROR(ENOSPC);
}

void FFEncoder::Close() {
    m_context.reset();
    m_frame.reset();
    m_codec = nullptr;
    m_opened = false;
}

}  // namespace qlx
