#pragma once
// One libavcodec video encoder (the snapshot's and the export's JPEG pictures).
// Empty -> Init -> Open -> Close, as FFDecoder.

#include <cstdint>

#include "formats/core/FFPtr.h"

namespace qlx {

class FFEncoder {
public:
    FFEncoder();
    ~FFEncoder();
    FFEncoder(const FFEncoder&) = delete;
    FFEncoder& operator=(const FFEncoder&) = delete;

    // Closes what is set, finds the encoder by id and allocates its context, which
    // the caller fills (size, pixel format, time base, quality) before Open.
    AVCodecContext* Init(AVCodecID id);
    // 0, or -1 without Init or when the library refuses the settings.
    int Open();
    // Encodes one picture into output and returns the bytes written, 0 when the
    // encoder holds the picture back, or a negative library error (also when the
    // packet does not fit in size bytes). Width, height and format of the picture
    // are taken from the context when unset. A null picture drains the encoder.
    int EncodeVideo(AVFrame* picture, uint8_t* output, int size);
    void Close();

    AVCodecContext* GetContext() const { return m_context.get(); }
    // The frame allocated at Open, for callers that fill their own picture.
    AVFrame* GetFrame() const { return m_frame.get(); }
    bool IsOpened() const { return m_opened; }

private:
    const AVCodec* m_codec = nullptr;  // not owned
    AvCodecContextPtr m_context;
    AvFramePtr m_frame;
    AvPacketPtr m_packet;  // receives the encoded picture
    bool m_opened = false;
};

}  // namespace qlx
