#pragma once
// One libavcodec video decoder for the engine's one-off jobs (snapshot, export).
// Empty -> Init (codec and context) -> Open -> Close (also at the next Init and
// at destruction). Every failure is a result: null or -1.

#include <cstdint>

#include "formats/core/FFPtr.h"

namespace qlx {

class FFDecoder {
public:
    FFDecoder();
    ~FFDecoder();
    FFDecoder(const FFDecoder&) = delete;
    FFDecoder& operator=(const FFDecoder&) = delete;

    // Closes what is set, finds the decoder by id and allocates its context, which
    // the caller fills (size, pixel format, extra data) before Open. Null when the
    // library has no such decoder. The context stays owned by this object.
    AVCodecContext* Init(AVCodecID id);
    // 0, or -1 without Init or when the library refuses to open the codec.
    int Open();
    // The packet callers point at their compressed data (data, size, flags). Its
    // data is not owned; the decoder copies what it keeps.
    AVPacket* GetPacket() { return m_packet.get(); }
    // Sends the packet and returns the next picture, or null when none is ready
    // (not an error) or the library refuses. A null packet (or one without data)
    // drains the pictures the decoder still holds. The frame stays owned here and
    // is valid until the next call.
    AVFrame* DecodeVideo(AVPacket* packet);
    // Lays a width x height picture of the context's pixel format over buffer
    // (rows packed, no padding) and returns that picture frame, or null when the
    // library refuses the format or size.
    AVFrame* FillPicture(uint8_t* buffer, int width, int height);
    void Close();

    AVCodecContext* GetContext() const { return m_context.get(); }
    bool IsOpened() const { return m_opened; }

private:
    const AVCodec* m_codec = nullptr;  // not owned: the library's codec list
    AvCodecContextPtr m_context;
    AvFramePtr m_frame;    // decoded picture, allocated at Open
    AvFramePtr m_picture;  // target of FillPicture, data not owned
    AvPacketPtr m_packet;
    bool m_opened = false;
    bool m_draining = false;
};

}  // namespace qlx
