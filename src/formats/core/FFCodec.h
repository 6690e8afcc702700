#pragma once
// A decoder and an encoder for one transcoding job, and the codec numbers that
// recorder records carry.

#include <cstdarg>

#include "formats/core/FFDecoder.h"
#include "formats/core/FFEncoder.h"

namespace qlx {

class FFCodec {
public:
    FFCodec() = default;
    // Closes the encoder, then the decoder.
    ~FFCodec();
    FFCodec(const FFCodec&) = delete;
    FFCodec& operator=(const FFCodec&) = delete;

    FFDecoder& Decoder() { return m_decoder; }
    FFEncoder& Encoder() { return m_encoder; }

private:
    FFDecoder m_decoder;
    FFEncoder m_encoder;
};

// Frame records (ftype) carry an old libavcodec numbering: 28 for H.264 and 8
// for MJPEG. Never store or pass these as AVCodecID.
inline constexpr int kRecordCodecH264 = 28;
inline constexpr int kRecordCodecMjpeg = 8;

// The codec of a record's number; AV_CODEC_ID_NONE for any other number.
AVCodecID CodecIdFromRecord(int recordCodec);
// The record's number of a codec; 0 for codecs records do not carry.
int RecordCodecFromId(AVCodecID id);

// A log callback of the library's form that traces "FFMpeg - <level>: <text>".
// Not installed by default (av_log_set_callback).
void FFLogCallback(void* context, int level, const char* format, va_list arguments);

// Name of a library log level ("AV_LOG_ERROR", ..., "AV_LOG_UNKNOWN").
const char* FFLogLevelName(int level);

}  // namespace qlx
