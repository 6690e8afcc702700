/*
 * Pairs a decoder with an encoder, translates codec numbers between recorder records and the
 * library, and formats library log messages for the trace.
 */
#include "formats/core/FFCodec.h"

#include <cstdio>

#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr size_t kLogMessageSize = 256;

}  // namespace

FFCodec::~FFCodec() {
    m_encoder.Close();
    m_decoder.Close();
}

// For known codecs this and RecordCodecFromId undo each other: 28 becomes AV_CODEC_ID_H264 and
// then 28 again. An unknown 5 becomes AV_CODEC_ID_NONE and then 0.
AVCodecID CodecIdFromRecord(int recordCodec) {
    switch (recordCodec) {
    case kRecordCodecH264:
        return AV_CODEC_ID_H264;
    case kRecordCodecMjpeg:
        return AV_CODEC_ID_MJPEG;
    default:
        return AV_CODEC_ID_NONE;
    }
}

int RecordCodecFromId(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_H264:
        return kRecordCodecH264;
    case AV_CODEC_ID_MJPEG:
        return kRecordCodecMjpeg;
    default:
        return 0;
    }
}

const char* FFLogLevelName(int level) {
    // Matches exact values only, so AV_LOG_TRACE or a level between two named ones gets the
    // unknown name.
    switch (level) {
    case AV_LOG_PANIC:
        return "AV_LOG_PANIC";
    case AV_LOG_FATAL:
        return "AV_LOG_FATAL";
    case AV_LOG_ERROR:
        return "AV_LOG_ERROR";
    case AV_LOG_WARNING:
        return "AV_LOG_WARNING";
    case AV_LOG_INFO:
        return "AV_LOG_INFO";
    case AV_LOG_VERBOSE:
        return "AV_LOG_VERBOSE";
    case AV_LOG_DEBUG:
        return "AV_LOG_DEBUG";
    default:
        return "AV_LOG_UNKNOWN";
    }
}

void FFLogCallback(void* /*context*/, int level, const char* format, va_list arguments) {
    char message[kLogMessageSize];
    // Text beyond 255 characters is cut off, as vsnprintf keeps the last byte for the terminator.
    std::vsnprintf(message, sizeof message, format, arguments);
    KV_TRACE("FFMpeg - %s: %s \n", FFLogLevelName(level), message);
}

}  // namespace qlx
