#pragma once
// The formats of a recording's streams, as the container readers give them and
// the frame records copy them.

#include <cstdint>

namespace qlx {

// Video codec ids of MediaVideoFormat::codecId.
inline constexpr int32_t MEDIA_VIDEO_NONE = 0;
inline constexpr int32_t MEDIA_VIDEO_PSEUDOCOLOR8 = 1;
inline constexpr int32_t MEDIA_VIDEO_STATICGRAY8 = 2;
inline constexpr int32_t MEDIA_VIDEO_RGB15_LE = 3;
inline constexpr int32_t MEDIA_VIDEO_RGB16_LE = 4;
inline constexpr int32_t MEDIA_VIDEO_RGB15_BE = 5;
inline constexpr int32_t MEDIA_VIDEO_RGB16_BE = 6;
inline constexpr int32_t MEDIA_VIDEO_BGR24 = 7;
inline constexpr int32_t MEDIA_VIDEO_BGR32 = 8;
inline constexpr int32_t MEDIA_VIDEO_RGB24 = 9;
inline constexpr int32_t MEDIA_VIDEO_RGB32 = 10;
inline constexpr int32_t MEDIA_VIDEO_LUT16 = 11;
inline constexpr int32_t MEDIA_VIDEO_LUT32 = 12;
inline constexpr int32_t MEDIA_VIDEO_YUYV = 13;
inline constexpr int32_t MEDIA_VIDEO_YUV422P = 14;
inline constexpr int32_t MEDIA_VIDEO_YUV420P = 15;
inline constexpr int32_t MEDIA_VIDEO_MJPEG = 16;
inline constexpr int32_t MEDIA_VIDEO_JPEG = 17;
inline constexpr int32_t MEDIA_VIDEO_UYVY = 18;
inline constexpr int32_t MEDIA_VIDEO_H264 = 19;
inline constexpr int32_t MEDIA_VIDEO_CODEC_COUNT = 20;

// Audio format codes of MediaAudioFormat::formatCode.
inline constexpr int32_t MEDIA_AUDIO_NONE = 0;
inline constexpr int32_t MEDIA_AUDIO_U8_MONO = 1;
inline constexpr int32_t MEDIA_AUDIO_U8_STEREO = 2;
inline constexpr int32_t MEDIA_AUDIO_S16LE_MONO = 3;
inline constexpr int32_t MEDIA_AUDIO_S16LE_STEREO = 4;
inline constexpr int32_t MEDIA_AUDIO_S16BE_MONO = 5;
inline constexpr int32_t MEDIA_AUDIO_S16BE_STEREO = 6;
inline constexpr int32_t MEDIA_AUDIO_MP3 = 7;

struct MediaVideoFormat {
    int32_t codecId = MEDIA_VIDEO_NONE;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
};

struct MediaAudioFormat {
    int32_t formatCode = MEDIA_AUDIO_NONE;
    // Samples per second; the QuickTime reader keeps the samples of one audio
    // frame (one second of sound at the rounded frame rate) here.
    int32_t sampleRate = 0;
};

}  // namespace qlx
